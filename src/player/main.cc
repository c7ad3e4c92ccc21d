#include <cstdlib>  // defines __GLIBC__ under glibc
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "base/platform.h"
#include "player/console.h"
#include "player/startup.h"

int main(int argc, char** argv) {
  base::occupy_standard_descriptors();
  // A save past the file-size limit then fails with EFBIG, which is told, instead of ending the
  // player with the signal.
  base::ignore_file_size_signal();
#ifdef __GLIBC__
  // Blocks of 128 KiB and more (the world's growing tables) are mapped apart and given back when
  // dropped. Left to itself, the allocator raises that bound to the largest block dropped, and
  // the tables then leave holes in the heap as they grow, which a load on several threads,
  // whose other allocations go to the threads' own heaps, does not fill.
  (void)::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
  player::Console console = player::Console::standard();
  return player::run(argc > 1 ? argv[1] : "orvel", console);
}

#include <cstdio>
#include <cstdlib>  // defines __GLIBC__ under glibc
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <unistd.h>

#include "base/file.h"
#include "check/run.h"

int main(int argc, char** argv) {
  base::occupy_standard_descriptors();
#ifdef __GLIBC__
  // Blocks of 128 KiB and more (the levels of the exploration, the stored states, the analyses'
  // marks) are mapped apart and given back when dropped. Left to itself, the allocator raises
  // that bound to the largest block dropped, and the levels that the threads build and drop
  // then stay in their heaps beside everything that follows.
  (void)::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
  return check::run(argc, argv, stdout, stderr, ::isatty(STDERR_FILENO) == 1);
}

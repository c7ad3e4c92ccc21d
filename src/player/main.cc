#include <csignal>

#include "base/file.h"
#include "player/console.h"
#include "player/startup.h"

int main(int argc, char** argv) {
  base::occupy_standard_descriptors();
  // A save past the file-size limit then fails with EFBIG, which is told, instead of ending the
  // player with the signal.
  std::signal(SIGXFSZ, SIG_IGN);
  player::Console console = player::Console::standard();
  return player::run(argc > 1 ? argv[1] : "orvel", console);
}

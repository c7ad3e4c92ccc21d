// The entry of the module that a published page runs: the console player itself, on the files
// and standard descriptors that the page's script gives it (page/glue.js). The script suspends the
// module while the player waits for a line or pauses, keeping the module's stack in the buffer
// below meanwhile.
#include <cstddef>

#include "player/console.h"
#include "player/startup.h"

namespace {

// The size is the script's too.
alignas(16) char suspension[std::size_t{1} << 16];

}  // namespace

// Plays the world whose configuration is the file "/orvel"; the exit status of the player.
extern "C" __attribute__((export_name("orvel_start"))) int orvel_start() {
  player::Console console = player::Console::standard();
  return player::run("/orvel", console);
}

// Where the script keeps the suspended module's stack.
extern "C" __attribute__((export_name("orvel_suspension"))) char* orvel_suspension() {
  return suspension;
}

#include "player/console.h"

#include <thread>
#include <unistd.h>

#include "base/file.h"

namespace player {

Console Console::standard() {
  return Console{base::fd_source(STDIN_FILENO), stdout, stderr,
                 [](std::chrono::nanoseconds duration) { std::this_thread::sleep_for(duration); }};
}

}  // namespace player

/*
 * Sends the player's text to its output and error streams and keeps the first failure on the
 * output stream, after which write_out and flush_out no longer touch it.
 */
#include "player/console.h"

#include <cerrno>
#include <unistd.h>

#include "base/file.h"
#include "base/platform.h"

namespace player {

void Console::write_out(std::string_view text) {
  if (out_error != 0 || text.empty()) return;
  // Buffered: standard output is flushed at each prompt.
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::ferror(out)) {
    // errno was cleared before the call; should it still be 0, EIO keeps out_error nonzero.
    out_error = errno != 0 ? errno : EIO;
  }
}

bool Console::flush_out() {
  if (out_error != 0) return false;
  errno = 0;
  if (std::fflush(out) != 0 || std::ferror(out)) out_error = errno != 0 ? errno : EIO;
  return out_error == 0;
}

void Console::write_err(std::string_view text) { (void)base::write_text(err, text); }

Console Console::standard() {
  return Console{base::fd_source(STDIN_FILENO), stdout, stderr, base::sleep_for};
}

}  // namespace player

// The platform of a page in a web browser, on the WebAssembly system interface that the page's
// script provides: one program alone on files that the page keeps in memory, with no other
// process, user, lock, signal or sparse file.
#include <cerrno>
#include <cstring>
#include <ctime>

#include "base/platform.h"

namespace base {

// The page gives the module its standard descriptors.
void occupy_standard_descriptors() {}

// There is no file-size signal.
void ignore_file_size_signal() {}

// The page's script answers the system's sleep.
void sleep_for(std::chrono::nanoseconds duration) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
  const timespec wanted{static_cast<time_t>(seconds.count()),
                        static_cast<long>((duration - seconds).count())};
  ::nanosleep(&wanted, nullptr);
}

std::string system_error_text(int error_number) { return std::strerror(error_number); }

// No other program can open the page's files.
LockOutcome try_lock(int) { return LockOutcome::Unsupported; }

// The page keeps no temporary files: its saves are written in place.
std::expected<int, int> create_unique_file(std::string&, int, mode_t) {
  return std::unexpected(EPERM);
}

mode_t default_file_mode() { return 0644; }

bool is_own_user(uid_t) { return true; }

std::uint64_t hole_at(int, std::uint64_t, std::uint64_t) { return 0; }

std::uint64_t data_at(int, std::uint64_t at, std::uint64_t size) {
  return at < size ? size - at : 0;
}

// The page's files are never told apart without reading them.
std::optional<FileTimes> file_times(const std::string&) { return std::nullopt; }

}  // namespace base

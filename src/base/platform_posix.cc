// The platform of a POSIX system with the GNU extensions of Linux and glibc.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "base/platform.h"

namespace base {

// The table runs in ascending order and the loop relies on it: by the time 1 is looked at, 0 has
// been filled, so open returns 1 itself.
void occupy_standard_descriptors() {
  const struct {
    int fd;
    int flags;  // the opposite of the descriptor's use
  } standard[] = {{STDIN_FILENO, O_WRONLY}, {STDOUT_FILENO, O_RDONLY}, {STDERR_FILENO, O_RDONLY}};
  for (const auto& s : standard) {
    // F_GETFD only reads the descriptor's flags, so asking changes nothing. EBADF alone means
    // closed.
    if (::fcntl(s.fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number: the closed one, as those below it are open.
    const int fd = ::open("/dev/null", s.flags);
    // The numbers differ when an earlier open failed: with 0 still closed, the open for 1 returns
    // 0, which is moved to 1 and closed again.
    if (fd >= 0 && fd != s.fd) {
      ::dup2(fd, s.fd);
      ::close(fd);
    }
  }
}

void ignore_file_size_signal() { std::signal(SIGXFSZ, SIG_IGN); }

void sleep_for(std::chrono::nanoseconds duration) { std::this_thread::sleep_for(duration); }

std::string system_error_text(int error_number) {
  char buffer[256];
  // The GNU strerror_r returns the message, which need not be in `buffer`.
  const char* text = strerror_r(error_number, buffer, sizeof buffer);
  // Building the std::string copies the message before `buffer` goes out of scope.
  return text;
}

// flock ties the lock to the open file, not to the process, so two separate opens of one path
// exclude each other even within one program.
LockOutcome try_lock(int fd) {
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked == 0) return LockOutcome::Locked;
  // Every errno other than EWOULDBLOCK ends up as Unsupported.
  return errno == EWOULDBLOCK ? LockOutcome::InUse : LockOutcome::Unsupported;
}

std::expected<int, int> create_unique_file(std::string& path_template, int suffix_length,
                                           mode_t mode) {
  // mkostemps writes the new name over the six "X" in the string's own buffer and creates the file
  // with mode 0600. The fchmod below then sets `mode` exactly, as the process's mask does not
  // apply to it.
  const int fd = ::mkostemps(path_template.data(), suffix_length, O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  if (::fchmod(fd, mode) != 0) {
    // Saved first, as close and unlink may overwrite errno.
    const int error = errno;
    ::close(fd);
    ::unlink(path_template.c_str());
    return std::unexpected(error);
  }
  return fd;
}

mode_t default_file_mode() {
  // umask can be read only by setting it, so the mask is put to 0 and straight back. A mask of 022
  // gives 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

bool is_own_user(uid_t owner) { return owner == ::geteuid(); }

std::uint64_t hole_at(int fd, std::uint64_t at, std::uint64_t size) {
  if (at >= size) return 0;
  // SEEK_DATA gives `at` itself when that is in data, so the difference is 0. The call moves the
  // file offset, as SEEK_HOLE does in data_at, so a caller must not count on the offset
  // afterwards.
  const off_t data = ::lseek(fd, static_cast<off_t>(at), SEEK_DATA);
  if (data >= 0) return std::min<std::uint64_t>(static_cast<std::uint64_t>(data), size) - at;
  return errno == ENXIO ? size - at : 0;  // ENXIO: no data up to the end
}

std::uint64_t data_at(int fd, std::uint64_t at, std::uint64_t size) {
  if (at >= size) return 0;
  const off_t hole = ::lseek(fd, static_cast<off_t>(at), SEEK_HOLE);
  // For `at` below `size` the result is at least 1, so a caller that advances by it makes
  // progress.
  if (hole < 0 || static_cast<std::uint64_t>(hole) <= at) return size - at;
  return std::min<std::uint64_t>(static_cast<std::uint64_t>(hole), size) - at;
}

std::optional<FileTimes> file_times(const std::string& path) {
  struct stat info{};
  // stat follows symbolic links, so a link to a regular file gives the times of its target.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  timespec now{};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return std::nullopt;
  const auto nanoseconds = [](const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
  };
  return FileTimes{.device = static_cast<std::uint64_t>(info.st_dev),
                   .inode = static_cast<std::uint64_t>(info.st_ino),
                   .size = static_cast<std::int64_t>(info.st_size),
                   .modified_ns = nanoseconds(info.st_mtim),
                   .changed_ns = nanoseconds(info.st_ctim),
                   .now_ns = nanoseconds(now)};
}

}  // namespace base

/*
 * Wraps descriptors and C streams so that failures come back as values, an errno or an IoError,
 * instead of exceptions. Opening and the read and write loops start again on EINTR. File owns its
 * descriptor, while the free functions borrow a plain number that the caller must keep open.
 */
#include "base/file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace base {

int write_text(std::FILE* out, std::string_view text) {
  // Cleared so that an errno left by an earlier call is not reported. A stream whose error flag
  // was already set fails here too, with EIO if neither call sets errno.
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  const bool flushed = std::fflush(out) == 0;
  if (written && flushed && !std::ferror(out)) return 0;
  return errno != 0 ? errno : EIO;
}

std::string error_text(int error_number) {
  if (error_number == kNotRegularFile) return "Not a regular file";
  return system_error_text(error_number);
}

File& File::operator=(File&& other) noexcept {
  // Without this test a move onto itself would close the descriptor and lose it.
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

File::~File() { close(); }

int File::close() {
  if (fd_ < 0) return 0;
  const int result = ::close(fd_);
  // Forgotten even when the close failed, and not retried: the number may already belong to
  // another open file, which a second close would hit.
  fd_ = -1;
  return result == 0 ? 0 : errno;
}

std::expected<const char*, int> c_path(const std::string& path) {
  if (path.find('\0') != std::string::npos) return std::unexpected(EINVAL);
  // Points into `path`, so it is valid only while that string lives unchanged.
  return path.c_str();
}

std::expected<File, int> File::open_for_reading(const std::string& path) {
  auto name = c_path(path);
  if (!name) return std::unexpected(name.error());
  int fd;
  // Without O_NONBLOCK, opening a FIFO waits for a writer; the flag is cleared once the file is
  // known to be regular.
  do {
    fd = ::open(*name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(errno);
  // Owned from here on, so the early returns below close it; each copies errno into its result
  // before that close runs.
  File file(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::unexpected(errno);
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return std::unexpected(kNotRegularFile);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return std::unexpected(errno);
  return file;
}

std::expected<std::size_t, int> File::read_some(int fd, std::span<char> out) {
  for (;;) {
    // An empty `out` also gives 0, which a caller cannot tell from the end of the file.
    const ssize_t got = ::read(fd, out.data(), out.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return std::unexpected(errno);
  }
}

ByteSource fd_source(int fd) {
  return [fd](std::span<char> out) { return File::read_some(fd, out); };
}

std::string describe(const IoError& error) {
  switch (error.kind) {
    case IoError::Kind::UnexpectedEnd:
      return "failed to fill whole buffer";
    case IoError::Kind::WriteZero:
      return "failed to write whole buffer";
    case IoError::Kind::System:
      return error_text(error.error_number);
  }
  std::abort();  // not reached: every kind returns above
}

int error_number_of(const IoError& error) {
  return error.kind == IoError::Kind::System ? error.error_number : EIO;
}

std::expected<void, IoError> read_exact(int fd, std::span<char> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // A read may return less than asked, as from a pipe, so the rest is asked for again: 10 bytes
    // may come as 6 and then 4.
    const ssize_t got = ::read(fd, out.data() + done, out.size() - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError{.kind = IoError::Kind::System, .error_number = errno});
    }
    // The loop never asks for zero bytes, so 0 means the end. What was read before it stays in
    // `out`.
    if (got == 0) return std::unexpected(IoError{IoError::Kind::UnexpectedEnd});
    done += static_cast<std::size_t>(got);
  }
  return {};
}

std::expected<void, IoError> write_all(int fd, std::span<const char> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError{.kind = IoError::Kind::System, .error_number = errno});
    }
    if (put == 0) return std::unexpected(IoError{IoError::Kind::WriteZero});
    done += static_cast<std::size_t>(put);
  }
  return {};
}

}  // namespace base

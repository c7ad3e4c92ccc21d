// Files at the level of the operating system: an owner that closes its descriptor on every path,
// reads and writes that retry when interrupted, and the C library's text for an errno value.
#pragma once

#include <cstddef>
#include <cstdio>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "base/line_reader.h"
#include "base/platform.h"

namespace base {

// Not an errno value: a file that must be read is a FIFO, a device or a socket.
inline constexpr int kNotRegularFile = 1 << 16;

// The C library's message for an errno value, without any suffix ("No such file or directory"),
// or "Not a regular file" for kNotRegularFile.
std::string error_text(int error_number);

// The path as the system calls take it; EINVAL when it holds a NUL byte, which would cut it short.
std::expected<const char*, int> c_path(const std::string& path);

class File {
 public:
  File() = default;
  explicit File(int fd) : fd_(fd) {}
  File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  int fd() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  // Closes the descriptor; returns the errno of a failed close, or 0.
  int close();

  // Opens an existing file for reading; the errno on failure. Only a regular file or a directory
  // (whose reads then fail) is opened: anything else fails with kNotRegularFile, at once, so that
  // a FIFO without a writer does not block.
  static std::expected<File, int> open_for_reading(const std::string& path);

  // Reads up to out.size() bytes from `fd`, retrying when interrupted; 0 at the end of the file.
  static std::expected<std::size_t, int> read_some(int fd, std::span<char> out);

 private:
  int fd_ = -1;
};

// Writes `text` to `out` and flushes it. Returns the errno of a failure (EIO when the C library
// gives none), 0 when all was written. Unlike fmt::print it never throws, so output that cannot be
// written (a full disk, a closed pipe) is a value the caller decides about.
int write_text(std::FILE* out, std::string_view text);

// A byte source over a descriptor the caller keeps open (a File or standard input).
ByteSource fd_source(int fd);

// Why an exact read or write stopped.
struct IoError {
  enum class Kind { UnexpectedEnd, WriteZero, System } kind;
  int error_number = 0;  // System only
};

// "failed to fill whole buffer", "failed to write whole buffer", or the system's text.
std::string describe(const IoError& error);

// The errno that stands for `error`: its own for a system failure, EIO for a short read or write.
int error_number_of(const IoError& error);

// Reads exactly out.size() bytes; UnexpectedEnd when the file ends first.
std::expected<void, IoError> read_exact(int fd, std::span<char> out);

// Writes all of `bytes`, retrying when interrupted; WriteZero when the file accepts nothing.
std::expected<void, IoError> write_all(int fd, std::span<const char> bytes);

}  // namespace base

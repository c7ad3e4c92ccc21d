// The line reader that every text file and standard input go through: a fixed buffer (8192 bytes
// unless a test asks for another size), lines of up to 16 MiB, a line ending at a line feed that is
// removed together with one carriage return right before it, and a last line that needs no line
// feed. A line that is not valid UTF-8, or longer than the bound, is reported as an error; the
// reader has then moved past it. A line too long is refused as soon as it passes the bound, and
// the next call first skips the rest of it without keeping it, so a file that never ends a line
// (/dev/zero, a large sparse file) costs a reader that stops at its first error only the bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace base {

inline constexpr std::size_t kLineBufferSize = 8192;
// The longest line any reader takes, without its terminator.
inline constexpr std::size_t kMaxLineLength = std::size_t{16} << 20;

// Fills as much of the span as it can; returns the byte count (0 at the end of the input) or an
// errno value.
using ByteSource = std::function<std::expected<std::size_t, int>(std::span<char>)>;

enum class LineReadErrorKind {
  ReadFailed,   // the source failed; `error_number` holds its errno
  InvalidUtf8,  // the line was read whole but is not valid UTF-8
  LineTooLong,  // the line is longer than the reader's bound; `line` holds its number
};

struct LineReadError {
  LineReadErrorKind kind;
  int error_number = 0;
  std::uint64_t line = 0;  // LineTooLong only
};

// The system's text for a read error: the C library's message for the errno,
// "stream did not contain valid UTF-8", or "line 3 is longer than 16 MiB".
std::string describe(const LineReadError& error);

class LineReader {
 public:
  explicit LineReader(ByteSource source, std::size_t buffer_size = kLineBufferSize,
                      std::size_t max_line_length = kMaxLineLength);

  // Reads the next line into `line` (replacing its contents), without its terminator.
  // Returns true for a line, false at the end of the input, or the error. After a ReadFailed the
  // reader is at the end of its input.
  std::expected<bool, LineReadError> next(std::string& line);

  // The number of the line last returned (or refused), counting from 1.
  std::uint64_t line_number() const { return line_number_; }

 private:
  bool refill();
  // Passes over the bytes up to and including the next line feed; false when the input ends first.
  bool skip_rest_of_line();
  std::unexpected<LineReadError> too_long();

  ByteSource source_;
  std::size_t buffer_size_;
  std::size_t max_line_length_;
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool at_end_ = false;
  bool skipping_ = false;  // the last line was too long and its rest is still to be skipped
  int error_ = 0;
  std::uint64_t line_number_ = 0;
};

}  // namespace base

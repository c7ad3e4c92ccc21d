// The line reader that every text file and standard input go through: a fixed buffer (8192 bytes
// unless a test asks for another size), lines of any length, a line ending at a line feed that is
// removed together with one carriage return right before it, and a last line that needs no line
// feed. A line that is not valid UTF-8 is reported as an error; the reader has then moved past it.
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

// Fills as much of the span as it can; returns the byte count (0 at the end of the input) or an
// errno value.
using ByteSource = std::function<std::expected<std::size_t, int>(std::span<char>)>;

enum class LineReadErrorKind {
  ReadFailed,   // the source failed; `error_number` holds its errno
  InvalidUtf8,  // the line was read whole but is not valid UTF-8
};

struct LineReadError {
  LineReadErrorKind kind;
  int error_number = 0;
};

// The system's text for a read error: the C library's message for the errno, or
// "stream did not contain valid UTF-8".
std::string describe(const LineReadError& error);

class LineReader {
 public:
  explicit LineReader(ByteSource source, std::size_t buffer_size = kLineBufferSize);

  // Reads the next line into `line` (replacing its contents), without its terminator.
  // Returns true for a line, false at the end of the input, or the error. After a ReadFailed the
  // reader is at the end of its input.
  std::expected<bool, LineReadError> next(std::string& line);

  // The number of the line last returned (or refused), counting from 1.
  std::uint64_t line_number() const { return line_number_; }

  // Whether the last line returned ended with a line feed (false for a last line without one).
  bool had_line_feed() const { return had_line_feed_; }

 private:
  bool refill();

  ByteSource source_;
  std::size_t buffer_size_;
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool at_end_ = false;
  int error_ = 0;
  bool had_line_feed_ = false;
  std::uint64_t line_number_ = 0;
};

}  // namespace base

#include "base/line_reader.h"

#include <cstring>

#include <fmt/format.h>

#include "base/file.h"
#include "base/text.h"

namespace base {

std::string describe(const LineReadError& error) {
  switch (error.kind) {
    case LineReadErrorKind::ReadFailed:
      return error_text(error.error_number);
    case LineReadErrorKind::InvalidUtf8:
      return "stream did not contain valid UTF-8";
    case LineReadErrorKind::LineTooLong:
      return fmt::format("line {} is longer than {} MiB", error.line, kMaxLineLength >> 20);
  }
  std::abort();  // not reached: every kind returns above
}

LineReader::LineReader(ByteSource source, std::size_t buffer_size, std::size_t max_line_length)
    : source_(std::move(source)),
      buffer_size_(buffer_size == 0 ? 1 : buffer_size),
      max_line_length_(max_line_length),
      // Not cleared: only bytes that the source wrote are ever read.
      buffer_(new char[buffer_size_]) {}

bool LineReader::refill() {
  begin_ = 0;
  end_ = 0;
  if (at_end_) return false;
  auto got = source_(std::span<char>(buffer_.get(), buffer_size_));
  if (!got) {
    error_ = got.error();
    at_end_ = true;
    return false;
  }
  if (*got == 0) {
    at_end_ = true;
    return false;
  }
  end_ = *got;
  return true;
}

bool LineReader::skip_rest_of_line() {
  for (;;) {
    if (begin_ == end_ && !refill()) return false;
    const char* first = buffer_.get() + begin_;
    const auto* lf = static_cast<const char*>(std::memchr(first, '\n', end_ - begin_));
    if (lf == nullptr) {
      begin_ = end_;
      continue;
    }
    begin_ = static_cast<std::size_t>(lf - buffer_.get()) + 1;
    return true;
  }
}

std::expected<bool, LineReadError> LineReader::next(std::string& line) {
  line.clear();
  if (skipping_) {
    skipping_ = false;
    if (!skip_rest_of_line() && error_ == 0) return false;
  }
  bool any = false;
  for (;;) {
    if (begin_ == end_ && !refill()) {
      if (error_ != 0) {
        const int error = error_;
        error_ = 0;
        ++line_number_;
        return std::unexpected(
            LineReadError{.kind = LineReadErrorKind::ReadFailed, .error_number = error});
      }
      if (!any) return false;
      break;
    }
    any = true;
    const char* first = buffer_.get() + begin_;
    const auto* lf = static_cast<const char*>(std::memchr(first, '\n', end_ - begin_));
    const std::size_t size = lf == nullptr ? end_ - begin_ : static_cast<std::size_t>(lf - first);
    // One byte past the bound is kept, so that the carriage return before the line feed of a line
    // of exactly the bound can still be taken off. A line past it is refused at once, and the
    // rest of it is skipped by the next call, so a line that never ends costs no more than this.
    if (size > max_line_length_ + 1 - line.size()) {
      line.clear();
      line.shrink_to_fit();
      if (lf == nullptr) {
        begin_ = end_;
        skipping_ = true;
      } else {
        begin_ = static_cast<std::size_t>(lf - buffer_.get()) + 1;
      }
      return too_long();
    }
    line.append(first, size);
    if (lf == nullptr) {
      begin_ = end_;
      continue;
    }
    begin_ = static_cast<std::size_t>(lf - buffer_.get()) + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    break;
  }
  if (line.size() > max_line_length_) {
    line.clear();
    return too_long();
  }
  ++line_number_;
  if (!is_valid_utf8(line)) return std::unexpected(LineReadError{LineReadErrorKind::InvalidUtf8});
  return true;
}

std::unexpected<LineReadError> LineReader::too_long() {
  ++line_number_;
  return std::unexpected(LineReadError{LineReadErrorKind::LineTooLong, 0, line_number_});
}

}  // namespace base

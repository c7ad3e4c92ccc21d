#include "base/line_reader.h"

#include <cstring>

#include "base/file.h"
#include "base/text.h"

namespace base {

std::string describe(const LineReadError& error) {
  switch (error.kind) {
    case LineReadErrorKind::ReadFailed:
      return error_text(error.error_number);
    case LineReadErrorKind::InvalidUtf8:
      return "stream did not contain valid UTF-8";
  }
  std::abort();  // not reached: every kind returns above
}

LineReader::LineReader(ByteSource source, std::size_t buffer_size)
    : source_(std::move(source)),
      buffer_size_(buffer_size == 0 ? 1 : buffer_size),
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

std::expected<bool, LineReadError> LineReader::next(std::string& line) {
  line.clear();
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
      had_line_feed_ = false;
      break;
    }
    any = true;
    const char* first = buffer_.get() + begin_;
    const auto* lf = static_cast<const char*>(std::memchr(first, '\n', end_ - begin_));
    if (lf == nullptr) {
      line.append(first, end_ - begin_);
      begin_ = end_;
      continue;
    }
    line.append(first, static_cast<std::size_t>(lf - first));
    begin_ = static_cast<std::size_t>(lf - buffer_.get()) + 1;
    had_line_feed_ = true;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    break;
  }
  ++line_number_;
  if (!is_valid_utf8(line)) return std::unexpected(LineReadError{LineReadErrorKind::InvalidUtf8});
  return true;
}

}  // namespace base

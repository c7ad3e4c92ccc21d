/*
 * Cuts an incoming byte stream into message bodies and puts the matching header on outgoing ones.
 * All input passes through fill() into one buffer: header lines take it byte by byte, bodies in
 * blocks, and both advance begin_, so what a body leaves over starts the next header. next() notes
 * header faults while it reads on and reports them only after the empty line, which keeps the
 * reader in step with the stream.
 */
#include "lsp/transport.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace lsp {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string describe(FramingError error) {
  switch (error) {
    case FramingError::BadHeader:
      return "malformed header line";
    case FramingError::NoLength:
      return "Content-Length header missing";
    case FramingError::BadLength:
      return "Content-Length is not a length";
    case FramingError::TooLong:
      return "message longer than the server takes";
    case FramingError::ReadFailed:
      return "the input failed";
  }
  return "";
}

MessageReader::MessageReader(base::ByteSource source, std::size_t max_length)
    : source_(std::move(source)), max_length_(max_length) {}

// Reads only when all buffered bytes are used up, so resetting begin_ loses none. End of input and
// failure both give false; callers tell them apart by failed_, which also stops further calls to
// the source.
bool MessageReader::fill() {
  if (begin_ < buffer_.size()) return true;
  if (failed_) return false;
  buffer_.resize(kReadChunk);
  begin_ = 0;
  auto got = source_(std::span<char>(buffer_.data(), buffer_.size()));
  if (!got) failed_ = true;
  buffer_.resize(got ? std::min(*got, buffer_.size()) : 0);
  return !buffer_.empty();
}

std::optional<char> MessageReader::next_byte() {
  if (!fill()) return std::nullopt;
  return buffer_[begin_++];
}

bool MessageReader::read_header_line(std::string& line, bool& too_long) {
  line.clear();
  too_long = false;
  for (;;) {
    const std::optional<char> c = next_byte();
    if (!c) return false;
    if (*c == '\n') break;
    if (line.size() < kMaxHeaderLine) {
      line += *c;
    } else {
      // The rest of an overlong line is still consumed up to its line feed, so the next read
      // starts on a new line.
      too_long = true;
    }
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

std::expected<std::optional<std::string>, FramingError> MessageReader::next() {
  std::optional<std::uint64_t> length;
  bool bad_header = false;
  bool bad_length = false;
  std::string line;
  bool too_long = false;
  bool any_line = false;
  for (;;) {
    if (!read_header_line(line, too_long)) {
      if (failed_) return std::unexpected(FramingError::ReadFailed);
      return std::nullopt;
    }
    if (line.empty() && !too_long) {
      if (any_line) break;
      continue;  // blank lines between messages
    }
    any_line = true;
    const std::size_t colon = line.find(':');
    if (too_long || colon == std::string::npos) {
      // Noted, not returned: a Content-Length elsewhere in the header still tells how much body to
      // pass over.
      bad_header = true;
      continue;
    }
    if (!equal_ignoring_case(trim_blanks(std::string_view(line).substr(0, colon)),
                             "Content-Length")) {
      continue;  // Content-Type and any other header are not needed
    }
    const std::string_view value = trim_blanks(std::string_view(line).substr(colon + 1));
    std::uint64_t parsed = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    // from_chars stops at the first character that is no digit: "1x" parses as 1 but leaves `end`
    // on the x, so it is refused. "-1" and numbers beyond 64 bits fail through `error`.
    if (value.empty() || error != std::errc() || end != value.data() + value.size()) {
      bad_length = true;
      continue;
    }
    // Of several valid lengths the last one counts; one bad length fails the message whatever the
    // others say.
    length = parsed;
  }
  // Without a usable length the body cannot be passed over, so the next call looks for a header
  // right after the empty line.
  if (bad_length) return std::unexpected(FramingError::BadLength);
  if (!length)
    return std::unexpected(bad_header ? FramingError::BadHeader : FramingError::NoLength);
  const bool keep = *length <= max_length_ && !bad_header;
  std::string body;
  for (std::uint64_t left = *length; left > 0;) {
    if (!fill()) {
      if (failed_) return std::unexpected(FramingError::ReadFailed);
      return std::nullopt;  // cut short by the end of the input
    }
    // With 5 bytes buffered and 2 left of the body, 2 are taken and 3 stay for the next header.
    const std::size_t take =
        static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer_.size() - begin_));
    if (keep) body.append(buffer_, begin_, take);
    begin_ += take;
    left -= take;
  }
  if (bad_header) return std::unexpected(FramingError::BadHeader);
  if (!keep) return std::unexpected(FramingError::TooLong);
  return body;
}

// The length counts bytes, not characters: an "é" in UTF-8 adds 2.
std::string frame(std::string_view body) {
  std::string out = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  out += body;
  return out;
}

}  // namespace lsp

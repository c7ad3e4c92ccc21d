// The framing of the editor's messages on a byte stream: each message is a header of
// "Name: value" lines ended by an empty line, of which "Content-Length" (the body's length in
// bytes) is the one read, then the body. The reader never trusts the length it is told: a body
// longer than its bound is passed over without being kept, and a body is kept only as it
// arrives, so a header that announces more than comes costs only what came.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/line_reader.h"

namespace lsp {

// The longest body kept (a world's largest file sent whole, with room to spare).
inline constexpr std::size_t kMaxMessageLength = std::size_t{64} << 20;
// The longest header line kept.
inline constexpr std::size_t kMaxHeaderLine = 1024;

enum class FramingError {
  BadHeader,   // a header line without "Name: value", or too long
  NoLength,    // the header ends without a Content-Length
  BadLength,   // the Content-Length is not a decimal number
  TooLong,     // the body is longer than the reader's bound; it was passed over
  ReadFailed,  // the input failed; nothing more comes
};

// "Content-Length header missing", ...
std::string describe(FramingError error);

class MessageReader {
 public:
  explicit MessageReader(base::ByteSource source, std::size_t max_length = kMaxMessageLength);

  // The next message's body; nothing at the end of the input (a message cut short by it is
  // dropped). After an error the reader has moved past the message's header, and past its body
  // when its length was known, and goes on from there.
  std::expected<std::optional<std::string>, FramingError> next();

 private:
  // Whether a byte is buffered, reading more when none is; false at the end of the input.
  bool fill();
  // The next byte, or nothing at the end of the input.
  std::optional<char> next_byte();
  // Reads a header line without its line ending into `line` (at most kMaxHeaderLine bytes kept);
  // false at the end of the input. `too_long` tells whether bytes were dropped.
  bool read_header_line(std::string& line, bool& too_long);

  base::ByteSource source_;
  std::size_t max_length_;
  std::string buffer_;
  std::size_t begin_ = 0;
  bool failed_ = false;
};

// The body with its header, as written to the editor.
std::string frame(std::string_view body);

}  // namespace lsp

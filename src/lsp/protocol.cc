/*
 * Translates between the loaders' positions and the protocol's, and between paths and file URIs.
 * Every count of characters goes through character_at, so both directions agree on where a
 * character starts, even in bytes that are not UTF-8. Lines cuts a text into views and remembers
 * where each line starts, which turns a line and character into an offset in the whole text.
 * location_range combines the two to give a finding its range.
 */
#include "lsp/protocol.h"

#include <algorithm>

namespace lsp {
namespace {

// The length in bytes of the UTF-8 character that starts with `lead`, as far as `rest` holds it
// (1 for a byte that starts none), and its length in UTF-16 units.
struct CharacterSize {
  std::size_t bytes;
  std::size_t units;
};

CharacterSize character_at(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t bytes = 1;
  // 0xf0 to 0xf4 lead four bytes, 0xe0 to 0xef three and 0xc2 to 0xdf two. Continuation bytes,
  // 0xc0, 0xc1 and anything above 0xf4 start no character and stay at one byte.
  if (lead >= 0xf0 && lead <= 0xf4) {
    bytes = 4;
  } else if (lead >= 0xe0) {
    bytes = lead <= 0xef ? 3 : 1;
  } else if (lead >= 0xc2) {
    bytes = 2;
  }
  // A character cut off by the end of the text counts as a single byte; without this test the loop
  // below would read past the end.
  if (at + bytes > text.size()) return {1, 1};
  for (std::size_t i = 1; i < bytes; ++i) {
    if ((static_cast<unsigned char>(text[at + i]) & 0xc0) != 0x80) return {1, 1};
  }
  // Only four-byte characters lie past U+FFFF, where UTF-16 needs a surrogate pair.
  return {bytes, bytes == 4 ? std::size_t{2} : std::size_t{1}};
}

std::size_t units_of(const CharacterSize& size, Encoding encoding) {
  return encoding == Encoding::Utf8 ? size.bytes : size.units;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string_view encoding_name(Encoding encoding) {
  return encoding == Encoding::Utf8 ? "utf-8" : "utf-16";
}

std::size_t protocol_character(std::string_view line, std::size_t column, Encoding encoding) {
  std::size_t out = 0;
  std::size_t at = 0;
  // Columns 0 and 1 both give 0. For column 3 of "🌊 sea" the loop passes the wave and the blank: 2
  // + 1 = 3 UTF-16 units, or 4 + 1 = 5 bytes.
  for (std::size_t c = 1; c < column && at < line.size(); ++c) {
    const CharacterSize size = character_at(line, at);
    out += units_of(size, encoding);
    at += size.bytes;
  }
  return out;
}

std::size_t byte_offset(std::string_view line, std::size_t character, Encoding encoding) {
  std::size_t counted = 0;
  std::size_t at = 0;
  while (at < line.size()) {
    const CharacterSize size = character_at(line, at);
    counted += units_of(size, encoding);
    // Stopping before the offset moves leaves it at the start of the character that holds the
    // position: in "🌊x", unit 1 gives 2 > 1 at once, so the offset stays 0.
    if (counted > character) break;
    at += size.bytes;
  }
  return at;
}

std::size_t column_at(std::string_view line, std::size_t character, Encoding encoding) {
  const std::size_t end = byte_offset(line, character, encoding);
  std::size_t column = 1;
  // byte_offset stops only between characters, so these steps land exactly on end.
  for (std::size_t at = 0; at < end; at += character_at(line, at).bytes) ++column;
  return column;
}

// Lines keeps views into the text, which must outlive it. There is at least one line, and a text
// ending in a line feed has an empty last one: "a\n" gives "a" and "".
Lines::Lines(std::string_view text) : text_(text) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    std::string_view line =
        text.substr(start, end == std::string_view::npos ? text.size() - start : end - start);
    // The start of the next line comes from the original text, so offsets still count the dropped
    // carriage return.
    if (line.ends_with('\r')) line.remove_suffix(1);
    starts_.push_back(start);
    lines_.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

std::string_view Lines::line(std::size_t index) const {
  return index < lines_.size() ? lines_[index] : std::string_view();
}

std::size_t Lines::offset(std::size_t line, std::size_t character, Encoding encoding) const {
  if (line >= lines_.size()) return text_.size();
  return starts_[line] + byte_offset(lines_[line], character, encoding);
}

std::optional<std::string> path_of_uri(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (uri.size() < kScheme.size() ||
      !std::equal(kScheme.begin(), kScheme.end(), uri.begin(), [](char a, char b) {
        return a == (b >= 'A' && b <= 'Z' ? char(b - 'A' + 'a') : b);
      })) {
    return std::nullopt;
  }
  uri.remove_prefix(kScheme.size());
  const std::size_t slash = uri.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = uri.substr(0, slash);
  if (!host.empty() && host != "localhost") return std::nullopt;
  uri.remove_prefix(slash);
  // npos is the largest value, so the minimum is the first mark present, or the whole rest when
  // there is none. The cut comes before decoding, so that an escaped "%23" stays in the path as
  // "#".
  uri = uri.substr(0, std::min(uri.find('?'), uri.find('#')));
  std::string path;
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < uri.size(); ++i) {
    // A "%" without two hex digits after it is kept as written: "/w/%zz" stays "/w/%zz".
    if (uri[i] == '%' && i + 2 < uri.size() && hex(uri[i + 1]) >= 0 && hex(uri[i + 2]) >= 0) {
      path += static_cast<char>(hex(uri[i + 1]) * 16 + hex(uri[i + 2]));
      i += 2;
    } else {
      path += uri[i];
    }
  }
  // Tested after decoding, since "%00" yields a zero byte, at which C file functions would end the
  // path.
  if (path.find('\0') != std::string::npos) return std::nullopt;
  return path;
}

std::string uri_of_path(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (const char c : path) {
    // char may be signed; the unsigned byte keeps the shift within kHex. The byte 0xc3 gives
    // "%C3".
    const auto byte = static_cast<unsigned char>(c);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~' || c == '/') {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

Json position_json(std::size_t line, std::size_t character) {
  return Json{{"line", line}, {"character", character}};
}

Json range_json(std::size_t line, std::size_t start, std::size_t end) {
  return Json{{"start", position_json(line, start)}, {"end", position_json(line, end)}};
}

Json location_range(const diagnostics::Location& where, const Lines& text, Encoding encoding) {
  const std::size_t line = where.line > 0 ? where.line - 1 : 0;
  const std::string_view line_text = text.line(line);
  // A line has no more characters than bytes, so column size() + 1 is at or past its end and
  // counts all of it.
  const std::size_t line_end = protocol_character(line_text, line_text.size() + 1, encoding);
  std::size_t start = 0;
  if (where.column > 0) {
    start = protocol_character(line_text, where.column, encoding);
  } else {
    std::size_t blanks = 0;
    while (blanks < line_text.size() && is_blank(line_text[blanks])) ++blanks;
    start = protocol_character(line_text, blanks + 1, encoding);  // blanks are one byte each
  }
  std::size_t end = line_end;
  // An end column that is missing or not past the start leaves the range running to the end of the
  // line.
  if (where.end_column > where.column && where.column > 0) {
    end = protocol_character(line_text, where.end_column, encoding);
  }
  return range_json(line, start, std::max(start, end));
}

}  // namespace lsp

// The protocol's vocabulary as this server needs it: positions counted the way the editor and
// the server agreed on, file URIs, and findings as the editor shows them.
//
// The loaders count columns in characters (code points) from 1. The protocol counts a line's
// characters from 0 in UTF-16 code units, or in UTF-8 bytes when the editor offers them: a
// character past U+FFFF is two UTF-16 units, and "é" is one unit but two bytes. A column is
// turned into the protocol's count with the line's own text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/diagnostic.h"

namespace lsp {

using Json = diagnostics::Json;

enum class Encoding { Utf8, Utf16 };

// "utf-8" or "utf-16", as positionEncoding names them.
std::string_view encoding_name(Encoding encoding);

// The protocol's count of the characters before `column` (from 1, in code points) of `line`;
// a column past the line's end counts the whole line. Bytes that are not UTF-8 count one each.
std::size_t protocol_character(std::string_view line, std::size_t column, Encoding encoding);

// The byte offset in `line` at which the protocol's `character` stands; the line's length past
// its end, and the start of a character that `character` falls inside.
std::size_t byte_offset(std::string_view line, std::size_t character, Encoding encoding);

// The column (from 1, in code points) at which the protocol's `character` of `line` stands.
std::size_t column_at(std::string_view line, std::size_t character, Encoding encoding);

// A document's text split into lines at line feeds, each without its line feed and the one
// carriage return before it, as the loaders read them.
class Lines {
 public:
  explicit Lines(std::string_view text);
  std::size_t size() const { return lines_.size(); }
  // The line `index` (from 0); empty past the end.
  std::string_view line(std::size_t index) const;
  // The byte offset in the text of the protocol's line and character; the text's length past
  // its end.
  std::size_t offset(std::size_t line, std::size_t character, Encoding encoding) const;

 private:
  std::string_view text_;
  std::vector<std::string_view> lines_;
  std::vector<std::size_t> starts_;
};

// The path of a "file:" URI (percent escapes decoded); nothing for another scheme or a URI that
// names no absolute path.
std::optional<std::string> path_of_uri(std::string_view uri);
// The "file:" URI of an absolute path, with every byte but letters, digits, "-._~/" escaped.
std::string uri_of_path(std::string_view path);

// {"line", "character"} and {"start", "end"}.
Json position_json(std::size_t line, std::size_t character);
Json range_json(std::size_t line, std::size_t start, std::size_t end);

// The range of a place as the editor shows it, from the text of its file: from its column (or
// the line's first non-blank character) to its end column (or the end of the line); the first
// line for a place without a line.
Json location_range(const diagnostics::Location& where, const Lines& text, Encoding encoding);

}  // namespace lsp

// Text helpers shared by every reader: UTF-8 decoding one character at a time, the Unicode
// White_Space set and trimming by it, and encoding a character back to UTF-8 for messages.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// The Unicode White_Space set: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F and U+3000.
bool is_white_space(char32_t c);

// What next_utf8 returns for an ill-formed sequence.
inline constexpr char32_t kIllFormed = 0xFFFFFFFF;

// Decodes the character that starts at `pos` and moves `pos` past it. For an ill-formed sequence
// it returns kIllFormed and moves `pos` past the longest start of a well-formed one (at least one
// byte), as Unicode's practice of replacing each maximal subpart has it. Requires: pos <
// text.size().
char32_t next_utf8(std::string_view text, std::size_t& pos);

// Decodes the character that starts at `pos` and moves `pos` past it.
// Requires: `text` is valid UTF-8 and pos < text.size().
char32_t decode_next(std::string_view text, std::size_t& pos);

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Removes the White_Space characters at both ends. Requires: valid UTF-8.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// The number of characters (code points) of `text`, each byte that continues none counted as
// one.
std::size_t character_count(std::string_view text);

// The column, from 1 in characters, at which `part` (a view into `line`) starts: where a reader
// tells a name to stand.
std::size_t column_of(std::string_view line, std::string_view part);

// Whether the text's first character is a lower-case letter (Unicode's Lowercase property);
// false for an empty text. Requires: valid UTF-8.
bool starts_lower_case(std::string_view text);

// `text` with each character folded to the form that case-insensitive comparison uses
// (simple folds, one character for one: "Open Door" and "OPEN DOOR" both fold to "open door").
// Requires: valid UTF-8.
std::string fold_case(std::string_view text);

// The UTF-8 bytes of one character.
std::string encode_utf8(char32_t c);

// `text` with every ill-formed sequence replaced by U+FFFD, for showing bytes that need not be
// UTF-8 (paths) in a message.
std::string to_display(std::string_view text);

}  // namespace base

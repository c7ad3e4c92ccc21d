// The quoted form of a text for messages: between double quotes, backslash and double quote
// escaped, \t \r \n \0 for those characters, and \u{...} in lowercase hexadecimal for any other
// non-printable or combining character; everything else, single quotes included, unchanged.
#pragma once

#include <string>
#include <string_view>

namespace base {

// Bytes that are not valid UTF-8 are shown as U+FFFD.
std::string quoted(std::string_view text);

// `text` (a path, a name) as a message shows it without quotes: bytes that are not valid UTF-8
// as U+FFFD, and the characters that a terminal would act on instead of showing them written as
// \u{...} like quoted() does: the C0 controls but tab, DEL, the C1 controls and the
// bidirectional controls U+202A to U+202E and U+2066 to U+2069. Everything else is unchanged.
std::string safe_text(std::string_view text);

// `text` cut after `max_characters` characters, with "..." added when it was cut, so that a
// message quoting input stays short. Requires: valid UTF-8.
std::string shortened(std::string_view text, std::size_t max_characters = 200);

// Input (a line, a key, a name) as a message quotes it: cut as shortened() does and shown as
// safe_text() shows it. Any bytes.
std::string shown_input(std::string_view text, std::size_t max_characters = 200);

}  // namespace base

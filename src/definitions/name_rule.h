// The name rule for aspect names, value names and header names of definition files: letters and
// digits of any script, the blank, "-" and "_". Everything else, other white space inside a name
// and the characters that the formats use as separators among them, is refused.
#pragma once

#include <optional>
#include <string_view>

namespace definitions {

// The first character of `name` that the rule refuses, or nothing when the name is valid (the
// empty name is). Allowed: characters with the Unicode Alphabetic property or a numeric general
// category (decimal digit, letter number, other number), U+0020, "-" and "_".
// Requires: `name` is valid UTF-8.
std::optional<char32_t> first_invalid_name_char(std::string_view name);

}  // namespace definitions

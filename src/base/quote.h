// The quoted form of a text for messages: between double quotes, backslash and double quote
// escaped, \t \r \n \0 for those characters, and \u{...} in lowercase hexadecimal for any other
// non-printable or combining character; everything else, single quotes included, unchanged.
#pragma once

#include <string>
#include <string_view>

namespace base {

// Bytes that are not valid UTF-8 are shown as U+FFFD.
std::string quoted(std::string_view text);

}  // namespace base

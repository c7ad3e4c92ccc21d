/*
 * Walks a name from the front and stops at the first character the rule refuses. Bytes below 0x80
 * are judged by fixed ASCII ranges, longer sequences are decoded and judged by their Unicode
 * properties.
 */
#include "definitions/name_rule.h"

#include "base/text.h"
#include "base/unicode.h"

namespace definitions {
namespace {

bool is_ascii_name_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
         c == '-' || c == '_';
}

bool is_name_char(char32_t c) {
  if (base::is_alphabetic(c)) return true;
  switch (base::general_category(c)) {
    case base::Category::DecimalDigitNumber:
    case base::Category::LetterNumber:
    case base::Category::OtherNumber:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::optional<char32_t> first_invalid_name_char(std::string_view name) {
  std::size_t pos = 0;
  while (pos < name.size()) {
    const auto byte = static_cast<unsigned char>(name[pos]);
    if (byte < 0x80) {
      if (!is_ascii_name_char(byte)) return char32_t{byte};
      ++pos;
      continue;
    }
    // decode_next() itself moves pos past the whole sequence, so this path has no step of its own.
    const char32_t c = base::decode_next(name, pos);
    if (!is_name_char(c)) return c;
  }
  return std::nullopt;
}

}  // namespace definitions

/*
 * Turns raw text into forms that a message can show. safe_text() and quoted() first pass the input
 * through to_display(), then decode one character at a time and either copy its bytes unchanged or
 * write an escape. They differ in what they escape: quoted() goes by Unicode properties,
 * safe_text() by a few fixed ranges. shown_input() cuts before it escapes, so its limit counts
 * characters of the input and an escape is never cut in half.
 */
#include "base/quote.h"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "base/text.h"

namespace base {
namespace {

bool needs_unicode_escape(char32_t c) {
  const auto code = static_cast<UChar32>(c);
  // A combining mark would join the character before it, even the opening quote; the categories
  // below do not cover such marks.
  if (u_hasBinaryProperty(code, UCHAR_GRAPHEME_EXTEND)) return true;
  switch (u_charType(code)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return true;
    case U_SPACE_SEPARATOR:
      return c != U' ';
    default:
      return false;
  }
}

bool acts_on_terminal(char32_t c) {
  return (c < 0x20 && c != U'\t') || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

std::string unicode_escape(char32_t c) {
  return fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
}

}  // namespace

std::string safe_text(std::string_view raw) {
  const std::string text = to_display(raw);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = decode_next(text, pos);
    if (acts_on_terminal(c)) {
      out += unicode_escape(c);
    } else {
      out.append(text, start, pos - start);
    }
  }
  return out;
}

std::string shortened(std::string_view text, std::size_t max_characters) {
  std::size_t pos = 0;
  for (std::size_t characters = 0; characters < max_characters && pos < text.size(); ++characters) {
    decode_next(text, pos);
  }
  // Tested after the loop, so "abc" with a limit of 3 stays whole and with 2 becomes "ab...".
  if (pos >= text.size()) return std::string(text);
  return std::string(text.substr(0, pos)) + "...";
}

std::string shown_input(std::string_view text, std::size_t max_characters) {
  return safe_text(shortened(to_display(text), max_characters));
}

std::string quoted(std::string_view raw) {
  const std::string text = to_display(raw);
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = decode_next(text, pos);
    switch (c) {
      case U'\\':
        out += "\\\\";
        continue;
      case U'"':
        out += "\\\"";
        continue;
      case U'\t':
        out += "\\t";
        continue;
      case U'\r':
        out += "\\r";
        continue;
      case U'\n':
        out += "\\n";
        continue;
      case U'\0':
        out += "\\0";
        continue;
      default:
        break;
    }
    if (needs_unicode_escape(c)) {
      out += unicode_escape(c);
    } else {
      out.append(text, start, pos - start);
    }
  }
  out += '"';
  return out;
}

}  // namespace base

/*
 * Turns arbitrary bytes into text fit for messages, quoted or bare. The public functions except
 * shortened first pass their input through to_display, so the loops decode valid UTF-8 only. They
 * then go character by character, copying the original bytes or writing an escape in their place.
 * quoted escapes by Unicode category, safe_text only what a terminal would act on.
 */
#include "base/quote.h"

#include <fmt/format.h>

#include "base/text.h"
#include "base/unicode.h"

namespace base {
namespace {

// Combining characters come first because, unescaped, they would merge with the character before
// them, even the opening quote.
bool needs_unicode_escape(char32_t c) {
  if (is_grapheme_extend(c)) return true;
  switch (general_category(c)) {
    case Category::Control:
    case Category::Format:
    case Category::Surrogate:
    case Category::PrivateUse:
    case Category::Unassigned:
    case Category::LineSeparator:
    case Category::ParagraphSeparator:
      return true;
    case Category::SpaceSeparator:
      // Other blanks, such as U+00A0, look like a plain one in a message, so they are escaped.
      return c != U' ';
    default:
      return false;
  }
}

// Line feed and carriage return count too, so text that went through safe_text stays on one line.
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
  // Text of exactly `max_characters` characters is returned whole: with a limit of 3, "abc" stays
  // and "abcd" becomes "abc...".
  if (pos >= text.size()) return std::string(text);
  return std::string(text.substr(0, pos)) + "...";
}

std::string shown_input(std::string_view text, std::size_t max_characters) {
  // The order matters: shortened needs valid UTF-8, and cutting before escaping never splits an
  // escape. The result can exceed the limit, as one control character may grow to six.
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

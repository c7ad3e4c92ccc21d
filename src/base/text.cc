/*
 * Decodes, checks, trims, counts and encodes UTF-8 text. next_utf8 is the one strict decoder: it
 * moves the caller's position forward and reports ill-formed input as kIllFormed. decode_next
 * wraps it for callers that want U+FFFD instead, and case folding and trimming build on that.
 * is_valid_utf8 and to_display call next_utf8 directly, as they must tell an error from a U+FFFD
 * that is really in the text.
 */
#include "base/text.h"

#include <cstdint>

#include "base/unicode.h"

namespace base {

bool is_white_space(char32_t c) {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  // No character from U+0021 to U+0084 is white space, so most ASCII text leaves here before the
  // switch.
  if (c < 0x85) return false;
  switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Requires `pos` < text.size(), as the lead byte is read unchecked. At least one byte is consumed
// even on failure, so loops over ill-formed text end.
char32_t next_utf8(std::string_view text, std::size_t& pos) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t n = text.size();
  const std::uint32_t lead = bytes[pos++];
  if (lead < 0x80) return lead;
  // The continuation bytes that follow, and the bounds of the first of them, which keep out
  // overlong forms, surrogates and code points past U+10FFFF.
  int trail;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trail = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trail = 2;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trail = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // Continuation bytes on their own, C0, C1 and anything from F5 up cannot start a character.
    return kIllFormed;
  }
  // The mask keeps the lead's payload: 5 bits for one trailing byte, 4 for two, 3 for three.
  std::uint32_t c = lead & (0x3F >> trail);
  // The narrowed bounds hold for the first continuation byte only, so each step resets them to 80
  // to BF. For E2 82 AC, `c` goes from 0x2 to 0x82 to 0x20AC.
  for (int i = 0; i < trail; ++i, low = 0x80, high = 0xBF) {
    // The offending byte is not consumed, so it is decoded afresh next time: E2 82 41 gives
    // kIllFormed, then "A".
    if (pos == n || bytes[pos] < low || bytes[pos] > high) return kIllFormed;
    c = c << 6 | (bytes[pos++] & 0x3F);
  }
  return c;
}

char32_t decode_next(std::string_view text, std::size_t& pos) {
  const char32_t c = next_utf8(text, pos);
  return c == kIllFormed ? U'\uFFFD' : c;
}

bool starts_lower_case(std::string_view text) {
  if (text.empty()) return false;
  std::size_t pos = 0;
  return is_lowercase(decode_next(text, pos));
}

// Folds each character by itself. Ill-formed sequences become U+FFFD, so texts that differ only in
// those can fold alike.
std::string fold_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    out += encode_utf8(fold_simple(decode_next(text, pos)));
  }
  return out;
}

bool is_valid_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    // ASCII runs are the common case: skip them eight bytes at a time.
    while (i + 8 <= n) {
      // Copied with memcpy because bytes + i need not be aligned for a 64-bit read.
      std::uint64_t word;
      __builtin_memcpy(&word, bytes + i, 8);
      // The mask picks the top bit of each of the eight bytes; any set bit means a non-ASCII byte
      // among them.
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    // Reached with a non-ASCII byte within the next eight or with fewer than eight left, so ASCII
    // bytes here go one at a time.
    if (bytes[i] < 0x80) {
      ++i;
      continue;
    }
    if (next_utf8(text, i) == kIllFormed) return false;
  }
  return true;
}

namespace {

// The ASCII members of White_Space: the blank and U+0009 to U+000D.
bool is_ascii_white_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

}  // namespace

std::string_view trim_start(std::string_view text) {
  std::size_t pos = 0;
  // ASCII first: a byte below 0x80 is a whole character.
  while (pos < text.size() && static_cast<unsigned char>(text[pos]) < 0x80) {
    if (!is_ascii_white_space(static_cast<unsigned char>(text[pos]))) return text.substr(pos);
    ++pos;
  }
  // From the first non-ASCII byte on, whole characters are decoded. This loop takes ASCII blanks
  // too, so a blank after U+00A0 is also removed.
  while (pos < text.size()) {
    std::size_t next = pos;
    if (!is_white_space(decode_next(text, next))) break;
    pos = next;
  }
  return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && static_cast<unsigned char>(text[end - 1]) < 0x80) {
    if (!is_ascii_white_space(static_cast<unsigned char>(text[end - 1]))) {
      return text.substr(0, end);
    }
    --end;
  }
  while (end > 0) {
    // Step back to the first byte of the last character.
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t pos = start;
    // Decoding stops at `end`, so bytes already trimmed are not read again. For "a" followed by E3
    // 80 80 (U+3000), `end` is 4 and `start` 1; the character is white space and `end` becomes 1.
    if (!is_white_space(decode_next(text.substr(0, end), pos))) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  // Counts the bytes that are not continuation bytes, one per character in valid UTF-8: C3 A9
  // counts once.
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
  return count;
}

// Requires `part` to be a view into `line`, since the offset is the difference of their pointers.
// Columns start at 1 and count characters: in "é=x" the part "x" is at byte 3, after two
// characters, so its column is 3.
std::size_t column_of(std::string_view line, std::string_view part) {
  const auto offset = static_cast<std::size_t>(part.data() - line.data());
  return character_count(line.substr(0, offset)) + 1;
}

// Requires a code point up to U+10FFFF that is no surrogate, as nothing here checks it. The ranges
// choose the shortest form: U+20AC is below 0x10000 and becomes E2 82 AC.
std::string encode_utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

std::string to_display(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    // One U+FFFD stands for all the bytes that next_utf8 consumed before failing, so E2 82 41 is
    // shown as a single U+FFFD and "A".
    if (next_utf8(text, i) == kIllFormed) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text.substr(start, i - start));
    }
  }
  return out;
}

}  // namespace base

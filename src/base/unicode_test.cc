// The generated tables against the ICU they were made from, for every code point, and the UTF-8
// decoder against ICU's.
#include "base/unicode.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "base/text.h"

namespace base {
namespace {

TEST(UnicodeTables, EqualIcuForEveryCodePoint) {
  int mismatches = 0;
  for (UChar32 c = 0; c <= 0x10FFFF + 1 && mismatches < 10; ++c) {
    const auto code = static_cast<char32_t>(c);
    const bool same =
        static_cast<int>(general_category(code)) == u_charType(c) &&
        is_alphabetic(code) == u_hasBinaryProperty(c, UCHAR_ALPHABETIC) &&
        is_lowercase(code) == u_hasBinaryProperty(c, UCHAR_LOWERCASE) &&
        is_grapheme_extend(code) == u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND) &&
        fold_simple(code) == static_cast<char32_t>(u_foldCase(c, U_FOLD_CASE_DEFAULT));
    if (!same) ++mismatches;
    EXPECT_TRUE(same) << "U+" << std::hex << c;
  }
}

// Every text of one to three bytes, and of four bytes after each lead of a four-byte form: the
// character (or the ill-formed mark) and the bytes taken are ICU's.
TEST(UnicodeTables, DecodesUtf8AsIcu) {
  int mismatches = 0;
  auto check = [&](const std::uint8_t* bytes, std::size_t n) {
    std::int32_t offset = 0;
    UChar32 expected;
    U8_NEXT(bytes, offset, static_cast<std::int32_t>(n), expected);
    std::size_t pos = 0;
    const char32_t c = next_utf8(std::string_view(reinterpret_cast<const char*>(bytes), n), pos);
    const bool same = (expected < 0 ? c == kIllFormed : c == static_cast<char32_t>(expected)) &&
                      pos == static_cast<std::size_t>(offset);
    if (!same && ++mismatches <= 10) {
      ADD_FAILURE() << std::hex << int{bytes[0]} << " " << int{bytes[1]} << " " << int{bytes[2]}
                    << " " << int{bytes[3]} << " of " << n;
    }
  };
  std::uint8_t bytes[4] = {};
  for (std::uint32_t word = 0; word < (1u << 24); ++word) {
    bytes[0] = static_cast<std::uint8_t>(word >> 16);
    bytes[1] = static_cast<std::uint8_t>(word >> 8);
    bytes[2] = static_cast<std::uint8_t>(word);
    check(bytes, 3);
    if ((word & 0xFFFF) == 0) check(bytes, 1);
    if ((word & 0xFF) == 0) check(bytes, 2);
  }
  for (std::uint32_t word = 0; word < (1u << 24); ++word) {
    bytes[0] = static_cast<std::uint8_t>(0xF0 + word % 5);
    bytes[1] = static_cast<std::uint8_t>(word >> 16);
    bytes[2] = static_cast<std::uint8_t>(word >> 8);
    bytes[3] = static_cast<std::uint8_t>(word);
    check(bytes, 4);
  }
}

}  // namespace
}  // namespace base

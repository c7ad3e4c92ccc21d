/*
 * Checks the text helpers on literal bytes, mostly written as escapes so that the results do not
 * hang on how this source is encoded. White space is tried just inside and just outside its
 * ranges, and a string with characters of different lengths is decoded and encoded back to the
 * same bytes.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(WhiteSpace, IsExactlyTheUnicodeWhiteSpaceSet) {
  const char32_t members[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,  0x1680,
                              0x2000, 0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t c : members) EXPECT_TRUE(is_white_space(c)) << static_cast<std::uint32_t>(c);
  // Mostly neighbours of the members, such as 0x08 and 0x0E around 0x09 to 0x0D, so that a bound
  // off by one shows.
  const char32_t others[] = {0x00,   0x08,   0x0E,   0x1F,   0x21,   0x84,   0x86,
                             0x180E, 0x200B, 0x2027, 0x202A, 0x2060, 0xFEFF, 0x3001};
  for (char32_t c : others) EXPECT_FALSE(is_white_space(c)) << static_cast<std::uint32_t>(c);
}

TEST(Trim, RemovesWhiteSpaceAtBothEndsOnly) {
  const struct {
    std::string_view text, trimmed;
  } cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"  a b  ", "a b"},
      {"\xC2\xA0name\xE3\x80\x80", "name"},  // no-break space, ideographic space
      {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},  // zero width space stays
      {"T\xC3\xBCr ", "T\xC3\xBCr"},
      {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},  // a byte-order mark is no white space
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(c.trimmed, trim(c.text));
  }
  EXPECT_EQ("a  ", trim_start("  a  "));
  EXPECT_EQ("  a", trim_end("  a  "));
}

TEST(Utf8, RefusesIllFormedSequences) {
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("plain ascii text that is longer than eight bytes"));
  EXPECT_TRUE(is_valid_utf8("T\xC3\xBCr \xF0\x9F\x98\x80"));
  // In order: a byte that starts no character, a sequence cut short, an overlong "/", the
  // surrogate U+D800, U+110000 just past the last code point, and a stray continuation byte after
  // eight ASCII ones.
  const std::string_view bad[] = {"\xFF",         "ab\xC3",           "\xC0\xAF",
                                  "\xED\xA0\x80", "\xF4\x90\x80\x80", "abcdefgh\x80"};
  for (auto text : bad) EXPECT_FALSE(is_valid_utf8(text)) << testing::PrintToString(text);
}

TEST(Utf8, DecodesAndEncodesCharacters) {
  // Characters of one, two, three and four bytes: ten bytes decode to four characters.
  const std::string text = "a\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80";
  std::size_t pos = 0;
  std::u32string decoded;
  while (pos < text.size()) decoded += decode_next(text, pos);
  EXPECT_EQ(U"a\u00FC\u20AC\U0001F600", decoded);
  std::string encoded;
  for (char32_t c : decoded) encoded += encode_utf8(c);
  EXPECT_EQ(text, encoded);
  // The literals are split before "b" because it is a hex digit and would otherwise be read as
  // part of the escape.
  EXPECT_EQ(
      "a\xEF\xBF\xBD"
      "b",
      to_display("a\xFF"
                 "b"));
}

TEST(Case, LowerCaseStartsAndFoldedForms) {
  EXPECT_TRUE(starts_lower_case("the wind rose."));
  EXPECT_TRUE(starts_lower_case("\xC3\xA9t\xC3\xA9"));  // été
  EXPECT_FALSE(starts_lower_case("The wind"));
  EXPECT_FALSE(starts_lower_case("\xC3\x89t\xC3\xA9"));  // Été
  // Only the first character counts; the letters after the dots are not looked for.
  EXPECT_FALSE(starts_lower_case("...and then"));
  EXPECT_FALSE(starts_lower_case(""));
  EXPECT_EQ("open door", fold_case("OPEN Door"));
  EXPECT_EQ("\xC3\xA9t\xC3\xA9", fold_case("\xC3\x89T\xC3\x89"));
}

}  // namespace
}  // namespace base

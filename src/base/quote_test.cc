/*
 * Checks how text is made fit to show: quoting, escaping control characters and cutting to a
 * length. The first three tests run tables that pair an input with the exact bytes expected. The
 * last checks cutting and escaping together, where the order of the two changes the result.
 */
#include "base/quote.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(Quoted, EscapesLikeTheConfigurationReport) {
  // The row with a length needs it: its text holds a NUL, where a view made from the bare literal
  // would end.
  const struct {
    std::string_view text, quoted;
  } cases[] = {
      {"orvel", R"("orvel")"},
      {"dir/it's here", R"("dir/it's here")"},
      {R"(a\b"c)", R"("a\\b\"c")"},
      {std::string_view("t\tr\rn\nz\0e", 9), R"("t\tr\rn\nz\0e")"},
      {"bell\x07", R"("bell\u{7}")"},
      {"e\xCC\x81", R"("e\u{301}")"},       // combining acute accent
      {"nb\xC2\xA0sp", R"("nb\u{a0}sp")"},  // no-break space is not printable
      {"soft\xC2\xAD", R"("soft\u{ad}")"},  // soft hyphen, a format character
      {"T\xC3\xBCr \xE2\x82\xAC", "\"T\xC3\xBCr \xE2\x82\xAC\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(c.quoted, quoted(c.text));
  }
}

TEST(SafeText, EscapesWhatATerminalWouldActOnAndNothingElse) {
  const struct {
    std::string_view text, shown;
  } cases[] = {
      {"world/lamp room.vrd", "world/lamp room.vrd"},
      {"\x1b]0;title\x07", R"(\u{1b}]0;title\u{7})"},
      {"tab\there", "tab\there"},
      {"line\nfeed\rreturn", R"(line\u{a}feed\u{d}return)"},
      {std::string_view("nul\0", 4), R"(nul\u{0})"},
      {"del\x7f", R"(del\u{7f})"},
      {"c1\xC2\x9B", R"(c1\u{9b})"},  // CSI
      {"ltr\xE2\x80\xAA rlo\xE2\x80\xAE", R"(ltr\u{202a} rlo\u{202e})"},
      {"isolate\xE2\x81\xA6 pop\xE2\x81\xA9", R"(isolate\u{2066} pop\u{2069})"},
      {"mark\xE2\x80\x8F", "mark\xE2\x80\x8F"},  // U+200F is shown
      {"back\\slash \"quote\"", "back\\slash \"quote\""},
      {"bad\xFF", "bad\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(c.shown, safe_text(c.text));
  }
}

TEST(Shortened, CutsAfterTheGivenCharactersWithAnEllipsis) {
  const struct {
    // Owning strings, since some rows are built from temporaries that a view would outlive.
    std::string text;
    // The ellipsis does not count towards max: 201 letters cut at 200 give 203 characters. Text
    // that fits, even the empty one at 0, gets none.
    std::size_t max;
    std::string shortened;
  } cases[] = {
      {"short", 200, "short"},
      {std::string(200, 'a'), 200, std::string(200, 'a')},
      {std::string(201, 'a'), 200, std::string(200, 'a') + "..."},
      {"\xC3\xBC\xC3\xBC\xC3\xBC", 2, "\xC3\xBC\xC3\xBC..."},  // characters, not bytes
      {"", 0, ""},
      {"x", 0, "..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.shortened, shortened(c.text, c.max));
  }
}

TEST(ShownInput, CutsEscapesAndTakesAnyBytes) {
  // The limit is 200 characters when no second argument is given.
  EXPECT_EQ(std::string(200, 'x') + "...", shown_input(std::string(201, 'x')));
  EXPECT_EQ("\\u{1b}[2Jbad\xEF\xBF\xBD", shown_input("\x1b[2Jbad\xFF"));
  // Cut before it is escaped: an escape counts as the one character it stands for.
  EXPECT_EQ("ab\\u{7}...", shown_input("ab\x07"
                                       "cd",
                                       3));
}

}  // namespace
}  // namespace base

#include "base/quote.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(Quoted, EscapesLikeTheConfigurationReport) {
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

}  // namespace
}  // namespace base

/*
 * Pins the exact output of findings: the text form, escaped paths, the member order of the JSON,
 * quoted input and joined name paths. Results are compared as whole strings wherever an expected
 * one is given, so a change of order or escaping fails here. The quoting cases share one table and
 * one loop, which also holds each result to a length limit and to no control bytes.
 */
#include "diagnostics/diagnostic.h"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

namespace diagnostics {
namespace {

TEST(Diagnostic, TextGivesThePlaceAsFarAsItIsKnownThenTheNotes) {
  const Diagnostic finding{
      .severity = Severity::Warning,
      .kind = "unused-aspect",
      .where = Location{"world/a.vrd", 3, 7, 12},
      .message = "Aspect \"x\" is declared but no condition names it",
      .notes = {Note{Location{"world/b.vrd", 9}, "here"}, Note{Location{"orvel"}, "there"}}};
  EXPECT_EQ(
      "world/a.vrd:3:7: warning: Aspect \"x\" is declared but no condition names it\n"
      "world/b.vrd:9: note: here\n"
      "orvel: note: there\n",
      text(finding));
  // The severity is left out on purpose of the default: a Diagnostic starts as an Error.
  EXPECT_EQ("x: error: e\n", text(Diagnostic{.where = Location{"x"}, .message = "e"}));
  EXPECT_EQ(
      "x:1: note: n\n",
      text(Diagnostic{.severity = Severity::Note, .where = Location{"x", 1}, .message = "n"}));
}

TEST(Diagnostic, PathsThatWouldActOnATerminalAreEscaped) {
  EXPECT_EQ(R"(a\u{1b}[2Jb\u{202e}.vrd:2)", where(Location{"a\x1b[2Jb\xE2\x80\xAE.vrd", 2}));
}

TEST(Diagnostic, JsonHoldsThePlaceTheMessageTheNotesAndThenTheFields) {
  Diagnostic finding{.severity = Severity::Warning,
                     .kind = "unwritten-value",
                     .where = Location{"a.vrd", 4, 2},
                     .message = "m",
                     .notes = {Note{Location{"b.vrd", 0, 0, 0}, "n"}}};
  finding.fields["aspect"] = "lamp";
  finding.fields["events"] = 2;
  EXPECT_EQ(R"({"kind":"unwritten-value","file":"a.vrd","line":4,"column":2,"message":"m",)"
            R"("notes":[{"file":"b.vrd","line":null,"column":null,"message":"n"}],)"
            R"("aspect":"lamp","events":2})",
            to_json(finding).dump());
  // "end_column" appears because it is 8 here; the finding above leaves it 0, and its JSON has no
  // such member.
  EXPECT_EQ(R"({"file":"a.vrd","line":1,"column":3,"end_column":8})",
            to_json(Location{"a.vrd", 1, 3, 8}).dump());
}

TEST(Quote, HostileTextIsShortAndEscaped) {
  const std::string huge(10'000'000, 'n');
  // Some literals are split in two because a hex escape takes every hex digit that follows:
  // "\x9B31m" in one piece would read 9B31 as one value.
  const struct {
    std::string name;
    // A std::string, not a C string: the NUL case passes its length, 3, to keep the zero byte and
    // the "b" after it.
    std::string text;
    std::string quoted;  // empty: only checked to be short and free of control bytes
  } cases[] = {
      {"plain", "Light the lamp", R"("Light the lamp")"},
      {"quotes and backslash", R"(say "hi" \o)", R"("say \"hi\" \\o")"},
      {"window title", "\x1b]0;owned\x07", R"("\u{1b}]0;owned\u{7}")"},
      {"clear screen", "\x1b[2J\x1b[H", R"("\u{1b}[2J\u{1b}[H")"},
      {"colour", "\x1b[31mred", R"("\u{1b}[31mred")"},
      {"C1 CSI",
       "a\xC2\x9B"
       "31m",
       R"("a\u{9b}31m")"},
      {"right-to-left override", "lamp\xE2\x80\xAEpmal", R"("lamp\u{202e}pmal")"},
      {"zero-width space", "Light\xE2\x80\x8Bthe lamp", R"("Light\u{200b}the lamp")"},
      {"NUL", std::string("a\0b", 3), R"("a\0b")"},
      {"line breaks", "a\nb\rc", R"("a\nb\rc")"},
      {"not UTF-8",
       "a\xFF"
       "b",
       "\"a\xEF\xBF\xBD"
       "b\""},
      {"200 characters", std::string(200, 'x'), "\"" + std::string(200, 'x') + "\""},
      {"201 characters", std::string(201, 'x'), "\"" + std::string(200, 'x') + "...\""},
      {"10 MB", huge, "\"" + std::string(200, 'n') + "...\""},
      {"10 MB of escapes", std::string(10'000'000, '\x1b'), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string shown = quote(c.text);
    if (!c.quoted.empty()) {
      EXPECT_EQ(c.quoted, shown);
    }
    EXPECT_LE(shown.size(), 2'000u);
    EXPECT_TRUE(std::none_of(shown.begin(), shown.end(), [](char b) {
      // Without the cast, bytes from 0x80 up would be negative where char is signed, and would
      // count as below 0x20.
      const auto byte = static_cast<unsigned char>(b);
      return byte < 0x20 || byte == 0x7F;
    }));
  }
}

TEST(NameText, JoinsThePartsAndQuotesThoseHoldingASlash) {
  EXPECT_EQ("hall/Door", name_text({"hall", "Door"}));
  EXPECT_EQ(R"("a/b")", name_text({"a/b"}));
  EXPECT_EQ(R"(x/"a/b"/c)", name_text({"x", "a/b", "c"}));
  EXPECT_EQ("", name_text({}));
}

}  // namespace
}  // namespace diagnostics

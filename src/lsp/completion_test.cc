/*
 * Tests what completions_at offers at a cursor. A fixture writes a small world to disk and loads
 * it twice, as its names and values (`world`) and as the layout of its files (`files`). A helper
 * turns a line with a caret into a call, and the answer into a short string that the tests compare
 * for files of several roles. The text being typed is passed along with the call and need not
 * match the disk.
 */
#include "lsp/completion.h"

#include <string>

#include <gtest/gtest.h>

#include "testing/testing.h"

namespace lsp {
namespace {

class CompletionWorld : public ::testing::Test {
 protected:
  // The loaded world gives `door` the values shut and open, and `lamp` off, on and dim, in the
  // order the cases expect. No story directory is written; load_sources returns nothing only when
  // the configuration cannot be opened, so the first assertion still holds.
  void SetUp() override {
    dir.write("orvel", "# Path\nvornet defs\nstory story\naspects aspects\n");
    dir.write("aspects", "door: shut\nlamp: off\n");
    dir.write("defs/hall.vrd", "# Open\ndoor: shut>open & lamp: on\n# Rooms\n## Look\nlamp: dim\n");
    std::optional<LoadedSources> loaded = load_sources(dir.at("orvel"));
    ASSERT_TRUE(loaded);
    world.emplace(std::move(*loaded));
    files = world_files(dir.at("orvel"));
    ASSERT_TRUE(files);
  }
  // "COLUMN KIND: NAME NAME..." of what can be typed at the "^" of `marked`, a line of a file
  // (the lines before it, `above`).
  std::string at(FileRole role, const std::string& above, const std::string& marked) {
    // `marked` must hold a '^'. It is cut out, so the tested line is the text before and after it.
    const std::size_t mark = marked.find('^');
    const std::string line = marked.substr(0, mark) + marked.substr(mark + 1);
    std::size_t column = 1;
    // Columns start at 1 and count characters: UTF-8 continuation bytes are skipped, so "été: ^"
    // has 7 bytes before the caret but gives column 6.
    for (std::size_t i = 0; i < mark; ++i) column += (marked[i] & 0xc0) != 0x80;
    std::size_t number = 0;
    for (const char c : above) number += c == '\n';
    const Completions found =
        completions_at(*world, *files, role, above + line + "\n", number, column);
    // An empty list with a column differs from no answer: a name fits there but none is known, as
    // in the "6 12:" case.
    if (found.names.empty() && found.column == 0) return "";
    std::string out = std::to_string(found.column) + " " + std::to_string(found.kind) + ":";
    for (const std::string& name : found.names) out += " " + name;
    return out;
  }

  // Members are destroyed in reverse order, so the directory outlives `guard` and what was loaded
  // from it.
  testing_support::TempDir dir;
  testing_support::WorkingDirectoryGuard guard;
  std::optional<LoadedSources> world;
  std::optional<WorldFiles> files;
};

// The offered column is where the word being typed starts, not where the caret is: in "door: shut
// & l^" the caret is at 15 and the answer says 14. The list is not narrowed by the letters typed
// so far, so "do^" still offers lamp.
TEST_F(CompletionWorld, OffersNamesOnlyWhereANameGoes) {
  const FileRole defs = FileRole::Definitions;
  const struct {
    FileRole role;
    std::string above;
    std::string marked;
    std::string offered;
  } cases[] = {
      {defs, "# Open\n", "^", "1 6: door lamp"},
      {defs, "# Open\n", "do^", "1 6: door lamp"},
      {defs, "# Open\n", "door: shut & l^", "14 6: door lamp"},
      {defs, "# Open\n", "(door: shut | (^", "16 6: door lamp"},
      {defs, "# Open\n", "door: ^", "7 12: shut open"},
      {defs, "# Open\n", "door: shut>o^", "12 12: shut open"},
      {defs, "# Open\n", "  lamp :off; ^", "14 12: off on dim"},
      {defs, "# Open\n", "été: ^", "6 12:"},     // an aspect without values yet
      {defs, "# Open\n", "door: shut # ^", ""},  // a comment
      {defs, "", "# Op^", ""},                   // a header
      {defs, "# Open\n", "#^", ""},
      {FileRole::Story, "# Open\n", "do^", ""},
      {FileRole::Aspects, "", "do^", ""},
      {FileRole::TestScript, "", "choose ^", "8 23: hall/Open hall/Rooms/Look"},
      {FileRole::TestScript, "choose hall/Open\n", "  revert ha^",
       "10 23: hall/Open hall/Rooms/Look"},
      {FileRole::TestScript, "", "expect not offered Lo^", "20 23: hall/Open hall/Rooms/Look"},
      {FileRole::TestScript, "", "expect revertable ^", "19 23: hall/Open hall/Rooms/Look"},
      {FileRole::TestScript, "", "choose^", ""},
      {FileRole::TestScript, "", "expect ^", "8 6: door lamp"},  // a condition
      {FileRole::TestScript, "", "expect door: shut | (lamp: o^", "28 12: off on dim"},
      {FileRole::TestScript, "", "expect text ^", ""},
      {FileRole::TestScript, "", "# choose ^", ""},
      {FileRole::TestScript, "", "choose hall/Open # then ^", ""},
      {FileRole::TestScript, "", "expect door: shut # lamp: ^", ""},
      {FileRole::Configuration, "# Path\n", "^", "1 10: vornet story aspects save"},
      {FileRole::Configuration, "# Path\n", "  st^", "3 10: vornet story aspects save"},
      {FileRole::Configuration, "# Check\n", "^", "1 10: ending failure bypass allow"},
      {FileRole::Configuration, "# Play\n", "^", "1 10: stop-at-endings"},
      {FileRole::Configuration, "# Path\n## Deeper\n", "^", "1 10:"},
      {FileRole::Configuration, "", "^",
       "1 10: Path:vornet Path:story Path:aspects Path:save Check:ending Check:failure "
       "Play:stop-at-endings Check:bypass Check:allow"},
      {FileRole::Configuration, "# Path\n", "story ^", ""},                  // a value
      {FileRole::Configuration, "# Check\n", "ending ^", "8 6: door lamp"},  // a condition
      {FileRole::Configuration, "# Check\n", "failure\tlamp: off & door:^", "26 12: shut open"},
      {FileRole::Configuration, "", "Check:ending lamp:^", "19 12: off on dim"},
      {FileRole::Configuration, "# Check\n", "bypass ^", ""},
      {FileRole::Configuration, "", "# Pa^", ""},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(test.offered, at(test.role, test.above, test.marked)) << test.above << test.marked;
  }
}

// Only `files` is read again after the rewrite. `world` stays the one SetUp loaded, which is why
// lamp is still offered although the new hall.vrd does not name it.
TEST_F(CompletionWorld, ASingleDefinitionFileDeclaresAspectsBeforeItsFirstHeader) {
  dir.write("orvel", "# Path\nvornet hall.vrd\n");
  dir.write("hall.vrd", "door: shut\n# Open\ndoor: shut>open\n");
  files = world_files(dir.at("orvel"));
  EXPECT_EQ("", at(FileRole::Definitions, "", "do^"));
  EXPECT_EQ("1 6: door lamp", at(FileRole::Definitions, "# Open\n", "do^"));
}

}  // namespace
}  // namespace lsp

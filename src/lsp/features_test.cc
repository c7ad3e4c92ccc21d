/*
 * Checks the outline of symbols, the jump between an event's header and its dialog's, and the
 * search for a name's declaration and uses. Each test lists inputs with the expected result as one
 * short string, so nested symbols and lists of places are compared as plain text. The navigation
 * tests write a small world to a temporary directory, load it from its configuration and then ask
 * about lines of its files.
 */
#include "lsp/features.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/testing.h"

namespace lsp {
namespace {

// "NAME LINE-END_LINE" of each symbol, children in brackets.
std::string outline(const std::vector<Symbol>& symbols) {
  // Each level of nesting starts from an empty string, so its first symbol gets no leading space.
  // An empty name still gets the space after it, which is why the bare "#" header below shows two
  // spaces before 4-4.
  std::string out;
  for (const Symbol& symbol : symbols) {
    out += (out.empty() ? "" : " ") + symbol.name + " " + std::to_string(symbol.line) + "-" +
           std::to_string(symbol.end_line);
    if (!symbol.children.empty()) out += " [" + outline(symbol.children) + "]";
  }
  return out;
}

TEST(Symbols, HeadersNestAsTheLoadersReadThem) {
  const struct {
    std::string text;
    std::string outline;
  } cases[] = {
      {"# Door\n## Open\ndoor: shut>open\n## Close\ndoor: open>shut\n# Lamp\nlamp: dark>lit\n",
       "Door 0-4 [Open 1-2 Close 3-4] Lamp 5-6"},
      // A "###" right below "#" is no header the loaders take; an empty header is one.
      {"text first\n# A\n### C\n## B\n#\n", "A 1-3 [B 3-3]  4-4"},
      {"# Partir 🌊\nétat: été>hiver # not a header\n", "Partir 🌊 0-1"},
      {"no header\n", ""},
  };
  for (const auto& test : cases) EXPECT_EQ(test.outline, outline(header_symbols(test.text)));
}

TEST(Symbols, AspectsOfTheAspectFileOnTheirLines) {
  testing_support::TempDir dir;
  EXPECT_EQ("door 0-0 état 2-2 מצב 3-3",
            outline(aspect_symbols(dir.write("names", "door: shut\n\nétat: été\nמצב: פתוח\n"))));
  // The line without a colon ends the list, so x is left out although its own line is well formed.
  EXPECT_EQ("door 0-0", outline(aspect_symbols(dir.write("bad", "door: shut\nno colon\nx: y\n"))));
  EXPECT_EQ("", outline(aspect_symbols(dir.at("missing"))));
}

TEST(Navigation, FromADialogHeaderToItsEventAndBack) {
  testing_support::TempDir dir;
  testing_support::WorkingDirectoryGuard guard;
  dir.write("orvel", "# Path\nvornet defs\nstory story\n");
  dir.write("defs/hall.vrd",
            "# Door\n## Open\ndoor: shut>open\n## Close\ndoor: open>shut\n# Lonely\nx: a>b\n");
  dir.write("defs/rooms/attic.vrd", "# Look\nplace: attic\n");
  // The dialogs stand in the opposite order to their events, so a partner can only be found by
  // name: Close is the second event of the hall but its first dialog.
  dir.write("story/hall.dlg", "# Door\n## Close\nShut.\n## Open\nOpen.\n# Stray\nNo event.\n");
  dir.write("story/rooms/attic.dlg", "\n# Look\nDust.\n");
  const std::optional<LoadedSources> world = load_sources(dir.at("orvel"));
  ASSERT_TRUE(world);
  const struct {
    std::string from;
    std::size_t line;
    std::string to;  // "FILE:LINE", or "" for nowhere
  } cases[] = {
      {"defs/hall.vrd", 1, "story/hall.dlg:3"},  // ## Open
      {"story/hall.dlg", 3, "defs/hall.vrd:1"},
      {"defs/hall.vrd", 3, "story/hall.dlg:1"},  // ## Close
      {"defs/rooms/attic.vrd", 0, "story/rooms/attic.dlg:1"},
      {"story/rooms/attic.dlg", 1, "defs/rooms/attic.vrd:0"},
      {"defs/hall.vrd", 5, ""},   // an event without dialog
      {"story/hall.dlg", 5, ""},  // a dialog without event
      {"defs/hall.vrd", 2, ""},   // not a header
      {"story/hall.dlg", 0, ""},  // "# Door" holds only headers: no dialog of its own
  };
  for (const auto& test : cases) {
    const std::optional<Target> target = header_partner(*world, dir.at(test.from), test.line);
    // The cut takes off the directory and the slash after it, leaving a path such as
    // story/hall.dlg.
    const std::string found =
        target ? target->path.substr(dir.path().size() + 1) + ":" + std::to_string(target->line)
               : "";
    EXPECT_EQ(test.to, found) << test.from << ":" << test.line;
  }
}

TEST(Navigation, FromANameToItsDeclarationAndEveryPlaceThatNamesIt) {
  testing_support::TempDir dir;
  testing_support::WorkingDirectoryGuard guard;
  dir.write("orvel", "# Path\nvornet defs\nstory story\naspects names.list\n");
  dir.write("names.list", "door: shut\nétat: été\n");
  // Columns count characters, not bytes: after two spaces, état takes columns 3 to 6 although its
  // first letter is two bytes in UTF-8.
  dir.write("defs/hall.vrd",
            "# Open\ndoor: shut>open\n# Look\n  état: été & מצב: פתוח\n# Close\nמצב: >פתוח\n");
  dir.write("defs/yard.vrd", "# Leave\ndoor: open\n");
  const std::optional<LoadedSources> world = load_sources(dir.at("orvel"));
  ASSERT_TRUE(world);
  // "FILE:LINE:COLUMN-END_COLUMN", each place parted by " ".
  const auto shown = [&](const std::vector<Place>& places) {
    std::string out;
    for (const Place& place : places) {
      out += (out.empty() ? "" : " ") + place.file.substr(dir.path().size() + 1) + ":" +
             std::to_string(place.line) + ":" + std::to_string(place.column) + "-" +
             std::to_string(place.end_column);
    }
    return out;
  };
  const struct {
    std::string file;
    std::size_t line;  // from 0
    std::size_t column;
    std::string declaration;
    std::string references;  // the declaration first
  } cases[] = {
      // The aspect, from its first and last character and the column after it.
      {"defs/hall.vrd", 1, 1, "names.list:1:0-0",
       "names.list:1:0-0 defs/hall.vrd:2:1-5 defs/yard.vrd:2:1-5"},
      {"defs/hall.vrd", 1, 5, "names.list:1:0-0",
       "names.list:1:0-0 defs/hall.vrd:2:1-5 defs/yard.vrd:2:1-5"},
      // Its default, declared with it; a value the aspect file does not declare, first written.
      {"defs/hall.vrd", 1, 8, "names.list:1:0-0", "names.list:1:0-0 defs/hall.vrd:2:7-11"},
      {"defs/yard.vrd", 1, 7, "defs/hall.vrd:2:12-16",
       "defs/hall.vrd:2:12-16 defs/yard.vrd:2:7-11"},
      {"defs/hall.vrd", 3, 4, "names.list:2:0-0", "names.list:2:0-0 defs/hall.vrd:4:3-7"},
      // An aspect and a value the aspect file lacks: where a change first names them.
      {"defs/hall.vrd", 3, 15, "defs/hall.vrd:6:1-4", "defs/hall.vrd:4:15-18 defs/hall.vrd:6:1-4"},
      {"defs/hall.vrd", 3, 21, "defs/hall.vrd:6:7-11",
       "defs/hall.vrd:4:20-24 defs/hall.vrd:6:7-11"},
      // Between names, and on a header.
      {"defs/hall.vrd", 3, 13, "", ""},
      {"defs/hall.vrd", 0, 3, "", ""},
  };
  for (const auto& test : cases) {
    const std::optional<Name> name = name_at(*world, dir.at(test.file), test.line, test.column);
    EXPECT_EQ(test.declaration, name
                                    ? shown(declaration_of(*world, *name)
                                                ? std::vector<Place>{*declaration_of(*world, *name)}
                                                : std::vector<Place>{})
                                    : "")
        << test.file << ":" << test.line << ":" << test.column;
    EXPECT_EQ(test.references, name ? shown(references_of(*world, *name, true)) : "")
        << test.file << ":" << test.line << ":" << test.column;
  }
}

}  // namespace
}  // namespace lsp

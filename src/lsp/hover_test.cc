/*
 * Checks the hover texts against a small world of doors and lamps written to a temporary
 * directory. The fixture writes and loads the files before each test; a test that needs others
 * rewrites them and loads again, because the world does not follow later changes on disk. Most
 * cases go through the same entry point as a hover in the editor and compare the whole markdown,
 * so a change of wording or spacing shows up here. The words for reach are also checked alone,
 * without a world.
 */
#include "lsp/hover.h"

#include <string>

#include <gtest/gtest.h>

#include "testing/testing.h"

namespace lsp {
namespace {

class HoverWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("orvel", "# Path\nvornet defs\nstory story\naspects aspects\n");
    dir.write("aspects", "door: shut\nlamp: off\n");
    // The blank line parts the two alternatives of Open. The counts expected below come from these
    // lines: door is moved to open twice, and open is read twice, once as the start of the change
    // in Close and once as the requirement in Look.
    dir.write("defs/hall.vrd",
              "# Open\ndoor: shut>open & lamp: on\n\ndoor: ajar>open & lamp: off\n"
              "# Close\ndoor: open>shut\n# Light\nlamp: off>on\n# Look\ndoor: open\n");
    // Light has no speaker and a blank line before its text, which the expected first line leaves
    // out. Stray matches no event.
    dir.write("story/hall.dlg", "# Open\nAnna: It opens.\n# Light\n\nLight!\n# Stray\nx\n");
    load();
  }
  void load() {
    // The old world is dropped first, so a failed load cannot leave a test working on outdated
    // sources.
    world.reset();
    std::optional<LoadedSources> loaded = load_sources(dir.at("orvel"));
    ASSERT_TRUE(loaded);
    world.emplace(std::move(*loaded));
  }
  std::optional<std::string> at(const std::string& file, std::size_t line, std::size_t column,
                                const Reachability* reach = nullptr) {
    // The line's text is read from disk at each call while everything else comes from the loaded
    // world, so files changed by a test must be loaded again before asking.
    const std::string text = testing_support::read_file(dir.at(file));
    return hover_at(*world, dir.at(file), Lines(text).line(line), line, column, reach);
  }

  // Members are destroyed in reverse order: the world first, then the guard, and the directory
  // last.
  testing_support::TempDir dir;
  testing_support::WorkingDirectoryGuard guard;
  std::optional<LoadedSources> world;
};

// The three texts differ only in what is bold. Ajar is never written because no change leads to
// it; it only starts one.
TEST_F(HoverWorld, AnAspectShowsItsDefaultAndHowEachValueIsUsed) {
  const std::string door =
      "**aspect** `door` · default `shut`\n\n"
      "- `shut` (default): read once, written once\n"
      "- `open`: read 2 times, written 2 times\n"
      "- `ajar`: read once, never written";
  const std::string open_door =
      "**aspect** `door` · default `shut`\n\n"
      "- `shut` (default): read once, written once\n"
      "- **`open`**: read 2 times, written 2 times\n"
      "- `ajar`: read once, never written";
  const std::string door_default =
      "**aspect** `door` · default `shut`\n\n"
      "- **`shut`** (default): read once, written once\n"
      "- `open`: read 2 times, written 2 times\n"
      "- `ajar`: read once, never written";
  const struct {
    std::string file;
    std::size_t line;
    std::size_t column;
    std::string shown;
  } cases[] = {
      {"defs/hall.vrd", 1, 1, door},        // the aspect in a condition
      {"defs/hall.vrd", 1, 5, door},        // its last character
      {"defs/hall.vrd", 1, 13, open_door},  // the value moved to
      {"defs/hall.vrd", 9, 7, open_door},   // a requirement
      {"aspects", 0, 3, door},              // the declaration
      {"aspects", 0, 7, door_default},      // its default
      {"defs/hall.vrd", 1, 17, ""},         // between names
      {"aspects", 2, 1, ""},
  };
  // A hover that shows nothing is compared as an empty string, as for the "&" in column 17 and the
  // line after the end of the aspects file.
  for (const auto& test : cases) {
    EXPECT_EQ(test.shown, at(test.file, test.line, test.column).value_or(""))
        << test.file << ":" << test.line << ":" << test.column;
  }
}

// With a single definition file and no aspect file, the line above the first header declares the
// aspect. That line is not counted as a use: hidden is read once, by the change in Find.
TEST_F(HoverWorld, TheAspectDefaultsOfASingleDefinitionFileAreDeclarations) {
  dir.write("orvel", "# Path\nvornet world.vrd\n");
  dir.write("world.vrd", "\nkey: hidden\n# Find\nkey: hidden>found\n");
  load();
  const std::string key =
      "**aspect** `key` · default `hidden`\n\n"
      "- `hidden` (default): read once, never written\n"
      "- `found`: never read, written once";
  EXPECT_EQ(key, at("world.vrd", 1, 1).value_or(""));
  EXPECT_EQ(key, at("world.vrd", 3, 2).value_or(""));
  EXPECT_EQ("", at("world.vrd", 0, 1).value_or(""));
}

// Nothing stands before ">", so the change starts from the empty value. That value is also the
// default of an aspect declared nowhere, and it counts as read once.
TEST_F(HoverWorld, AnUndeclaredAspectSaysSo) {
  dir.write("defs/hall.vrd", "# Turn\nkey: >found\n");
  load();
  EXPECT_EQ(
      "**aspect** `key` · default (empty) (not declared)\n\n"
      "- (empty) (default): read once, never written\n"
      "- `found`: never read, written once",
      at("defs/hall.vrd", 1, 2).value_or(""));
}

TEST_F(HoverWorld, AnEventShowsItsConditionsItsDialogAndItsReach) {
  const std::string open =
      "**event** `hall/Open`\n\nwhen one of:\n"
      "- door goes from \"shut\" to \"open\" and lamp is \"on\"\n"
      "- door goes from \"ajar\" to \"open\" and lamp is \"off\"\n\n"
      "> Anna: It opens.";
  const std::string light =
      "**event** `hall/Light`\n\nwhen lamp goes from \"off\" to \"on\"\n\n> Light!";
  const std::string close =
      "**event** `hall/Close`\n\nwhen door goes from \"open\" to \"shut\"\n\nno dialog";
  const struct {
    std::string file;
    std::size_t line;
    std::string shown;
  } cases[] = {
      {"defs/hall.vrd", 0, open},   {"story/hall.dlg", 0, open}, {"defs/hall.vrd", 6, light},
      {"story/hall.dlg", 2, light}, {"defs/hall.vrd", 4, close}, {"story/hall.dlg", 5, ""},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(test.shown, at(test.file, test.line, 1).value_or(""))
        << test.file << ":" << test.line;
  }
}

// The first field is the number of steps, unset when the event was not reached; the second tells
// whether the exploration was complete. Only a complete one can say "never". The words change from
// calls to moves when it was bounded or when the third field, false if left out, says that playing
// backwards was needed.
TEST(Reach, InWords) {
  const struct {
    EventReach reach;
    std::string words;
  } cases[] = {
      {{4, true}, "reachable in 4 calls"},
      {{1, true}, "reachable in 1 call"},
      {{0, true}, "callable at the start"},
      {{std::nullopt, true}, "never callable"},
      {{3, false}, "reachable in 3 moves (the exploration was bounded)"},
      {{std::nullopt, false}, "not reached within the bound"},
      {{5, true, true}, "reachable in 5 moves, only by playing backwards"},
  };
  for (const auto& test : cases) EXPECT_EQ(test.words, reach_words(test.reach));
}

TEST_F(HoverWorld, AnEventShowsTheReachOfTheLastExploration) {
  // The keys are full names, file part included. Open is left out on purpose, to stand for an
  // event the exploration did not see.
  const Reachability reach{{"hall/Light", EventReach{2, true}},
                           {"hall/Close", EventReach{std::nullopt, true}}};
  EXPECT_TRUE(at("defs/hall.vrd", 6, 1, &reach)->ends_with("\n\nreachable in 2 calls"));
  EXPECT_TRUE(at("defs/hall.vrd", 4, 1, &reach)->ends_with("\n\nnever callable"));
  // Before an exploration, and for an event it did not see, nothing is said of it.
  EXPECT_TRUE(at("defs/hall.vrd", 0, 1, &reach)->ends_with("It opens."));
  EXPECT_TRUE(at("defs/hall.vrd", 6, 1)->ends_with("Light!"));
}

// A second Light in another file makes the short name ambiguous, so both events are shown. Names
// must match in whole parts: "Clos" finds nothing although Close begins with it, and the answer
// says so instead of staying empty.
TEST_F(HoverWorld, AScriptStepShowsTheEventsItNames) {
  dir.write("defs/attic.vrd", "# Light\nlamp: on>off\n");
  load();
  const auto shown = [this](std::string_view line) {
    return script_hover(*world, line, nullptr).value_or("");
  };
  EXPECT_EQ(at("defs/hall.vrd", 4, 1), shown("choose Close"));
  // Extra spaces and a comment at the end of the line do not disturb the step.
  EXPECT_EQ(at("defs/hall.vrd", 4, 1), shown("  expect not revertable  hall/Close  # shut"));
  // In the order the loaders read them.
  EXPECT_EQ(*at("defs/attic.vrd", 0, 1) + "\n\n---\n\n" + *at("defs/hall.vrd", 6, 1),
            shown("revert Light"));
  EXPECT_EQ("no event is named `Clos`", shown("choose Clos"));
  // These show nothing at all: a step about an aspect, a line that is only a comment, and a step
  // without its argument.
  EXPECT_EQ("", shown("expect door: open"));
  EXPECT_EQ("", shown("# choose Close"));
  EXPECT_EQ("", shown("choose"));
}

}  // namespace
}  // namespace lsp

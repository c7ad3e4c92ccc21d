/*
 * Runs the editor's fixes on small worlds written to disk and checks that the findings they answer
 * go away. Tests write a configuration with definition and story files into a temporary directory,
 * take a finding from the check or an event header from the loaded world, and ask for the actions.
 * The edits are then made on the disk and the check reads the files again. The directory is the
 * state these steps share, so a fix is worked out from the files as they stand and applied before
 * they change otherwise.
 */
#include "lsp/code_actions.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "base/fs.h"
#include "check/world_check.h"
#include "testing/testing.h"

namespace lsp {
namespace {

using Files = std::map<std::string, std::string>;  // by path below the world's directory

// GoogleTest makes a new fixture for each test, so no world reaches another test. Within one test,
// files written earlier stay until they are overwritten.
class Fixes : public ::testing::Test {
 protected:
  void write(const Files& files) {
    for (const auto& [path, text] : files) dir.write(path, text);
  }
  static std::string read(const std::string& path) { return testing_support::read_file(path); }
  // Checks the files as they are on the disk at the call, so a test calls it again after changing
  // them. `keep` has a name so that it lives until the result is made; an unnamed temporary would
  // end at once.
  std::vector<diagnostics::Diagnostic> findings() {
    const KeepWorkingDirectory keep;
    return check::findings_without_exploration(dir.at("orvel"));
  }
  // Every finding of the kind, "FILE:LINE MESSAGE", the file below the world's directory.
  std::string findings_of(std::string_view kind) {
    std::string out;
    for (const diagnostics::Diagnostic& finding : findings()) {
      if (finding.kind != kind) continue;
      // Only the last part of the path is shown: a finding in "defs/rooms.1/attic.vrd" starts with
      // "attic.vrd:".
      out += base::file_name_of(finding.where.file);
      out += ":" + std::to_string(finding.where.line) + " " + finding.message + "\n";
    }
    return out;
  }
  // Makes the edits of `action` on the files, as the editor does.
  void apply(const Action& action) {
    // The file is read anew for each edit, so a second edit of the same file works on the result
    // of the first.
    for (const Edit& given : action.edits) {
      std::string text = read(given.path);
      // An edit at the end of the file has no usable line of its own until it is placed in the
      // text as it is now.
      const Edit edit = placed(given, text);
      const Lines lines(text);
      const std::string_view line = lines.line(edit.line);
      // Columns count characters from 1, while the replacement needs bytes. In "lamp:  éte" the
      // name takes columns 8 to 11 but bytes 7 to 11, as "é" is two bytes in UTF-8. Both offsets
      // are taken before the replacement, which would shift the text they count in.
      const std::size_t start = lines.offset(
          edit.line, protocol_character(line, edit.column, Encoding::Utf8), Encoding::Utf8);
      const std::size_t end = lines.offset(
          edit.line, protocol_character(line, edit.end_column, Encoding::Utf8), Encoding::Utf8);
      text.replace(start, end - start, edit.text);
      // A new story file can lie in a directory that does not exist yet, such as "story/rooms.1".
      std::filesystem::create_directories(std::filesystem::path(edit.path).parent_path());
      // The edit's path is absolute and `write` takes one below the directory, so the directory's
      // path and the separator after it are cut off.
      dir.write(edit.path.substr(dir.path().size() + 1), text);
    }
  }
  std::optional<LoadedSources> load() { return load_sources(dir.at("orvel")); }

  testing_support::TempDir dir;
  // Declared after `dir`, so it is destroyed before it.
  testing_support::WorkingDirectoryGuard guard;
};

TEST_F(Fixes, EachSuggestedNameTakesTheMisspeltOnesPlaceAndTheFindingGoes) {
  const struct {
    Files files;
    std::string kind;
    std::string title;  // of the first fix
  } cases[] = {
      {{{"defs/hall.vrd", "# Light\nlamp: off>lit\n# Read\nlamp: lti\n"}},
       "unwritten-value",
       "Change to \"lit\""},
      {{{"defs/hall.vrd", "# Light\nlamp: off>lit\n\nlamp: lit>off\n# Open\nlmap: on & door: x\n"}},
       "undeclared-aspect",
       "Change to \"lamp\""},
      {{{"defs/hall.vrd", "# Light\nlamp: off>lti\n# Make\nlamp: off>lit\n# Read\nlamp: lit\n"}},
       "unread-value",
       "Change to \"lit\""},
      // Names with accents keep their columns.
      {{{"defs/hall.vrd", "# Light\nlamp: off>été\n# Read\nlamp:  éte\n"}},
       "unwritten-value",
       "Change to \"été\""},
      // A default that no condition names, close to a value that one does.
      {{{"aspects", "lamp: of\ndoor: x\n"},
        {"defs/hall.vrd", "# Light\nlamp: off>on\n\nlamp: on>off\n# Open\ndoor: x>y\n"}},
       "unused-default",
       "Change to \"off\""},
      // A dialog's header that names no event.
      {{{"defs/hall.vrd", "# Door\n## Open\ndoor: shut>open\n"},
        {"story/hall.dlg", "# Door\n##  Opne \nIt opens.\n"}},
       "dialog-without-event",
       "Change to \"Open\""},
      // The configuration's keys as written under their headers, and the names of its values.
      {{{"orvel", "# Path\nvornet defs\n  stroy  story\naspects aspects\n"}},
       "unknown-config-key",
       "Change to \"story\""},
      {{{"orvel", "Path:vornet defs\nPath:aspect aspects\n"}},
       "unknown-config-key",
       "Change to \"Path:aspects\""},
      {{{"orvel", "# Path\nvornet defs\naspects aspects\n# Check\nbypass  hall/Lihgt\n"},
        {"defs/hall.vrd", "# Light\nlamp: off>on\n"}},
       "unknown-bypass",
       "Change to \"hall/Light\""},
      {{{"orvel",
         "# Path\nvornet defs\naspects aspects\n# Check\nallow file-event x | unread-valeu a: "
         "b\n"}},
       "unknown-allowance",
       "Change to \"unread-value\""},
  };
  for (const auto& test : cases) {
    // The defaults come first so that a case can replace "orvel" or "aspects" with its own.
    // Definition and story files of earlier cases remain unless the case writes them again.
    dir.write("orvel", "# Path\nvornet defs\nstory story\naspects aspects\n");
    dir.write("aspects", "lamp: off\ndoor: x\n");
    write(test.files);
    const std::string before = findings_of(test.kind);
    ASSERT_NE("", before) << test.kind;
    const diagnostics::Diagnostic* found = nullptr;
    // Kept in a variable because `found` points into it; a pointer into the temporary that
    // findings() returns would dangle after the loop.
    const std::vector<diagnostics::Diagnostic> all = findings();
    for (const diagnostics::Diagnostic& finding : all) {
      if (finding.kind == test.kind) found = &finding;
    }
    ASSERT_TRUE(found);
    const std::vector<Action> fixes = suggestion_fixes(*found);
    ASSERT_FALSE(fixes.empty()) << before;
    EXPECT_EQ(test.title, fixes.front().title);
    EXPECT_EQ(test.kind, fixes.front().fixes);
    apply(fixes.front());
    // No finding of the kind may be left, so a case must hold only what its first fix puts right.
    EXPECT_EQ("", findings_of(test.kind)) << before;
  }
}

TEST_F(Fixes, AFindingWithoutASuggestionHasNoFix) {
  diagnostics::Diagnostic finding;
  finding.kind = "unwritten-value";
  // The file is never written: the fixes are worked out from the finding alone.
  finding.where = diagnostics::Location{"w.vrd", 2, 1};
  EXPECT_TRUE(suggestion_fixes(finding).empty());
}

TEST_F(Fixes, AStoryFileThatMatchesNoDefinitionFileMovesToOneThatDoes) {
  dir.write("orvel", "# Path\nvornet defs\nstory story\n");
  dir.write("defs/rooms/attic.vrd", "# Look\nplace: attic\n");
  dir.write("story/rooms/atic.dlg", "# Look\nDust.\n");
  const std::optional<WorldFiles> files = world_files(dir.at("orvel"));
  const diagnostics::Diagnostic* found = nullptr;
  const std::vector<diagnostics::Diagnostic> all = findings();
  for (const diagnostics::Diagnostic& finding : all) {
    if (finding.kind == "unmatched-story-file") found = &finding;
  }
  ASSERT_TRUE(found);
  const FileExists exists = [](const std::string& path) {
    return base::path_info(path).has_value();
  };
  // Not onto a file that is there.
  EXPECT_TRUE(story_file_fixes(*found, *files, [](const std::string&) { return true; }).empty());
  const std::vector<Action> fixes = story_file_fixes(*found, *files, exists);
  ASSERT_EQ(1u, fixes.size());
  EXPECT_EQ("Rename to \"story/rooms/attic.dlg\"", fixes[0].title);
  ASSERT_TRUE(fixes[0].rename);
  EXPECT_EQ(dir.at("story/rooms/atic.dlg"), fixes[0].rename->from);
  // The action carries a move and apply makes only edits, so the test moves the file itself.
  std::filesystem::rename(fixes[0].rename->from, fixes[0].rename->to);
  EXPECT_EQ("", findings_of("unmatched-story-file"));
  // The moved file now pairs with attic.vrd, so its "# Look" also serves as the dialog of that
  // file's event.
  EXPECT_EQ("", findings_of("event-without-dialog"));
  // Other findings have none.
  diagnostics::Diagnostic other;
  other.kind = "unused-aspect";
  EXPECT_TRUE(story_file_fixes(other, *files, exists).empty());
}

TEST_F(Fixes, CreatingADialogAddsItsHeadersToTheMatchingStoryFile) {
  dir.write("orvel", "# Path\nvornet defs\nstory story\n");
  dir.write("defs/hall.vrd", "# Door\n## Open\ndoor: shut>open\n## Shut\ndoor: open>shut\n");
  // The event's name drops the ".1" of the directory, giving "rooms/attic/Look", but the new story
  // file keeps it, as "story/rooms.1/attic.dlg".
  dir.write("defs/rooms.1/attic.vrd", "# Look\nplace: attic\n");
  dir.write("story/hall.dlg", "# Door\n## Shut\nIt shuts.");  // no line break at the end
  const std::string before = findings_of("event-without-dialog");
  EXPECT_EQ(
      "hall.vrd:2 Event \"hall/Door/Open\" has no dialog\n"
      "attic.vrd:1 Event \"rooms/attic/Look\" has no dialog\n",
      before);
  const FileExists exists = [](const std::string& path) {
    return base::path_info(path).has_value();
  };
  const struct {
    std::string file;
    std::size_t line;
    std::string title;  // "" for no action
    bool creates;
  } cases[] = {
      {"defs/hall.vrd", 1, "Create the dialog of \"hall/Door/Open\" in hall.dlg", false},
      {"defs/rooms.1/attic.vrd", 0, "Create the dialog of \"rooms/attic/Look\" in attic.dlg", true},
      {"defs/hall.vrd", 3, "", false},  // it has its dialog
      {"defs/hall.vrd", 0, "", false},  // a header of no event
      {"defs/hall.vrd", 2, "", false},  // no header
  };
  std::vector<Action> actions;
  for (const auto& test : cases) {
    const std::optional<LoadedSources> world = load();
    ASSERT_TRUE(world);
    const std::optional<WorldFiles> files = world_files(dir.at("orvel"));
    const std::optional<Action> action =
        create_dialog(*world, *files, dir.at(test.file), test.line, exists);
    EXPECT_EQ(test.title, action ? action->title : "") << test.file << ":" << test.line;
    if (!action) continue;
    EXPECT_EQ(test.creates, action->creates_file);
    EXPECT_EQ("event-without-dialog", action->fixes);
    actions.push_back(*action);
  }
  // Applied only after the loop, so that each case loads the world as first written.
  for (const Action& action : actions) apply(action);
  // The new dialog repeats its whole header path, "# Door" included, and starts on a line of its
  // own although the old text ended without a line break.
  EXPECT_EQ("# Door\n## Shut\nIt shuts.\n# Door\n## Open\nWrite the dialog here.\n",
            read(dir.at("story/hall.dlg")));
  EXPECT_EQ("# Look\nWrite the dialog here.\n", read(dir.at("story/rooms.1/attic.dlg")));
  EXPECT_EQ("", findings_of("event-without-dialog"));
  // The added headers must also name events that exist, or they would be findings themselves.
  EXPECT_EQ("", findings_of("dialog-without-event"));
}

TEST_F(Fixes, ASingleStoryFileTakesTheDialogsOfASingleDefinitionFile) {
  dir.write("orvel", "# Path\nvornet world.vrd\nstory world.dlg\n");
  dir.write("world.vrd", "# Open\ndoor: shut>open\n");
  const std::optional<LoadedSources> world = load();
  ASSERT_TRUE(world);
  // The paths of the configuration are single files here, so the dialog goes to the story path
  // itself, which does not exist yet.
  const std::optional<Action> action =
      create_dialog(*world, *world_files(dir.at("orvel")), dir.at("world.vrd"), 0,
                    [](const std::string&) { return false; });
  ASSERT_TRUE(action);
  EXPECT_EQ(dir.at("world.dlg"), action->edits.at(0).path);
  dir.write("world.dlg", "");
  apply(*action);
  EXPECT_EQ("", findings_of("event-without-dialog"));
}

}  // namespace
}  // namespace lsp

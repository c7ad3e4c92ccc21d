/*
 * Builds small worlds as files in temporary directories, runs check_world on them and compares the
 * report, as text or as JSON, with what counting the world by hand gives. Fixture strings go to
 * disk, then through check_text, which runs the check and hides the directory's name, and often
 * through findings, which keeps the diagnostic lines alone. Within a test the files stay from one
 * run to the next, so the order of writes matters. As check_world changes the working directory,
 * each run of it stands under a WorkingDirectoryGuard. Editing a fixture can move line numbers,
 * columns and state counts in the expectations together.
 */
#include "check/world_check.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "check/report_output.h"
#include "definitions/aspect_table.h"
#include "loading/saved_state.h"
#include "testing/testing.h"

namespace check {
namespace {

using testing_support::WorkingDirectoryGuard;

// The search goes on behind the inserted text, so a replacement that contains `from` is not
// replaced again: with "a" to "aa", "a-a" becomes "aa-aa" and the loop ends. `from` must not be
// empty, since an empty string is found at any position and the loop would not end. The bypass
// test uses this as well, to derive one expected text from another.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The report as text, with the fixture directory shown as $D.
std::string check_text(const testing_support::TempDir& dir, CheckOptions options,
                       bool werror = false) {
  // The check leaves the working directory at the configuration's, which would carry over into the
  // next run of a test that checks several times. The guard has to exist before the check starts.
  WorkingDirectoryGuard guard;
  // `options` is a copy, so the caller's config_path stays as it was and the same options can be
  // passed in again for a second run. The path is taken as a name below the fixture, "orvel"
  // unless told otherwise; tests that call check_world on their own set the full path themselves.
  options.config_path = dir.at(options.config_path);
  // The messages hold full paths, and the name of a temporary directory is not known beforehand.
  // Putting $D in its place after the report is made lets the check work on real paths while the
  // expectations stay fixed strings.
  return replace_all(report_text(check_world(options), werror), dir.path(), "$D");
}

// The empty braces make a CheckOptions with its defaults: no bound on the states, from the default
// values, with reverts, and no graphs.
std::string check_text(const testing_support::TempDir& dir) { return check_text(dir, {}); }

// The error, warning and note lines of a report, in their order.
std::string findings(const std::string& text) {
  // A line counts by its severity between colons, not by the word alone: the closing "1 error, 0
  // warnings" and the summary of the exploration drop out, while a note stays right behind the
  // warning it belongs to. A result of "" therefore means a report without any diagnostic, which
  // several tests compare with.
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    // On a last line without a newline `end` is npos, and npos - start is a count far past the
    // end, which substr cuts down to what is left. The line is kept without its newline, so one is
    // added again when it is copied.
    const std::string line = text.substr(start, end - start);
    for (const char* severity : {": error: ", ": warning: ", ": note: "}) {
      if (line.find(severity) != std::string::npos) {
        out += line + "\n";
        // One match is enough: without leaving the loop, a line whose message also holds another
        // of the three marks would be copied twice.
        break;
      }
    }
    // The npos case needs its own branch: npos + 1 wraps around to 0, and the loop would begin
    // again at the first line.
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return out;
}

constexpr std::string_view kConfig = "# Path\nvornet defs\nstory story\naspects aspects.txt\n";

// Each broken file carries a different mistake, and the two fine ones must add nothing. Loading
// has to go on after each failure: a loader that gave up at the first bad file would report one
// error instead of eight. Within a file only the first error counts, as the hall shows below.
TEST(CheckWorld, ListsTheFirstErrorOfEveryFileWithHints) {
  testing_support::TempDir dir;
  dir.write("orvel", kConfig);
  // Both lines declare the same aspect. The error for this file is the one here that names no
  // line.
  dir.write("aspects.txt", "lamp: off\nlamp: on\n");
  dir.write("defs/rooms/hall.vrd",
            "# Open door\ndoor: closed>open\n\n# Lamp\nlamp: off>on & (\n# Later\nlamp: (on\n");
  dir.write("defs/yard.vrd", "# Gate\ngate: shut>open\n\ngate: shut>ajar\n");
  // Without a blank line both conditions belong to one block and would have to hold together,
  // which one aspect cannot do with two values. That is a different error from the one for the
  // yard, with a different hint.
  dir.write("defs/block.vrd", "# Both\nwell: dry\nwell: full\n");
  dir.write("defs/name.vrd", "# Bad.name\n");
  dir.write("defs/term.vrd", "# Term\ndoor: op/en\n");
  dir.write("defs/fine.vrd", "# Fine\ndoor: open\n");
  dir.write("story/rooms/hall.dlg", "# Open door\nText.\n### Too deep\n");
  dir.write("story/yard.dlg", "# Gate\n- a: b\n");
  dir.write("story/fine.dlg", "# Fine\nFine.\n");
  const std::string text = check_text(dir);
  // One line per failing file (the walk order decides the order of the definition files).
  for (const std::string_view line : {
           "$D/aspects.txt: error: Error adding default aspect: An aspect of this name already "
           "exists\n",
           "$D/defs/rooms/hall.vrd:5: error: Parsing expression failed: No matching closing "
           "bracket\n",
           "$D/defs/yard.vrd:2: error: Encountered conflicting conditions: Conflicting changes "
           "might cause ambiguous behavior\n"
           "$D/defs/yard.vrd:2: note: alternatives of one event must differ on a shared aspect, "
           "both before and after it\n"
           "$D/defs/yard.vrd:2: note: alternative \"gate: shut>open\" here\n"
           "$D/defs/yard.vrd:4: note: clashes with alternative \"gate: shut>ajar\" here\n",
           "$D/defs/block.vrd:2: error: Encountered conflicting conditions: Only one change per "
           "aspect is allowed for each event\n"
           "$D/defs/block.vrd:2: note: the lines of one block all hold together, so each aspect "
           "may appear in one of them only; put other values into a block of their own, after a "
           "blank line\n",
           "$D/defs/name.vrd:1: error: Invalid character '.' in event name\n"
           "$D/defs/name.vrd:1: note: names may hold letters, digits, blanks, \"-\" and \"_\"\n",
           "$D/defs/term.vrd:2: error: Parsing expression failed: Error parsing condition: "
           "Invalid character '/' for condition names\n"
           "$D/defs/term.vrd:2: note: names may hold letters, digits, blanks, \"-\" and \"_\"\n",
           "$D/story/rooms/hall.dlg:3: error: Subheader found without a matching header\n",
           "$D/story/yard.dlg:2: error: Colon parameters are not allowed to have a value "
           "supplied\n",
       }) {
    // The order of the lines is left open, but an error and its notes are looked for as one
    // string, so the notes have to follow their error directly.
    EXPECT_NE(std::string::npos, text.find(line)) << line;
  }
  // Nothing about the world is said when it does not load.
  EXPECT_TRUE(text.ends_with("\n8 errors, 0 warnings\n")) << text;
  // The messages above come to 14 lines: one each for the aspect file, the hall's definitions and
  // the two story files, two each for block, name and term, and four for the yard. The closing
  // count is the fifteenth. This catches a second error from a file, or one from a fine file,
  // which the searches above would miss.
  EXPECT_EQ(15u, std::count(text.begin(), text.end(), '\n')) << text;
  EXPECT_EQ(std::string::npos, text.find("World:")) << text;
}

// Errors about a whole file have only its path in front. Both texts are compared in full, which
// also shows that no summary of a world is printed in either case.
TEST(CheckWorld, ErrorsWithoutALine) {
  testing_support::TempDir dir;
  EXPECT_EQ("$D/orvel: error: Failed to open the configuration file\n1 error, 0 warnings\n",
            check_text(dir));
  // The configuration can be read now, but neither path exists. No aspects line is written, so
  // exactly two errors are left, and the missing definitions must not keep the story from being
  // tried.
  dir.write("orvel", "# Path\nvornet defs\nstory texts.dlg\n");
  EXPECT_EQ(
      "$D/defs: error: Path does not exist\n"
      "$D/texts.dlg: error: No such file or directory\n"
      "2 errors, 0 warnings\n",
      check_text(dir));
}

// Each case is a whole world of one definition file and one story file, and its findings are
// compared in full and in order. A new kind of warning that fires on any of these worlds therefore
// fails here too, even where the case is about something else; the last case expects no finding at
// all.
TEST(CheckWorld, Warnings) {
  const struct {
    const char* name;
    std::string_view aspects;     // aspects.txt
    // Positions in the expected texts count from 1. In "door: shut>opne" the value "opne" starts
    // at column 12, and in "candel: lit" the value starts at column 9 and the aspect at column 1.
    // Warnings about an event as a whole name the line of its header without a column.
    std::string_view defs;        // defs/rooms.vrd
    std::string_view story;       // story/rooms.dlg
    std::string warnings;         // and their notes
    std::string_view check = {};  // lines under "# Check" of the configuration
    // These are written after the four standard files, so an entry with the name of one of those
    // would replace it.
    std::vector<std::pair<std::string, std::string>> files = {};  // more files of the world
  } cases[] = {
      {"an event without dialog, at its header", "door: shut",
       "# Open door\ndoor: shut>open\n# Knock\ndoor: shut\n", "# Open door\nIt opens.\n",
       "$D/defs/rooms.vrd:3: warning: Event \"rooms/Knock\" has no dialog\n"},
      {"a dialog under a misspelt name, at its header", "door: shut",
       "# Open door\ndoor: shut>open\n", "# Open door\nIt opens.\n# Opne door\nTypo.\n",
       "$D/story/rooms.dlg:3: warning: Dialog \"rooms/Opne door\" belongs to no event\n"
       "$D/story/rooms.dlg:3: note: did you mean \"rooms/Open door\"?\n"},
      {"a dialog under a name that differs by case only", "door: shut",
       "# Open door\ndoor: shut>open\n", "# Open door\nIt opens.\n# OPEN DOOR\nLoud.\n",
       "$D/story/rooms.dlg:3: warning: Dialog \"rooms/OPEN DOOR\" belongs to no event\n"
       "$D/story/rooms.dlg:3: note: did you mean \"rooms/Open door\"?\n"},
      {"a story file named like no definition file, once for its dialogs",
       "door: shut",
       "# Open door\ndoor: shut>open\n",
       "# Open door\nIt opens.\n",
       "$D/story/Rooms.dlg:1: warning: Story file \"Rooms\" matches no definition file: none of "
       "its 2 dialogs belongs to an event\n"
       "$D/story/Rooms.dlg:1: note: did you mean \"rooms\"?\n",
       {},
       {{"story/Rooms.dlg", "# Open door\nA.\n\n# Knock\nB.\n"}}},
      {"a speaker of one line that reads like narration; a speaker of two is meant", "door: shut",
       "# Open door\ndoor: shut>open\n",
       "# Open door\nLater that night: the wind rose.\nOld man: hello.\nOld man: hello again.\n"
       "Keeper: it opens.\n",
       "$D/story/rooms.dlg:2:1: warning: The line starts a block spoken by \"Later that night\", "
       "who speaks nowhere else\n"
       "$D/story/rooms.dlg:2:1: note: a line with a colon is a speaker's line; to narrate it, "
       "start it with \":\": \":Later that night: the wind rose.\"\n"
       "$D/story/rooms.dlg:2:1: note: if it is meant, say so under \"# Check\" of the "
       "configuration: allow prose-speaker Later that night\n"},
      {"a parameter line that reads like text", "door: shut", "# Open door\ndoor: shut>open\n",
       "# Open door\nIt opens.\n- and then nothing more.\n- mood calm\n- note see the map\n",
       "$D/story/rooms.dlg:3:1: warning: Parameter line \"- and then nothing more.\" reads like "
       "text, but is never shown\n"
       "$D/story/rooms.dlg:3:1: note: a line that starts with \"-\" is a parameter line; to show "
       "it, start it with \":\": \":- and then nothing more.\"\n"
       "$D/story/rooms.dlg:3:1: note: if it is meant, say so under \"# Check\" of the "
       "configuration: allow prose-parameter and\n"},
      {"a value written that nothing reads, close to one that is read", "door: shut",
       "# Open\ndoor: shut>opne\n# Close\ndoor: open>shut\n", "# Open\nA.\n# Close\nB.\n",
       "$D/defs/rooms.vrd:2:12: warning: Value \"opne\" of aspect \"door\" is written but no "
       "condition reads it\n"
       "$D/defs/rooms.vrd:2:12: note: did you mean \"open\"?\n"
       "$D/defs/rooms.vrd:2:12: note: if it is meant, say so under \"# Check\" of the "
       "configuration: allow unread-value door: opne\n"
       "$D/defs/rooms.vrd:3: warning: Event \"rooms/Close\" can be called only after playing "
       "backwards\n"
       "$D/defs/rooms.vrd:3: note: reached by revert \"rooms/Close\", call \"rooms/Close\"\n"},
      {"lines before the first header of a file with headers are an event", "door: shut",
       "door: shut\n\n# Open\ndoor: shut>open\n", "# Open\nA.\n",
       "$D/defs/rooms.vrd:1: warning: Event \"rooms\" has no dialog\n"
       "$D/defs/rooms.vrd:1: warning: The lines before the first header are event \"rooms\", "
       "named after the file\n"
       "$D/defs/rooms.vrd:1: note: only a single definition file takes aspect defaults before "
       "its first header; in a definition directory they belong in the aspect file "
       "(Path:aspects)\n"
       "$D/defs/rooms.vrd:1: note: if it is meant, say so under \"# Check\" of the "
       "configuration: allow file-event rooms\n"},
      {"allowed warnings, on one line or several, are left out; an allowance of no such kind is "
       "told",
       "door: shut", "door: shut\n\n# Open\ndoor: shut>open\n",
       "rooms: said.\n# Open\nLater that night: the wind rose.\n",
       "$D/orvel:6: warning: Allowance \"prose-speeker x\" names no kind of warning that can be "
       "allowed: it is ignored\n"
       "$D/orvel:6: note: did you mean \"prose-speaker\"?\n"
       "$D/orvel:6: note: the kinds that can be allowed: prose-speaker, prose-parameter, "
       "unread-value, file-event\n",
       "allow prose-speaker Later that night | prose-speeker x\nallow file-event rooms\n"},
      {"text before the first header of a story file, at its first line", "door: shut",
       "# Open door\ndoor: shut>open\n", "\nBefore any header.\n# Open door\nIt opens.\n",
       "$D/story/rooms.dlg:2: warning: Text before the first header is dialog \"rooms\", which "
       "belongs to no event\n"
       "$D/story/rooms.dlg:2: note: text before the first header of a story file is the dialog "
       "of the file's name alone\n"},
      {"two events of one name: at the second header, the first takes the dialog", "door: shut",
       "# Open door\ndoor: shut>open\n# Open door\ndoor: open>shut\n", "# Open door\nIt opens.\n",
       "$D/defs/rooms.vrd:3: warning: Event \"rooms/Open door\" is defined a second time: the two "
       "are separate events\n"
       "$D/defs/rooms.vrd:1: note: the first event of the name, which takes its dialog\n"},
      {"a value only required, at the condition that first requires it, with the events it "
       "makes uncallable",
       "door: shut\nkey: none",
       "# Open door\ndoor: shut>open\nkey: taken\n# Lock\ndoor: shut\nkey: taken\n# Wait\n"
       "key: lost\n",
       "# Open door\nA.\n# Lock\nB.\n# Wait\nC.\n",
       "$D/aspects.txt:2: warning: Default \"none\" of aspect \"key\" is named by no condition\n"
       "$D/defs/rooms.vrd:3:6: warning: Value \"taken\" of aspect \"key\" is required but is not "
       "the default and no event writes it: nothing that requires it can happen\n"
       "$D/defs/rooms.vrd:3:6: note: 2 events require it; this is the first\n"
       "$D/defs/rooms.vrd:1: note: so event \"rooms/Open door\" can never be called\n"
       "$D/defs/rooms.vrd:4: note: so event \"rooms/Lock\" can never be called\n"
       "$D/defs/rooms.vrd:8:6: warning: Value \"lost\" of aspect \"key\" is required but is not "
       "the default and no event writes it: nothing that requires it can happen\n"
       "$D/defs/rooms.vrd:7: note: so event \"rooms/Wait\" can never be called\n"
       "$D/orvel: warning: Nothing can be called or reverted at the start: the player ends at "
       "once\n"},
      {"an aspect the aspect file lacks, at the condition naming it, with the one meant",
       "candle: dark", "# Light\ncandle: dark>lit\n# Read\ncandel: lit\n",
       "# Light\nA.\n# Read\nB.\n",
       "$D/defs/rooms.vrd:4:1: warning: Aspect \"candel\" is not declared in the aspect file\n"
       "$D/defs/rooms.vrd:4:1: note: a condition that names an aspect the aspect file lacks "
       "creates a new aspect, whose default is the empty value\n"
       "$D/defs/rooms.vrd:4:1: note: did you mean \"candle\"?\n"
       "$D/defs/rooms.vrd:4:9: warning: Value \"lit\" of aspect \"candel\" is required but is not "
       "the default and no event writes it: nothing that requires it can happen\n"
       "$D/defs/rooms.vrd:3: note: so event \"rooms/Read\" can never be called\n"},
      {"a misspelt required value, with the value meant", "door: shut",
       "# Open\ndoor: shut>open\n# Enter\ndoor: opne\n", "# Open\nA.\n# Enter\nB.\n",
       "$D/defs/rooms.vrd:4:7: warning: Value \"opne\" of aspect \"door\" is required but is not "
       "the default and no event writes it: nothing that requires it can happen\n"
       "$D/defs/rooms.vrd:4:7: note: did you mean \"open\"?\n"
       "$D/defs/rooms.vrd:3: note: so event \"rooms/Enter\" can never be called\n"},
      {"a declared default that no condition names, at its line", "door: shut\nlamp: of",
       "# Open\ndoor: shut>open\n# Light\nlamp: off>on\n", "# Open\nA.\n# Light\nB.\n",
       "$D/aspects.txt:2: warning: Default \"of\" of aspect \"lamp\" is named by no condition\n"
       "$D/aspects.txt:2: note: did you mean \"off\" or \"on\"?\n"
       "$D/defs/rooms.vrd:3: warning: Event \"rooms/Light\" can never be called\n"},
      {"a declared aspect that no condition names, at its line", "door: shut\nbell: silent",
       "# Open\ndoor: shut>open\n", "# Open\nA.\n",
       "$D/aspects.txt:2: warning: Aspect \"bell\" is declared but no condition names it\n"},
      {"a story file starting with a byte-order mark", "door: shut", "# Open\ndoor: shut>open\n",
       "\xEF\xBB\xBF# Open\nA.\n",
       "$D/defs/rooms.vrd:1: warning: Event \"rooms/Open\" has no dialog\n"
       "$D/story/rooms.dlg:1: warning: Text before the first header is dialog \"rooms\", which "
       "belongs to no event\n"
       "$D/story/rooms.dlg:1: note: the file starts with a byte-order mark, which is read as "
       "part of its first line (a header there is then none): save the file without it\n"},
      {"a value written by a change is no warning; the event that requires it is callable",
       "glass: whole", "# Fall\nglass: whole>broken\n# Mend\nglass: broken\n",
       "# Fall\nA.\n# Mend\nB.\n", ""},
  };
  // The directory is made anew for each case, so that no file of an earlier world is left to be
  // loaded with the next one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir;
    dir.write("orvel", kConfig);
    dir.write("aspects.txt", c.aspects);
    dir.write("defs/rooms.vrd", c.defs);
    dir.write("story/rooms.dlg", c.story);
    // This replaces the configuration written a few lines above rather than adding to it, which is
    // why kConfig is repeated in the text.
    if (!c.check.empty())
      dir.write("orvel", std::string(kConfig) + "# Check\n" + std::string(c.check));
    for (const auto& [file, text] : c.files) dir.write(file, text);
    const std::string text = check_text(dir);
    // Only the diagnostics are compared, not the summary of the exploration. The whole report is
    // printed on a failure, since the reason for an unexpected warning often shows in its other
    // lines.
    EXPECT_EQ(c.warnings, findings(text)) << text;
  }
}

// A little world counted by hand. The key lies in the hall; the door opens with it; once open,
// the guard can be bribed with the key, which ends the story for him; the lamp toggles anywhere.
constexpr std::string_view kKeep =
    "# Take the key\n"
    "key: hall>hand\n"
    "\n"
    "# Open the door\n"
    "key: hand\n"
    "door: shut>open\n"
    "\n"
    "# Bribe the guard\n"
    "door: open\n"
    "key: hand>guard\n"
    "\n"
    "# Lamp\n"
    "lamp: off>on\n"
    "\n"
    "lamp: on>off\n";

// The keep without the lamp, which then neither an event nor the aspect file names.
void write_keep_without_lamp(const testing_support::TempDir& dir) {
  // This overwrites two of the files that write_keep makes, so it has to come after it; the
  // configuration stays as it was. The story stays too and still has a dialog for the lamp, which
  // would now be warned about as belonging to no event: the callers write story/keep.dlg again
  // afterwards.
  dir.write("aspects.txt", "key: hall\ndoor: shut\n");
  // The cut falls right before the header of the lamp, so the three events in front keep their
  // lines: 1, 4 and 8.
  dir.write("defs/keep.vrd", kKeep.substr(0, kKeep.find("# Lamp")));
}

// The aspects are declared in the order key, door, lamp, and their first values are the start.
// Tests that write a saved state rely on that order: {2, 1} is the third value of the key,
// "guard", and the second of the door, "open".
void write_keep(const testing_support::TempDir& dir, std::string_view config = kConfig) {
  dir.write("orvel", config);
  dir.write("aspects.txt", "key: hall\ndoor: shut\nlamp: off\n");
  dir.write("defs/keep.vrd", kKeep);
  dir.write("story/keep.dlg",
            "# Take the key\nA.\n# Open the door\nB.\n# Bribe the guard\nC.\n# Lamp\nD.\n");
}

// Both worlds are small enough for the report to be compared in full, so the counts, the singular
// and plural forms and the order of the summary's lines are all held here.
TEST(CheckWorld, ExploresAndListsEndingsWithShortestPaths) {
  // key: hall, hand (door shut or open), guard (door open): 4 key-door states, times 2 for the
  // lamp. Reverting "Take the key" with the door open gives key hall, door open, and from
  // there the key can be taken again: 5 key-door states, 10 in all. Nothing but the lamp is
  // callable with the key at the guard... and the lamp always is: no endings.
  testing_support::TempDir dir;
  write_keep(dir);
  EXPECT_EQ(
      "World: 4 events in 1 definition file, 3 aspects of which 3 change, 4 dialogs in 1 story "
      "file\n"
      "Exploration from the default values: 10 states reachable\n"
      "  No endings: something can be called in every state\n"
      "  2 states only a path with a revert reaches\n"
      "  No stuck states\n"
      "  Every event can be called (4 in all)\n"
      "0 errors, 0 warnings\n",
      check_text(dir));

  // Without the lamp the guard's state is an ending, three calls away: (hall, shut), (hand,
  // shut), (hand, open), (guard, open), and (hall, open) by reverting the taking of the key.
  write_keep(dir);
  // The three writes have to stay in this order: the keep first, then the two files without the
  // lamp, then the story without its dialog. With the lamp gone, bribing the guard leaves nothing
  // to call, and the state becomes an ending.
  write_keep_without_lamp(dir);
  dir.write("story/keep.dlg", "# Take the key\nA.\n# Open the door\nB.\n# Bribe the guard\nC.\n");
  // The path of three calls is the shortest one: the key has to be in the hand before the door
  // opens, and the door open before the guard takes the key. The one state that only a revert
  // reaches has the key back in the hall behind an open door.
  const std::string ending =
      "Exploration from the default values: 5 states reachable\n"
      "  1 ending in 1 group, where nothing can be called:\n"
      "    key: guard, door: open\n"
      "      reached by call \"keep/Take the key\", call \"keep/Open the door\", call "
      "\"keep/Bribe the guard\"\n"
      "  1 state only a path with a revert reaches\n"
      "  No stuck states\n"
      "  Every event can be called (3 in all)\n"
      "0 errors, 0 warnings\n";
  EXPECT_EQ(
      "World: 3 events in 1 definition file, 2 aspects of which 2 change, 3 dialogs in 1 story "
      "file\n" +
          ending,
      check_text(dir));

  CheckOptions listed;
  // A list length of 0 leaves out the endings and their paths, but not their count. The line then
  // ends without a colon, and the search includes the start of the next line to make sure that
  // nothing stands in between.
  listed.listed = 0;
  EXPECT_NE(std::string::npos,
            check_text(dir, listed)
                .find("  1 ending in 1 group, where nothing can be called\n  1 state"));

  // At a bound of 3 the ending is beyond reach, and so is any claim about uncalled events.
  CheckOptions bounded;
  // The three states nearest the start are the key in the hall, the key in the hand, and the key
  // in the hand with the door open. Together they show two values of each aspect. The guard's
  // state is three calls away and falls outside, so "No endings" speaks of the states reached
  // only, and the report must not claim that an event can never be called.
  bounded.max_states = 3;
  EXPECT_NE(std::string::npos,
            check_text(dir, bounded)
                .find("Exploration from the default values: stopped at the bound of 3 states "
                      "(--max-states); more states exist, and what follows holds for the states "
                      "reached\n"
                      "  To explore further: --forward-only (by calls alone), --from-save (from a "
                      "saved state further on) or a larger --max-states\n"
                      "  The states reached vary most in \"key\" (2 values) and \"door\" (2 "
                      "values), of 2 aspects that vary\n"
                      "  No endings: something can be called in every state\n"
                      "  No stuck states\n"
                      "  Which events can never be called is not known within the bound\n"));
}

// Seventy aspects of two values take 70 bits, more than a 64-bit word holds. The same world is
// then used for the two bounds, since each is reported in its own words and suggests its own
// option.
TEST(CheckWorld, SaysWhichBoundStoppedItAndHowLikelyAFingerprintHidAState) {
  // Seventy switches: too many to store their states whole, so they are told apart by
  // fingerprints.
  testing_support::TempDir dir;
  std::string aspects;
  std::string definitions;
  std::string story;
  for (int i = 0; i < 70; ++i) {
    const std::string name = "s" + std::to_string(i);
    aspects += name + ": off\n";
    // Each switch only goes on. At the start all 70 events can be called and none reverted, so the
    // start has exactly 70 neighbours, each with one switch turned.
    definitions += "# Switch " + std::to_string(i) + "\n" + name + ": off>on\n\n";
    story += "# Switch " + std::to_string(i) + "\nClick.\n";
  }
  dir.write("orvel", kConfig);
  dir.write("aspects.txt", aspects);
  dir.write("defs/switches.vrd", definitions);
  dir.write("story/switches.dlg", story);

  CheckOptions by_states;
  // Fifty states are the start and 49 of its neighbours, hence "of 49 aspects that vary", of which
  // three are named. The probability agrees with 50 * 50 / 2 pairs over 2^64, about 6.8e-17.
  by_states.max_states = 50;
  const std::string text = check_text(dir, by_states);
  EXPECT_NE(std::string::npos,
            text.find("Exploration from the default values: stopped at the bound of 50 states "
                      "(--max-states); more states exist, and what follows holds for the states "
                      "reached\n"
                      "  States told apart by 64-bit fingerprints: the probability that two "
                      "shared one, hiding a state, is at most 6.8e-17\n"
                      "  To explore further: --forward-only (by calls alone), --from-save (from "
                      "a saved state further on) or a larger --max-states\n"
                      "  The states reached vary most in \"s0\" (2 values), \"s1\" (2 values) "
                      "and \"s2\" (2 values), of 49 aspects that vary\n"))
      << text;
  // By calls alone from a saved state, only a larger bound is left to suggest.
  dir.write("orvel", std::string(kConfig) + "save state.bin\n");
  // The character 'F' has the code 70 and is the lowest byte of the 32-bit count; the three zero
  // bytes behind it complete the count. With 70 values of 8 bytes the file has 564 bytes. All
  // values are 0, the index of the first value, so this state equals the default one.
  dir.write("state.bin", std::string("F") + std::string(3 + 70 * 8, '\0'));  // 70 values, all 0
  // With these two settings the suggestions --forward-only and --from-save would tell the user to
  // do what is already done, so only the larger bound may be left. The bound of 50 states still
  // applies.
  by_states.forward_only = true;
  by_states.from_saved_state = true;
  EXPECT_NE(std::string::npos, check_text(dir, by_states)
                                   .find("  To explore further: a larger --max-states\n"
                                         "  The states reached vary most in \"s0\""))
      << check_text(dir, by_states);
  // The line for the save is taken out again; the runs by memory below start from the default
  // values.
  dir.write("orvel", kConfig);

  CheckOptions by_memory;
  // The bound on the states is set so high that the memory runs out first: 64 << 10 bytes are 64
  // KiB, and the world has 2^70 states.
  by_memory.max_states = 4294967295;
  by_memory.max_memory = 64 << 10;
  const std::string bounded = check_text(dir, by_memory);
  // The search stops before the number of states, which depends on how much memory a state takes
  // and would tie the test to the storage. When the memory runs out the report says that more
  // states "may exist", while at a bound on the states it says that more "exist".
  EXPECT_NE(std::string::npos,
            bounded.find("Exploration from the default values: stopped at the memory bound of "
                         "64 KiB (--max-memory) after "))
      << bounded;
  EXPECT_NE(std::string::npos, bounded.find("; more states may exist, and what follows holds "
                                            "for the states reached\n"));
  EXPECT_NE(std::string::npos,
            bounded.find("  Which events can never be called is not known within the bound\n"));
  EXPECT_NE(std::string::npos,
            bounded.find("  To explore further: --forward-only (by calls alone), --from-save "
                         "(from a saved state further on) or a larger --max-memory\n"))
      << bounded;
  {
    WorkingDirectoryGuard guard;
    // This path is set only after the last use of by_memory with check_text, which takes the name
    // as one below the fixture.
    by_memory.config_path = dir.at("orvel");
    by_memory.max_memory = 128 << 10;  // the start and its 70 neighbours
    const nlohmann::json json = nlohmann::json::parse(report_json(check_world(by_memory), false));
    const nlohmann::json& exploration = json["exploration"];
    EXPECT_EQ("memory", exploration["bound"]);
    EXPECT_EQ(4294967295u, exploration["max_states"]);
    // The JSON gives the suggestions as a list of options, so that a tool need not read them out
    // of a sentence. The last one follows the bound that was hit: --max-memory here, although a
    // bound on the states is set as well.
    EXPECT_EQ((nlohmann::json{"--forward-only", "--from-save", "--max-memory"}),
              exploration["help"]);
    // Three aspects are listed however many vary. All 70 vary in this run, since each of the 70
    // neighbours has another switch turned on. The assertion has to stop the test, as the next
    // check reads the first element.
    ASSERT_EQ(3u, exploration["varying_aspects"].size());
    EXPECT_EQ((nlohmann::json{{"aspect", "s0"}, {"values", 2}}), exploration["varying_aspects"][0]);
    EXPECT_EQ(70, exploration["varying_total"]);
  }

  // A world whose states are stored whole says nothing of fingerprints.
  testing_support::TempDir keep;
  write_keep(keep);
  // The keep has three aspects with few values and is stored whole. Two states cannot be confused
  // then, so there is no probability to tell.
  EXPECT_EQ(std::string::npos, check_text(keep).find("fingerprints"));
}

// The bytes of a saved state file: a 32-bit count and 64-bit values, little-endian.
std::string saved(std::vector<std::uint64_t> values, std::size_t cut = 0) {
  // The count is taken from all the values before anything is cut, so a cut file promises more
  // than it holds. saved({2, 1}) has 4 + 2 * 8 = 20 bytes; with a cut of 1 it has 19, and the last
  // value is incomplete. `cut` must not be larger than the file.
  std::string bytes;
  const auto count = static_cast<std::uint32_t>(values.size());
  // Shifting the bytes out, lowest first, gives the same file on a machine of either byte order,
  // which copying the memory of the number would not.
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((count >> (8 * i)) & 0xff);
  for (std::uint64_t value : values) {
    for (int i = 0; i < 8; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xff);
  }
  return bytes.substr(0, bytes.size() - cut);
}

// A save with its names trailer, written by a world of these aspects, each with its values.
std::string named_save(const std::vector<std::pair<std::string, std::vector<std::string>>>& aspects,
                       const std::vector<std::uint64_t>& values) {
  // Only the names and their order matter here, so the aspects are declared without a definition
  // file or an event. The result is what a world with these aspects would have saved.
  world::EventSystem system;
  definitions::AspectTable table;
  for (const auto& [name, value_names] : aspects) {
    // The first name of each list is the default and gets index 0, so a list must not be empty:
    // at(0) throws on one. The order of the pairs is the order of the aspects, and `values` has to
    // follow it.
    const world::Index aspect = table.declare_aspect(system, name, value_names.at(0)).value();
    // Looking the names up in turn gives them the indexes 1, 2 and so on. For a key with "hall",
    // "hand" and "guard" the saved value 2 is therefore "guard". The results are dropped, since
    // only the table is needed.
    for (std::size_t v = 1; v < value_names.size(); ++v)
      (void)table.value_index(aspect, value_names[v]);
  }
  std::string bytes;
  loading::encode_saved_state(values, loading::StateNames(table), bytes);
  return bytes;
}

// A saved state that cannot be used is an error and stops the check before the exploration; one
// that is missing, changed or out of range is a warning, and the exploration runs. The cases tell
// the two apart by whether an exploration line follows the findings.
TEST(CheckWorld, StartsFromTheSavedStateWhenAsked) {
  // Appended to kConfig the line still belongs to the section "# Path". The file is looked up
  // beside the configuration, where the cases write it.
  const std::string with_save = std::string(kConfig) + "save keep.save\n";
  const struct {
    const char* name;
    std::string config;
    // No value means that the file is not written. Together with a configuration that names it,
    // this is the case of a missing save; with save_is_directory a directory stands in its place.
    std::optional<std::string> save;
    std::string expected;  // the findings and the exploration's first line
    bool save_is_directory = false;
    bool forward_only = false;
    // Adding an event needs its dialog too, or a warning about the missing dialog would join the
    // expected ones.
    std::string wait = {};  // a definition file wait.vrd, with a dialog
  } cases[] = {
      {"the guard's state", with_save, saved({2, 1}),
       "Exploration from the saved state: 5 states reachable\n"},
      {"a missing file: the player starts from the defaults", with_save, std::nullopt,
       "$D/keep.save: warning: The saved state file cannot be opened (No such file or "
       "directory): the player starts from the default values, and so does the exploration\n"
       "Exploration from the default values: 5 states reachable\n"},
      {"a short file", with_save, saved({2, 1}, 1),
       "$D/keep.save: error: Error loading state data: failed to fill whole buffer\n"},
      {"a file for another world", with_save, saved({2}),
       "$D/keep.save: error: Error loading state data: expected 2 values, found 1\n"
       "$D/keep.save: note: the saved state was written for another world; the player refuses "
       "it as well\n"},
      // Written with the door first: matched by name.
      {"a file of a changed world", with_save,
       named_save({{"door", {"shut", "open"}}, {"key", {"hall", "hand", "guard"}}}, {1, 2}),
       "$D/keep.save: warning: Saved state matched to the changed world by name: 2 of 2 aspects "
       "keep their saved values\n"
       "Exploration from the saved state: 5 states reachable\n"},
      {"no saved state configured", std::string(kConfig), std::nullopt,
       "$D/orvel: error: No saved state file is configured (Path:save) to start from\n"},
      {"a value past the aspect's values", with_save, saved({2, 5}),
       "$D/keep.save: warning: The saved state gives aspect \"door\" the value 5, but it has 2 "
       "values\n"
       "$D/keep.save: note: the player takes the value over, and no alternative that names the "
       "aspect matches it, forwards or backwards\n"
       "$D/defs/keep.vrd:1: warning: Event \"keep/Take the key\" can no longer be called: play "
       "from the default values can call it, but not from the saved state\n"
       "$D/defs/keep.vrd:4: warning: Event \"keep/Open the door\" can no longer be called: play "
       "from the default values can call it, but not from the saved state\n"
       "$D/defs/keep.vrd:8: warning: Event \"keep/Bribe the guard\" can no longer be called: "
       "play from the default values can call it, but not from the saved state\n"
       "$D/orvel: warning: Nothing can be called or reverted at the start: the player ends at "
       "once\n"
       "Exploration from the saved state: 1 state reachable\n"},
      // Waiting needs the key with the guard behind a shut door, which no play reaches.
      {"by calls alone from the guard's state", with_save, saved({2, 1}),
       "$D/defs/keep.vrd:1: warning: Event \"keep/Take the key\" can no longer be called: play "
       "from the default values can call it, but not from the saved state\n"
       "$D/defs/keep.vrd:4: warning: Event \"keep/Open the door\" can no longer be called: play "
       "from the default values can call it, but not from the saved state\n"
       "$D/defs/keep.vrd:8: warning: Event \"keep/Bribe the guard\" can no longer be called: "
       "play from the default values can call it, but not from the saved state\n"
       "$D/defs/wait.vrd:1: warning: Event \"wait/Wait\" can never be called\n"
       "Exploration from the saved state by calls alone: 1 state reachable\n",
       false, true, "# Wait\nkey: guard\ndoor: shut\n"},
      {"a directory: the player refuses it as well", with_save, std::nullopt,
       "$D/keep.save: error: Error loading state data: Is a directory\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir;
    write_keep(dir, c.config);
    // The three-event keep has five states. From the guard's state all five are reached with
    // reverts, by giving the key back and going on from there; by calls alone nothing moves, and
    // the one state is the start itself.
    write_keep_without_lamp(dir);
    dir.write("story/keep.dlg", "# Take the key\nA.\n# Open the door\nB.\n# Bribe the guard\nC.\n");
    if (c.save) dir.write("keep.save", *c.save);
    if (c.save_is_directory) dir.mkdir("keep.save");
    if (!c.wait.empty()) {
      dir.write("defs/wait.vrd", c.wait);
      dir.write("story/wait.dlg", "# Wait\nW.\n");
    }
    CheckOptions options;
    options.from_saved_state = true;
    options.forward_only = c.forward_only;
    const std::string text = check_text(dir, options);
    std::string got = findings(text);
    const std::size_t exploration = text.find("Exploration");
    // An error leaves no such line, and then the findings alone are compared. The search is
    // case-sensitive: the warnings write "exploration" in lower case, so the first hit is the line
    // of the summary.
    if (exploration != std::string::npos) {
      // The length runs from the start of the line to its newline, and the 1 takes the newline
      // along, as the expected texts have it.
      got += text.substr(exploration, text.find('\n', exploration) - exploration + 1);
    }
    EXPECT_EQ(c.expected, got) << text;
    // Play from the default values could call three of the events before the save, while "Wait" is
    // out of reach from both starts. The summary and the JSON have to draw this line the same way.
    if (c.forward_only) {
      EXPECT_NE(std::string::npos,
                text.find("  4 events of 4 can never be called from the saved state, of which 3 "
                          "could be called before it (see the warnings)\n"))
          << text;
      WorkingDirectoryGuard guard;
      options.config_path = dir.at("orvel");
      const nlohmann::json json = nlohmann::json::parse(report_json(check_world(options), false));
      EXPECT_EQ(3, json["exploration"]["no_longer_callable"]);
      std::string before_save;
      for (const nlohmann::json& warning : json["warnings"]) {
        if (warning["kind"] == "never-callable") {
          // One letter per event, in the order of the report: "y" where play before the save could
          // have called it. The three events of the keep come first and the one of wait.vrd last,
          // which gives "yyyn".
          before_save += warning["callable_before_save"].get<bool>() ? "y" : "n";
        }
      }
      EXPECT_EQ("yyyn", before_save);
    }
    // The saved state file is only read.
    if (c.save) {
      // The bytes are compared after all runs of the case, the JSON one included. A check must
      // leave the file as it was even when it matches the values to a changed world by name.
      EXPECT_EQ(*c.save, testing_support::read_file(dir.at("keep.save")));
    }
  }
}

// Names and paths come from files and end up on a terminal, so control and invisible characters
// have to be shown in an escaped form. The cases cover both ways: definitions refuse such a
// character and the message names its code, while dialogs accept it and the name is escaped when
// it is printed.
TEST(CheckWorld, ShowsNamesAndPathsSafely) {
  const struct {
    const char* name;
    std::string file;  // below the fixture directory
    // Contents with a NUL are made with an explicit length, since a string built from the literal
    // alone would end at it. The lengths count the NUL and the final newline: "# a", NUL, "b",
    // newline, "A.", newline are 9 bytes. They have to be changed with the text.
    std::string contents;
    // The long name shows the limit: "more/" and 195 letters are 200 characters, and three dots
    // stand for the rest.
    std::string finding;  // the first finding line
  } cases[] = {
      {"a name part holding a slash is quoted", "story/more.dlg", "# a/b\nA.\n# a\n## b\nB.\n",
       "$D/story/more.dlg:1: warning: Dialog \"more/\\\"a/b\\\"\" belongs to no event\n"},
      {"the other one is not", "story/more.dlg", "# a\n## b\nB.\n",
       "$D/story/more.dlg:2: warning: Dialog \"more/a/b\" belongs to no event\n"},
      {"NUL in a name", "story/more.dlg", std::string("# a\0b\nA.\n", 9),
       "$D/story/more.dlg:1: warning: Dialog \"more/a\\0b\" belongs to no event\n"},
      {"a long name is cut", "story/more.dlg", "# " + std::string(300, 'x') + "\nA.\n",
       "$D/story/more.dlg:1: warning: Dialog \"more/" + std::string(195, 'x') +
           "...\" belongs to no event\n"},
      {"an escape sequence in a file name", "story/\x1b]0;title\x07.dlg", "# Z\nA.\n",
       "$D/story/\\u{1b}]0;title\\u{7}.dlg:1: warning: Story file \"\\u{1b}]0;title\\u{7}\" "
       "matches no definition file: its dialog belongs to no event\n"},
      {"a refused invisible character", "defs/more.vrd", "# Bad\xE2\x80\x8Fname\nkey: hall\n",
       "$D/defs/more.vrd:1: error: Invalid character '\\u{200f}' (U+200F) in event name\n"},
      {"a refused bidirectional control", "defs/more.vrd", "# Bad\xE2\x80\xAEname\nkey: hall\n",
       "$D/defs/more.vrd:1: error: Invalid character '\\u{202e}' (U+202E) in event name\n"},
      {"a refused escape", "defs/more.vrd", "# Bad\x1bname\nkey: hall\n",
       "$D/defs/more.vrd:1: error: Invalid character '\\u{1b}' (U+001B) in event name\n"},
      {"a refused NUL", "defs/more.vrd", std::string("# Bad\0name\nkey: hall\n", 21),
       "$D/defs/more.vrd:1: error: Invalid character '\\0' (U+0000) in event name\n"},
      {"a refused visible character", "defs/more.vrd", "# Bad!\nkey: hall\n",
       "$D/defs/more.vrd:1: error: Invalid character '!' in event name\n"},
      {"a refused character of a condition", "defs/more.vrd", "# Fine\nke\xE2\x80\x8Fy: hall\n",
       "$D/defs/more.vrd:2: error: Parsing expression failed: Error parsing condition: Invalid "
       "character '\\u{200f}' (U+200F) for condition names\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir;
    write_keep(dir);
    if (c.file == "story/more.dlg") {
      // The file's name is one of the definitions, so that each dialog is told on its own.
      dir.write("defs/more.vrd", "# Known\nkey: hall\n");
      // "Known" gets its dialog so that the added event causes no warning of its own. It is
      // appended behind the contents and leaves their line numbers alone.
      dir.write(c.file, c.contents + "# Known\nK.\n");
    } else {
      dir.write(c.file, c.contents);
    }
    const std::string found = findings(check_text(dir));
    // Only the first finding is compared; others may follow, such as notes or warnings about the
    // same file. Without any finding the search gives npos, and npos + 1 wraps to 0: an empty
    // string is compared, and the test fails as it should.
    EXPECT_EQ(c.finding, found.substr(0, found.find('\n') + 1)) << found;
  }
}

// One world that loads and one that does not are enough to see both shapes of the report: the
// parts that do not apply are null rather than left out.
TEST(CheckWorld, JsonHoldsTheWholeReport) {
  testing_support::TempDir dir;
  write_keep(dir);
  write_keep_without_lamp(dir);
  dir.write("story/keep.dlg", "# Take the key\nA.\n# Bribe the guard\nC.\n# Wrong\nD.\n");
  // Declared outside the block, so that the report outlives the guard and the working directory is
  // back before the files are written again.
  nlohmann::json report;
  {
    WorkingDirectoryGuard guard;
    CheckOptions options;
    options.config_path = dir.at("orvel");
    report = nlohmann::json::parse(report_json(check_world(options), true));
  }
  EXPECT_EQ(1, report["status"]);  // with werror: the warnings count
  EXPECT_EQ(dir.at("orvel"), report["config"].get<std::string>());
  // Warnings leave the list of errors empty even when they are made to count: only the status
  // changes.
  EXPECT_TRUE(report["errors"].empty());
  ASSERT_EQ(2u, report["warnings"].size());
  const auto& no_dialog = report["warnings"][0];
  EXPECT_EQ("event-without-dialog", no_dialog["kind"]);
  EXPECT_EQ(dir.at("defs/keep.vrd"), no_dialog["file"].get<std::string>());
  EXPECT_EQ(4, no_dialog["line"]);
  EXPECT_EQ("keep/Open the door", no_dialog["event"]);
  EXPECT_EQ("Event \"keep/Open the door\" has no dialog", no_dialog["message"]);
  const auto& no_event = report["warnings"][1];
  EXPECT_EQ("dialog-without-event", no_event["kind"]);
  EXPECT_EQ("keep/Wrong", no_event["dialog"]);
  EXPECT_EQ(5, no_event["line"]);
  EXPECT_EQ(3, report["world"]["events"]);
  EXPECT_EQ(2, report["world"]["changing_aspects"]);
  const auto& exploration = report["exploration"];
  EXPECT_EQ("default values", exploration["start"]);
  EXPECT_EQ(5, exploration["states"]);
  EXPECT_EQ(true, exploration["complete"]);
  // A complete exploration has no bound to name, and its states are told apart exactly, so the
  // bound is null and the probability is 0.
  EXPECT_EQ(nullptr, exploration["bound"]);
  EXPECT_EQ(false, exploration["fingerprints"]);
  EXPECT_EQ(0.0, exploration["collision_probability"]);
  EXPECT_EQ(0, exploration["never_callable"]);
  EXPECT_EQ(0, exploration["stuck"]);
  EXPECT_EQ(1, exploration["endings"]["count"]);
  const auto& ending = exploration["endings"]["listed"][0];
  // Taking the key, opening the door and bribing the guard. The assertion comes first because the
  // checks below read the third step.
  ASSERT_EQ(3u, ending["path"].size());
  EXPECT_EQ("keep/Bribe the guard", ending["path"][2]["event"]);
  EXPECT_EQ("call", ending["path"][2]["direction"]);
  EXPECT_EQ((nlohmann::json{{"key", "guard"}, {"door", "open"}}), ending["values"]);
  EXPECT_TRUE(report["graph"].is_null());

  // A world that fails: errors with and without a line, no world, no exploration.
  dir.write("defs/keep.vrd", "# Take the key\nkey: (hall\n");
  // The aspect file is missing and a bracket in the definitions is not closed: one error without a
  // line and one with a line. Both have to be in the report, so the first must not end the
  // loading.
  dir.write("orvel", "# Path\nvornet defs\nstory story\naspects missing.txt\n");
  {
    WorkingDirectoryGuard guard;
    CheckOptions options;
    options.config_path = dir.at("orvel");
    // This replaces the whole document. The references taken from it above, such as no_dialog,
    // exploration and ending, point into the old one and must not be used from here on.
    report = nlohmann::json::parse(report_json(check_world(options), false));
  }
  EXPECT_EQ(1, report["status"]);
  ASSERT_EQ(2u, report["errors"].size());
  EXPECT_EQ("aspect-file", report["errors"][0]["kind"]);
  EXPECT_TRUE(report["errors"][0]["line"].is_null());
  EXPECT_EQ("Failed to open vornet aspect file", report["errors"][0]["message"]);
  EXPECT_EQ("definitions", report["errors"][1]["kind"]);
  EXPECT_EQ(2, report["errors"][1]["line"]);
  EXPECT_TRUE(report["world"].is_null());
  EXPECT_TRUE(report["exploration"].is_null());
}

TEST(CheckWorld, WritesTheWorldAndTheStateGraph) {
  testing_support::TempDir dir;
  write_keep(dir);
  write_keep_without_lamp(dir);
  dir.write("story/keep.dlg", "# Take the key\nA.\n# Open the door\nB.\n# Bribe the guard\nC.\n");
  CheckOptions options;
  // Both paths are given in full. A relative one would be taken from the working directory at the
  // call, not from the fixture.
  options.graph_path = dir.at("world.dot");
  options.state_graph_path = dir.at("states.dot");
  const std::string text = check_text(dir, options);
  EXPECT_NE(std::string::npos, text.find("Wrote the world graph to $D/world.dot\n"
                                         "Wrote the state graph to $D/states.dot\n"))
      << text;
  const std::string world = testing_support::read_file(dir.at("world.dot"));
  // The numbers follow the order of declaration: a0 is the key and a1 the door, e0 takes the key
  // and e1 opens the door. A solid edge from an event to an aspect is a change with both values; a
  // dashed one from an aspect to an event is a value that the event needs and leaves alone.
  for (const char* line : {
           "  a0 [shape=ellipse, label=\"key\\n(hall)\"];\n",
           "  e0 [shape=box, label=\"keep/Take the key\"];\n",
           "  e0 -> a0 [label=\"hall > hand\"];\n",
           "  a0 -> e1 [style=dashed, label=\"hand\"];\n",
           "  e1 -> a1 [label=\"shut > open\"];\n",
       }) {
    EXPECT_NE(std::string::npos, world.find(line)) << line << world;
  }
  // The states are numbered by their distance: s1 has the key in the hand, s2 the door open too,
  // and s3 and s4 are both three moves away. s3 is the key back in the hall by a revert; its label
  // shows "door: open" alone, as its key is the same as at the start. The count of '>' below works
  // because no label here contains that character.
  const std::string states = testing_support::read_file(dir.at("states.dot"));
  for (const char* line : {
           "  s0 [shape=box, style=\"bold\", peripheries=2, label=\"key: hall\\ndoor: shut\"];\n",
           "  s4 [shape=box, style=\"filled\", fillcolor=lightgrey, label=\"key: guard\\ndoor: "
           "open\"];\n",
           "  s3 [shape=box, label=\"door: open\"];\n",
           "  { rank=same; s1; }\n  { rank=same; s2; }\n  { rank=same; s3; s4; }\n",
           "  s0 -> s1 [label=\"Take the key\", tooltip=\"keep/Take the key\"];\n",
           "  s3 -> s2 [label=\"Take the key\", tooltip=\"keep/Take the key\"];\n",
       }) {
    EXPECT_NE(std::string::npos, states.find(line)) << line << states;
  }
  // Four calls in all: a revert is a call's edge read backwards.
  EXPECT_EQ(4, std::count(states.begin(), states.end(), '>'));

  // The checks of the text come before this, as skipping leaves the test at once. Where the
  // program is missing they have still been made, and only the rendering is left out.
  if (std::system("command -v dot >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "Graphviz dot is not installed: the graphs are not rendered";
  }
  for (const char* name : {"world", "states"}) {
    SCOPED_TRACE(name);
    // The paths are put in single quotes for the shell, which holds as long as the temporary
    // directory has no such quote in its name.
    const std::string command = "dot -Tsvg -o '" + dir.at(std::string(name) + ".svg") + "' '" +
                                dir.at(std::string(name) + ".dot") + "'";
    // Rendering fails on a file that is not well-formed, which the searches for single lines above
    // would not notice. An assertion is used because without the output file there is nothing to
    // read next.
    ASSERT_EQ(0, std::system(command.c_str()));
    EXPECT_NE(std::string::npos,
              testing_support::read_file(dir.at(std::string(name) + ".svg")).find("<svg"));
  }
}

// The lamp and the door are left in the world on purpose, to show that they are not drawn. The
// file is compared in full, so an edge for an event that only needs the key, such as opening the
// door, would fail the test.
TEST(CheckWorld, DrawsTheMapOfOneAspect) {
  testing_support::TempDir dir;
  write_keep(dir);
  CheckOptions options;
  options.graph_path = dir.at("key.dot");
  options.graph_by_aspect = "key";
  EXPECT_NE(std::string::npos,
            check_text(dir, options).find("Wrote the map of aspect \"key\" to $D/key.dot\n"));
  // A node per value, the default framed twice; an edge per change, labelled by its event. The
  // door and the lamp are not drawn.
  EXPECT_EQ(
      "digraph aspect {\n"
      "  rankdir=LR;\n"
      "  node [fontname=\"Helvetica\", fontsize=10];\n"
      "  edge [fontname=\"Helvetica\", fontsize=9];\n"
      "  label=\"key\";\n  labelloc=t;\n  fontname=\"Helvetica\";\n"
      "  v0 [shape=ellipse, style=bold, peripheries=2, label=\"hall\"];\n"
      "  v1 [shape=ellipse, label=\"hand\"];\n"
      "  v2 [shape=ellipse, label=\"guard\"];\n"
      "  v0 -> v1 [label=\"Take the key\", tooltip=\"keep/Take the key\"];\n"
      "  v1 -> v2 [label=\"Bribe the guard\", tooltip=\"keep/Bribe the guard\"];\n"
      "}\n",
      testing_support::read_file(dir.at("key.dot")));

  // The name is a slip for "key". The error is told at the option instead of a file, since the
  // name was given there, and it has a suggestion as misspelt names in files do.
  options.graph_by_aspect = "kye";
  EXPECT_NE(std::string::npos, check_text(dir, options)
                                   .find("--graph-by: error: The world has no aspect \"kye\" to "
                                         "draw\n--graph-by: note: did you mean \"key\"?\n"));
}

// The world is larger than the limit set here and explored whole: the limit cuts only the drawing,
// and the report still has to give the full number of states.
TEST(CheckWorld, StateGraphsShowOnlyTheNearestStatesOfBigWorlds) {
  // Eleven switches: 2048 states.
  testing_support::TempDir dir;
  dir.write("orvel", "# Path\nvornet defs\nstory story\n");
  std::string defs;
  for (char c = 'a'; c < 'a' + 11; ++c) {
    // Two alternatives for each letter, from the empty value to "on" and back. No aspect file is
    // configured, so the aspects get the empty value as their default and each switch can be
    // turned at any time: 2^11 = 2048 states.
    defs += std::string("# ") + c + "\n" + c + ": >on\n\n" + c + ": on>\n";
  }
  dir.write("defs/switches.vrd", defs);
  CheckOptions options;
  options.state_graph_path = dir.at("states.dot");
  // Numbering starts at 0, so the last state drawn is s1999 and the name s2000 must not appear,
  // not even as the end of an edge.
  options.state_graph_limit = 2000;
  const std::string text = check_text(dir, options);
  EXPECT_NE(std::string::npos, text.find("2048 states reachable")) << text;
  EXPECT_NE(std::string::npos,
            text.find("Wrote the state graph to $D/states.dot: the 2000 states nearest to the "
                      "start\n"))
      << text;
  const std::string states = testing_support::read_file(dir.at("states.dot"));
  EXPECT_NE(std::string::npos,
            states.find("  label=\"the 2000 states nearest to the start of 2048\";\n"));
  EXPECT_NE(std::string::npos, states.find("  s1999 [shape=box"));
  EXPECT_EQ(std::string::npos, states.find("s2000"));

  // The world graph cannot be written into a missing directory: an error, the rest stands.
  options.state_graph_path.reset();
  // The path of the state graph is cleared first, so that this failure is the only thing asked
  // for. It comes after the exploration and must not throw away the rest of the report.
  options.graph_path = dir.at("missing/world.dot");
  EXPECT_NE(std::string::npos,
            check_text(dir, options)
                .find("$D/missing/world.dot: error: Failed to write the graph: No such file or "
                      "directory\n"));
}

// A world checked with its configuration, aspects and definitions; every event has a dialog.
std::string check_world_text(const testing_support::TempDir& dir, std::string_view config,
                             std::string_view aspects, std::string_view defs,
                             CheckOptions options = {}) {
  // Each call replaces these four files and leaves others alone, so a test can check several
  // worlds in one directory. A file that a test adds itself, such as a second story file, is still
  // there at the next call.
  dir.write("orvel", config);
  dir.write("aspects.txt", aspects);
  dir.write("defs/town.vrd", defs);
  std::string story;
  // The first search has no newline in front, so that it finds a header at the very start; the
  // later ones want one, so that they find headers at the beginning of a line only. Continuing
  // from at + 1 keeps the same header from being found again.
  for (std::size_t at = defs.find("# "); at != std::string_view::npos;
       at = defs.find("\n# ", at + 1)) {
    // A later hit begins at the newline before the header, which is skipped here; the first hit
    // already begins at the '#'.
    const std::size_t start = defs[at] == '\n' ? at + 1 : at;
    // The header line is copied as it is and gets one line of text: "# Open", its conditions, "#
    // Enter" and its conditions become "# Open", "Text.", "# Enter", "Text.". Conditions before
    // the first header get no dialog, which a test of such an event makes use of.
    story += std::string(defs.substr(start, defs.find('\n', start) - start)) + "\nText.\n";
  }
  dir.write("story/town.dlg", story);
  return check_text(dir, options);
}

// The letter can be shown to the mayor, who then lets the player go home, or burnt, after which
// nothing can be done.
constexpr std::string_view kTown =
    "# Burn the letter\n"
    "letter: kept>burnt\n"
    "\n"
    "# Tell the mayor\n"
    "letter: kept>shown\n"
    "mayor: unaware>told\n"
    "\n"
    "# Go home\n"
    "mayor: told\n"
    "place: town>home\n";
constexpr std::string_view kTownAspects = "letter: kept\nmayor: unaware\nplace: town\n";

// An ending is intended when one of the declared conditions holds in it. The test goes through one
// declared ending, several, one that cannot be reached and one that names an unknown value, on the
// same small town.
TEST(CheckWorld, IntendedEndingsShowEndingsNotIntendedAndSoftLocks) {
  testing_support::TempDir dir;
  // Reverting "Tell the mayor" at home gives the letter back: a bypass, accepted here.
  const std::string config =
      std::string(kConfig) + "# Check\nending place: home\nbypass town/Tell the mayor\n";
  // There are six states. Burning the letter in town is an ending away from home and so not
  // intended; it is also the one soft lock. Telling the mayor and going home is intended.
  // Reverting the telling at home gives the letter back, and burning it there is a third ending,
  // which counts as intended because the place is still home.
  const std::string text = check_world_text(dir, config, kTownAspects, kTown);
  EXPECT_EQ(
      "$D/defs/town.vrd:1: warning: An ending where nothing can be called is no intended ending\n"
      "$D/defs/town.vrd:1: note: it has letter: burnt\n"
      "$D/defs/town.vrd:1: note: reached by call \"town/Burn the letter\"\n"
      "$D/defs/town.vrd:1: warning: 1 reachable state is a soft lock: no intended ending can be "
      "reached from it by calls alone\n"
      "$D/defs/town.vrd:1: note: locked by call \"town/Burn the letter\"\n",
      findings(text))
      << text;
  EXPECT_NE(std::string::npos,
            text.find("  3 endings, where nothing can be called: 2 intended, 1 not (see the "
                      "warnings)\n  1 soft lock (see the warnings)\n"))
      << text;

  // Each event that locks play shows its nearest way in, at its own header.
  const std::string two = check_world_text(
      dir, config, kTownAspects, std::string(kTown) + "\n# Lose the letter\nletter: kept>lost\n");
  EXPECT_NE(std::string::npos,
            findings(two).find(
                "$D/defs/town.vrd:1: warning: 2 reachable states are soft locks: no intended "
                "ending can be reached from them by calls alone\n"
                "$D/defs/town.vrd:1: note: locked by call \"town/Burn the letter\"\n"
                "$D/defs/town.vrd:12: note: locked by call \"town/Lose the letter\"\n"))
      << two;

  // An intended ending that holds nowhere; --ending adds to the configuration's.
  CheckOptions options;
  // One event changes both aspects together, so the letter is not shown while the mayor is
  // unaware, by reverts neither. The condition is well-formed and names known values: it deserves
  // a warning, not an error.
  options.endings = {"letter: shown & mayor: unaware"};
  EXPECT_NE(std::string::npos,
            check_world_text(dir, config, kTownAspects, kTown, options)
                .find("--ending: warning: Intended ending \"letter: shown & mayor: unaware\" holds "
                      "in no reachable state\n"));

  // With no intended ending reachable at all, no state is counted as a soft lock, and the summary
  // says why rather than blaming a bound.
  {
    // A directory of its own keeps the configuration of the outer one as it was for the checks
    // that follow.
    testing_support::TempDir unreached;
    const std::string config_never =
        std::string(kConfig) + "# Check\nending letter: shown & mayor: unaware\n";
    // If no state leads to an intended ending, the whole world would count as locked, which would
    // say nothing about where play goes wrong. The report says this instead of giving a number.
    const std::string never = check_world_text(unreached, config_never, kTownAspects, kTown);
    EXPECT_NE(std::string::npos,
              never.find("  No intended ending can be reached, so no state is told apart as a "
                         "soft lock\n"))
        << never;
  }

  // Repeated ending lines are alternatives, each at its own line, as repeated --ending are.
  EXPECT_EQ(
      "$D/orvel:8: warning: Intended ending \"letter: shown & mayor: unaware\" holds in no "
      "reachable state\n",
      findings(check_world_text(dir,
                                std::string(kConfig) +
                                    "# Check\nending place: home\nending letter: burnt\n"
                                    "ending letter: shown & mayor: unaware\n"
                                    "bypass town/Tell the mayor\n",
                                kTownAspects, kTown)));

  // Both endings intended: no warning.
  options.endings = {"letter: burnt"};
  // The condition from the options joins the one of the configuration. Burning the letter in town
  // is now an ending that is meant, so the warning about it and the soft lock both go.
  EXPECT_EQ("", findings(check_world_text(dir, config, kTownAspects, kTown, options)));

  // An ending that names what the world lacks is an error at its origin.
  options.endings = {"place: hom"};
  // "hom" is no value of the place. The search ends before the reason, whose wording belongs to
  // the code that reads conditions.
  EXPECT_NE(std::string::npos, check_world_text(dir, config, kTownAspects, kTown, options)
                                   .find("--ending: error: Intended ending \"place: hom\": "))
      << check_world_text(dir, config, kTownAspects, kTown, options);
}

// A failure ending takes away the warning about the ending itself, but reaching it does not count
// as reaching an intended one. A state before it from which nothing better follows is still a soft
// lock.
TEST(CheckWorld, FailureEndingsAreMeantButStatesThatOnlyReachThemAreSoftLocks) {
  testing_support::TempDir dir;
  // Burning the letter is a failure the story means to have: no warning, and --werror passes.
  const std::string config =
      std::string(kConfig) +
      "# Check\nending place: home\nfailure letter: burnt\nbypass town/Tell the mayor\n";
  const std::string text = check_world_text(dir, config, kTownAspects, kTown);
  {
    WorkingDirectoryGuard guard;
    CheckOptions options;
    options.config_path = dir.at("orvel");
    // With the second argument set, any warning would make the status 1. A world that ends in
    // declared failures has to pass even so.
    EXPECT_EQ(0, exit_status(check_world(options), true));
  }
  EXPECT_EQ("", findings(text)) << text;
  // The letter is burnt in two endings, in town and, after a revert, at home. The one at home
  // holds an intended condition too and is counted as intended, so the first line has one failure
  // while the line for the condition speaks of 2 states.
  EXPECT_NE(std::string::npos,
            text.find("  3 endings, where nothing can be called: 2 intended, 1 failure, no other\n"
                      "  1 of 1 failure ending reached:\n"
                      "    \"letter: burnt\" in 2 states, the nearest by call \"town/Burn the "
                      "letter\"\n"
                      "  No soft locks: an intended ending can be reached by calls from every "
                      "state\n"))
      << text;

  // Once the letter is dropped in the fire only the failure can follow: a soft lock all the same.
  // A failure that holds nowhere is told at its option.
  CheckOptions more;
  more.failures = {"letter: shown & mayor: unaware"};
  const std::string dropped = check_world_text(dir, config, kTownAspects,
                                               std::string(kTown) +
                                                   "\n# Drop the letter\nletter: kept>dropped\n"
                                                   "\n# Let it burn\nletter: dropped>burnt\n",
                                               more);
  EXPECT_EQ(
      "--failure: warning: Failure ending \"letter: shown & mayor: unaware\" holds in no "
      "reachable state\n"
      "$D/defs/town.vrd:12: warning: 1 reachable state is a soft lock: no intended ending can be "
      "reached from it by calls alone\n"
      "$D/defs/town.vrd:12: note: locked by call \"town/Drop the letter\"\n",
      findings(dropped))
      << dropped;
  EXPECT_NE(std::string::npos,
            dropped.find("  1 of 2 failure endings reached:\n    \"letter: burnt\" in 2 states, "
                         "the nearest by call \"town/Burn the letter\"\n"))
      << dropped;

  // Within a bound only the endings found are looked at.
  more.max_states = 2;
  // Two states are the start and the one reached by the first event, the burning of the letter.
  // The second place where the letter is burnt is not among them, hence "in 1 state", and the text
  // has to say that the count holds within the bound.
  const std::string bounded = check_world_text(dir, config, kTownAspects, kTown, more);
  EXPECT_NE(std::string::npos,
            bounded.find("  1 of 2 failure endings reached in the endings found within the "
                         "bound:\n    \"letter: burnt\" in 1 state, the nearest by call "
                         "\"town/Burn the letter\"\n"))
      << bounded;
}

TEST(CheckWorld, EndingsWithoutIntendedOnesAreGroupedByTheEventThatReachedThem) {
  // Four endings, all by falling asleep, that differ in a flower and a song.
  testing_support::TempDir dir;
  // The flower and the song can be had or not, 2 * 2 = 4 endings, but in each the last step is
  // falling asleep. Without intended endings the report groups by that step rather than listing
  // four variants, and names the path without the flower and the song, as it is the nearest.
  const std::string text = check_world_text(dir, kConfig, "sleep: awake\n",
                                            "# Pick a flower\nsleep: awake\nflower: >picked\n"
                                            "# Sing\nsleep: awake\nsong: >sung\n"
                                            "# Fall asleep\nsleep: awake>asleep\n");
  EXPECT_NE(std::string::npos, text.find("  4 endings in 1 group, where nothing can be called:\n"
                                         "    4 like sleep: asleep\n"
                                         "      the nearest by call \"town/Fall asleep\"\n"))
      << text;
}

// The size is chosen against kListedEndings, 65,536: 2^17 endings are twice that. Counting only
// those that are listed would give half the number expected here.
TEST(CheckWorld, EveryEndingIsCountedAndGroupedBeyondTheNearestListed) {
  // Seventeen two-way choices in a row: 131,072 endings, twice as many as the nearest ones the
  // exploration lists; all of them intended with the ending declared, in two groups without.
  std::string aspects = "step: s0\n";
  std::string defs;
  for (int i = 0; i < 17; ++i) {
    aspects += "choice " + std::to_string(i) + ": none\n";
    for (const char* side : {"left", "right"}) {
      // Event i leads from step i to step i + 1 and settles choice i, so the choices can only be
      // made in order, and the states with step s17 are the endings. A revert leads back to a
      // state already counted, so reverts add none.
      defs += "# " + std::string(side) + " " + std::to_string(i) + "\nstep: s" + std::to_string(i) +
              ">s" + std::to_string(i + 1) + "\nchoice " + std::to_string(i) + ": none>" + side +
              "\n";
    }
  }
  const struct {
    std::string config;
    std::string expected;
  } cases[] = {
      {std::string(kConfig) + "\n# Check\nending step: s17\n",
       "  131072 endings, where nothing can be called: 131072 intended, no other\n"},
      {std::string(kConfig),
       "  131072 endings in 2 groups, where nothing can be called:\n"
       "    65536 like step: s17, choice 16: left\n"},
  };
  for (const auto& [config, expected] : cases) {
    testing_support::TempDir dir;
    const std::string text = check_world_text(dir, config, aspects, defs);
    // The text ends after the first group. The second, for the right-hand side of the last choice,
    // has the other 65,536 endings.
    EXPECT_NE(std::string::npos, text.find(expected)) << text;
  }
}

// The only way to move at the start is a revert of something that has not happened. That makes
// three more states: in the yard, in the yard with the roses smelt, and back inside after that.
// Both events are callable in one of them, but not before a step backwards.
TEST(CheckWorld, EventsCallableOnlyAfterPlayingBackwards) {
  // Inside, nothing can be called; reverting "Go back inside", which never happened, puts the
  // player in the yard.
  testing_support::TempDir dir;
  constexpr std::string_view kYard =
      "# Go back inside\nplace: yard>inside\n"
      "# Smell the roses\nplace: yard\nroses: fresh>smelt\n";
  const std::string text = check_world_text(dir, kConfig, "place: inside\nroses: fresh\n", kYard);
  EXPECT_EQ(
      "$D/defs/town.vrd:1: warning: Event \"town/Go back inside\" can be called only after "
      "playing backwards\n"
      "$D/defs/town.vrd:1: note: reached by revert \"town/Go back inside\", call \"town/Go back "
      "inside\"\n"
      "$D/defs/town.vrd:3: warning: Event \"town/Smell the roses\" can be called only after "
      "playing backwards\n"
      "$D/defs/town.vrd:3: note: reached by revert \"town/Go back inside\", call \"town/Smell the "
      "roses\"\n",
      findings(text))
      << text;
  EXPECT_NE(std::string::npos,
            text.find("  3 states only a path with a revert reaches\n"
                      "  2 events can be called only after playing backwards (see the warnings)\n"))
      << text;

  // By calls alone nothing happens at all.
  CheckOptions forward;
  // Without reverts the start is the only state, and the same two events change from "only after
  // playing backwards" to "can never be called".
  forward.forward_only = true;
  const std::string forward_text =
      check_world_text(dir, kConfig, "place: inside\nroses: fresh\n", kYard, forward);
  EXPECT_NE(std::string::npos,
            forward_text.find("Exploration from the default values by calls alone: 1 state "
                              "reachable\n"))
      << forward_text;
  EXPECT_NE(std::string::npos, forward_text.find("  2 events of 2 can never be called"))
      << forward_text;
}

// The state outside is found first by the revert and a moment later by a call, both one step from
// home. The path shown should be the one of calls. A bounded run must prefer it too, although it
// ends early.
TEST(CheckWorld, PathsOfCallsArePreferredWithinABoundAsWithout) {
  // Reverting "Come back" at home, the first move found, leads out as "Go out" does; from there
  // "Go on" leads far, where nothing can be called. Counting at home makes more states.
  testing_support::TempDir dir;
  dir.write("orvel", kConfig);
  dir.write("aspects.txt", "place: home\ncount: none\n");
  dir.write("defs/yard.vrd",
            "# Come back\nplace: out>home\n\n# Go out\nplace: home>out\n\n# Go on\n"
            "place: out>far\n\n# Count\nplace: home\ncount: none>one\n");
  dir.write("story/yard.dlg", "# Come back\nA.\n# Go out\nB.\n# Go on\nC.\n# Count\nD.\n");
  // The world has 3 places times 2 counts, 6 states, so a bound of 4 stops it. These four are
  // home, outside, home with the count made, and far away, so the ending is still among them. The
  // empty optional runs without a bound.
  for (const std::optional<std::uint64_t> bound :
       {std::optional<std::uint64_t>(4), std::optional<std::uint64_t>()}) {
    SCOPED_TRACE(bound.value_or(0));
    CheckOptions options;
    options.max_states = bound;
    const std::string text = check_text(dir, options);
    EXPECT_NE(std::string::npos, text.find("by call \"yard/Go out\", call \"yard/Go on\"\n"))
        << text;
    // An equality rather than a check for the text alone: the message has to be there in the
    // bounded run and missing in the other, or the two runs would not test different things.
    EXPECT_EQ(bound.has_value(),
              text.find("stopped at the bound of 4 states") != std::string::npos);
  }
}

// That no event writes "lit" can be read from the definitions, so it holds whatever the
// exploration reached. This is why a bounded run may say here that an event can never be called,
// which it must not conclude from the states it has seen.
TEST(CheckWorld, ABoundedRunStillSaysWhatAValueNothingWritesRulesOut) {
  // Three switches make eight states, beyond a bound of two; the candle is never lit.
  testing_support::TempDir dir;
  CheckOptions bounded;
  bounded.max_states = 2;
  const std::string text = check_world_text(
      dir, kConfig, "a: off\nb: off\nc: off\ncandle: dark\n",
      "# A\na: off>on\n# B\nb: off>on\n# C\nc: off>on\n# Read\ncandle: lit\n# Look\ncandle: dark\n",
      bounded);
  EXPECT_EQ(
      "$D/defs/town.vrd:8:9: warning: Value \"lit\" of aspect \"candle\" is required but is not "
      "the default and no event writes it: nothing that requires it can happen\n"
      "$D/defs/town.vrd:7: note: so event \"town/Read\" can never be called\n",
      findings(text))
      << text;
  EXPECT_NE(std::string::npos, text.find("stopped at the bound of 2 states")) << text;
}

// By calls the gate opens only together with the bribe, so an open gate under a watching guard is
// a combination that no play forwards gives. Whether that matters depends on the events that could
// use it, which the cases vary.
TEST(CheckWorld, RevertsThatBypassAPuzzle) {
  // The guard opens the gate once bribed; reverting "Close the gate" before it was ever opened
  // opens it under his eyes.
  constexpr std::string_view kGate =
      "# Bribe the guard\nplace: outside\nguard: watching>bribed\ngate: closed>open\n"
      "# Close the gate\ngate: open>closed\n";
  const std::string walk = "# Walk through the gate\ngate: open\nplace: outside>inside\n";
  const std::string bypass =
      "$D/defs/town.vrd:5: warning: Reverting event \"town/Close the gate\" can bypass a puzzle: "
      "it gives gate: open, guard: watching, which calls alone never give together\n"
      "$D/defs/town.vrd:7: note: then event \"town/Walk through the gate\", which needs gate: "
      "open, can be called\n"
      "$D/defs/town.vrd:5: note: reached by revert \"town/Close the gate\"\n"
      "$D/defs/town.vrd:5: note: if the revert is meant, say so under \"# Check\" of the "
      "configuration: bypass town/Close the gate\n";
  const struct {
    const char* name;
    std::string relying;  // the event after the guard's
    std::string check;    // under "# Check"
    std::string warnings;
  } cases[] = {
      {"an event that needs the value the revert wrote", walk, "", bypass},
      {"an event that changes nothing relies on nothing",
       "# Look through the gate\ngate: open\nplace: outside\n", "", ""},
      {"an event that needs the whole combination is the more telling",
       walk + "# Shout\ngate: open\nguard: watching\nplace: outside>yard\n\nplace: inside>court\n",
       "",
       replace_all(bypass, "$D/defs/town.vrd:7: note: then event \"town/Walk through the gate\"",
                   "$D/defs/town.vrd:10: note: then event \"town/Shout\"")},
      {"accepted", walk, "bypass town/Close the gate\n", ""},
      {"an accepted name that is no event's, at its line, among others", walk,
       "bypass town/Bribe the guard\nbypass town/Close the gat\n",
       "$D/orvel:7: warning: Accepted bypass \"town/Close the gat\" names no event: it accepts "
       "nothing\n"
       "$D/orvel:7: note: did you mean \"town/Close the gate\"?\n" +
           bypass},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir;
    const std::string text = check_world_text(dir, std::string(kConfig) + "# Check\n" + c.check,
                                              "place: outside\ngate: closed\nguard: watching\n",
                                              std::string(kGate) + c.relying);
    // A bypass that is reported twice, or for another event as well, would show here as an extra
    // line. The case with a wrong name also checks the order: the remark about the configuration
    // comes before the warning about the world.
    EXPECT_EQ(c.warnings, findings(text)) << text;
  }
}

TEST(CheckWorld, PathsUseCallsWhereACallPathOfTheSameLengthExists) {
  // The shards are two steps away both by reverting the mending of the cup and sweeping it, and
  // by lifting and dropping the tray; breadth first meets the revert first. (The other ending,
  // the shards with the tray up, is farther.)
  testing_support::TempDir dir;
  // The group counts both endings with the cup in shards. The two paths to the nearer one have the
  // same length, so the preference for calls decides; a shorter path with a revert would not be
  // passed over for it.
  const std::string text = check_world_text(dir, kConfig, "cup: whole\ntray: down\n",
                                            "# Mend the cup\ncup: broken>whole\n"
                                            "# Lift the tray\ncup: whole\ntray: down>up\n"
                                            "# Sweep\ncup: broken>shards\n"
                                            "# Drop the tray\ncup: whole>shards\ntray: up>down\n");
  EXPECT_NE(
      std::string::npos,
      text.find("    2 like cup: shards\n      the nearest by call \"town/Lift the tray\", call "
                "\"town/Drop the tray\"\n"))
      << text;
}

// A misspelt key would otherwise be lost without a word. The suggestion looks at other sections
// too: "save" stands under "# Check" here and the answer is "Path:save".
TEST(CheckWorld, ConfigurationKeysThatNothingReads) {
  testing_support::TempDir dir;
  const std::string config =
      "# Path\nvornet defs\nstroy story\n\n# Check\nendings place: home\nsave x\n";
  const std::string text =
      check_world_text(dir, config, "place: town\n", "# Go home\nplace: town>home\n");
  // Only the beginning is compared. With the key "story" misspelt the world has no story
  // configured, and findings about that may follow.
  EXPECT_TRUE(findings(text).starts_with(
      "$D/orvel:3: warning: Configuration key \"Path:stroy\" is not one that orvel reads: it is "
      "ignored\n"
      "$D/orvel:3: note: did you mean \"Path:story\"?\n"
      "$D/orvel:6: warning: Configuration key \"Check:endings\" is not one that orvel reads: it "
      "is ignored\n"
      "$D/orvel:6: note: did you mean \"Check:ending\"?\n"
      "$D/orvel:7: warning: Configuration key \"Check:save\" is not one that orvel reads: it is "
      "ignored\n"
      "$D/orvel:7: note: did you mean \"Path:save\"?\n"))
      << text;

  // A value the player does not take is as good as none.
  const std::string stop =
      check_world_text(dir, std::string(kConfig) + "# Play\nstop-at-endings true\n",
                       "place: town\n", "# Go home\nplace: town>home\n");
  // The key is right and the value is not, so the warning gives the values that are taken and what
  // happens instead. The run after it, with "yes", shows that the key itself causes no remark.
  EXPECT_EQ(
      "$D/orvel:6: warning: Configuration key \"Play:stop-at-endings\" takes \"yes\" or "
      "\"no\", not \"true\": the player does not stop at the endings\n",
      findings(stop))
      << stop;
  EXPECT_EQ("",
            findings(check_world_text(dir, std::string(kConfig) + "# Play\nstop-at-endings yes\n",
                                      "place: town\n", "# Go home\nplace: town>home\n")));
}

// The event "hall/Open" gets no warning for a missing dialog: its story file failed, so nothing is
// known about what is in it. The yard's file was read whole, and its two slips have to be told in
// the same run.
TEST(CheckWorld, AFailingStoryFileHidesNoWarningAboutTheOthers) {
  testing_support::TempDir dir;
  dir.write("orvel", "# Path\nvornet defs\nstory story\n");
  dir.write("defs/hall.vrd", "# Open\ndoor: >open\n");
  dir.write("defs/yard.vrd", "# Dig\nhole: >dug\n# Fill\nhole: dug>\n");
  dir.write("story/hall.dlg", "# Open\nA.\n### Too deep\n");
  dir.write("story/yard.dlg", "# Dig\nB.\n# Fil\nC.\n");
  EXPECT_EQ(
      "$D/story/hall.dlg:3: error: Subheader found without a matching header\n"
      "$D/defs/yard.vrd:3: warning: Event \"yard/Fill\" has no dialog\n"
      "$D/story/yard.dlg:3: warning: Dialog \"yard/Fil\" belongs to no event\n"
      "$D/story/yard.dlg:3: note: did you mean \"yard/Fill\"?\n",
      findings(check_text(dir)));
}

// Behind the mark the '#' is no longer the first character, so the line is taken for a condition
// and refused. In a story file the same mark gives a warning only, as text before a header is
// allowed there.
TEST(CheckWorld, DefinitionFileStartingWithAByteOrderMark) {
  testing_support::TempDir dir;
  dir.write("orvel", "# Path\nvornet defs\nstory story\n");
  dir.write("defs/hall.vrd", "\xEF\xBB\xBF# Open\ndoor: >open\n");
  dir.write("story/hall.dlg", "# Open\nA.\n");
  EXPECT_EQ(
      "$D/defs/hall.vrd:1: error: Parsing expression failed: Error parsing condition: Invalid "
      "condition format\n"
      "$D/defs/hall.vrd:1: note: the file starts with a byte-order mark, which is read as part "
      "of its first line (a header there is then none): save the file without it\n",
      findings(check_text(dir)));
}

// Three events show three looks: one that is fine, one that needs a value nothing writes, and one
// without a dialog. The explanations in the legend are looked for as well, as both marks occur in
// this world.
TEST(CheckWorld, WorldGraphMarksWhatCannotHappenAndGroupsByDirectory) {
  testing_support::TempDir dir;
  CheckOptions options;
  options.graph_path = dir.at("world.dot");
  options.graph_by_directory = true;
  (void)check_world_text(dir, kConfig, "door: shut\n",
                         "# Open\ndoor: shut>open\n# Enter\ndoor: opne\n# Knock\ndoor: shut\n",
                         options);
  // Without dialog: the story of the fixture is rewritten with one event left out.
  dir.write("story/town.dlg", "# Open\nA.\n# Enter\nB.\n");
  (void)check_text(dir, options);
  // The first run wrote this graph with a dialog for each event; the second wrote over it after
  // the story lost the one for "Knock". Reading has to wait for the second.
  const std::string world = testing_support::read_file(dir.at("world.dot"));
  for (const char* line : {
           "  subgraph cluster_0 {\n    label=\"$D/defs\";\n",
           "    e0 [shape=box, label=\"town/Open\"];\n",
           "    e1 [shape=box, style=\"filled\", fillcolor=\"#f4b6b6\", label=\"town/Enter\"];\n",
           "    e2 [shape=box, style=dashed, color=darkorange, label=\"town/Knock\"];\n",
           "  a0 -> e1 [style=dashed, color=red, fontcolor=red, label=\"opne\"];\n",
           "    legend_never [shape=box, style=filled, fillcolor=\"#f4b6b6\", label=\"can never be "
           "called\"];\n",
           "    legend_dialog [",
           "    legend_value [",
       }) {
    // The box is labelled with the full path of the directory, so the same replacement is made as
    // in check_text before the line is looked for.
    EXPECT_NE(std::string::npos, replace_all(world, dir.path(), "$D").find(line)) << line << world;
  }
}

// No limit is set at first, so this also holds kDefaultStateGraphLimit: 200 of the 256 states are
// drawn, s0 to s199.
TEST(CheckWorld, StateGraphsShowTheNearestTwoHundredAndOnlyTheAspectsThatDiffer) {
  // Eight switches (256 states) and a bell that never rings.
  testing_support::TempDir dir;
  std::string defs = "# Bell\nbell: silent\n";
  for (char c = 'a'; c < 'a' + 8; ++c) {
    // Only the first switch has a long name, to see it cut on its edge; the others are named by
    // their letter. Each has an alternative for on and one for off, so the eight states one call
    // away are s1 to s8.
    defs += std::string("# ") + (c == 'a' ? "a switch whose name runs on" : std::string(1, c)) +
            "\n" + c + ": off>on\n\n" + c + ": on>off\n";
  }
  std::string aspects = "bell: silent\n";
  for (char c = 'a'; c < 'a' + 8; ++c) aspects += std::string(1, c) + ": off\n";
  CheckOptions options;
  options.state_graph_path = dir.at("states.dot");
  const std::string text = check_world_text(dir, kConfig, aspects, defs, options);
  EXPECT_NE(std::string::npos,
            text.find("Wrote the state graph to $D/states.dot: the 200 states nearest to the "
                      "start\n"))
      << text;
  const std::string states = testing_support::read_file(dir.at("states.dot"));
  EXPECT_NE(std::string::npos, states.find("  s199 [shape=box"));
  // The space behind the number is part of the search, as a node or the start of an edge is
  // written that way.
  EXPECT_EQ(std::string::npos, states.find("s200 "));
  EXPECT_EQ(std::string::npos, states.find("bell: ")) << "the bell is the same everywhere";
  // Ranked by distance from the start; a state shows what differs from the start; long names
  // are cut, whole in the tooltip.
  EXPECT_NE(std::string::npos, states.find("  { rank=same; s1; s2; s3; s4; s5; s6; s7; s8; }\n"))
      << states;
  // A state shows what differs from the start, here one switch, instead of all nine aspects.
  EXPECT_NE(std::string::npos, states.find("  s1 [shape=box, label=\"a: on\"];\n")) << states;
  EXPECT_NE(std::string::npos,
            states.find("  s0 -> s1 [label=\"a switch whose name runs\u2026\", tooltip=\"town/a "
                        "switch whose name runs on\"];\n"))
      << states;

  // Three states nearest the start differ in a and b alone.
  options.state_graph_limit = 3;
  (void)check_world_text(dir, kConfig, aspects, defs, options);
  // The three states are the start, the first switch on and the second on. The start's label lists
  // the aspects that differ among the states drawn, not those that differ anywhere in the world,
  // so "c" is missing.
  const std::string three = testing_support::read_file(dir.at("states.dot"));
  EXPECT_NE(std::string::npos, three.find("label=\"a: off\\nb: off\"")) << three;
  EXPECT_EQ(std::string::npos, three.find("c: off")) << three;
}

// Many kinds of findings are checked by their fields, as a tool would read them. The worlds are
// written by check_world_text, whose text is dropped; json_of then checks the same files again.
TEST(CheckWorld, JsonCarriesEveryFindingWithItsFileLineAndColumn) {
  testing_support::TempDir dir;
  // It takes the options by value and sets the path in the copy, so `town` can be changed and used
  // again. The files are read at each call, which lets a test write a new world in between.
  const auto json_of = [&](CheckOptions options) {
    WorkingDirectoryGuard guard;
    options.config_path = dir.at("orvel");
    return nlohmann::json::parse(report_json(check_world(options), false));
  };
  // The town, with an ending in the configuration (line 7) that cannot be reached.
  (void)check_world_text(
      dir, std::string(kConfig) + "\n# Check\nending letter: shown & mayor: unaware\n",
      kTownAspects, kTown);
  CheckOptions town;
  town.endings = {"place: home"};
  // The report's warnings by their kind.
  const auto by_kind = [](const nlohmann::json& report) {
    // A later warning of the same kind replaces an earlier one, so this fits worlds with one of
    // each kind, or tests that mean the last. Reading a kind that is missing with [] adds an empty
    // entry: contains() and count() have to be asked before such a read.
    std::map<std::string, nlohmann::json> found;
    for (const nlohmann::json& warning : report["warnings"]) found[warning["kind"]] = warning;
    return found;
  };
  nlohmann::json report = json_of(town);
  std::map<std::string, nlohmann::json> found = by_kind(report);
  EXPECT_EQ(1, found["unintended-ending"]["line"]);
  EXPECT_EQ("town/Burn the letter", found["unintended-ending"]["path"][0]["event"]);
  EXPECT_EQ("burnt", found["unintended-ending"]["values"]["letter"]);
  EXPECT_EQ(7, found["unreached-ending"]["line"]);
  EXPECT_EQ("letter: shown & mayor: unaware", found["unreached-ending"]["ending"]);
  EXPECT_EQ(1, found["soft-lock"]["states"]);
  EXPECT_EQ(1u, found["soft-lock"]["paths"].size());
  EXPECT_EQ(1, report["exploration"]["soft_locks"]);
  // The letter kept at home and the letter burnt at home, both by reverting "Tell the mayor"
  // there.
  EXPECT_EQ(2, report["exploration"]["only_by_revert"]);
  EXPECT_EQ(2, report["exploration"]["endings"]["intended"]);
  // At home, reverting "Tell the mayor" gives the letter back.
  const nlohmann::json& bypass = found["revert-bypass"];
  EXPECT_EQ(4, bypass["line"]);
  EXPECT_EQ("town/Tell the mayor", bypass["event"]);
  // The path is telling the mayor, going home and then taking the telling back, so the third step
  // is the revert. `bypass` refers into `found` and is not to be used once that is assigned again.
  EXPECT_EQ("revert", bypass["path"][2]["direction"]);
  EXPECT_EQ((nlohmann::json{{"letter", "kept"}, {"place", "home"}}), bypass["values"]);
  EXPECT_EQ("town/Burn the letter", bypass["relying_event"]);
  // Nothing was declared as a failure, and the key is left out then, not set to null or to zero.
  EXPECT_FALSE(report["exploration"].contains("failures"));

  // Failures: the one reached in the summary, the one that holds nowhere a warning.
  town.failures = {"letter: burnt", "place: town & letter: shown & mayor: unaware"};
  report = json_of(town);
  found = by_kind(report);
  EXPECT_FALSE(found.contains("unintended-ending"));
  // Two warnings have this kind now: the configuration's ending still holds nowhere, and so does
  // the second failure. The map keeps the later one, which is the failure, and its `file` names
  // the option.
  EXPECT_EQ(true, found["unreached-ending"]["failure"]);
  EXPECT_EQ("--failure", found["unreached-ending"]["file"]);
  const nlohmann::json& failures = report["exploration"]["failures"];
  EXPECT_EQ(2, failures["declared"]);
  // One ending counts as a failure, while the condition holds in two states: the letter burnt at
  // home is an intended ending first.
  EXPECT_EQ(1, failures["endings"]);
  ASSERT_EQ(1u, failures["reached"].size());
  EXPECT_EQ("letter: burnt", failures["reached"][0]["failure"]);
  EXPECT_EQ(2, failures["reached"][0]["states"]);
  EXPECT_EQ("town/Burn the letter", failures["reached"][0]["path"][0]["event"]);

  // A configuration value the player does not take.
  dir.write("orvel", std::string(kConfig) + "# Play\nstop-at-endings on\n");
  report = json_of({});
  found = by_kind(report);
  EXPECT_EQ(6, found["unknown-config-value"]["line"]);
  EXPECT_EQ("Play:stop-at-endings", found["unknown-config-value"]["key"]);
  EXPECT_EQ("on", found["unknown-config-value"]["value"]);
  EXPECT_EQ(nlohmann::json::array({"yes", "no"}), found["unknown-config-value"]["values"]);

  // Names and values: columns where known, suggestions, consequences.
  (void)check_world_text(dir, std::string(kConfig) + "stroy x\n", "candle: dark\n",
                         "# Light\ncandle: dark>lit\n# Read\ncandel: lit\n");
  report = json_of({});
  found = by_kind(report);
  EXPECT_EQ(5, found["unknown-config-key"]["line"]);
  EXPECT_EQ("Path:stroy", found["unknown-config-key"]["key"]);
  EXPECT_EQ(nlohmann::json::array({"Path:story"}), found["unknown-config-key"]["did_you_mean"]);
  EXPECT_EQ(4, found["undeclared-aspect"]["line"]);
  EXPECT_EQ(1, found["undeclared-aspect"]["column"]);
  EXPECT_EQ(nlohmann::json::array({"candle"}), found["undeclared-aspect"]["did_you_mean"]);
  EXPECT_EQ(9, found["unwritten-value"]["column"]);
  // The event that cannot happen is told as a consequence of the value. It must not have a
  // "never-callable" warning of its own as well, which the count at the end of this group checks:
  // one mistake, one warning.
  ASSERT_EQ(1u, found["unwritten-value"]["never_callable"].size());
  EXPECT_EQ("town/Read", found["unwritten-value"]["never_callable"][0]["event"]);
  EXPECT_EQ(3, found["unwritten-value"]["never_callable"][0]["line"]);
  EXPECT_EQ(0u, found.count("never-callable"));

  (void)check_world_text(dir, std::string(kConfig) + "# Check\nbypass town/Rea\n", "candle: dark\n",
                         "# Light\ncandle: dark>lit\n# Read\ncandle: lit\n");
  report = json_of({});
  // One warning only: the value is spelt right this time, so nothing but the accepted bypass is
  // left. The whole report is printed if another one appears.
  ASSERT_EQ(1u, report["warnings"].size()) << report;
  EXPECT_EQ("unknown-bypass", report["warnings"][0]["kind"]);
  EXPECT_EQ(6, report["warnings"][0]["line"]);
  EXPECT_EQ("town/Rea", report["warnings"][0]["event"]);
  EXPECT_EQ(nlohmann::json::array({"town/Read"}), report["warnings"][0]["did_you_mean"]);

  // What lines of dialog, definitions and allowances mean, and names that miss.
  (void)check_world_text(dir, std::string(kConfig) + "# Check\nallow prose-speeker x\n",
                         "door: shut\n",
                         "door: shut\n\n# Open\ndoor: shut>opne\n# Close\ndoor: open>shut\n");
  dir.write("story/town.dlg",
            "# Open\nLater that night: the wind rose.\n- and then nothing more.\n# close\nB.\n");
  // Its one dialog is not told as "dialog-without-event": the file's name matches no definition
  // file, and the warning is about the file. The kind therefore stands for "# close" of the other
  // file, which misses its event by the case of a letter.
  dir.write("story/twon.dlg", "# Open\nA.\n");
  report = json_of({});
  found = by_kind(report);
  EXPECT_EQ("Later that night", found["prose-speaker"]["speaker"]);
  EXPECT_EQ(2, found["prose-speaker"]["line"]);
  EXPECT_EQ("and", found["prose-parameter"]["parameter"]);
  EXPECT_EQ(3, found["prose-parameter"]["line"]);
  EXPECT_EQ(1, found["prose-parameter"]["column"]);
  EXPECT_EQ(nlohmann::json::array({"town/Close"}), found["dialog-without-event"]["did_you_mean"]);
  EXPECT_EQ("twon", found["unmatched-story-file"]["name"]);
  EXPECT_EQ(1, found["unmatched-story-file"]["dialogs"]);
  EXPECT_EQ(nlohmann::json::array({"town"}), found["unmatched-story-file"]["did_you_mean"]);
  EXPECT_EQ("town", found["file-event"]["event"]);
  EXPECT_EQ(1, found["file-event"]["line"]);
  EXPECT_EQ("opne", found["unread-value"]["value"]);
  EXPECT_EQ(4, found["unread-value"]["line"]);
  // The value begins behind "door: shut>", which is eleven characters, in the fourth line of the
  // definitions: an event before any header, a blank line, and the header of "Open" come first.
  EXPECT_EQ(12, found["unread-value"]["column"]);
  EXPECT_EQ(nlohmann::json::array({"open"}), found["unread-value"]["did_you_mean"]);
  EXPECT_EQ("prose-speeker x", found["unknown-allowance"]["allowance"]);
  EXPECT_EQ(nlohmann::json::array({"prose-speaker"}), found["unknown-allowance"]["did_you_mean"]);
}

}  // namespace
}  // namespace check

namespace check {
namespace {

// The kinds of warnings that only the exploration finds.
constexpr std::string_view kExplorationKinds[] = {
    "never-callable",    "only-backwards", "revert-bypass",   "stuck-state",
    "unintended-ending", "soft-lock",      "unreached-ending"};

// The quick findings have to be those of a full check without the exploration's part, with the
// same texts in the same order. Both are made from one world, so the test does not need the
// messages written out.
TEST(CheckWorld, WithoutExplorationGivesEveryFindingButThoseOfTheExploration) {
  testing_support::TempDir dir;
  // One guard for the whole test: two checks run here, and the paths given to them are full ones,
  // so the directory left by the first does not matter to the second.
  WorkingDirectoryGuard guard;
  dir.write("orvel", "# Path\nvornet defs\nstory story\n# Check\nending door: shut\nallw x\n");
  // The exploration finds the ending unreached; "Opn" belongs to no event; "Open" has no dialog.
  dir.write("defs/hall.vrd", "# Open\ndoor: shut>open\n# Lock\ndoor: broken>locked\n");
  dir.write("story/hall.dlg", "# Opn\nA.\n# Lock\nB.\n");
  CheckOptions options;
  options.config_path = dir.at("orvel");
  const Report full = check_world(options);
  std::vector<std::string> expected;
  for (const CheckError& error : full.errors)
    expected.push_back(diagnostics::text(to_diagnostic(error)));
  for (const CheckWarning& warning : full.warnings) {
    const diagnostics::Diagnostic shown = to_diagnostic(warning, diagnostics::Severity::Warning);
    // The list of kinds decides what is taken out. A new kind of warning that needs the
    // exploration has to be added to it once this world shows it, or the comparison below fails.
    if (std::ranges::find(kExplorationKinds, shown.kind) == std::end(kExplorationKinds)) {
      expected.push_back(diagnostics::text(shown));
    }
  }
  std::vector<std::string> quick;
  for (const diagnostics::Diagnostic& finding : findings_without_exploration(dir.at("orvel"))) {
    quick.push_back(diagnostics::text(finding));
  }
  EXPECT_EQ(expected, quick);
  EXPECT_EQ(3u, quick.size());  // the configuration key, the event and the dialog
  // Makes sure that the exploration did find something here. Otherwise both lists would be equal
  // even if nothing had been left out.
  EXPECT_GT(full.errors.size() + full.warnings.size(), quick.size());
}

// The two numbers are separate searches: an event can be near with reverts and out of reach by
// calls alone, as in the yard. The distance is to a state where the event can be called, so one
// callable at the start has 0, not 1.
TEST(CheckWorld, TellsHowNearTheStartEachEventCanBeCalled) {
  // "MOVES/CALLS": the moves of a shortest path to a state where the event can be called,
  // reverts counted too, and the calls of a shortest one of calls alone.
  const struct {
    std::string_view aspects;
    std::string_view events;
    std::string reach;
  } cases[] = {
      {"step: zero\ndoor: shut\n",
       "# One\nstep: zero>one\n# Two\nstep: one>two\n# Never\nstep: gone\ndoor: shut>open\n",
       "town/One 0/0, town/Two 1/1, town/Never never/never"},
      {"place: inside\nroses: fresh\n",
       "# Go back inside\nplace: yard>inside\n# Smell the roses\nplace: yard\nroses: fresh>smelt\n",
       "town/Go back inside 1/never, town/Smell the roses 1/never"},
  };
  for (const auto& c : cases) {
    testing_support::TempDir dir;
    WorkingDirectoryGuard guard;
    dir.write("orvel", kConfig);
    dir.write("aspects.txt", c.aspects);
    dir.write("defs/town.vrd", c.events);
    CheckOptions options;
    options.config_path = dir.at("orvel");
    options.event_reach = true;
    bool read = false;
    // The lambda refers to a local variable, which is fine because check_world returns before it
    // goes out of scope. The check below shows that the caller was told.
    options.files_read = [&read] { read = true; };
    const Report report = check_world(options);
    EXPECT_TRUE(read);
    // The distances are an optional part of the report, left empty unless asked for, so this has
    // to hold before the loop reads them.
    ASSERT_TRUE(report.event_reach);
    std::string reach;
    for (const EventDistance& event : *report.event_reach) {
      auto shown = [](std::optional<std::uint32_t> n) {
        // A missing number means that no path exists, which is not the same as 0. The word keeps
        // the two apart in the compared text.
        return n ? std::to_string(*n) : std::string("never");
      };
      // The events are joined in the order in which the report has them, which the expected text
      // gives as the order of their definitions. The comma comes first for all but the first
      // entry.
      reach += (reach.empty() ? "" : ", ") + event.event + " " + shown(event.moves) + "/" +
               shown(event.calls);
    }
    EXPECT_EQ(c.reach, reach);
    EXPECT_FALSE(report.stopped);
  }
}

// The flag is already set when the check begins, so the outcome does not depend on how fast the
// exploration runs. A small world would otherwise be finished before another thread could stop it.
TEST(CheckWorld, StopsExploringWhenAskedAndSaysSo) {
  testing_support::TempDir dir;
  WorkingDirectoryGuard guard;
  dir.write("orvel", kConfig);
  dir.write("aspects.txt", "step: zero\n");
  dir.write("defs/town.vrd", "# One\nstep: zero>one\n# Never\nstep: gone>zero\n");
  std::atomic<bool> stop{true};
  CheckOptions options;
  options.config_path = dir.at("orvel");
  // The check only gets a pointer, so the flag has to live as long as the options are used. It is
  // read through the pointer, which is why changing it later is enough for the second run.
  options.stop = &stop;
  options.event_reach = true;
  const Report stopped = check_world(options);
  EXPECT_TRUE(stopped.stopped);
  // Both parts stay empty instead of holding what was found so far: a half-finished exploration
  // could claim things that the rest would disprove.
  EXPECT_FALSE(stopped.exploration);
  EXPECT_FALSE(stopped.event_reach);
  // None of the exploration's findings ("Never" can never be called).
  EXPECT_EQ(findings_of(stopped).size(), findings_without_exploration(dir.at("orvel")).size());
  // The same options are used again with the flag cleared. More findings in this run show that the
  // stopped one left some out, and that the equal counts before were not due to a world without
  // any.
  stop = false;
  const Report whole = check_world(options);
  EXPECT_FALSE(whole.stopped);
  EXPECT_GT(findings_of(whole).size(), findings_of(stopped).size());
}

}  // namespace
}  // namespace check

/*
 * Checks renames by carrying them out: edits are applied to the text as an editor would, written
 * to a fresh directory, and the world there is loaded again. The new world must have the same
 * occurrences and the same findings once the new name and directory are put back, and in the
 * example world the story tests must still pass. Other tests cover the refusals, steps that name
 * an event by its menu text, events without a header, and the range offered for renaming. The
 * helpers compute the expected text separately from rename, from the markers in the annotated
 * files.
 */
#include "lsp/rename.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text.h"
#include "check/playtests.h"
#include "check/world_check.h"
#include "lsp/test_annotations.h"
#include "lsp/test_names_world.h"
#include "testing/testing.h"

namespace lsp {
namespace {

// The byte offset of `column` (from 1, in characters) in `line`.
std::size_t offset_of(std::string_view line, std::size_t column) {
  std::size_t offset = 0;
  // Each round takes one byte and then its continuation bytes (10xxxxxx), so a column past the end
  // gives the line's length.
  for (std::size_t seen = 1; seen < column && offset < line.size(); ++seen) {
    ++offset;
    while (offset < line.size() && (static_cast<unsigned char>(line[offset]) & 0xc0) == 0x80) {
      ++offset;
    }
  }
  return offset;
}

// `text` with the edits of the file `path` made, as an editor makes them.
std::string apply_edits(std::string text, const std::string& path, std::vector<TextEdit> edits) {
  std::sort(edits.begin(), edits.end());
  std::vector<std::string> lines;
  // Running up to and including text.size() gives a text that ends in a line feed an empty last
  // line, so that joining the lines restores it exactly: "a\n" becomes "a" and "".
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // Going from the last edit to the first keeps the columns of the earlier edits in a line valid
  // while later text changes length.
  for (auto edit = edits.rbegin(); edit != edits.rend(); ++edit) {
    if (edit->place.file != path) continue;
    // at throws when an edit names a line the file does not have, so a wrong line can't pass
    // unseen.
    std::string& line = lines.at(edit->place.line - 1);
    const std::size_t from = offset_of(line, edit->place.column);
    line.replace(from, offset_of(line, edit->place.end_column) - from, edit->text);
  }
  std::string out;
  for (std::size_t n = 0; n < lines.size(); ++n) out += (n ? "\n" : "") + lines[n];
  return out;
}

// `annotated` without its markers, the ranges of `key` ending in `name`: the whole range for an
// aspect or a value, its last part after "/" for an event.
std::string renamed_text(const std::string& annotated, const std::string& key,
                         const std::string& name) {
  std::string out = annotated;
  const std::string open = "$" + key + "[[";
  // The search resumes at the replaced text, which holds no marker any more, and so reaches the
  // next one.
  for (std::size_t at = out.find(open); at != std::string::npos; at = out.find(open, at)) {
    const std::size_t end = out.find("]]", at);
    const std::string inner = out.substr(at + open.size(), end - at - open.size());
    // "hall/Close" keeps "hall/" and takes the new name behind it; a text without a slash is
    // replaced whole.
    const std::size_t slash = inner.rfind('/');
    const std::string kept = slash == std::string::npos ? "" : inner.substr(0, slash + 1);
    out.replace(at, end + 2 - at, kept + name);
  }
  // The markers of the other keys are still in the text; Annotated takes them out.
  return Annotated("", out).text();
}

// Every finding of the check that needs no exploration, as printed.
std::string findings(const std::string& config) {
  testing_support::WorkingDirectoryGuard guard;
  std::string out;
  for (const auto& diagnostic : check::findings_without_exploration(config)) {
    out += diagnostics::text(diagnostic);
  }
  return out;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // Stepping over the inserted text keeps the loop finite even when to contains from. from must
  // not be empty, as an empty text is found at every position.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

class Rename : public NamesWorldTest {};

TEST_F(Rename, EveryPlaceTakesTheNewNameAndTheWorldReadsBackTheSame) {
  const auto files = names_world();
  ASSERT_TRUE(world_);
  // Taken once from the unchanged world; the findings after each rename are held against it.
  const std::string before = findings(dir_.at("orvel"));
  for (const auto& [key, places] : marks_) {
    SCOPED_TRACE(key);
    const auto subject =
        subject_at(*world_, places.front().file, places.front().line - 1, places.front().column);
    ASSERT_TRUE(subject);
    const std::string old_name = subject_name(*world_, *subject);
    // As many characters as the old name, so that every column and finding stays where it was.
    std::string new_name;
    // "ǅ" is one character but two bytes, so "Close" becomes five characters in ten bytes, and an
    // end column counted in bytes would show.
    for (std::size_t n = base::character_count(old_name); n > 0; --n) new_name += "ǅ";
    const auto edits = rename(*world_, *subject, new_name);
    ASSERT_TRUE(edits) << edits.error();

    // A fresh directory for each key, so that no rename builds on the one before.
    testing_support::TempDir renamed;
    for (const auto& [path, annotated] : files) {
      const std::string text = apply_edits(Annotated("", annotated).text(), dir_.at(path), *edits);
      // The text made by the edits must equal the one made from the markers: a place missed and a
      // place edited needlessly both fail here.
      EXPECT_EQ(renamed_text(annotated, key, new_name), text) << path;
      renamed.write(path, text);
    }
    const auto again = load_names(renamed.at("orvel"), test_scripts(renamed.path()));
    ASSERT_TRUE(again);
    // The subject comes from the old world and holds indexes, so this also shows that the rename
    // left the numbering of events, aspects and values as it was.
    EXPECT_EQ(new_name, subject_name(*again, *subject));
    // Equal sizes are asserted first, because the loop uses one index for both lists.
    ASSERT_EQ(world_->occurrences.size(), again->occurrences.size());
    for (std::size_t n = 0; n < world_->occurrences.size(); ++n) {
      const Occurrence& was = world_->occurrences[n];
      const Occurrence& is = again->occurrences[n];
      // Files are compared without their directories, which differ. The written text is left out,
      // since the rename changes it.
      EXPECT_TRUE(was.subject == is.subject && was.use == is.use &&
                  was.place.file.substr(dir_.path().size()) ==
                      is.place.file.substr(renamed.path().size()) &&
                  was.place.line == is.place.line && was.place.column == is.place.column)
          << was.place.file << ":" << was.place.line << ":" << was.place.column;
    }
    // The inner call puts the old name back and the outer one the old directory; what remains must
    // match to the letter. This needs a new name that appears in the findings only where the
    // rename put it.
    EXPECT_EQ(before, replaced(replaced(findings(renamed.at("orvel")), new_name, old_name),
                               renamed.path(), dir_.path()));
  }
}

TEST_F(Rename, RefusesANameTheReadersWouldReadOtherwise) {
  ASSERT_TRUE(world_);
  const struct {
    std::string key;
    std::string name;
    std::string refusal;  // empty: taken
  } cases[] = {
      {"door", "", "A name cannot be empty"},
      {"door", " gate", "\" gate\" has blanks at an end, which the readers drop"},
      {"door", "gate:",
       "\"gate:\" holds \":\", which no name may hold: names have letters, "
       "digits, blanks, \"-\" and \"_\""},
      {"open", "a#b",
       "\"a#b\" holds \"#\", which no name may hold: names have letters, digits, "
       "blanks, \"-\" and \"_\""},
      {"door", "lamp", "Aspect \"lamp\" exists already"},
      {"open", "shut", "Aspect \"door\" has a value \"shut\" already"},
      {"close", "Jam", "Event \"hall/Jam\" exists already"},
      // "choose Open" names hall/Open; tower/Open would match it too.
      {"light", "Open", "The step at tests/lamp.test:2 would name it too"},
      {"close", "Allumer 𝒜", ""},
      {"door", "gate 2_b-c", ""},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.key + " to " + test.name);
    const Marked& from = marks_.at(test.key).front();
    const auto subject = subject_at(*world_, from.file, from.line - 1, from.column);
    ASSERT_TRUE(subject);
    const auto edits = rename(*world_, *subject, test.name);
    // An accepted name counts as an empty refusal, so one comparison serves both kinds of case.
    EXPECT_EQ(test.refusal, edits ? "" : edits.error());
  }
}

// The text of the file at `path`.
std::string read_text(const std::string& path) {
  // Binary mode keeps line ends as they are in the file, so the edited copy differs from it only
  // by the edits.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The story tests of the world configured at `config` pass.
bool story_tests_pass(const std::string& config, const std::vector<std::string>& scripts) {
  testing_support::WorkingDirectoryGuard guard;
  check::CheckOptions options;
  options.config_path = config;
  check::PlaytestRequest request;
  request.tests = scripts;
  // The report goes to a temporary file, which disappears when closed; only the status is used.
  std::FILE* out = std::tmpfile();
  const int status = check::run_playtests(options, request, out);
  std::fclose(out);
  return status == 0;
}

TEST(RenameInTheExampleWorld, KeepsItsFindingsAndItsStoryTestsPassing) {
  testing_support::TempDir dir;
  testing_support::WorkingDirectoryGuard guard;
  std::filesystem::copy(ORVEL_EXAMPLE_WORLD, dir.path(), std::filesystem::copy_options::recursive);
  const std::vector<std::string> scripts = test_scripts(dir.path());
  // The subjects below come from the scripts, so without any the loop would have nothing to test.
  ASSERT_FALSE(scripts.empty());
  const auto world = load_names(dir.at("orvel"), scripts);
  ASSERT_TRUE(world);
  const std::string before = findings(dir.at("orvel"));
  // What the scripts name: events, aspects and values, each once.
  std::vector<Subject> subjects;
  for (const Occurrence& occurrence : world->occurrences) {
    if (occurrence.use == Use::Script &&
        std::find(subjects.begin(), subjects.end(), occurrence.subject) == subjects.end()) {
      subjects.push_back(occurrence.subject);
    }
  }
  // Guards against passing with next to nothing tested, should the scripts yield few names.
  ASSERT_GT(subjects.size(), 10u);
  for (const Subject& subject : subjects) {
    const std::string old_name = subject_name(*world, subject);
    SCOPED_TRACE(old_name);
    std::string new_name;
    for (std::size_t n = base::character_count(old_name); n > 0; --n) new_name += "ǅ";
    const auto edits = rename(*world, subject, new_name);
    ASSERT_TRUE(edits) << edits.error();
    testing_support::TempDir renamed;
    std::filesystem::copy(dir.path(), renamed.path(), std::filesystem::copy_options::recursive);
    std::set<std::string> files;
    // The set has each file rewritten once, with all its edits applied to the original text; files
    // without an edit stay as copied.
    for (const TextEdit& edit : *edits) files.insert(edit.place.file);
    for (const std::string& file : files) {
      const std::string copy = renamed.path() + file.substr(dir.path().size());
      // The stream is a temporary and closes at the end of the statement, so the text is on disk
      // before the checks below read it.
      std::ofstream(copy, std::ios::binary) << apply_edits(read_text(file), file, *edits);
    }
    EXPECT_EQ(before, replaced(replaced(findings(renamed.at("orvel")), new_name, old_name),
                               renamed.path(), dir.path()));
    // Unchanged findings do not run the scripts, so they are played here against the renamed
    // world.
    EXPECT_TRUE(story_tests_pass(renamed.at("orvel"), test_scripts(renamed.path())));
  }
}

TEST(RenameEvent, AStepThatNamesItByItsTextInMenusStaysAsItIs) {
  testing_support::TempDir dir;
  testing_support::WorkingDirectoryGuard guard;
  dir.write("orvel", "# Path\nvornet defs\nstory story\n");
  dir.write("defs/hall.vrd", "# Open\ndoor: shut>open\n");
  dir.write("story/hall.dlg", "# Open\nIt opens.\n");
  dir.write("tests/door.test", "expect offered It opens.\nchoose Open\n");
  const auto world = load_names(dir.at("orvel"), test_scripts(dir.path()));
  ASSERT_TRUE(world);
  // From the step that names it by its text in menus.
  const auto subject = subject_at(*world, dir.at("tests/door.test"), 0, 16);
  ASSERT_TRUE(subject);
  std::string places;
  for (const Place& place : references_to(*world, *subject, true)) {
    places += place.file.substr(dir.path().size() + 1) + ":" + std::to_string(place.line) + " ";
  }
  // Both steps count as references to the event, although only the second spells its name.
  EXPECT_EQ("defs/hall.vrd:1 story/hall.dlg:1 tests/door.test:1 tests/door.test:2 ", places);
  const auto edits = rename(*world, *subject, "Unlock");
  ASSERT_TRUE(edits) << edits.error();
  // The first step keeps the dialog's text, which the rename does not alter; only "Open" after
  // "choose" is replaced.
  EXPECT_EQ(
      "expect offered It opens.\nchoose Unlock\n",
      apply_edits("expect offered It opens.\nchoose Open\n", dir.at("tests/door.test"), *edits));
}

TEST(RenameEvent, RefusesAnEventNamedAfterItsFileThatAnAllowLineNames) {
  testing_support::TempDir dir;
  testing_support::WorkingDirectoryGuard guard;
  dir.write("orvel", "# Path\nvornet defs\nstory story\n# Check\nallow file-event intro\n");
  // The first line stands before any header, so its event takes the name of the file, "intro"; "#
  // Go" starts a second one.
  dir.write("defs/intro.vrd", "door: shut>open\n# Go\ndoor: open>shut\n");
  const auto world = load_names(dir.at("orvel"), {});
  ASSERT_TRUE(world);
  const auto subject = subject_at(*world, dir.at("orvel"), 4, 20);
  ASSERT_TRUE(subject);
  EXPECT_EQ("intro", world->event_names.at(std::get<EventName>(*subject).event));
  // The allow line is the only place, even with declarations asked for: no header declares the
  // event, and that is what the refusal rests on.
  EXPECT_EQ(1u, references_to(*world, *subject, true).size());
  const auto edits = rename(*world, *subject, "prologue");
  EXPECT_EQ("Event \"intro\" has no header to rename: it is named after its file",
            edits ? "" : edits.error());
}

TEST_F(Rename, TheRangeIsTheNameOrTheLastPartOfAnEventsName) {
  ASSERT_TRUE(world_);
  const struct {
    std::string file;
    std::size_t line;  // from 0
    std::size_t column;
    std::string range;  // "LINE:COLUMN-END", or "" for none
  } cases[] = {
      {"tests/lamp.test", 3, 9, "4:14-23"},  // on "tower" of "tower/Allumer 𝒜"
      {"defs/hall.vrd", 2, 1, "3:3-8"},      // anywhere on the header line
      {"story/tower.dlg", 0, 2, "1:4-13"},  {"orvel", 5, 15, "6:14-18"},  // "open" of an ending
      {"tests/lamp.test", 0, 4, ""},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.file + ":" + std::to_string(test.line));
    const auto range = rename_range(*world_, dir_.at(test.file), test.line, test.column);
    // The range counts its line from 1, while the cases give theirs from 0. In the first case the
    // cursor is on "tower", yet the range starts behind the slash, at 14.
    EXPECT_EQ(test.range, range
                              ? std::to_string(range->line) + ":" + std::to_string(range->column) +
                                    "-" + std::to_string(range->end_column)
                              : "");
  }
}

}  // namespace
}  // namespace lsp

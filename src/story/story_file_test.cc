/*
 * Checks the story parser at three levels: how one line is classified, what each fed line does to
 * a parser's state, and what a whole file on disk parses to. Results are mostly rendered to
 * compact strings and compared with tables of expected text. The parser tests feed StoryParser
 * directly and look at its open dialog, headers or parameter groups between lines. The file tests
 * write into a temporary directory and go through parse_story_file, where a failure renders as
 * "error: " and its description.
 */
#include "story/story_file.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/testing.h"

namespace story {
namespace {

// Renders each block as {speaker|line|line} with nothing between blocks. A speaker without lines
// gives {Alice}, and text without a speaker gives {|Hi}, so the two stay distinguishable.
std::string dump(const Dialog& dialog) {
  std::string out;
  for (const DialogBlock& block : dialog.blocks) {
    out += "{" + block.speaker;
    for (const std::string& line : block.lines) out += "|" + line;
    out += "}";
  }
  return out;
}

// Renders the entries from index `from` on, which lets a caller show only what was added since an
// earlier count. The ids in `entries` must belong to `names`, as they are turned back into paths
// through it.
std::string dump(const base::NameTree& names, const std::vector<DialogEntry>& entries,
                 std::size_t from = 0) {
  std::string out;
  for (std::size_t i = from; i < entries.size(); ++i) {
    if (!out.empty()) out += " ";
    out += base::join_name_path(names.path(entries[i].first)) + "=" + dump(entries[i].second);
  }
  return out;
}

// The quotes make an empty name visible: a stack holding one empty name gives '', while an empty
// stack gives no text at all.
std::string quoted_names(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "'" : ",'") + name + "'";
  return out;
}

// Parses the story file at `path` with `prefix` and renders its dialogs, or the error.
std::string parsed(const std::string& path, const base::NamePath& prefix = {}) {
  // The entries carry only ids into this tree, so the same tree has to serve both the parse and
  // the rendering.
  base::NameTree names;
  auto entries = parse_story_file(path, names, names.add_path(prefix));
  return entries ? dump(names, entries->dialogs) : "error: " + describe(entries.error());
}

// Writes `contents` as a story file and parses it with the prefix f.
std::string outcome(std::string_view contents) {
  // The directory must outlive the parse; it is removed only after the returned string has been
  // built.
  testing_support::TempDir dir;
  return parsed(dir.write("f.dlg", contents), {"f"});
}

// Each row feeds one line of a story file read with the prefix act1, intro and shows what that
// line did: the dialogs it completed, then the open dialog, block and headers.
TEST(StoryParser, HallExampleLineByLine) {
  const struct {
    std::string_view line, effect;
  } rows[] = {
      {"Narrator: The hall is dark.", "| dialog  | block {Narrator|The hall is dark.} | headers "},
      {"", "| dialog {Narrator|The hall is dark.} | block {} | headers "},
      {"# Enter", "act1/intro={Narrator|The hall is dark.} | dialog  | block {} | headers Enter"},
      {"Guard: Halt!", "| dialog  | block {Guard|Halt!} | headers Enter"},
      {"Who goes there?", "| dialog  | block {Guard|Halt!|Who goes there?} | headers Enter"},
      {"- mood angry", "| dialog  | block {Guard|Halt!|Who goes there?} | headers Enter"},
      {"Me: A friend.",
       "| dialog {Guard|Halt!|Who goes there?} | block {Me|A friend.} | headers Enter"},
      {"## Quietly",
       "act1/intro/Enter={Guard|Halt!|Who goes there?}{Me|A friend.} | dialog  | block {} | "
       "headers Enter/Quietly"},
      {"You walk past.", "| dialog  | block {|You walk past.} | headers Enter/Quietly"},
  };
  // One parser runs through all rows, so each expected effect depends on the rows above it, and a
  // failed feed ends the test.
  StoryParser parser({"act1", "intro"});
  // emitted() accumulates over the whole parse, so this count of entries already shown separates
  // what the current line completed from older ones.
  std::size_t seen = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.line));
    ASSERT_TRUE(parser.feed(row.line));
    std::string effect = dump(parser.names(), parser.emitted(), seen);
    // When the line completed nothing, the text starts with the bar itself, without a leading
    // blank.
    effect += (effect.empty() ? "| dialog " : " | dialog ") + dump(parser.current_dialog());
    effect += " | block {" + parser.current_block().speaker;
    for (const auto& line : parser.current_block().lines) effect += "|" + line;
    effect += "} | headers " + base::join_name_path(parser.header_stack());
    EXPECT_EQ(row.effect, effect);
    seen = parser.emitted().size();
  }
  // finish() closes the dialog still open under Quietly and returns all entries, not just the
  // last. The rows emitted two, at "# Enter" and "## Quietly", so `seen` is 2, the dump shows only
  // the third, and the total is 3.
  const auto entries = parser.finish();
  EXPECT_EQ("act1/intro/Enter/Quietly={|You walk past.}", dump(parser.names(), entries, seen));
  EXPECT_EQ(3u, entries.size());
}

// An indent of 2n blanks keeps the first n names of the stack and puts the new one after them.
// With look and weather open, four blanks before wind keep both; no blanks before other keep none.
TEST(StoryParser, ParameterGroupsNestByTwoBlanks) {
  const struct {
    std::string_view line, groups;
  } rows[] = {
      {"- look:", "'look'"},
      {"  - mood angry", "'look','mood'"},
      {"  - weather!", "'look','weather'"},
      {"    - wind", "'look','weather','wind'"},
      {"- other", "'other'"},
      {"  - x:", "'other','x'"},
      {"", "'other','x'"},          // a blank line keeps the groups
      {"# Header", "'other','x'"},  // so does a header
      {"    - y", "'other','x','y'"},
      {"-", "''"},
      {"  - under empty", "'','under'"},
  };
  // The parser is shared by all rows because each stack grows out of the previous one; reordering
  // rows changes the expected groups.
  StoryParser parser({});
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.line));
    ASSERT_TRUE(parser.feed(row.line));
    EXPECT_EQ(row.groups, quoted_names(parser.group_stack()));
  }
  EXPECT_EQ("", dump(parser.names(), parser.finish()));  // parameter lines show nothing
}

// Each case feeds its lines to a fresh parser; the outcome is the group stack after the last
// line, or the error it stopped with.
TEST(StoryParser, ParameterLineRules) {
  // The name runs to the first blank, a tab not counting as one, and loses a single trailing ! or
  // colon, so "a!:" gives 'a!'. Only a name ending in such a marker refuses a value: "- a b c"
  // passes as 'a', while "- a! b" fails. Trailing blanks are no value.
  const struct {
    std::vector<std::string_view> lines;
    std::string_view outcome;
  } cases[] = {
      {{"-x"}, "'x'"},
      {{"- a b c"}, "'a'"},
      {{"- a!   "}, "'a'"},
      {{"- a:b"}, "'a:b'"},
      {{"- a!:"}, "'a!'"},
      {{"- a:!"}, "'a:'"},
      {{"- !"}, "''"},
      {{"- Hello!"}, "'Hello'"},
      {{"- a\tb"}, "'a\tb'"},
      {{"- a!", "  - b"}, "'a','b'"},
      {{"- a! b"}, "error: Default parameters cannot have a value supplied"},
      {{"- a: b"}, "error: Colon parameters are not allowed to have a value supplied"},
      {{"   - odd"}, "error: Invalid dialog format"},
      {{" -x"}, "error: Invalid dialog format"},
      {{"  - x"}, "error: Invalid indentation level"},
      {{"- other", "    - deep"}, "error: Invalid indentation level"},
      {{"- a:", "Some text", "  - x"}, "error: Invalid indentation level"},
      {{"- a:", "Alice: hi", "  - x"}, "error: Invalid indentation level"},
      // Odd indentation is tested before the level, and the level before the markers.
      {{"   - x! y"}, "error: Invalid dialog format"},
      {{"- a:", "      - x: y"}, "error: Invalid indentation level"},
  };
  // Text and speaker lines empty the group stack, unlike blank lines and headers. After "- a:" and
  // "Some text", "  - x" asks for level 1 with no group open and fails.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.lines));
    StoryParser parser({});
    std::string result;
    for (std::string_view line : c.lines) {
      if (auto fed = parser.feed(line); !fed) {
        result = "error: " + describe(fed.error());
        break;
      }
      result = quoted_names(parser.group_stack());
    }
    EXPECT_EQ(c.outcome, result);
  }
}

TEST(StoryLineKind, FirstRuleThatFits) {
  // The rules are tried in the order header, blank, parameter, speaker, text, so "  - a: b" is a
  // parameter despite its colon. Leading blanks and tabs differ: blanks before the dash still
  // allow a parameter but rule out a speaker, whereas a tab rules out a parameter and still allows
  // a speaker.
  const std::pair<std::string_view, StoryLineKind> cases[] = {
      {"# Later: the end", StoryLineKind::Header},
      {" \t", StoryLineKind::Blank},
      {"  - a: b", StoryLineKind::Parameter},
      {"-x", StoryLineKind::Parameter},
      {"Later that night: x", StoryLineKind::Speaker},
      {"\tAlice: hi", StoryLineKind::Speaker},
      {"  Alice: hi", StoryLineKind::Text},
      {"\t- x", StoryLineKind::Text},
      {"\t- a: b", StoryLineKind::Speaker},
      {"Plain text.", StoryLineKind::Text},
  };
  for (const auto& [line, kind] : cases) EXPECT_EQ(kind, story_line_kind(line)) << line;
}

TEST(ParseStoryFile, SpeakerAndTextLines) {
  // A blank line or a new speaker line ends a block, even when the speaker is empty as in
  // ":Hello"; a parameter line does not, so "Hi" and "there" around "- p" share one block. Only
  // the first colon splits off the speaker. Headers with no dialog under them produce no entry,
  // and a repeated header path produces one entry each time, since duplicates are resolved later,
  // in the story.
  const struct {
    std::string_view contents, outcome;
  } cases[] = {
      {"Alice:\nHi\nThere", "f={Alice|Hi|There}"},
      {"Alice:\n\nBob: x", "f={Alice}{Bob|x}"},
      {"Alice:\nBob:", "f={Alice}{Bob}"},
      {"Alice:\n# H\n", "f={Alice}"},
      {"Before\n:Hello", "f={|Before}{|Hello}"},
      {":\nHi", "f={|Hi}"},
      {"Alice: Time: noon", "f={Alice|Time: noon}"},
      {"  Alice: hi", "f={|Alice: hi}"},
      {"\tAlice : hi", "f={Alice|hi}"},
      {"\t- x", "f={|- x}"},
      {"- Hello!", ""},
      {"Hi\n- p\nthere", "f={|Hi|there}"},
      {"  # x", "f={|# x}"},
      {"#x\n##y\n\n\n", ""},
      {"", ""},
      {"\n \n\t\n", ""},
      {"  lots   of  space \t", "f={|lots   of  space}"},
      {"\xC2\xA0Hi\xE3\x80\x80", "f={|Hi}"},
      {"Alice: hi\nthere\n\n\nnext", "f={Alice|hi|there}{|next}"},
      {"Hi\r\nthere\r\n\r\nBob:\r\n", "f={|Hi|there}{Bob}"},
      {"intro\n# a\nfirst\n## b\n# a\nsecond", "f={|intro} f/a={|first} f/a={|second}"},
      {"# \nempty header", "f/={|empty header}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.contents));
    EXPECT_EQ(c.outcome, outcome(c.contents));
  }
}

TEST(ParseStoryFile, ErrorKinds) {
  testing_support::TempDir dir;
  // A header of depth n needs n - 1 headers open above it: "### c" needs two, but only "# a" is
  // open.
  const struct {
    std::string_view contents, outcome;
  } syntax[] = {
      {"## x", "error: Subheader found without a matching header"},
      {"# a\ntext\n### c", "error: Subheader found without a matching header"},
      {"   - x", "error: Invalid dialog format"},
      {"  - x", "error: Invalid indentation level"},
      {"- x! y", "error: Default parameters cannot have a value supplied"},
      {"- x: y", "error: Colon parameters are not allowed to have a value supplied"},
  };
  for (const auto& c : syntax) {
    SCOPED_TRACE(testing::PrintToString(c.contents));
    EXPECT_EQ(c.outcome, outcome(c.contents));
  }

  // The directory texts does not exist either; the failure surfaces at opening, and the message
  // carries the path as it was passed in.
  const std::string missing = dir.at("texts/intro.dlg");
  EXPECT_EQ("error: Error while opening story file " + missing + ": No such file or directory",
            parsed(missing));
  // Bytes of the path that are not UTF-8 are shown as U+FFFD.
  EXPECT_EQ("error: Error while opening story file " + dir.at("bad\xEF\xBF\xBD.dlg") +
                ": No such file or directory",
            parsed(dir.at("bad\xFF.dlg")));
  // \xC3 starts a two-byte sequence that \x28 cannot continue. The first two lines are well
  // formed, yet the result is the error alone, without the dialog they contain.
  const std::string invalid = dir.write("invalid.dlg", "# fine\nok\nnot \xC3\x28 utf-8\n");
  EXPECT_EQ(
      "error: Error while reading story file " + invalid + ": stream did not contain valid UTF-8",
      parsed(invalid));
  // A directory can be opened for reading on Linux and fails only at the first read, hence the
  // reading message and not the opening one.
  const std::string directory = dir.mkdir("folder.dlg");
  EXPECT_EQ("error: Error while reading story file " + directory + ": Is a directory",
            parsed(directory));
}

}  // namespace
}  // namespace story

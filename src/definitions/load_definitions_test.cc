/*
 * Writes small definition trees into a temporary directory, loads them, and compares the outcome
 * with the expected one. Table rows go through run() to outcome(), which loads a path and turns
 * the result into one line of text: the rendered world on success, the error's message otherwise.
 * Tests that need raw indices, error fields, name positions or a thread count call
 * load_definitions themselves, some with a recording reporter. Two tests change state of the whole
 * process, the current directory and the descriptor limit, and must put it back before they check
 * the result.
 */
#include "definitions/load_definitions.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/name_path.h"
#include "base/text.h"
#include "definitions/aspect_file.h"
#include "testing/testing.h"

namespace definitions {
namespace {

// "light:off>on" for a change, "guard:asleep" for a pure requirement, by name.
std::string render(const AspectTable& aspects, const world::Change& change) {
  // The lookups use at(), so an index outside the tables throws and fails the test instead of
  // reading past the end of a vector.
  const AspectEntry& aspect = aspects.at(change.aspect);
  std::string out = aspect.name + ":" + aspect.value_names.at(change.from);
  // A requirement is stored as a change whose two ends are the same value, so equal ends print the
  // value once: from 1 to 1 gives "guard:asleep", from 1 to 2 gives "light:off>on".
  if (change.to != change.from) out += ">" + aspect.value_names.at(change.to);
  return out;
}

// Aspects with their value names in index order, then events in index order with their
// alternatives: "aspects: light(,off,on) events: rooms/hall{light:off>on}".
std::string render(const LoadedDefinitions& loaded) {
  std::string out = "aspects:";
  // Value names are printed in index order with the empty name left blank, so "light(,off,on)"
  // says that value 0 is the empty name, off is 1 and on is 2. Expected texts therefore pin the
  // numbering as well as the names.
  for (const AspectEntry& aspect : loaded.aspect_table) {
    out += " " + aspect.name + "(";
    for (std::size_t i = 0; i < aspect.value_names.size(); ++i) {
      out += (i ? "," : "") + aspect.value_names[i];
    }
    out += ")";
  }
  out += " events:";
  // The name tables stand beside the event system and are matched by index alone, so their sizes
  // must agree. These are EXPECT checks because an ASSERT returns without a value and cannot stand
  // in a function that returns a string.
  EXPECT_EQ(loaded.system.event_count(), loaded.event_names.size());
  EXPECT_EQ(loaded.system.aspect_count(), loaded.aspect_table.size());
  for (std::size_t event = 0; event < loaded.event_names.size(); ++event) {
    out += " " + base::join_name_path(loaded.event_names[event]) + "{";
    // " | " separates alternatives and " & " the changes inside one, in stored order. A load that
    // produced the same alternatives in another order would not match the expected text.
    const auto& alternatives = loaded.system.alternatives(event);
    for (std::size_t i = 0; i < alternatives.size(); ++i) {
      out += i ? " | " : "";
      for (std::size_t j = 0; j < alternatives[i].size(); ++j) {
        out += (j ? " & " : "") + render(loaded.aspect_table, alternatives[i][j]);
      }
    }
    out += "}";
  }
  return out;
}

// The loaded world, or "error: " and the error's text with the fixture directory shown as $D.
std::string outcome(const testing_support::TempDir& dir, const std::string& path,
                    const std::optional<std::string>& aspects) {
  // Both paths are given relative to the fixture directory. Without an aspect file the empty
  // optional is passed on as it is, which is not the same as naming a file that does not exist:
  // that fails the load.
  auto loaded = load_definitions(dir.at(path), aspects ? std::optional(dir.at(*aspects)) : aspects);
  if (loaded) return render(*loaded);
  std::string text = describe(loaded.error());
  // The search starts again from the beginning after each replacement, and ends because "$D" does
  // not contain the directory's path. Without this the expected messages would depend on where the
  // temporary directory was made.
  for (auto at = text.find(dir.path()); at != std::string::npos; at = text.find(dir.path())) {
    text.replace(at, dir.path().size(), "$D");
  }
  return "error: " + text;
}

// One file with the main forms: a condition before any header, a header that only groups, a
// subheader with two lines joined by "and", a list of values that splits one block into two
// alternatives, a trailing comment, and two blocks under one header.
constexpr std::string_view kHall =
    "light:off>on\n"
    "\n"
    "# Door\n"
    "## Open\n"
    "door:closed>open   # only while the guard is not watching\n"
    "guard:asleep;away\n"
    "# Lamp\n"
    "lamp:off>on\n"
    "\n"
    "lamp:on>off\n";

// Loads the same tree with and without an aspect file. The events are the same both times; the
// numbering of light's values is what differs.
TEST(LoadDefinitions, WorkedExample) {
  testing_support::TempDir dir;
  dir.write("defs/rooms/hall.vrd", kHall);
  dir.write("aspects", "light: off\n");
  // "Door" has no condition lines of its own, so it yields no event and shows up only inside the
  // path of "Open". The guard's two values double the single block into two alternatives, both
  // with the door's change.
  EXPECT_EQ(
      "aspects: light(,off,on) door(,closed,open) guard(,asleep,away) lamp(,off,on) events:"
      " rooms/hall{light:off>on}"
      " rooms/hall/Door/Open{door:closed>open & guard:asleep | door:closed>open & guard:away}"
      " rooms/hall/Lamp{lamp:off>on | lamp:on>off}",
      outcome(dir, "defs", std::nullopt));
  EXPECT_EQ(
      "aspects: light(off,on) door(,closed,open) guard(,asleep,away) lamp(,off,on) events:"
      " rooms/hall{light:off>on}"
      " rooms/hall/Door/Open{door:closed>open & guard:asleep | door:closed>open & guard:away}"
      " rooms/hall/Lamp{lamp:off>on | lamp:on>off}",
      outcome(dir, "defs", "aspects"));

  // The indices themselves: without the aspect file light is created at line 1 with the empty
  // name as value 0, then off as 1 and on as 2; with it, off is the default and on is 1.
  auto plain = load_definitions(dir.at("defs"), std::nullopt);
  // An ASSERT, since the result is dereferenced on the next lines and a failed load holds no
  // world.
  ASSERT_TRUE(plain);
  const auto& light = plain->system.alternatives(0).at(0).at(0);
  EXPECT_EQ((std::vector<world::Index>{0, 1, 2}),
            (std::vector<world::Index>{light.aspect, light.from, light.to}));
  // Event 1 is Door/Open and its alternative 1 is the one with guard:away. The door (aspect 1)
  // moves from 1 to 2; the guard (aspect 2) has asleep as 1 and away as 2, so its requirement is 2
  // on both sides.
  const auto& door = plain->system.alternatives(1).at(1);
  ASSERT_EQ(2u, door.size());
  EXPECT_EQ((std::vector<world::Index>{1, 1, 2, 2, 2, 2}),
            (std::vector<world::Index>{door[0].aspect, door[0].from, door[0].to, door[1].aspect,
                                       door[1].from, door[1].to}));
  auto declared = load_definitions(dir.at("defs"), dir.at("aspects"));
  ASSERT_TRUE(declared);
  const auto& declared_light = declared->system.alternatives(0).at(0).at(0);
  EXPECT_EQ(
      (std::vector<world::Index>{0, 0, 1}),
      (std::vector<world::Index>{declared_light.aspect, declared_light.from, declared_light.to}));
}

// One row of a table test: what to put on disk, what to load, and the exact text that outcome()
// must give.
struct Fixture {
  std::string_view label;
  std::vector<std::pair<std::string, std::string>> files;  // relative path, contents
  std::string path;                                        // the definition path, relative
  std::optional<std::string> aspects;                      // the aspect file, relative
  std::string outcome;
  // Makes what files cannot: links, pipes.
  std::function<void(const testing_support::TempDir&)> prepare = {};
};

// Every fixture gets a temporary directory of its own, so rows cannot see each other's files. The
// comparison is an EXPECT, so a failing row is reported under its label and the rows after it
// still run.
void run(const std::vector<Fixture>& fixtures) {
  for (const Fixture& fixture : fixtures) {
    SCOPED_TRACE(std::string(fixture.label));
    testing_support::TempDir dir;
    for (const auto& [relative, contents] : fixture.files) dir.write(relative, contents);
    if (fixture.prepare) fixture.prepare(dir);
    EXPECT_EQ(fixture.outcome, outcome(dir, fixture.path, fixture.aspects));
  }
}

// "a:0;1;...;n-1": one condition with n alternatives.
std::string values_line(int n) {
  // For n = 3 the result is "a:0;1;2". It has no newline at its end, so the loader must also
  // accept a last line that is not terminated.
  std::string line = "a:0";
  for (int i = 1; i < n; ++i) line += ";" + std::to_string(i);
  return line;
}

TEST(LoadDefinitions, ErrorsWithTheirFullTextAndLine) {
  // Thirteen conditions on different aspects with two values each multiply to 8192, twice the
  // limit of 4096.
  std::string groups_of_two = "a0:x;y";  // 2^13 alternatives
  for (int i = 1; i < 13; ++i) groups_of_two += " & a" + std::to_string(i) + ":x;y";
  // Two hundred bracketed groups stand side by side without an operator and still multiply. 2^200
  // does not fit in 64 bits, so a count that wrapped around could end below the limit. The groups
  // also repeat one aspect, which would be a conflict, yet the expected error is the limit: it has
  // to be applied before the event system is given an alternative.
  std::string huge_product;  // 2^200 alternatives
  for (int i = 0; i < 200; ++i) huge_product += "(a:x;y)";
  const std::string hall = "defs/rooms/hall.vrd";
  const std::string at_hall = "error: Error parsing \"$D/defs/rooms/hall.vrd\": Parsing error: ";
  const std::string at_aspects = "error: Error parsing aspect file \"$D/aspects\": ";
  run({
      {"missing definition path",
       {},
       "defs",
       std::nullopt,
       "error: Error parsing \"$D/defs\": Path does not exist"},
      {"missing closing bracket",
       {{hall, "# A\nx:y\n\n# B\n\n\n\n\n\n\n\n(x:y\n"}},
       "defs",
       std::nullopt,
       at_hall + "Line 12: Parsing expression failed: No matching closing bracket"},
      {"not UTF-8",
       {{hall, "# A\nx:y\n\xFF\n"}},
       "defs",
       std::nullopt,
       at_hall + "Line 3: Input error while parsing line"},
      {"subheader too deep",
       {{hall, "# A\nx:y\n### B\n"}},
       "defs",
       std::nullopt,
       at_hall + "Line 3: Subheader without matching header"},
      {"slash in a header",
       {{hall, "x:y\n# Open/door\n"}},
       "defs",
       std::nullopt,
       at_hall + "Line 2: Invalid character '/' in event name"},
      {"tab in a header",
       {{hall, "# Open\tdoor\n"}},
       "defs",
       std::nullopt,
       at_hall + "Line 1: Invalid character '\t' in event name"},
      {"no colon in a term",
       {{hall, "# A\ndoor\n"}},
       "defs",
       std::nullopt,
       at_hall + "Line 2: Parsing expression failed: Error parsing condition: "
                 "Invalid condition format"},
      {"two arrows",
       {{hall, "# A\ndoor:open>closed>locked\n"}},
       "defs",
       std::nullopt,
       at_hall + "Line 2: Parsing expression failed: Error parsing condition: "
                 "Invalid character '>' for condition names"},
      {"two colons",
       {{hall, "# A\ndoor:a:b\n"}},
       "defs",
       std::nullopt,
       at_hall + "Line 2: Parsing expression failed: Error parsing condition: "
                 "Invalid character ':' for condition names"},
      {"bad aspect name",
       {{hall, "# A\nthe d\xC3\xB6or.x:a\n"}},
       "defs",
       std::nullopt,
       at_hall + "Line 2: Parsing expression failed: Error parsing condition: "
                 "Invalid character '.' for condition names"},
      {"bad value in a later piece",
       {{hall, "# A\ndoor:a;b>c d\xE2\x80\xA2\n"}},
       "defs",
       std::nullopt,
       at_hall + "Line 2: Parsing expression failed: Error parsing condition: "
                 "Invalid character '\xE2\x80\xA2' for condition names"},
      {"indented hash is no header",
       {{hall, "# A\nx:y\n #B\n"}},
       "defs",
       std::nullopt,
       at_hall + "Line 3: Parsing expression failed: Empty condition"},
      {"byte-order mark in a directory file",
       {{hall, "\xEF\xBB\xBF# A\nx:y\n"}},
       "defs",
       std::nullopt,
       at_hall + "Line 1: Parsing expression failed: Error parsing condition: "
                 "Invalid condition format"},
      {"one aspect twice in a block",
       {{hall, "\n# A\ndoor:open\ndoor:closed\n"}},
       "defs",
       std::nullopt,
       at_hall + "Line 3: Encountered conflicting conditions: "
                 "Only one change per aspect is allowed for each event"},
      {"alternatives sharing no aspect",
       {{hall, "# A\nx:y\n# B\na:x>y\n\nb:x>y\n# C\nc:d\n"}},
       "defs",
       std::nullopt,
       at_hall + "Line 4: Encountered conflicting conditions: "
                 "Conflicting changes might cause ambiguous behavior"},
      {"conflict before the first header",
       {{hall, "a:x>y | b:x>y\n# A\n"}},
       "defs",
       std::nullopt,
       at_hall + "Line 0: Encountered conflicting conditions: "
                 "Conflicting changes might cause ambiguous behavior"},
      {"conflict found at the end of the file",
       {{hall, "# A\nx:y\n\n\n## B\na:x>y\n\na:z>y"}},
       "defs",
       std::nullopt,
       at_hall + "Line 6: Encountered conflicting conditions: "
                 "Conflicting changes might cause ambiguous behavior"},
      {"2^13 alternatives",
       {{hall, "# A\nx:y\n# B\n" + groups_of_two}},
       "defs",
       std::nullopt,
       at_hall + "Line 4: Conditions expand to more than 4096 alternatives"},
      {"alternatives past any count",
       {{hall, "# A\n" + huge_product}},
       "defs",
       std::nullopt,
       at_hall + "Line 2: Conditions expand to more than 4096 alternatives"},
      {"4097 alternatives",
       {{hall, "# A\n" + values_line(4097)}},
       "defs",
       std::nullopt,
       at_hall + "Line 2: Conditions expand to more than 4096 alternatives"},
      {"no colon before the first header of a single file",
       {{"single.vrd", "door: closed\n  door closed \n# A\n"}},
       "single.vrd",
       std::nullopt,
       "error: Error parsing \"$D/single.vrd\": Parsing error: Line 2: "
       "Invalid aspect default: door closed"},
      {"byte-order mark in a single file",
       {{"single.vrd", "\xEF\xBB\xBF# A\n"}},
       "single.vrd",
       std::nullopt,
       "error: Error parsing \"$D/single.vrd\": Parsing error: Line 1: "
       "Invalid aspect default: \xEF\xBB\xBF# A"},
      {"aspect declared twice",
       {{"single.vrd", "\ndoor: closed\n"}, {"aspects", "door: open\n"}},
       "single.vrd",
       "aspects",
       "error: Error parsing \"$D/single.vrd\": Parsing error: Line 2: "
       "Error adding default aspect: An aspect of this name already exists"},
      {"missing aspect file",
       {},
       "defs",
       "aspects",
       at_aspects + "Failed to open vornet aspect file"},
      {"aspect file not UTF-8",
       {{"aspects", "door: closed\n\xC0\xAF\n"}},
       "defs",
       "aspects",
       at_aspects + "Failed to read vornet aspect file"},
      {"aspect file is a directory",
       {{"aspects/x", ""}},
       "defs",
       "aspects",
       at_aspects + "Failed to read vornet aspect file"},
      {"a hash starts no comment in an aspect file",
       {{"aspects", "\n# light off\n"}},
       "defs",
       "aspects",
       at_aspects + "Invalid aspect default: # light off"},
      {"a hash in an aspect name",
       {{"aspects", "#light: off\n"}},
       "defs",
       "aspects",
       at_aspects + "Error adding default aspect: Invalid character '#' for condition names"},
      {"second colon",
       {{"aspects", "door: closed: x\n"}},
       "defs",
       "aspects",
       at_aspects + "Error adding default aspect: Invalid character ':' for condition names"},
      {"aspect repeated",
       {{"aspects", "door: closed\nDoor: closed\ndoor: open\n"}},
       "defs",
       "aspects",
       at_aspects + "Error adding default aspect: An aspect of this name already exists"},
      {"names tested before the repeat",
       {{"aspects", "door: closed\ndoor: op/en\n"}},
       "defs",
       "aspects",
       at_aspects + "Error adding default aspect: Invalid character '/' for condition names"},
      {"a long line is cut in the message",
       {{"aspects", std::string(300, 'x') + "\n"}},
       "defs",
       "aspects",
       at_aspects + "Invalid aspect default: " + std::string(200, 'x') + "..."},
      {"terminal controls in a line are escaped in the message",
       {{"aspects", "\x1b]0;title\x07\n"}},
       "defs",
       "aspects",
       at_aspects + "Invalid aspect default: \\u{1b}]0;title\\u{7}"},
      {"terminal controls in a path are escaped in the message",
       {{"defs/\x1b[2J.vrd", "# A\n(\n"}},
       "defs",
       std::nullopt,
       "error: Error parsing \"$D/defs/\\u{1b}[2J.vrd\": Parsing error: Line 2: Parsing "
       "expression failed: No matching closing bracket"},
      {"the aspect file fails first",
       {{"aspects", "x\n"}},
       "missing",
       "aspects",
       at_aspects + "Invalid aspect default: x"},
  });
}

// Rows that load, apart from the last. Files without the exact extension are ignored even when
// their text would not parse, also when one is the definition path itself. A directory loses its
// extension in a name as a file does: "act.1/scene/x.y.vrd" becomes "act/scene/x.y". A bare "#" is
// a header with an empty name, hence "hall/" and "hall//Tür". The row with a hundred thousand
// brackets would be likely to exhaust the stack if parsing took a call for each bracket.
TEST(LoadDefinitions, FilesBlocksAndNames) {
  run({
      {"definition path with another extension",
       {{"defs.txt", "# A\n(\n"}},
       "defs.txt",
       std::nullopt,
       "aspects: events:"},
      {"no definition files at any depth",
       {{"defs/a/b/c.txt", "# A\n(\n"},
        {"defs/.vrd", "(\n"},
        {"defs/vrd", "(\n"},
        {"defs/hall.VRD", "(\n"},
        {"defs/x/hall.vrd.bak", "(\n"}},
       "defs",
       std::nullopt,
       "aspects: events:"},
      {"empty aspect file",
       {{"aspects", ""}, {"defs/a.vrd", ""}},
       "defs",
       "aspects",
       "aspects: events:"},
      {"blank aspect lines",
       {{"aspects", "\n \t\n\xE3\x80\x80\n"}, {"defs/a.txt", ""}},
       "defs",
       "aspects",
       "aspects: events:"},
      {"aspect file lines",
       {{"aspects", "light: off\r\ndoor:\n:x\nlamp : off\nDoor: closed"}, {"defs/a.txt", ""}},
       "defs",
       "aspects",
       "aspects: light(off) door() (x) lamp(off) Door(closed) events:"},
      {"aspect lines of a single file",
       {{"single.vrd", "door: closed\nlamp:on\n\n# Open\ndoor:closed>open & lamp: on\n"}},
       "single.vrd",
       std::nullopt,
       "aspects: door(closed,open) lamp(on) events: Open{door:closed>open & lamp:on}"},
      {"the same line in a directory file is a requirement",
       {{"defs/hall.vrd", "door: closed\n"}},
       "defs",
       std::nullopt,
       "aspects: door(,closed) events: hall{door:closed}"},
      {"blank lines",
       {{"defs/hall.vrd", "\n\n# A\n\n\na:x\n\n\n\na:y\n\n# B\n\n"}},
       "defs",
       std::nullopt,
       "aspects: a(,x,y) events: hall/A{a:x | a:y}"},
      {"blocks, lines and expressions",
       {{"defs/hall.vrd", "# A\nk:a>z & (b:p | b:q)\nc:r # comment & (\n\nk:b;c\n"}},
       "defs",
       std::nullopt,
       "aspects: k(,a,z,b,c) b(,p,q) c(,r) events: hall/A{k:a>z & b:p & c:r | "
       "k:a>z & b:q & c:r | k:b | k:c}"},
      {"headers only group",
       {{"defs/hall.vrd", "# a\n## x\nk:v\n# b\n## y\n### z\nk:w\n"}},
       "defs",
       std::nullopt,
       "aspects: k(,v,w) events: hall/a/x{k:v} hall/b/y/z{k:w}"},
      {"valid header names",
       {{"defs/hall.vrd", "# Open door\nk:a\n#\nk:b\n##\t T\xC3\xBCr \nk:c\n"}},
       "defs",
       std::nullopt,
       "aspects: k(,a,b,c) events: hall/Open door{k:a} hall/{k:b} hall//T\xC3\xBCr{k:c}"},
      {"equal name paths",
       {{"defs/hall.vrd", "# A\nk:a\n# A\nk:b\n"}},
       "defs",
       std::nullopt,
       "aspects: k(,a,b) events: hall/A{k:a} hall/A{k:b}"},
      {"empty value names",
       {{"aspects", "door: closed\n"}, {"defs/hall.vrd", "# A\ndoor:\nlamp:\n"}},
       "defs",
       "aspects",
       "aspects: door(closed,) lamp() events: hall/A{door: & lamp:}"},
      {"stems with dots and nested directories",
       {{"defs/a.b.vrd", "k:a\n"}},
       "defs",
       std::nullopt,
       "aspects: k(,a) events: a.b{k:a}"},
      {"nested directories",
       {{"defs/act.1/scene/x.y.vrd", "# H\nk:a\n"}},
       "defs",
       std::nullopt,
       "aspects: k(,a) events: act/scene/x.y/H{k:a}"},
      {"nested a hundred thousand brackets deep",
       {{"defs/hall.vrd",
         "# A\n" + std::string(100'000, '(') + "k:a" + std::string(100'000, ')') + "\n"}},
       "defs",
       std::nullopt,
       "aspects: k(,a) events: hall/A{k:a}"},
      {"definition path with a slash at its end",
       {{"defs/rooms/hall.vrd", "# A\n(k:a\n"}},
       "defs/",
       std::nullopt,
       "error: Error parsing \"$D/defs/rooms/hall.vrd\": Parsing error: Line 2: "
       "Parsing expression failed: No matching closing bracket"},
  });
}

// The limit itself is allowed: 4096 alternatives load, while the table of errors has 4097 refused.
// Both are needed to catch a comparison that is off by one.
TEST(LoadDefinitions, FourThousandNinetySixAlternativesLoad) {
  testing_support::TempDir dir;
  dir.write("defs/hall.vrd", "# A\n" + values_line(4096));
  auto loaded = load_definitions(dir.at("defs"), std::nullopt);
  ASSERT_TRUE(loaded) << describe(loaded.error());
  ASSERT_EQ(1u, loaded->system.event_count());
  EXPECT_EQ(4096u, loaded->system.alternatives(0).size());
}

// With a copy of the header in every name, 10000 events under a header of 1 MiB would need about
// 10 GB. The names have to share their common front part for this to load in reasonable memory.
TEST(LoadDefinitions, EventsUnderOneLongHeaderShareItsName) {
  testing_support::TempDir dir;
  const std::string header(1 << 20, 'h');
  // The long header has no conditions directly under it and so makes no event. That keeps event i
  // and subheader "s" + i in step, which the last check relies on.
  std::string text = "# " + header + "\n";
  for (int i = 0; i < 10000; ++i) text += "## s" + std::to_string(i) + "\nlamp: dark>lit\n";
  dir.write("defs/hall.vrd", text);
  auto loaded = load_definitions(dir.at("defs"), std::nullopt);
  ASSERT_TRUE(loaded) << describe(loaded.error());
  ASSERT_EQ(10000u, loaded->event_names.size());
  // The empty path, "hall", the header and one node per subheader: the header is held once.
  EXPECT_EQ(10003u, loaded->event_names.tree().size());
  // Although the front part is shared, looking up one event must still give its complete path,
  // from the file stem to its own subheader.
  EXPECT_EQ((base::NamePath{"hall", header, "s9999"}), loaded->event_names.at(9999));
}

// The order of k's values shows the walk as well, since each file that loads brings one new value.
// Names are compared whole, extension included: the directory "a" comes first as a prefix, then
// "a-b.vrd", then "a.vrd", because '-' (0x2D) is below '.' (0x2E). Likewise 'Z' (0x5A) is before
// '_' (0x5F), 'a' (0x61) and the first byte of "é" (0xC3).
TEST(LoadDefinitions, EntriesAreWalkedInByteOrderOfTheirNames) {
  // Files are created in the order given, which is not the order of their names: the walk must
  // not follow the order in which the file system lists them.
  const struct {
    std::string_view name;
    std::vector<std::pair<std::string, std::string>> files;  // created in this order
    std::string outcome;
  } cases[] = {
      {"created shuffled",
       {{"c.vrd", "k:c\n"}, {"a.vrd", "k:a\n"}, {"b.vrd", "k:b\n"}},
       "aspects: k(,a,b,c) events: a{k:a} b{k:b} c{k:c}"},
      {"capitals before the underscore before small letters before non-ASCII",
       {{"\xC3\xA9.vrd", "k:e\n"},
        {"a.vrd", "k:a\n"},
        {"_.vrd", "k:u\n"},
        {"Z.vrd", "k:z\n"},
        {"B.vrd", "k:b\n"}},
       "aspects: k(,b,z,u,a,e) events: B{k:b} Z{k:z} _{k:u} a{k:a} \xC3\xA9{k:e}"},
      {"directories among files, by their whole entry names",
       {{"m.vrd", "k:m\n"},
        {"b/x.vrd", "k:x\n"},
        {"a.vrd", "k:a\n"},
        {"a/y.vrd", "k:y\n"},
        {"a-b.vrd", "k:ab\n"}},
       "aspects: k(,y,ab,a,x,m) events: a/y{k:y} a-b{k:ab} a{k:a} b/x{k:x} m{k:m}"},
      {"the first broken file in byte order is the one reported",
       {{"b.vrd", "(\n"}, {"a.vrd", "k:a\n)\n"}},
       "error: Error parsing \"$D/defs/a.vrd\": Parsing error: Line 2: Parsing expression failed: "
       "No matching opening bracket"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir;
    for (const auto& [path, contents] : c.files) dir.write("defs/" + path, contents);
    EXPECT_EQ(c.outcome, outcome(dir, "defs", std::nullopt));
  }
}

// Followed without a check, either link would lead the walk into the same directories again and
// again, with longer names each time. The expected text has "sub/f" once and no event below "up"
// or "here".
TEST(LoadDefinitions, LinksBackToADirectoryOnTheWayArePassedOver) {
  testing_support::TempDir dir;
  dir.write("defs/a.vrd", "k:a\n");
  dir.mkdir("defs/sub");
  dir.write("defs/sub/f.vrd", "k:f\n");
  // A relative link is resolved from the directory that holds it, so ".." here is defs, the root
  // of the walk, and "." on the next line is defs/sub, the directory being read.
  ASSERT_EQ(0, ::symlink("..", dir.at("defs/sub/up").c_str()));
  ASSERT_EQ(0, ::symlink(".", dir.at("defs/sub/here").c_str()));
  EXPECT_EQ("aspects: k(,a,f) events: a{k:a} sub/f{k:f}", outcome(dir, "defs", std::nullopt));
}

// The byte 0xFF does not occur in UTF-8, so neither entry can give a name to an event. Both the
// odd file and the file in the odd directory hold "(", which does not parse, so a successful load
// shows that they were not read as definitions.
TEST(LoadDefinitions, EntriesWhoseStemIsNotTextArePassedOver) {
  testing_support::TempDir dir;
  dir.write("defs/\xFF.vrd", "(\n");
  dir.write("defs/\xFF/a.vrd", "(\n");
  dir.write("defs/a.vrd", "k:a\n");
  EXPECT_EQ("aspects: k(,a) events: a{k:a}", outcome(dir, "defs", std::nullopt));
}

TEST(LoadDefinitions, PathsInMessagesAreJoinedWithSlashes) {
  testing_support::TempDir dir;
  dir.write("rooms/hall.vrd", "# A\n(k:a\n");
  // The current directory belongs to the whole process. It is put back straight after the load and
  // before the first assertion, because a failing ASSERT returns at once and would leave later
  // tests in a directory that is about to be removed.
  const std::string previous = std::filesystem::current_path().string();
  std::filesystem::current_path(dir.path());
  auto loaded = load_definitions(".", std::nullopt);
  std::filesystem::current_path(previous);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(
      "Error parsing \"./rooms/hall.vrd\": Parsing error: Line 2: Parsing expression failed: "
      "No matching closing bracket",
      describe(loaded.error()));
}

TEST(LoadDefinitions, AConflictNamesBothAlternativesWithTheLinesOfTheirBlocks) {
  const struct {
    const char* name;
    std::string text;
    WrittenAlternative clashing;
    WrittenAlternative refused;
  } cases[] = {
      {"two blocks", "# A\nx:y\n# B\na:x>y\n\nb:x>y\n", {"a: x>y", 4}, {"b: x>y", 6}},
      {"two values of one line",
       "# A\ndoor: open; open>shut\n",
       {"door: open", 2},
       {"door: open>shut", 2}},
      {"the first of three blocks, past one that is exclusive",
       "# A\na: x>y\n\nb: p>q & a: z>w\n\nlamp: lit\na: x>v\n",
       {"a: x>y", 2},
       {"lamp: lit & a: x>v", 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir;
    dir.write("defs/hall.vrd", c.text);
    auto loaded = load_definitions(dir.at("defs"), std::nullopt);
    ASSERT_FALSE(loaded);
    // std::get throws if the error is of the aspect file's type, so the kind of failure is checked
    // here too.
    const auto& error = std::get<DefinitionError>(loaded.error()).line_error;
    EXPECT_EQ(LineErrorKind::ConflictingConditions, error.kind);
    EXPECT_EQ(c.clashing, error.clashing);
    EXPECT_EQ(c.refused, error.refused);
  }
}

// Kept out of the table above: the failure has to be made around the load itself.
TEST(LoadDefinitions, AFileThatCannotBeOpenedFails) {
  // Provokes a failing open by lowering the process's descriptor limit, which works for a
  // privileged user too, unlike taking away the file's permissions.
  testing_support::TempDir dir;
  dir.write("defs/hall.vrd", "k:a\n");
  // A failure told once before: the sanitizers' first check of the reporter's type needs a
  // descriptor of its own.
  ASSERT_FALSE(load_definitions(dir.at("missing"), std::nullopt));
  // With every descriptor taken, the metadata still reads but the file does not open, whatever
  // the permissions of the process.
  const int lowest_free = ::open("/dev/null", O_RDONLY);
  // open() returns the lowest free descriptor, so every number below this one is in use. Had the
  // call failed, the -1 would be turned into a huge limit further down.
  ASSERT_GE(lowest_free, 0);
  ::close(lowest_free);
  rlimit saved;
  ASSERT_EQ(0, ::getrlimit(RLIMIT_NOFILE, &saved));
  // Only the soft limit is lowered. The hard limit stays, so an ordinary user can raise the soft
  // one again.
  rlimit tight = saved;
  // The limit is one more than the highest number allowed. If 0 to 4 are in use, lowest_free is 5,
  // and a limit of 5 leaves those open but refuses a new one.
  tight.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &tight));
  // The path names the file itself: listing a directory needs a descriptor too and would fail
  // before the file is reached.
  auto loaded = load_definitions(dir.at("defs/hall.vrd"), std::nullopt);
  // The limit is restored before the result is looked at, because reporting a failure and removing
  // the temporary directory may need descriptors.
  ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &saved));
  ASSERT_FALSE(loaded);
  EXPECT_EQ(
      "Error parsing \"" + dir.at("defs/hall.vrd") + "\": Failed to open vornet definition file",
      describe(loaded.error()));
}

}  // namespace
}  // namespace definitions

namespace definitions {
namespace {

// Records where conditions name aspects and values, and where aspects are declared.
class NameRecorder final : public DefinitionReporter {
 public:
  // Ends the load at its first failure, so the record does not go on past a broken file.
  bool definitions_failed(const LoadError&) override { return false; }
  // The base class answers false, and the loader then does not tell name_written; without this
  // override the record would hold declarations alone.
  bool wants_names() const override { return true; }
  void name_written(world::Index aspect, world::Index value, bool moved, std::size_t line,
                    std::size_t column) override {
    names += std::to_string(aspect) +
             (value == kAspectName ? std::string() : "=" + std::to_string(value)) +
             (moved ? " moved " : " ") + std::to_string(line) + ":" + std::to_string(column) + "\n";
  }
  // Goes into the same string as the names, so a comparison also checks that declarations are told
  // before the conditions that use them.
  void aspect_declared(world::Index aspect, std::size_t line) override {
    names += "declared " + std::to_string(aspect) + " " + std::to_string(line) + "\n";
  }
  std::string names;
};

TEST(LoadDefinitions, TellsWhereConditionsNameAspectsAndValues) {
  testing_support::TempDir dir;
  dir.write("aspects", "\nlight: off\n");
  // Columns count characters: "Tür" is three, whatever its bytes.
  dir.write("hall.vrd", "# Door\n  Tür : zu>auf ;offen&light:on\n\n# Lamp\nlight: off>on # x\n");
  NameRecorder recorder;
  // Light comes from the aspect file, so it is aspect 0 with off as value 0. Tür is first met in a
  // condition, so its value 0 is the empty name and zu is 1. The "ü" takes two bytes, so columns
  // counted in bytes would be one too high from there on: zu at 10 instead of 9.
  ASSERT_TRUE(load_definitions(dir.at("hall.vrd"), dir.at("aspects"), recorder));
  EXPECT_EQ(
      "declared 0 2\n"
      // Tür (aspect 1): zu (1) moved to auf (2), then offen (3) required; light (0) on (1).
      "1 2:3\n1=1 moved 2:9\n1=2 moved 2:12\n1=3 2:17\n0 2:23\n0=1 2:29\n"
      "0 5:1\n0=0 moved 5:8\n0=1 moved 5:12\n",
      recorder.names);
}

// The second file uses the door that the first one introduces. Read apart, that file meets lamp
// first and door second, but in the world door is 0, bell 1 and lamp 2. The positions must
// therefore be told with the world's indices, whichever thread parsed the file.
TEST(LoadDefinitions, TellsWhereNamesStandWhateverTheThreads) {
  testing_support::TempDir dir;
  dir.write("defs/a.vrd", "# Door\ndoor: shut>open\n# Bell\nbell: silent;rung\n");
  dir.write("defs/b.vrd", "# Lamp\nlamp: off>on & door: open\n");
  std::string told[2];
  for (const std::size_t threads : {std::size_t{1}, std::size_t{4}}) {
    NameRecorder recorder;
    // Only the thread count is set; the cache stays null, so the second load cannot reuse what the
    // first one read.
    ASSERT_TRUE(load_definitions(dir.at("defs"), std::nullopt, recorder, LoadOptions{threads}));
    told[threads == 1 ? 0 : 1] = recorder.names;
  }
  // Two empty records would be equal as well, so the comparison below means something only if
  // names were told at all.
  EXPECT_NE("", told[0]);
  EXPECT_EQ(told[0], told[1]);
}

// The line is split at its first colon and both sides are trimmed, so "a: b: c" gives the default
// "b: c". Splitting does not apply the name rule; a second colon is refused later, when the aspect
// is declared.
TEST(AspectLineNames, AreTheTrimmedNamesTheDeclarationTakes) {
  struct Row {
    std::string_view line;
    std::string_view rendered;  // "aspect@offset=default@offset", or "none"
  };
  const Row rows[] = {
      {"door: closed", "door@0=closed@6"},
      {"  lamp :\tdark ", "lamp@2=dark@9"},
      {"name:", "name@0=@5"},
      {"a: b: c", "a@0=b: c@3"},
      {"no colon", "none"},
      {"   ", "none"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.line));
    const auto names = aspect_line_names(row.line);
    // Subtracting the pointers is valid because the names are views into the row's own line and
    // not copies. For "name:" the empty default stands at offset 5, one past the last character,
    // which is still a valid position.
    const auto at = [&row](std::string_view name) { return name.data() - row.line.data(); };
    EXPECT_EQ(row.rendered, names ? fmt::format("{}@{}={}@{}", names->aspect, at(names->aspect),
                                                names->default_value, at(names->default_value))
                                  : "none");
  }
}

// Columns start at 1 and count characters: in "  état :été" the default is at column 9, though it
// is the tenth byte. An empty default after "door:" is at column 6, just behind the colon.
TEST(AspectFile, WhereTheDefaultStands) {
  const struct {
    std::string_view line;
    std::size_t column;
  } cases[] = {{"door: shut", 7}, {"  état :été", 9}, {"door:", 6}, {"door: a: b", 7}};
  for (const auto& test : cases) {
    // The result is dereferenced unchecked, so a line added to the table must contain a colon.
    EXPECT_EQ(test.column, base::column_of(test.line, aspect_line_names(test.line)->default_value))
        << test.line;
  }
}

// Changes are told in the order they were written, not sorted by kind: a move, a requirement, a
// move. ">away" has an empty name before the arrow, so it is told as a move from "" and not as a
// requirement. A single change is given without any joining word.
TEST(LoadDefinitions, SaysAnAlternativeInWords) {
  testing_support::TempDir dir;
  auto loaded = load_definitions(
      dir.write("world.vrd", "# Turn\nlamp: off>on & door: shut & guard: >away\n\nlamp: dim\n"),
      std::nullopt);
  ASSERT_TRUE(loaded);
  const auto& alternatives = loaded->system.alternatives(0);
  // Must be an ASSERT, since both alternatives are indexed below without a bounds check.
  ASSERT_EQ(2u, alternatives.size());
  EXPECT_EQ(
      "lamp goes from \"off\" to \"on\", door is \"shut\" and guard goes from \"\" to \"away\"",
      alternative_in_words(alternatives[0], loaded->aspect_table));
  EXPECT_EQ("lamp is \"dim\"", alternative_in_words(alternatives[1], loaded->aspect_table));
}

}  // namespace
}  // namespace definitions

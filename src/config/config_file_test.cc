/*
 * Checks the configuration parser against real files: the parsing tests write bytes into a
 * temporary directory, run read_config_file on them and compare the map, the error text or the
 * recorded positions. The helper outcome() folds map and error into one string, so a single table
 * can hold successes and failures alike. Later tests pass the optional out-parameters and reuse
 * them for a second, failing read, which shows what a failure does to earlier results. The last
 * two tests need no file and work on a hand-built map and hand-built errors.
 */
#include "config/config_file.h"

#include <gtest/gtest.h>

#include "testing/testing.h"

namespace config {
namespace {

// The map as "key=value" entries joined by " | ", or "error: " and the error's description.
std::string outcome(const std::string& path) {
  auto map = read_config_file(path);
  if (!map) return "error: " + describe(map.error());
  std::string out;
  // The expected strings depend on iteration giving the entries in file order: vornet, story,
  // aspects, save is not a sorted sequence.
  for (const auto& [key, value] : *map) {
    // Each entry adds at least "=", so out is empty only before the first one, even when a value
    // is empty.
    if (!out.empty()) out += " | ";
    out += key + "=" + value;
  }
  return out;
}

TEST(ReadConfigFile, Outcomes) {
  const struct {
    // Views with an explicit length let the last case carry a NUL byte: its 8 bytes include the
    // NUL and the newline after it, where a plain literal would end at the NUL.
    std::string_view contents, outcome;
  } cases[] = {
      {"", ""},
      {"\n  \n# A\n## B\n", ""},
      {"# Path\nvornet definitions\nstory texts\naspects definitions/aspects\nsave\n",
       "Path:vornet=definitions | Path:story=texts | Path:aspects=definitions/aspects | "
       "Path:save="},
      {"x", "x="},
      {"x   a b  ", "x=a b"},
      {"x\ta\t b", "x=a\t b"},
      {"k\xE3\x80\x80v", "k=v"},  // an ideographic space separates too
      {"# A\n  # x\n", "A:#=x"},
      {"# Path\nstory dir\n# Other\nPath:story dir\n", "Path:story=dir | Other:Path:story=dir"},
      {"Path:story dir\n# Path\nstory dir\n", "error: Multiple values found for key: Path:story"},
      {"# A\nx 1\n# B\nx 2\n", "A:x=1 | B:x=2"},
      {"# A\nx 1\n# B\n# A\nx 2\n", "error: Multiple values found for key: A:x"},
      {"\x1b[2J 1\n\x1b[2J 2\n", R"(error: Multiple values found for key: \u{1b}[2J)"},
      {"# A\n## B\nk v\n### C\nk w\n# D\nk u", "A:B:k=v | A:B:C:k=w | D:k=u"},
      {"#\nk v\n", ":k=v"},
      {"## B\nk v\n", "error: Subheader found without a corresponding header"},
      {"\xEF\xBB\xBF# Path\nstory s\n", "\xEF\xBB\xBF#=Path | story=s"},
      {"# Path\r\nstory texts\r\nsave s\r\n", "Path:story=texts | Path:save=s"},
      {"a 1\nb \xFF\n", "error: Input issues"},
      {std::string_view("a 1\nb \0\n", 8), std::string_view("a=1 | b=\0", 9)},
  };
  testing_support::TempDir dir;
  for (const auto& c : cases) {
    // PrintToString escapes control bytes, so a failing case with an escape sequence or a NUL
    // stays readable in the trace.
    SCOPED_TRACE(testing::PrintToString(c.contents));
    EXPECT_EQ(c.outcome, outcome(dir.write("orvel", c.contents)));
  }
}

TEST(ReadConfigFile, LongLinesAndMissingOrUnreadableFiles) {
  testing_support::TempDir dir;
  const std::string long_value(20000, 'v');
  // The line is 20,004 bytes long and must come back whole, neither cut nor split into two
  // entries.
  EXPECT_EQ("key=" + long_value, outcome(dir.write("long", "key " + long_value)));
  EXPECT_EQ("error: Failed to open the configuration file", outcome(dir.at("missing")));
  // A directory can be opened for reading on POSIX systems and fails only at the first read, hence
  // the read error and not the open error.
  EXPECT_EQ("error: Input issues", outcome(dir.mkdir("a_directory")));
}

TEST(ReadConfigFile, RepeatableKeysTakeEveryLineAndOthersStayUnique) {
  testing_support::TempDir dir;
  const std::string path =
      dir.write("orvel", "# Check\nending a\nother 1\n  ending\u00a0 b: c\n# Path\nstory s\n");
  RepeatedKeys repeated;
  // Indexing creates an empty entry, and the presence of that entry is what marks the key as
  // repeatable; the key carries its header prefix.
  repeated["Check:ending"];
  repeated["Check:failure"];
  KeyLines lines;
  auto map = read_config_file(path, &lines, &repeated);
  ASSERT_TRUE(map);
  // Values of repeatable keys go only to the repeated lists, so neither the map nor the line table
  // has an entry for them.
  EXPECT_EQ((ConfigMap{{"Check:other", "1"}, {"Path:story", "s"}}), *map);
  EXPECT_FALSE(lines.contains("Check:ending"));
  const std::vector<RepeatedValue>& endings = repeated.at("Check:ending");
  ASSERT_EQ(2u, endings.size());
  EXPECT_EQ("a", endings[0].value);
  EXPECT_EQ(2u, endings[0].line);
  // "ending" fills columns 1 to 6 and the blank column 7, so the value starts at 8.
  EXPECT_EQ(8u, endings[0].column);
  EXPECT_EQ("b: c", endings[1].value);
  EXPECT_EQ(4u, endings[1].line);
  EXPECT_EQ(11u, endings[1].column);  // in characters: the no-break space is two bytes
  EXPECT_TRUE(repeated.at("Check:failure").empty());

  // Any other key repeated is still refused, and the lines read so far are dropped.
  auto refused = read_config_file(dir.write("twice", "# Check\nending a\nother 1\nother 2\n"),
                                  nullptr, &repeated);
  ASSERT_FALSE(refused);
  EXPECT_EQ("Multiple values found for key: Check:other", describe(refused.error()));
  // The list held two values from the first read; it is emptied, yet the key stays registered,
  // since at() would throw for a missing one.
  EXPECT_TRUE(repeated.at("Check:ending").empty());
}

TEST(ReadConfigFile, TellsWhereKeysAndRepeatedValuesStand) {
  testing_support::TempDir dir;
  const std::string path = dir.write(
      "orvel", "# Check\n  ending\t été: x\n# Path\n\tstory  s\nPath:save\n# Ünter\nkéy\n");
  RepeatedKeys repeated;
  repeated["Check:ending"];
  KeyPlaces places;
  ASSERT_TRUE(read_config_file(path, nullptr, &repeated, &places));
  // Each pair is the key's first column and the column just past its end, in characters: after a
  // tab, "story" runs from 2 to 6 and gives {2, 7}, and "kéy" gives {1, 4} although it takes four
  // bytes. The repeatable key is absent here because its places are kept with its values.
  EXPECT_EQ((KeyPlaces{{"Path:story", {2, 7}}, {"Path:Path:save", {1, 10}}, {"Ünter:kéy", {1, 4}}}),
            places);
  EXPECT_EQ(11u, repeated.at("Check:ending").at(0).column);
  // Failing, it keeps none.
  dir.write("orvel", "# A\nk v\nk w\n");
  // The write above replaced the file under the same name, so path now leads to the duplicate key,
  // while places still holds three entries from the successful read.
  EXPECT_FALSE(read_config_file(path, nullptr, nullptr, &places));
  EXPECT_TRUE(places.empty());
}

TEST(TakeValue, RemovesTheEntryAndComparesExactly) {
  ConfigMap map;
  map.emplace("Path:story", "texts");
  map.emplace("Path:save", "");
  // A lookup that differs only in case finds nothing and must leave the entry for the next line to
  // take.
  EXPECT_EQ(std::nullopt, take_value(map, "path:story"));
  EXPECT_EQ("texts", take_value(map, "Path:story"));
  EXPECT_EQ(std::nullopt, take_value(map, "Path:story"));
  // An empty value is still a value: it comes back as "", distinct from the nullopt of an absent
  // key.
  EXPECT_EQ("", take_value(map, "Path:save"));
  EXPECT_TRUE(map.empty());
}

TEST(ConfigErrorReport, NamesThePathInQuotedForm) {
  const struct {
    ConfigError error;
    std::string_view path, line;
  } cases[] = {
      {{ConfigErrorKind::OpenFailed}, "orvel", R"(Opening file "orvel" failed)"},
      {{ConfigErrorKind::SubheaderWithoutHeader},
       "a\\b",
       R"(File "a\\b" has a subheader without a header)"},
      {{ConfigErrorKind::DuplicateKey, "Path:story"},
       "it's \"x\"",
       R"(Path "it's \"x\"" has a duplicate of key Path:story)"},
      {{ConfigErrorKind::ReadFailed}, "tab\there", R"(Input error while reading "tab\there")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line));
    // The quoted form doubles backslashes, escapes double quotes and writes a tab as \t, but
    // leaves a single quote as it is.
    EXPECT_EQ(c.line, config_error_report(c.error, c.path));
  }
}

}  // namespace
}  // namespace config

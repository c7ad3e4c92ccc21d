/*
 * Writes small definition trees into a temporary directory, loads them with a CollectingObserver
 * and compares what it noted as text. The observer's lists refer to each other by position: an
 * event index selects a source, whose file number selects an opened file. The helpers follow those
 * links and strip the directory's own path, so the expectations can be fixed strings.
 */
#include <algorithm>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "base/name_path.h"
#include "loading/load_world.h"
#include "testing/testing.h"

namespace loading {
namespace {

using definitions::AspectFileError;
using definitions::DefinitionError;
using definitions::DefinitionErrorKind;
using definitions::load_definitions;
using definitions::LoadedDefinitions;

std::string relative(const testing_support::TempDir& dir, const std::string& path) {
  // The extra 1 drops the slash after the directory; a path outside it comes back whole.
  return path.starts_with(dir.path() + "/") ? path.substr(dir.path().size() + 1) : path;
}

std::string error_row(const testing_support::TempDir& dir, const definitions::LoadError& error) {
  if (const auto* aspects = std::get_if<AspectFileError>(&error)) {
    return relative(dir, aspects->path) + ": " + definitions::describe_in_file(*aspects);
  }
  const auto& definition = std::get<DefinitionError>(error);
  // The line is taken from line_error for parsing failures alone; other kinds show 0.
  const std::size_t line =
      definition.kind == DefinitionErrorKind::Parsing ? definition.line_error.line : 0;
  return relative(dir, definition.path) + ":" + std::to_string(line) + ": " +
         definitions::describe_in_file(definition);
}

// Every event as "name@file:line" in index order, then the errors as "file:line: text" sorted.
std::string render(const testing_support::TempDir& dir, const LoadedDefinitions* loaded,
                   const CollectingObserver& report) {
  std::string out;
  // Null stands for a failed load, which leaves just the error rows.
  if (loaded) {
    EXPECT_EQ(loaded->event_names.size(), report.event_sources.size());
    for (std::size_t event = 0; event < loaded->event_names.size(); ++event) {
      const Source& source = report.event_sources.at(event);
      out += base::join_name_path(loaded->event_names[event]) + "@" +
             relative(dir, report.definition_files.at(source.file)) + ":" +
             std::to_string(source.header_line) + "\n";
    }
  }
  std::vector<std::string> rows;
  for (const definitions::LoadError& error : report.definition_errors)
    rows.push_back(error_row(dir, error));
  // Sorting frees the expected text from the order in which the files were read.
  std::sort(rows.begin(), rows.end());
  for (const std::string& row : rows) out += row + "\n";
  return out;
}

TEST(CollectingDefinitions, NamesTheHeaderLineOfEveryEvent) {
  testing_support::TempDir dir;
  dir.write("defs/rooms/hall.vrd",
            "door:closed\n"
            "\n"
            "# Door\n"
            "## Open\n"
            "door:closed>open\n"
            "# Empty header\n"
            "# Lamp\n"
            "\n"
            "lamp:off>on\n");
  dir.write("defs/yard.vrd", "# Gate\ngate:shut>open\n");
  CollectingObserver report;
  auto loaded = load_definitions(dir.at("defs"), std::nullopt, report);
  ASSERT_TRUE(loaded);
  std::string expected_hall =
      "rooms/hall@defs/rooms/hall.vrd:0\n"
      "rooms/hall/Door/Open@defs/rooms/hall.vrd:4\n"
      "rooms/hall/Lamp@defs/rooms/hall.vrd:7\n";
  std::string expected_yard = "yard/Gate@defs/yard.vrd:1\n";
  // Either file may be read first, and event indices follow that order, so the expectation is put
  // together to match.
  const bool hall_first = report.definition_files.at(0).ends_with("hall.vrd");
  EXPECT_EQ(hall_first ? expected_hall + expected_yard : expected_yard + expected_hall,
            render(dir, &*loaded, report));
  // Stopping at the first failure, the same world comes back.
  auto plain = load_definitions(dir.at("defs"), std::nullopt);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->event_names.size(), loaded->event_names.size());
}

TEST(CollectingDefinitions, GoesOnAfterAFailingFileAndKeepsTheFirstErrorOfEach) {
  testing_support::TempDir dir;
  dir.write("aspects.txt", "light: off\nbroken line\ndoor: shut\n");
  dir.write("defs/a.vrd", "# A\nlight:off>on\n");
  dir.write("defs/b.vrd", "# B\n(light:on\n# C\ndoor:shut & )\n");
  // The conflict fails an event that the event system already holds; the files after it still
  // load, their events at their own indices.
  dir.write("defs/c.vrd", "# Toggle\nx:a>b\n\nx:c>b\n# After\nx:b>a\n");
  dir.write("defs/d/e.vrd", "# Bad/name\n");
  dir.write("defs/f.vrd", "# F\nz:1>2\n");
  // A link to a path that does not exist: it yields an error, but no entry in definition_files, as
  // it cannot be opened.
  ASSERT_EQ(0, ::symlink(dir.at("nowhere").c_str(), dir.at("defs/gone.vrd").c_str()));
  CollectingObserver report;
  auto loaded = load_definitions(dir.at("defs"), dir.at("aspects.txt"), report);
  ASSERT_FALSE(loaded);
  // The load still fails with its first error, which the report holds first.
  EXPECT_EQ(definitions::describe(report.definition_errors.front()),
            definitions::describe(loaded.error()));
  EXPECT_EQ(
      "aspects.txt: Invalid aspect default: broken line\n"
      "defs/b.vrd:2: Parsing expression failed: No matching closing bracket\n"
      "defs/c.vrd:2: Encountered conflicting conditions: Conflicting changes might cause "
      "ambiguous behavior\n"
      "defs/d/e.vrd:1: Invalid character '/' in event name\n"
      "defs/gone.vrd:0: Path does not exist\n",
      render(dir, nullptr, report));
  EXPECT_EQ(
      5u, report.definition_files.size());  // a, b, c, d/e and f; the aspect file is not among them
  // The list reaches up to the highest index told, so 3 means that F got index 2. After has no
  // entry because its file ended at the conflict.
  EXPECT_EQ(3u, report.event_sources.size());  // A, the failed Toggle and F
}

TEST(CollectingDefinitions, DescribesFailuresBelowTheFileLevel) {
  testing_support::TempDir dir;
  const std::string single = dir.write("one.vrd", "no colon here\n");
  CollectingObserver report;
  // Both failures are noted because the observer goes on after the aspect file. Loaded as a single
  // file, the text above the first header is read as aspect defaults, not as an event.
  EXPECT_FALSE(load_definitions(single, dir.at("missing.txt"), report));
  EXPECT_EQ(
      "missing.txt: Failed to open vornet aspect file\n"
      "one.vrd:1: Invalid aspect default: no colon here\n",
      render(dir, nullptr, report));
}

}  // namespace
}  // namespace loading

// Generates small worlds of every shape and reads them back: the files are where the
// configuration says, every event of the definition files has its dialog under the same name
// path, the scripted input plays through, and the same seed gives the same bytes.
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/name_path.h"
#include "base/text.h"
#include "headers/header_line.h"
#include "story/story.h"
#include "testing/testing.h"

namespace {

int generate(const std::string& arguments) {
  const std::string command = std::string(GENERATE_WORLD_PATH) + " " + arguments + " >/dev/null";
  return std::system(command.c_str());
}

// Every file below `root`, by path relative to it, with its contents.
std::map<std::string, std::string> files_below(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      files[std::filesystem::relative(entry.path(), root).string()] =
          testing_support::read_file(entry.path().string());
    }
  }
  return files;
}

// The name paths of the events of one definition file: the headers that have condition lines
// under them, after `prefix`.
std::vector<base::NamePath> event_paths(const std::string& contents, const base::NamePath& prefix) {
  std::vector<base::NamePath> paths;
  headers::HeaderStack stack;
  bool open = false;
  std::size_t start = 0;
  while (start < contents.size()) {
    std::size_t end = contents.find('\n', start);
    if (end == std::string::npos) end = contents.size();
    const std::string_view line(contents.data() + start, end - start);
    start = end + 1;
    auto header = headers::parse_header_line(stack, line);
    if (auto* opened = std::get_if<headers::HeaderLine>(&header)) {
      headers::commit_header(stack, std::move(*opened));
      open = true;
    } else if (!base::trim(line).empty() && open) {
      base::NamePath path = prefix;
      path.insert(path.end(), stack.begin(), stack.end());
      paths.push_back(std::move(path));
      open = false;
    }
  }
  return paths;
}

TEST(GenerateWorld, EveryShapeGivesAStoryThatMirrorsTheDefinitions) {
  for (const std::string shape : {"chain", "hub", "mesh", "hot", "village"}) {
    SCOPED_TRACE(shape);
    testing_support::TempDir dir;
    const std::string out = dir.at("world");
    ASSERT_EQ(0, generate(std::string("--shape ") + shape + " --events 200 --seed 7 --verify" +
                          " --out " + out));
    const auto files = files_below(out);
    // The village has an intended ending.
    const std::string check = shape == "village" ? "\n# Check\nending tale: told\n" : "";
    const std::string paths = "# Path\nvornet definitions\nstory story\naspects aspects.txt\n";
    EXPECT_EQ(paths + check, files.at("orvel"));
    EXPECT_EQ(paths + "save state.bin\n" + check, files.at("orvel-save"));
    EXPECT_FALSE(files.at("aspects.txt").empty());
    // Option numbers where a menu is offered, one empty line per dialog block, then "q"; that the
    // script plays through is checked by --verify above.
    std::size_t empty = 0, numbers = 0;
    std::vector<std::string> lines;
    for (std::string_view rest = files.at("play.txt"); !rest.empty();) {
      const std::size_t lf = rest.find('\n');
      ASSERT_NE(std::string_view::npos, lf);
      lines.emplace_back(rest.substr(0, lf));
      rest.remove_prefix(lf + 1);
    }
    ASSERT_EQ("q", lines.back());
    lines.pop_back();
    for (const std::string& line : lines) {
      if (line.empty()) {
        ++empty;
      } else {
        ASSERT_EQ(std::string::npos, line.find_first_not_of("0123456789")) << line;
        ++numbers;
      }
    }
    EXPECT_EQ(2000u, empty);
    EXPECT_LE(numbers, 1000u);
    std::vector<base::NamePath> events;
    for (const auto& [path, contents] : files) {
      if (!path.starts_with("definitions/")) continue;
      ASSERT_TRUE(path.ends_with(".vrd")) << path;
      // definitions/part_01/scene_02.vrd -> part_01, scene_02; its story file sits in the mirror.
      const std::string relative = path.substr(std::string("definitions/").size());
      ASSERT_TRUE(files.contains("story/" + relative.substr(0, relative.size() - 3) + "dlg"));
      base::NamePath prefix;
      for (const auto& part : std::filesystem::path(relative).parent_path()) {
        prefix.push_back(part.string());
      }
      prefix.emplace_back(base::split_file_name(base::file_name_of(relative)).stem);
      for (auto& event : event_paths(contents, prefix)) events.push_back(std::move(event));
    }
    EXPECT_EQ(200u, events.size());

    auto story = story::load_story(out + "/story");
    ASSERT_TRUE(story) << story::describe(story.error());
    EXPECT_EQ(events.size(), story->size());
    for (const auto& event : events) {
      SCOPED_TRACE(base::join_name_path(event));
      auto dialog = story->take_dialog(event);
      ASSERT_TRUE(dialog);
      ASSERT_EQ(2u, dialog->blocks.size());
      EXPECT_FALSE(dialog->blocks[0].lines.empty());
    }
  }
}

TEST(GenerateWorld, SameSeedSameBytesAndAnOccupiedDirectoryIsRefused) {
  testing_support::TempDir dir;
  const std::string arguments = "--shape mesh --events 300 --aspects 40 --seed 11 --out ";
  ASSERT_EQ(0, generate(arguments + dir.at("one")));
  ASSERT_EQ(0, generate(arguments + dir.at("two")));
  const auto one = files_below(dir.at("one"));
  EXPECT_EQ(one, files_below(dir.at("two")));
  EXPECT_EQ(40, std::count(one.at("aspects.txt").begin(), one.at("aspects.txt").end(), '\n'));
  ASSERT_EQ(0,
            generate("--shape mesh --events 300 --aspects 40 --seed 12 --out " + dir.at("three")));
  EXPECT_NE(one, files_below(dir.at("three")));
  EXPECT_NE(0, generate(arguments + dir.at("one")));
}

TEST(GenerateWorld, HotWorldsRequireAFewSharedValuesFromMostEvents) {
  testing_support::TempDir dir;
  const std::string out = dir.at("world");
  ASSERT_EQ(0, generate("--shape hot --events 1000 --seed 3 --verify --out " + out));
  const auto files = files_below(out);
  // The shared aspects, at their first values, sit among the regions' own.
  const std::string& aspects = files.at("aspects.txt");
  for (const char* line : {"\ntime: morning\n", "\nweather: clear\n", "\nplace: harbour\n"}) {
    EXPECT_NE(std::string::npos, aspects.find(line)) << line;
  }
  // Counted by condition block: the condition lines between headers and blank lines.
  std::size_t blocks = 0, shared = 0, at_night = 0, time_passes = 0;
  for (const auto& [path, contents] : files) {
    if (!path.starts_with("definitions/")) continue;
    std::string block;
    auto count = [&] {
      if (block.empty()) return;
      ++blocks;
      shared += block.find("time: ") != std::string::npos ||
                block.find("weather: ") != std::string::npos ||
                block.find("place: ") != std::string::npos;
      at_night += block.find("time: night") != std::string::npos;
      time_passes += block.find("time: night>dawn") != std::string::npos;
      block.clear();
    };
    for (std::string_view rest = contents; !rest.empty();) {
      const std::size_t lf = std::min(rest.find('\n'), rest.size());
      const std::string_view line = rest.substr(0, lf);
      rest.remove_prefix(std::min(lf + 1, rest.size()));
      if (line.empty() || line.starts_with("#")) {
        count();
      } else {
        block.append(line).push_back('\n');
      }
    }
    count();
  }
  EXPECT_GT(blocks, 1000u);
  EXPECT_GT(shared * 2, blocks);
  EXPECT_GT(at_night * 20, blocks);
  EXPECT_GT(time_passes, 0u);
}

}  // namespace

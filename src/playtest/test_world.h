// For the tests of this module: a world written into a temporary directory (definition files
// under world/, story files under story/, an optional aspect file) and loaded as the checker
// loads it, and what a function printed to a file.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "loading/load_world.h"
#include "playtest/world.h"
#include "testing/testing.h"

namespace playtest {

// Files by their path below the temporary directory.
using Files = std::map<std::string, std::string>;

inline World load_world(const testing_support::TempDir& dir, const Files& files) {
  dir.mkdir("world");
  dir.mkdir("story");
  for (const auto& [path, text] : files) dir.write(path, text);
  loading::WorldPaths paths;
  paths.vornet = dir.at("world");
  paths.story = dir.at("story");
  if (files.contains("aspects.txt")) paths.aspects = dir.at("aspects.txt");
  loading::CollectingObserver sources;
  auto loaded = loading::whole(loading::load_world(paths, sources));
  EXPECT_TRUE(loaded.has_value()) << loading::describe(loaded.error());
  // Messages name the files below the temporary directory.
  const std::string prefix = dir.path() + "/";
  return make_world(
      std::move(loaded->definitions), sources, loaded->story, [prefix](std::string_view path) {
        return std::string(path.starts_with(prefix) ? path.substr(prefix.size()) : path);
      });
}

// What `print(file)` wrote to the file it was given.
template <typename Print>
std::string printed(Print&& print) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), &std::fclose);
  print(file.get());
  std::rewind(file.get());
  std::string text;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;) {
    text.append(buffer, got);
  }
  return text;
}

// A house with a garden. "garden/Mend the lamp" can never be called: nothing breaks the lamp.
inline const Files kHouse = {
    {"aspects.txt", "door: shut\nplace: inside\nlamp: dark\ngate: shut\n"},
    {"world/hall.vrd",
     "# Open the door\ndoor: shut>open\n\n# Go out\ndoor: open\nplace: inside>outside\n\n"
     "# Come in\nplace: outside>inside\n"},
    {"world/garden.vrd",
     "# Open the door\ngate: shut>open\n\n# Light the lamp\nplace: outside\nlamp: dark>lit\n\n"
     "# Mend the lamp\nlamp: broken>dark\n"},
    {"story/hall.dlg",
     "# Open the door\nPush the door open.\n\nAnna: It creaks.\nMind the step.\n\n"
     "# Go out\nStep outside.\n"},
};

}  // namespace playtest

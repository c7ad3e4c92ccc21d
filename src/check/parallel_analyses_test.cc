// The analyses after the exploration read the states in parts side by side: on random small
// worlds, parts of 64 states on four threads give the report of one thread reading every state in
// one part, word for word, in text and in JSON, playing both ways and by calls alone.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "check/report_output.h"
#include "check/world_check.h"
#include "testing/testing.h"

namespace check {
namespace {

// A world of one to eight aspects of two to four values and two to eighteen events, each naming
// one to three aspects with requirements, moves and pairs of moves; intended endings and failures
// on some values. Some worlds do not load (alternatives that clash), which the reports say alike.
void write_random_world(const testing_support::TempDir& dir, std::mt19937_64& random) {
  auto below = [&](std::uint64_t n) { return static_cast<unsigned>(random() % n); };
  const unsigned aspects = 1 + below(8);
  std::vector<unsigned> values(aspects);
  std::string aspect_file;
  for (unsigned a = 0; a < aspects; ++a) {
    values[a] = 2 + below(3);
    aspect_file += "a" + std::to_string(a) + ": v0\n";
  }
  const auto value = [](unsigned v) { return "v" + std::to_string(v); };
  std::string defs;
  std::string story;
  const unsigned events = 2 + below(17);
  for (unsigned e = 0; e < events; ++e) {
    const std::string name = "e" + std::to_string(e);
    defs += "# " + name + "\n";
    story += "# " + name + "\nText.\n";
    std::vector<bool> used(aspects, false);
    for (unsigned n = 1 + below(3); n > 0; --n) {
      const unsigned a = below(aspects);
      if (used[a]) continue;
      used[a] = true;
      const std::string aspect = "a" + std::to_string(a) + ": ";
      const unsigned from = below(values[a]);
      const unsigned to = (from + 1 + below(values[a] - 1)) % values[a];
      if (below(4) == 0) {
        defs += aspect + value(from) + "\n";
      } else if (below(6) == 0 && values[a] >= 3 &&
                 (from + 1) % values[a] != (to + 1) % values[a]) {
        defs += "(" + aspect + value(from) + ">" + value(to) + " | " + aspect +
                value((from + 1) % values[a]) + ">" + value((to + 1) % values[a]) + ")\n";
      } else {
        defs += aspect + value(from) + ">" + value(to) + "\n";
      }
    }
  }
  std::string config = "# Path\nvornet defs\nstory story\naspects aspects.txt\n\n# Check\n";
  for (unsigned n = below(3); n > 0; --n) {
    const unsigned a = below(aspects);
    config += "ending a" + std::to_string(a) + ": " + value(below(values[a])) + "\n";
  }
  if (aspects > 1 && below(2) == 0) config += "ending a0: v1 & a1: v1\n";
  if (below(3) == 0) {
    const unsigned a = below(aspects);
    config += "failure a" + std::to_string(a) + ": " + value(below(values[a])) + "\n";
  }
  dir.write("orvel", config);
  dir.write("aspects.txt", aspect_file);
  dir.write("defs/world.vrd", defs);
  dir.write("story/world.dlg", story);
}

TEST(ParallelAnalyses, GiveTheReportOfOneThreadOnRandomWorlds) {
  std::mt19937_64 random(20270104);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    testing_support::TempDir dir;
    write_random_world(dir, random);
    for (const bool forward_only : {false, true}) {
      std::string reports[2];
      for (const bool parts : {false, true}) {
        testing_support::WorkingDirectoryGuard guard;
        CheckOptions options;
        options.config_path = dir.at("orvel");
        options.forward_only = forward_only;
        options.listed = 3;
        options.threads = parts ? 4 : 1;
        options.part_states = parts ? 64 : 0;
        const Report report = check_world(options);
        reports[parts] = report_text(report, false) + report_json(report, false);
      }
      EXPECT_EQ(reports[0], reports[1]);
    }
  }
}

}  // namespace
}  // namespace check

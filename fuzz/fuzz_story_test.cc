// A story-test script played against a small world with a transcript and coverage. Each input is
// one script, played twice: the reports and the transcripts of both runs must be the same, as
// every script starts from the default values (or the saved state it names).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "fuzz_support.h"
#include "loading/load_world.h"
#include "playtest/story_tests.h"
#include "playtest/world.h"

namespace {

// Doors, a lamp and a gate: names met in two files, an event without dialog, an event no script
// can call, dialogs of several blocks with and without a speaker, and a value with many steps.
constexpr std::pair<std::string_view, std::string_view> kFiles[] = {
    {"aspects.txt", "door: shut\nplace: inside\nlamp: dark\ngate: shut\nclock: 0\n"},
    {"world/hall.vrd",
     "# Open the door\ndoor: shut>open\n\n# Go out\ndoor: open\nplace: inside>outside\n\n"
     "# Come in\nplace: outside>inside\n\n# Wait\nclock: 0>1\n\nclock: 1>2\n\nclock: 2>3\n"},
    {"world/garden.vrd",
     "# Open the door\ngate: shut>open\n\n# Light the lamp\nplace: outside\nlamp: dark>lit\n\n"
     "# Mend the lamp\nlamp: broken>dark\n\n# Shed\n## Open the door\ndoor: open\n"},
    {"story/hall.dlg",
     "# Open the door\nPush the door open.\n\nAnna: It creaks.\nMind the step.\n\n"
     "# Go out\nStep outside.\n\n# Wait\nAnna: Tick.\n\nTock.\n"},
    {"story/garden.dlg", "# Light the lamp\nBo: There.\n\n# Shed\n## Open the door\n"},
};

struct Fixture {
  playtest::World world;
  std::string transcripts;  // the transcript directory
  std::FILE* report;        // what run_story_tests prints, rewound before each run
};

Fixture& fixture() {
  static Fixture* made = [] {
    const std::string root = fuzz::work_directory() + "/story_test";
    for (const auto& [name, text] : kFiles) {
      const std::string relative = "story_test/" + std::string(name);
      std::filesystem::create_directories(
          std::filesystem::path(fuzz::work_directory() + "/" + relative).parent_path());
      fuzz::write_input(relative, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    }
    loading::WorldPaths paths;
    paths.vornet = root + "/world";
    paths.story = root + "/story";
    paths.aspects = root + "/aspects.txt";
    loading::CollectingObserver sources;
    auto loaded = loading::whole(loading::load_world(paths, sources));
    if (!loaded) fuzz::broken("the story-test world does not load");
    auto* out =
        new Fixture{playtest::make_world(std::move(loaded->definitions), sources, loaded->story,
                                         [](std::string_view path) { return std::string(path); }),
                    root + "/transcripts", std::tmpfile()};
    if (out->report == nullptr) fuzz::broken("cannot make the report file");
    return out;
  }();
  return *made;
}

// The report of one run and its transcript ("" when none was written).
std::pair<std::string, std::string> run(Fixture& f, const std::string& script) {
  std::filesystem::remove_all(f.transcripts);
  std::rewind(f.report);
  playtest::TestOptions options;
  options.transcript_dir = f.transcripts;
  options.coverage = true;
  const playtest::TestSummary summary =
      playtest::run_story_tests(f.world, {{script, "input.test"}}, options, f.report);
  if (summary.passed + summary.failed != 1) fuzz::broken("one script, one result");
  if (summary.output_failed) fuzz::broken("the transcript could not be written");
  const long size = std::ftell(f.report);
  std::string report(static_cast<std::size_t>(size), '\0');
  std::rewind(f.report);
  if (std::fread(report.data(), 1, report.size(), f.report) != report.size()) {
    fuzz::broken("cannot read the report back");
  }
  std::string transcript;
  if (std::FILE* file = std::fopen((f.transcripts + "/input.test.txt").c_str(), "rb")) {
    char buffer[8192];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
      transcript.append(buffer, got);
    }
    std::fclose(file);
  }
  return {std::move(report), std::move(transcript)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fixture& f = fixture();
  const std::string script = fuzz::write_input("input.test", data, size);
  const auto first = run(f, script);
  if (first != run(f, script)) fuzz::broken("a script played twice differs");
  return 0;
}

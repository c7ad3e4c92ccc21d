// A check of a whole world: its configuration read as the player reads it (the working directory
// becomes the configuration file's directory), its definitions and story loaded by the player's
// loaders with an observer that collects every failing file and goes on, then the lints
// (lints.h), its exploration from the start the player would use, the summaries (summary.h) and
// the graphs asked for; or, when asked to, the loaded world handed over to be played instead. The
// saved state file is never written.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "check/findings.h"
#include "definitions/load_definitions.h"
#include "explore/explore.h"
#include "loading/load_world.h"
#include "loading/world_config.h"
#include "playtest/world.h"

namespace check {

// What a check read, for a caller that keeps it to answer questions about the same files
// afterwards without loading them again: the configuration's paths, where everything stands (with
// every name that every condition names), the definitions and the story, if they loaded whole.
struct CheckedLoad {
  loading::WorldPaths paths;
  loading::CollectingObserver sources;
  std::optional<definitions::LoadedDefinitions> definitions;
  std::optional<story::Story> story;
};

// State graphs with more states than this show only the nearest ones, unless told otherwise.
inline constexpr std::uint64_t kDefaultStateGraphLimit = 200;

// A bounded exploration lists at most this many endings, the nearest, and groups them; a complete
// one groups every ending.
inline constexpr std::size_t kListedEndings = 65'536;

struct CheckOptions {
  std::string config_path = "orvel";
  // Start the exploration from the configured saved state rather than from the defaults.
  bool from_saved_state = false;
  // The states the exploration may store, 1 to kMaxStatesLimit; by default only the memory
  // bounds them.
  std::optional<std::uint64_t> max_states;
  std::uint64_t max_memory = explore::kDefaultMaxMemory;  // bytes for the exploration's states
  unsigned threads = 0;                                   // to explore with; 0 for every core
  // The states of a part that the analyses after the exploration read on one thread; 0 for the
  // defaults. Tests make it small, to share small worlds among threads. Never changes the report.
  std::uint32_t part_states = 0;
  std::size_t listed = 10;  // endings and stuck states listed with a path
  // Explore by calls alone, as a player who never plays backwards.
  bool forward_only = false;
  // Intended endings besides those of the configuration, as conditions on values.
  std::vector<std::string> endings;
  // Failure endings besides those of the configuration.
  std::vector<std::string> failures;
  // The most states a state graph shows.
  std::uint64_t state_graph_limit = kDefaultStateGraphLimit;
  // Files to write the world graph and the state graph to; relative paths are taken from the
  // working directory at the call, before it changes.
  std::optional<std::string> graph_path;
  std::optional<std::string> state_graph_path;
  // Draw the events of the world graph in boxes by the directory of their definition files.
  bool graph_by_directory = false;
  // Draw, in place of the world graph, the map of this aspect: its values and the events that
  // change it.
  std::optional<std::string> graph_by_aspect;
  // Told the number of stored and expanded states now and then while the exploration runs.
  std::function<void(std::uint64_t stored, std::uint64_t expanded)> progress;
  // When set, the world is handed to it once it has loaded without an error, to be played (story
  // tests, random games), in place of the lints and the exploration, with the warnings met while
  // loading it (keys nothing reads, entries that cannot be read).
  std::function<void(playtest::World&, const std::vector<CheckWarning>&)> play;
  // False leaves out the exploration and all that it finds (the lints of the loaded world and
  // the loaders' errors are all the report then holds).
  bool explore = true;
  // Told, when the check gets that far, once it has read every file it reads, before the
  // exploration: from then on it reads no file and leaves the working directory alone (but for
  // the graph files asked for), so that the caller may use them meanwhile.
  std::function<void()> files_read;
  // When set, read while the check explores: once it is true, the exploration and the analyses
  // after it stop, and the report says so (Report::stopped) and holds none of their findings.
  const std::atomic<bool>* stop = nullptr;
  // Find, after the exploration, how near the start each event can be called
  // (Report::event_reach).
  bool event_reach = false;
  // When set, the loaders reuse what earlier loads kept of each file whose text is unchanged,
  // and keep this load's (the report is that of a load that reads every file).
  loading::LoadCache* load_cache = nullptr;
  // When set, what the check loaded is handed to it once the report is made (not when the
  // configuration cannot be read, nor when the world is played).
  std::function<void(CheckedLoad&&)> keep_load;
};

// Runs the check. Changes the working directory as the player does.
Report check_world(const CheckOptions& options);

// The errors and warnings of a report as every tool reports them, errors first.
std::vector<diagnostics::Diagnostic> findings_of(const Report& report);

// The errors and warnings of a check of the world configured at `config_path` that needs no
// exploration, as every tool reports them, errors first: those of the check without
// exploration. Changes the working directory as check_world does.
std::vector<diagnostics::Diagnostic> findings_without_exploration(const std::string& config_path);
// The same with `options` (their config_path, load_cache and keep_load; never exploring).
std::vector<diagnostics::Diagnostic> findings_without_exploration(CheckOptions options);

}  // namespace check

#include "check/run.h"

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "check/explore.h"
#include "check/playtests.h"
#include "check/progress.h"
#include "check/report_output.h"
#include "check/world_check.h"

namespace check {

int run(int argc, const char* const* argv, std::FILE* out, std::FILE* err, bool err_is_terminal) {
  CLI::App app(
      "Checks an orvel story world before anyone plays it: every failing definition and story "
      "file, events without dialog and dialogs without event, values nothing writes, and, by "
      "exploring every state the world can reach by calling and reverting events, the events "
      "that can never be called, the endings and the stuck states, each with a shortest path.",
      "orvel-check");
  CheckOptions options;
  bool werror = false;
  bool json = false;
  app.add_option("CONFIG", options.config_path,
                 "The configuration file of the world, read as the player reads it")
      ->capture_default_str();
  app.add_flag("--werror", werror, "Count warnings as errors for the exit status");
  app.add_option("--max-states", options.max_states,
                 "Explore at most this many states; beyond, only what was reached is reported")
      ->check(CLI::Range(std::uint64_t{1}, kMaxStatesLimit))
      ->capture_default_str();
  app.add_flag("--from-save", options.from_saved_state,
               "Explore from the configured saved state rather than from the default values");
  std::uint64_t listed = options.listed;
  app.add_option("--list", listed,
                 "List at most this many endings and stuck states, the nearest first")
      ->check(CLI::Range(std::uint64_t{0}, kMaxStatesLimit))
      ->capture_default_str();
  std::string graph;
  std::string state_graph;
  app.add_option("--graph", graph,
                 "Write the world (events, aspects, what events require and change) as a "
                 "Graphviz graph to FILE")
      ->type_name("FILE");
  app.add_option("--state-graph", state_graph,
                 fmt::format("Write the reachable states and the calls between them as a "
                             "Graphviz graph to FILE (the {} nearest states at most)",
                             kMaxStateGraphStates))
      ->type_name("FILE");
  app.add_flag("--json", json, "Print the whole report as JSON");
  PlaytestRequest playtests;
  add_playtest_options(app, playtests);

  // CLI11 reports through exceptions; they end here, as an exit status.
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    std::ostringstream out_text;
    std::ostringstream err_text;
    const int code = app.exit(error, out_text, err_text);
    std::fputs(out_text.str().c_str(), out);
    std::fputs(err_text.str().c_str(), err);
    return code == 0 ? 0 : 2;
  }
  options.listed = static_cast<std::size_t>(listed);
  if (!graph.empty()) options.graph_path = graph;
  if (!state_graph.empty()) options.state_graph_path = state_graph;
  if (playtests.requested()) return run_playtests(options, playtests, out);

  ProgressBar bar(err, err_is_terminal, options.max_states);
  options.progress = [&bar](std::uint64_t stored, std::uint64_t expanded) {
    bar.update(stored, expanded);
  };
  const Report report = check_world(options);
  bar.finish();
  const std::string text = json ? report_json(report, werror) : report_text(report, werror);
  std::fputs(text.c_str(), out);
  std::fflush(out);
  return exit_status(report, werror);
}

}  // namespace check

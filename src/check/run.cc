/*
 * Turns the command line into CheckOptions, then either plays scripts and random games or checks
 * the world, and writes the result to `out` in one go. Options without a direct place in
 * CheckOptions are parsed into locals and copied over after parsing, which must happen before
 * either path starts. Usage errors end with status 2, a failed write of the result with status 1,
 * and otherwise the status comes from the playtests or from exit_status.
 */
#include "check/run.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <sstream>
#include <string>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "base/file.h"
#include "base/threads.h"
#include "check/playtests.h"
#include "check/progress.h"
#include "check/report_output.h"
#include "check/world_check.h"
#include "explore/explore.h"

namespace check {
namespace {

// A report that cannot be written is a failure of the check: status 1, with the reason.
int output_failed(std::FILE* err, int error_number) {
  (void)base::write_text(
      err, fmt::format("Error writing to standard output: {}\n", base::error_text(error_number)));
  // The write to `err` is not checked: there is nowhere further to report to, and the status is 1
  // either way.
  return 1;
}

}  // namespace

int run(int argc, const char* const* argv, std::FILE* out, std::FILE* err, bool err_is_terminal) {
  CLI::App app(
      "Checks an orvel story world before anyone plays it: every failing definition and story "
      "file, events without dialog and dialogs without event, values nothing writes, names that "
      "do not exist, and, by exploring every state the world can reach by calling and reverting "
      "events, the events that can never be called, the endings, the soft locks from which no "
      "intended ending can be reached, and what only playing backwards reaches, each with a "
      "shortest path.",
      "orvel-check");
  // CLI11 keeps references to these variables and fills them during parse, so they have to live
  // until then and hold their defaults beforehand. capture_default_str reads the current value for
  // the help text.
  CheckOptions options;
  bool werror = false;
  bool json = false;
  app.add_option("CONFIG", options.config_path,
                 "The configuration file of the world, read as the player reads it")
      ->capture_default_str();
  app.add_flag("--werror", werror, "Count warnings as errors for the exit status");
  std::uint64_t max_states = 0;
  // The option is kept so that its count can be asked after parsing: that tells "not given" apart
  // from a number, and options.max_states stays unset in the first case.
  CLI::Option* max_states_option =
      app.add_option("--max-states", max_states,
                     "Explore at most this many states (by default, as many as --max-memory "
                     "holds); beyond, only what was reached is reported")
          ->check(CLI::Range(std::uint64_t{1}, explore::kMaxStatesLimit));
  // The transform runs before the range check, so the check sees bytes: "2GiB" has become
  // 2147483648 by then. default_str sets just what --help shows; the value used without the option
  // is the initial one of options.max_memory, and the two must be kept equal.
  app.add_option("--max-memory", options.max_memory,
                 "Hold at most this much memory for the explored states (bytes, or with a unit: "
                 "KiB, MiB, GiB); beyond, only what was reached is reported")
      ->transform(CLI::AsSizeValue(false))
      ->check(CLI::Range(std::uint64_t{1}, std::numeric_limits<std::uint64_t>::max()))
      ->type_name("SIZE")
      ->default_str("2GiB");
  app.add_option("--threads", options.threads,
                 "Explore with this many threads (0: one per core); the report is the same")
      ->capture_default_str();
  app.add_flag("--from-save", options.from_saved_state,
               "Explore from the configured saved state rather than from the default values");
  // A 64-bit local matches the type of the range check; it starts from options.listed so that the
  // help shows the real default.
  std::uint64_t listed = options.listed;
  app.add_option("--list", listed,
                 "List at most this many endings and stuck states, the nearest first")
      ->check(CLI::Range(std::uint64_t{0}, explore::kMaxStatesLimit))
      ->capture_default_str();
  std::string graph;
  std::string state_graph;
  CLI::Option* graph_option =
      app.add_option("--graph", graph,
                     "Write the world (events, aspects, what events require and change) as a "
                     "Graphviz graph to FILE")
          ->type_name("FILE");
  app.add_option("--state-graph", state_graph,
                 "Write the reachable states and the calls between them as a Graphviz graph to "
                 "FILE (the nearest ones, up to --state-graph-limit)")
      ->type_name("FILE");
  CLI::Option* by_directory =
      app.add_flag("--graph-by-directory", options.graph_by_directory,
                   "Draw the events of the world graph in boxes by the directory of their files");
  std::string graph_by;
  // needs and excludes make CLI11 reject --graph-by without --graph or together with
  // --graph-by-directory, which ends in status 2.
  app.add_option("--graph-by", graph_by,
                 "Write to the --graph FILE, in place of the world, the map of ASPECT: a node per "
                 "value, an edge per event that changes it")
      ->type_name("ASPECT")
      ->needs(graph_option)
      ->excludes(by_directory);
  app.add_option("--state-graph-limit", options.state_graph_limit,
                 "Show at most this many states in the state graph")
      ->check(CLI::Range(std::uint64_t{1}, explore::kMaxStatesLimit))
      ->capture_default_str();
  app.add_flag("--forward-only", options.forward_only,
               "Explore by calls alone, as a player who never plays backwards");
  app.add_flag("--json", json, "Print the whole report as JSON");
  PlaytestRequest playtests;
  add_playtest_options(app, playtests);

  // CLI11 reports through exceptions; they end here, as an exit status.
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    std::ostringstream out_text;
    std::ostringstream err_text;
    // --help arrives as an exception too, with code 0 and its text in out_text, while usage errors
    // fill err_text. The string streams let both pass through write_text, so a help text that
    // cannot be written is noticed.
    const int code = app.exit(error, out_text, err_text);
    if (const int failed = base::write_text(out, out_text.str()); failed != 0) {
      return output_failed(err, failed);
    }
    (void)base::write_text(err, err_text.str());
    // CLI11 has a code of its own for each kind of usage error; they are all folded into 2.
    return code == 0 ? 0 : 2;
  }
  // Threads beyond the processors this run may use would only cost their start and memory.
  if (const std::size_t usable = base::worker_threads(options.threads); usable < options.threads) {
    (void)base::write_text(
        err, fmt::format("Note: {} threads asked for, {} can run here: using {}\n", options.threads,
                         usable, usable));
    // The cast loses nothing, since `usable` is smaller than a value of that same type.
    options.threads = static_cast<unsigned>(usable);
  }
  options.listed = static_cast<std::size_t>(listed);
  if (max_states_option->count() > 0) options.max_states = max_states;
  if (!graph.empty()) options.graph_path = graph;
  if (!graph_by.empty()) options.graph_by_aspect = graph_by;
  if (!state_graph.empty()) options.state_graph_path = state_graph;
  // The intended endings of the command line serve the check as they serve the games.
  options.endings = playtests.endings;
  options.failures = playtests.failures;
  playtests.json = json;
  if (playtests.requested()) {
    // The report is gathered in memory and written whole, so that a failing write is seen here.
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* buffer = ::open_memstream(&data, &size);
    if (buffer == nullptr) return output_failed(err, errno);
    const int status = run_playtests(options, playtests, buffer);
    // open_memstream brings data and size up to date on a flush or close, so the stream is closed
    // before they are read. The memory then belongs to the caller and is freed once copied into
    // the string.
    std::fclose(buffer);
    const std::string report(data, size);
    std::free(data);
    if (const int failed = base::write_text(out, report); failed != 0) {
      return output_failed(err, failed);
    }
    return status;
  }

  // These bounds serve just to give the bar its total; the check takes its limits from `options`.
  explore::ExploreOptions bounds;
  bounds.max_states = options.max_states.value_or(explore::kMaxStatesLimit);
  bounds.max_memory = options.max_memory;
  ProgressBar bar(err, err_is_terminal, explore::most_states(bounds));
  // The callback holds a reference to `bar`, which outlives the check_world call that uses it.
  options.progress = [&bar](std::uint64_t stored, std::uint64_t expanded) {
    bar.update(stored, expanded);
  };
  const Report report = check_world(options);
  // The bar is cleared before the report is written, so that on a shared terminal its remains do
  // not mix with the first line.
  bar.finish();
  const std::string text = json ? report_json(report, werror) : report_text(report, werror);
  if (const int failed = base::write_text(out, text); failed != 0) {
    return output_failed(err, failed);
  }
  return exit_status(report, werror);
}

}  // namespace check

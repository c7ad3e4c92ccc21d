/*
 * Turns one configuration file into a filled report. Control runs in one line: fix the output
 * paths, read the configuration, load definitions and story, then either hand the world to the
 * caller's play function or lint it, explore its states and write the graphs asked for. The steps
 * share one object that holds the options, the report and what was loaded, and failures become
 * entries of the report. Order matters: output paths are made absolute before the configuration is
 * opened, and the event system is completed before the exploration reads it.
 */
#include "check/world_check.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <utility>

#include "base/file.h"
#include "base/text.h"
#include "check/checked_world.h"
#include "check/graph.h"
#include "check/lints.h"
#include "check/summary.h"
#include "explore/explore.h"
#include "explore/state_space.h"
#include "loading/load_world.h"
#include "loading/saved_state.h"
#include "loading/world_config.h"
#include "world/simulation_state.h"

namespace check {
namespace {

// An output path as the caller meant it, from the working directory before it changes.
std::string absolute_path(const std::string& path) {
  // With an error code the call does not report failure by throwing; the path then stays as the
  // caller gave it.
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.string();
}

// Writes `text` to a new or truncated file; the errno on failure.
std::expected<void, int> write_text_file(const std::string& path, const std::string& text) {
  // O_TRUNC empties an existing file at once, so a write that fails later has already lost the old
  // contents. The mode 0666 is narrowed by the process's umask.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(errno);
  base::File file(fd);
  if (auto written = base::write_all(file.fd(), text); !written) {
    return std::unexpected(base::error_number_of(written.error()));
  }
  // Some file systems report a failed write only when the file is closed, so a close error counts
  // as a failed write.
  if (const int closed = file.close(); closed != 0) return std::unexpected(closed);
  return {};
}

// Keeps references to the options and the report, so both must outlive it. Meant for a single run:
// that run appends to the report and may move the definitions out.
class WorldCheck {
 public:
  WorldCheck(const CheckOptions& options, Report& report) : options_(options), report_(report) {}

  void run();

 private:
  // Depends on paths_, which run() fills once the configuration is read. Errors raised before that
  // go through base::to_display instead.
  std::string shown(std::string_view path) const { return shown_path(paths_.changed_to, path); }
  void add(std::vector<CheckWarning> warnings);

  void load();
  std::optional<std::vector<world::Index>> start_values();
  void explore_world(const CheckedWorld& world, const std::vector<world::Index>& start);
  // Writes a graph file; false after a failure, which is then an error of the report.
  bool write_graph(const std::string& path, const std::string& shown_as, const std::string& text);

  const CheckOptions& options_;
  Report& report_;
  loading::WorldPaths paths_;
  std::optional<std::string> graph_path_;  // absolute
  std::optional<std::string> state_graph_path_;
  // Filled by both loaders. load() moves the errors out one by one but leaves the moved-from
  // entries in the lists, so story_errors.empty() still tells afterwards whether a story file
  // failed.
  loading::CollectingObserver loaded_;
  std::optional<definitions::LoadedDefinitions> definitions_;
  // Set only when the world is to be played; the check itself works from what loaded_ collected.
  std::optional<story::Story> story_;
  bool from_saved_state_ = false;  // the exploration starts from a saved state that was read
};

void WorldCheck::add(std::vector<CheckWarning> warnings) {
  for (CheckWarning& warning : warnings) report_.warnings.push_back(std::move(warning));
}

void WorldCheck::run() {
  // Output paths are the caller's, from the directory the check was started in.
  if (options_.graph_path) graph_path_ = absolute_path(*options_.graph_path);
  if (options_.state_graph_path) state_graph_path_ = absolute_path(*options_.state_graph_path);

  // From here on the working directory may be the configuration's, so a relative output path would
  // point elsewhere.
  auto paths = loading::open_world_config(options_.config_path);
  if (!paths) {
    report_.errors.push_back(CheckError{.kind = ErrorKind::Config,
                                        .where = Location{base::to_display(options_.config_path)},
                                        .cause = std::move(paths.error())});
    return;
  }
  paths_ = std::move(*paths);
  load();
  // Errors alone do not end a check: when just the story failed, the definitions are still
  // summarized, linted and explored.
  if (!definitions_) return;
  if (options_.play) {
    if (!report_.errors.empty()) return;  // the player would not start
    // The callback given to the world captures this object, which is still alive while the world,
    // a local of this block, is played.
    playtest::World world =
        playtest::make_world(std::move(*definitions_), loaded_, *story_,
                             [this](std::string_view path) { return shown(path); });
    // After the move the optional would still claim to hold definitions; resetting it makes it
    // empty again.
    definitions_.reset();
    options_.play(world);
    return;
  }

  definitions_->system.complete();  // the exploration reads its index
  const CheckedWorld world{*definitions_, loaded_, paths_.changed_to};
  report_.world = summarize_world(world);
  // Empty when a saved state was asked for and refused. The error is then in the report, the lints
  // fall back to the default values and the exploration is skipped.
  const std::optional<std::vector<world::Index>> start = start_values();
  if (loaded_.story_errors.empty()) add(dialog_warnings(world));
  add(unwritten_value_warnings(world,
                               start ? *start : world::default_values(definitions_->system)));
  if (start) explore_world(world, *start);
  // Needs the definitions alone, so it is written even when there was no start to explore from.
  // The absolute path is opened, while the report shows the path as the caller typed it.
  if (graph_path_ && write_graph(*graph_path_, *options_.graph_path, world_graph(*definitions_))) {
    report_.graph = WrittenGraph{*options_.graph_path};
  }
}

// Both loaders run whatever the first one returns, so one check reports the failures of
// definitions and story together, definitions first.
void WorldCheck::load() {
  auto loaded = loading::load_world_definitions(paths_, loaded_);
  for (definitions::LoadError& error : loaded_.definition_errors) {
    if (auto* aspects = std::get_if<definitions::AspectFileError>(&error)) {
      // The initializers are evaluated in order, so the path is read for `where` before `cause`
      // moves the error away. The two error entries further down rely on the same order.
      report_.errors.push_back(CheckError{.kind = ErrorKind::AspectFile,
                                          .where = Location{shown(aspects->path)},
                                          .cause = std::move(*aspects)});
      continue;
    }
    auto& definition = std::get<definitions::DefinitionError>(error);
    // Stays 0 for the kinds of error that bring no parsing line.
    std::size_t line = 0;
    if (definition.kind == definitions::DefinitionErrorKind::Parsing) {
      line = definition.line_error.line;
    }
    report_.errors.push_back(CheckError{.kind = ErrorKind::Definitions,
                                        .where = Location{shown(definition.path), line},
                                        .cause = std::move(definition)});
  }
  if (loaded) definitions_ = std::move(*loaded);

  // The check needs only where each dialog stands, which the observer keeps; playing needs the
  // story, which is whole when no story file failed.
  auto story = loading::load_world_story(paths_, loaded_);
  if (story && options_.play) story_ = std::move(*story);
  // These are warnings, so an unreadable entry does not keep a world from being played: run() asks
  // only whether there are errors.
  for (const std::string& directory : loaded_.unreadable_entries) {
    report_.warnings.push_back(
        CheckWarning{.kind = WarningKind::UnreadableEntry, .where = Location{shown(directory)}});
  }
  for (story::StoryError& error : loaded_.story_errors) {
    report_.errors.push_back(CheckError{.kind = ErrorKind::Story,
                                        .where = Location{shown(error.path), error.line},
                                        .cause = std::move(error)});
  }
}

// The values the exploration starts from, one index per aspect. An empty result means that an
// error has been added to the report; a save file that does not exist yet gives a warning and the
// defaults.
std::optional<std::vector<world::Index>> WorldCheck::start_values() {
  const world::EventSystem& system = definitions_->system;
  if (!options_.from_saved_state) return world::default_values(system);
  if (!paths_.save) {
    report_.errors.push_back(CheckError{.kind = ErrorKind::NoSavedState,
                                        .where = Location{base::to_display(options_.config_path)}});
    return std::nullopt;
  }
  const Location where{shown(*paths_.save)};
  const loading::StateNames names(definitions_->aspect_table);
  auto restored = loading::read_saved_state(*paths_.save, names);
  if (!restored) {
    const loading::SavedStateError& failure = restored.error();
    // Each case returns, so below the switch `restored` holds a value. A new kind of error needs a
    // case that returns too.
    switch (failure.kind) {
      case loading::SavedStateErrorKind::OpenFailed: {
        if (!loading::no_save_yet(failure)) {
          // The player refuses a save file that exists but cannot be opened.
          report_.errors.push_back(
              CheckError{.kind = ErrorKind::SavedState,
                         .where = where,
                         .cause = base::IoError{base::IoError::Kind::System, failure.open_error}});
          return std::nullopt;
        }
        // from_saved_state_ stays false on this way out, so the summary names the default values
        // as the start.
        report_.warnings.push_back(CheckWarning{.kind = WarningKind::SavedStateMissing,
                                                .where = where,
                                                .error_number = failure.open_error});
        return world::default_values(system);
      }
      case loading::SavedStateErrorKind::ReadFailed:
        report_.errors.push_back(
            CheckError{.kind = ErrorKind::SavedState, .where = where, .cause = failure.read_error});
        return std::nullopt;
      case loading::SavedStateErrorKind::WrongSize: {
        report_.errors.push_back(CheckError{.kind = ErrorKind::SavedStateSize,
                                            .where = where,
                                            .expected = failure.expected,
                                            .found = failure.found});
        return std::nullopt;
      }
    }
  }
  if (restored->kept_by_name) {
    report_.warnings.push_back(CheckWarning{.kind = WarningKind::SavedStateMatched,
                                            .where = where,
                                            .count = *restored->kept_by_name,
                                            .aspects = names.aspect_count()});
  }
  from_saved_state_ = true;
  const definitions::AspectTable& aspects = definitions_->aspect_table;
  // Value indexes count from 0, so an aspect with 2 values knows 0 and 1, and a saved 2 or 5 is
  // reported. The value is kept in the start all the same.
  for (std::size_t a = 0; a < restored->values.size(); ++a) {
    const std::size_t known = aspects.at(a).value_names.size();
    if (restored->values[a] < known) continue;
    report_.warnings.push_back(CheckWarning{.kind = WarningKind::SavedValueTooHigh,
                                            .where = where,
                                            .name = aspects.at(a).name,
                                            .count = restored->values[a],
                                            .values = known});
  }
  // The values are part of a larger object, not a local of their own, so without std::move they
  // would be copied.
  return std::move(restored->values);
}

void WorldCheck::explore_world(const CheckedWorld& world, const std::vector<world::Index>& start) {
  const StateSpace space(world.definitions.system, start);
  explore::ExploreOptions explore_options;
  explore_options.max_states = options_.max_states;
  explore_options.max_memory = options_.max_memory;
  explore_options.threads = options_.threads;
  explore_options.listed = options_.listed;
  explore_options.progress = options_.progress;
  if (options_.state_graph_path) explore_options.kept_states = kMaxStateGraphStates;
  const Exploration exploration = explore::explore(space, explore_options);

  ExplorationSummary summary = summarize_exploration(world, space, exploration, start);
  summary.from_saved_state = from_saved_state_;
  summary.max_states = options_.max_states;
  summary.max_memory = options_.max_memory;
  std::vector<CheckWarning> never = never_callable_warnings(world, exploration);
  // Counted before the warnings are moved into the report. A bounded exploration leaves the count
  // unset, because a state beyond the bound might still allow the event.
  if (!exploration.bounded()) summary.never_callable = never.size();
  add(std::move(never));
  add(stuck_state_warnings(world, exploration, Location{base::to_display(options_.config_path)}));
  report_.exploration = std::move(summary);

  if (state_graph_path_) {
    // With 2048 states the graph gets 2000 and is marked as partial; with 5 it gets all 5. A
    // bounded exploration marks it as partial in either case.
    const std::uint64_t states = std::min(exploration.state_count(), kMaxStateGraphStates);
    if (write_graph(*state_graph_path_, *options_.state_graph_path,
                    state_graph(world.definitions, space, exploration, states))) {
      report_.state_graph =
          WrittenGraph{*options_.state_graph_path, states,
                       states < exploration.state_count() || exploration.bounded()};
    }
  }
}

bool WorldCheck::write_graph(const std::string& path, const std::string& shown_as,
                             const std::string& text) {
  auto written = write_text_file(path, text);
  if (written) return true;
  report_.errors.push_back(CheckError{.kind = ErrorKind::OutputFailed,
                                      .where = Location{base::to_display(shown_as)},
                                      .error_number = written.error()});
  return false;
}

}  // namespace

Report check_world(const CheckOptions& options) {
  Report report;
  // Set before the run, so the report names its configuration even when that file cannot be read.
  report.config = options.config_path;
  WorldCheck(options, report).run();
  return report;
}

}  // namespace check

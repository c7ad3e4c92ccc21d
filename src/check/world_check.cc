#include "check/world_check.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/file.h"
#include "base/fs.h"
#include "base/name_path.h"
#include "base/text.h"
#include "check/graph.h"
#include "definitions/definition_report.h"
#include "player/saved_state.h"
#include "player/world_config.h"
#include "explore/explore.h"
#include "explore/state_space.h"
#include "story/story_report.h"
#include "world/changing_aspects.h"
#include "world/simulation_state.h"

namespace check {
namespace {

// An output path as the caller meant it, from the working directory before it changes.
std::string absolute_path(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.string();
}

// Writes `text` to a new or truncated file; the errno on failure.
std::expected<void, int> write_text_file(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(errno);
  base::File file(fd);
  if (auto written = base::write_all(file.fd(), text); !written) {
    return std::unexpected(
        written.error().kind == base::IoError::Kind::System ? written.error().error_number : EIO);
  }
  if (const int closed = file.close(); closed != 0) return std::unexpected(closed);
  return {};
}

class WorldCheck {
 public:
  WorldCheck(const CheckOptions& options, Report& report) : options_(options), report_(report) {}

  void run();

 private:
  // A path of the world as it can be opened from where the checker was started.
  std::string shown(std::string_view path) const;
  Location event_location(world::Index event) const;
  std::string event_name(world::Index event) const;
  std::vector<NamedStep> named(const std::vector<Step>& path) const;

  void load();
  void check_dialogs();
  void check_unwritten_values(const std::vector<world::Index>& start);
  std::optional<std::vector<world::Index>> start_values();
  void explore_world(const std::vector<world::Index>& start);
  // Writes a graph file; false after a failure, which is then an error of the report.
  bool write_graph(const std::string& path, const std::string& shown_as, const std::string& text);

  const CheckOptions& options_;
  Report& report_;
  player::WorldPaths paths_;
  std::optional<std::string> graph_path_;  // absolute
  std::optional<std::string> state_graph_path_;
  definitions::DefinitionReport definition_report_;
  std::optional<definitions::LoadedDefinitions> world_;
  story::StoryReport story_;
  bool from_saved_state_ = false;  // the exploration starts from a saved state that was read
};

std::string WorldCheck::shown(std::string_view path) const {
  if (paths_.changed_to.empty() || path.starts_with('/')) return base::to_display(path);
  while (path.starts_with("./")) path.remove_prefix(2);
  if (path.empty() || path == ".") return base::to_display(paths_.changed_to);
  return base::to_display(base::join_path(paths_.changed_to, path));
}

Location WorldCheck::event_location(world::Index event) const {
  const definitions::EventSource& source = definition_report_.event_sources.at(event);
  return Location{shown(definition_report_.files.at(source.file)), source.header_line};
}

std::string WorldCheck::event_name(world::Index event) const {
  return base::join_name_path(world_->event_names.at(event));
}

std::vector<NamedStep> WorldCheck::named(const std::vector<Step>& path) const {
  std::vector<NamedStep> out;
  out.reserve(path.size());
  for (const Step& step : path) out.push_back(NamedStep{event_name(step.event), step.direction});
  return out;
}

void WorldCheck::run() {
  // Output paths are the caller's, from the directory the check was started in.
  if (options_.graph_path) graph_path_ = absolute_path(*options_.graph_path);
  if (options_.state_graph_path) state_graph_path_ = absolute_path(*options_.state_graph_path);

  auto paths = player::open_world_config(options_.config_path);
  if (!paths) {
    report_.errors.push_back(CheckError{ErrorKind::Config,
                                        Location{base::to_display(options_.config_path)},
                                        std::move(paths.error())});
    return;
  }
  paths_ = std::move(*paths);
  load();
  if (!world_) return;

  const definitions::LoadedDefinitions& world = *world_;
  const std::vector<bool> changes = world::changing_aspects(world.system);
  const auto changing = static_cast<std::size_t>(std::count(changes.begin(), changes.end(), true));
  report_.world = WorldSummary{
      world.system.event_count(),      world.system.aspect_count(), changing,
      definition_report_.files.size(), story_.files.size(),         story_.story.size()};
  const std::optional<std::vector<world::Index>> start = start_values();
  if (story_.errors.empty()) check_dialogs();
  check_unwritten_values(start ? *start : world::default_values(world.system));
  if (start) explore_world(*start);
  if (graph_path_ && write_graph(*graph_path_, *options_.graph_path, world_graph(world))) {
    report_.graph = WrittenGraph{*options_.graph_path};
  }
}

void WorldCheck::load() {
  auto loaded = definitions::load_definitions(paths_.vornet, paths_.aspects, &definition_report_);
  for (definitions::LoadError& error : definition_report_.errors) {
    if (auto* aspects = std::get_if<definitions::AspectFileError>(&error)) {
      report_.errors.push_back(
          CheckError{ErrorKind::AspectFile, Location{shown(aspects->path)}, std::move(*aspects)});
      continue;
    }
    auto& definition = std::get<definitions::DefinitionError>(error);
    std::size_t line = 0;
    if (definition.kind == definitions::DefinitionErrorKind::Parsing) {
      line = definition.line_error.line;
    }
    report_.errors.push_back(CheckError{
        ErrorKind::Definitions, Location{shown(definition.path), line}, std::move(definition)});
  }
  if (loaded) world_ = std::move(*loaded);

  story_ = story::load_story_report(paths_.story);
  for (const std::string& directory : story_.unreadable_entries) {
    report_.warnings.push_back(
        CheckWarning{WarningKind::UnreadableEntry, Location{shown(directory)}});
  }
  for (story::StoryFileError& error : story_.errors) {
    report_.errors.push_back(CheckError{ErrorKind::Story, Location{shown(error.path), error.line},
                                        std::move(error.error)});
  }
}

void WorldCheck::check_dialogs() {
  const definitions::LoadedDefinitions& world = *world_;
  // The player gives a dialog to the first event of its name path; later events of the same
  // name path get the default.
  std::unordered_map<base::NamePath, world::Index, base::NamePathHash> first_event;
  for (world::Index e = 0; e < world.event_names.size(); ++e) {
    first_event.emplace(world.event_names[e], e);
  }
  std::unordered_set<base::NamePath, base::NamePathHash> dialogs;
  for (auto& [path, dialog] : story_.story.dialogs()) dialogs.insert(std::move(path));
  for (world::Index e = 0; e < world.event_names.size(); ++e) {
    const base::NamePath& name = world.event_names[e];
    const world::Index first = first_event.at(name);
    if (first == e && dialogs.contains(name)) continue;
    CheckWarning warning{WarningKind::EventWithoutDialog, event_location(e), event_name(e)};
    if (first != e && dialogs.contains(name)) warning.other = event_location(first);
    report_.warnings.push_back(std::move(warning));
  }
  for (const story::DialogSource& dialog : story_.dialogs) {
    if (first_event.contains(dialog.path)) continue;
    report_.warnings.push_back(
        CheckWarning{WarningKind::DialogWithoutEvent,
                     Location{shown(story_.files.at(dialog.file)), dialog.header_line},
                     base::join_name_path(dialog.path)});
  }
}

void WorldCheck::check_unwritten_values(const std::vector<world::Index>& start) {
  const definitions::LoadedDefinitions& world = *world_;
  // Per aspect: the values some change writes (its to when called, its from when reverted), and
  // the values pure requirements need, with the first event needing each and their number.
  struct Need {
    world::Index first_event;
    std::uint64_t events;
  };
  std::vector<std::set<world::Index>> written(world.system.aspect_count());
  std::vector<std::map<world::Index, Need>> needed(world.system.aspect_count());
  for (world::Index e = 0; e < world.system.event_count(); ++e) {
    std::set<std::pair<world::Index, world::Index>> counted;  // (aspect, value) for this event
    for (const world::Alternative& alternative : world.system.alternatives(e)) {
      for (const world::Change& change : alternative) {
        if (change.from != change.to) {
          written[change.aspect].insert(change.from);
          written[change.aspect].insert(change.to);
          continue;
        }
        if (!counted.emplace(change.aspect, change.from).second) continue;
        ++needed[change.aspect].try_emplace(change.from, Need{e, 0}).first->second.events;
      }
    }
  }
  for (world::Index a = 0; a < needed.size(); ++a) {
    for (const auto& [value, need] : needed[a]) {
      if (value == start.at(a) || value == 0 || written[a].contains(value)) continue;
      report_.warnings.push_back(CheckWarning{
          WarningKind::UnwrittenValue, event_location(need.first_event),
          world.aspect_table.at(a).name, value_name(world.aspect_table, a, value), need.events});
    }
  }
}

std::optional<std::vector<world::Index>> WorldCheck::start_values() {
  const world::EventSystem& system = world_->system;
  if (!options_.from_saved_state) return world::default_values(system);
  if (!paths_.save) {
    report_.errors.push_back(
        CheckError{ErrorKind::NoSavedState, Location{base::to_display(options_.config_path)}});
    return std::nullopt;
  }
  const Location where{shown(*paths_.save)};
  auto file = base::File::open_for_reading(*paths_.save);
  if (!file) {
    CheckWarning warning{WarningKind::SavedStateMissing, where};
    warning.error_number = file.error();
    report_.warnings.push_back(std::move(warning));
    return world::default_values(system);
  }
  auto values = player::read_saved_values(file->fd());
  if (!values) {
    report_.errors.push_back(CheckError{ErrorKind::SavedState, where, values.error()});
    return std::nullopt;
  }
  if (values->size() != system.aspect_count()) {
    CheckError error{ErrorKind::SavedStateSize, where};
    error.expected = system.aspect_count();
    error.found = values->size();
    report_.errors.push_back(std::move(error));
    return std::nullopt;
  }
  from_saved_state_ = true;
  return std::move(*values);
}

void WorldCheck::explore_world(const std::vector<world::Index>& start) {
  const definitions::LoadedDefinitions& world = *world_;
  const explore::StateSpace space(world.system, start);
  explore::ExploreOptions explore_options;
  explore_options.max_states = options_.max_states;
  explore_options.max_memory = options_.max_memory;
  explore_options.threads = options_.threads;
  explore_options.listed = options_.listed;
  explore_options.progress = options_.progress;
  if (options_.state_graph_path) explore_options.kept_states = kMaxStateGraphStates;
  const explore::Exploration exploration = explore::explore(space, explore_options);

  ExplorationSummary summary;
  summary.from_saved_state = from_saved_state_;
  summary.max_states = options_.max_states;
  summary.max_memory = options_.max_memory;
  summary.states = exploration.state_count();
  summary.bounded = exploration.bounded();
  summary.bound = exploration.bound();
  summary.fingerprinted = exploration.fingerprinted();
  summary.collision_probability = exploration.collision_probability();
  summary.events = world.system.event_count();
  summary.endings = exploration.ending_count();
  summary.stuck = exploration.stuck_count();

  auto listed = [&](std::uint32_t state) {
    const std::vector<Step> path = exploration.path_to(state);
    const std::vector<world::Index> values = space.values(exploration.state(state));
    ListedState out{named(path), {}};
    for (world::Index a = 0; a < values.size(); ++a) {
      if (values[a] == start[a]) continue;
      out.values.emplace_back(world.aspect_table.at(a).name,
                              value_name(world.aspect_table, a, values[a]));
    }
    return out;
  };
  for (std::uint32_t state : exploration.endings()) {
    summary.listed_endings.push_back(listed(state));
  }
  // Only what was reached is certain when the bound stopped the exploration: an event not called
  // so far may still be callable beyond it.
  if (!exploration.bounded()) {
    std::size_t never = 0;
    for (world::Index e = 0; e < world.system.event_count(); ++e) {
      if (exploration.callable_somewhere(e)) continue;
      ++never;
      report_.warnings.push_back(
          CheckWarning{WarningKind::NeverCallable, event_location(e), event_name(e)});
    }
    summary.never_callable = never;
  }
  for (std::uint32_t state : exploration.stuck()) {
    const std::vector<Step> path = exploration.path_to(state);
    // A stuck state is found where its last step led; the initial state belongs to the
    // configuration, which chose where the world starts.
    const Location where = path.empty() ? Location{base::to_display(options_.config_path)}
                                        : event_location(path.back().event);
    CheckWarning warning{WarningKind::StuckState, where};
    warning.path = named(path);
    report_.warnings.push_back(std::move(warning));
  }
  report_.exploration = std::move(summary);

  if (state_graph_path_) {
    const std::uint64_t states = std::min(exploration.state_count(), kMaxStateGraphStates);
    if (write_graph(*state_graph_path_, *options_.state_graph_path,
                    state_graph(world, space, exploration, states))) {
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
  CheckError error{ErrorKind::OutputFailed, Location{base::to_display(shown_as)}};
  error.error_number = written.error();
  report_.errors.push_back(std::move(error));
  return false;
}

}  // namespace

Report check_world(const CheckOptions& options) {
  Report report;
  report.config = options.config_path;
  WorldCheck(options, report).run();
  return report;
}

}  // namespace check

#include "check/world_check.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "base/file.h"
#include "base/fs.h"
#include "base/name_path.h"
#include "base/text.h"
#include "base/threads.h"
#include "check/bypass.h"
#include "check/checked_world.h"
#include "check/endings.h"
#include "check/graph.h"
#include "check/lints.h"
#include "check/reach.h"
#include "check/summary.h"
#include "diagnostics/names.h"
#include "explore/analyses.h"
#include "explore/explore.h"
#include "explore/state_space.h"
#include "loading/load_world.h"
#include "loading/saved_state.h"
#include "loading/world_config.h"
#include "playtest/endings.h"
#include "playtest/requirement.h"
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

class WorldCheck {
 public:
  WorldCheck(const CheckOptions& options, Report& report) : options_(options), report_(report) {}

  void run();
  // Hands what was loaded to options.keep_load, once run() is done.
  void hand_over();

 private:
  std::string shown(std::string_view path) const { return shown_path(paths_.changed_to, path); }
  // Whether the caller asked the exploration to stop: then the report says so.
  bool stop_asked() const {
    if (!options_.stop || !options_.stop->load(std::memory_order_relaxed)) return false;
    report_.stopped = true;
    return true;
  }
  // The states of a part of an analysis: `otherwise` unless the options say.
  std::uint32_t part_states(std::uint32_t otherwise) const {
    return options_.part_states != 0 ? options_.part_states : otherwise;
  }
  // Adds the warnings that no `allow` of the configuration silences.
  template <class Warning>
  void add(std::vector<Warning> warnings) {
    for (Warning& warning : warnings) {
      CheckWarning added(std::move(warning));
      if (!allowed_.empty() && allowed_.contains(allowance_of(added))) continue;
      report_.warnings.push_back(std::move(added));
    }
  }
  // Takes the allowances of the configuration (`allow KIND NAME` under "# Check", several on
  // one line parted by "|"), warning about those of a kind that cannot be allowed.
  void read_allowances();

  void load();
  std::optional<std::vector<world::Index>> start_values();
  // The intended endings of the configuration and the command line; nothing when one does not
  // parse (an error of the report).
  std::optional<std::vector<IntendedEnding>> intended_endings();
  // Explores, then adds `values` (the value warnings) with the events they make uncallable
  // under them, and the warnings of the exploration.
  void explore_world(const CheckedWorld& world, const std::vector<world::Index>& start,
                     const std::vector<IntendedEnding>& intended,
                     std::vector<UnwrittenValue>& values);
  // How near the start each event can be called.
  std::vector<EventDistance> event_distances(const CheckedWorld& world, const StateSpace& space,
                                             const Exploration& exploration,
                                             const CallReach& reach) const;
  // Marks the warnings of `never` (never_callable_warnings of `exploration`, from the saved state)
  // whose events play from the default values can call, exploring as `options` say.
  void mark_callable_before_save(const CheckedWorld& world, const Exploration& exploration,
                                 explore::ExploreOptions options,
                                 std::vector<NeverCallable>& never) const;
  // The keys of the configuration that nothing reads.
  std::vector<UnknownConfigKey> unknown_key_warnings() const;
  // The keys whose values are none of those they take.
  std::vector<UnknownConfigValue> config_value_warnings() const;
  // Reads the accepted bypasses into accepted_bypasses_; those that name no event are warnings.
  std::vector<UnknownBypass> read_accepted_bypasses(const CheckedWorld& world);
  // The name paths of the story files and directories that failed: their dialogs are unknown.
  std::vector<base::NamePath> unread_story() const;
  // The map of the aspect named `name`; nothing when the world has none (an error of the report).
  std::optional<std::string> aspect_map(const std::string& name);
  // Writes a graph file; false after a failure, which is then an error of the report.
  bool write_graph(const std::string& path, const std::string& shown_as, const std::string& text);

  const CheckOptions& options_;
  Report& report_;
  loading::WorldPaths paths_;
  std::optional<std::string> graph_path_;  // absolute
  std::optional<std::string> state_graph_path_;
  loading::CollectingObserver loaded_;
  std::optional<definitions::LoadedDefinitions> definitions_;
  std::optional<story::Story> story_;
  bool from_saved_state_ = false;  // the exploration starts from a saved state that was read
  std::vector<base::NamePath> unread_story_;
  std::vector<bool> never_callable_;     // by event, when the exploration could tell
  std::vector<bool> accepted_bypasses_;  // by event: its revert may bypass a puzzle
  std::set<std::string> allowed_;        // "KIND NAME" of the warnings the author means
};

void WorldCheck::read_allowances() {
  const std::vector<std::string> kinds = allowable_kinds();
  std::vector<UnknownAllowance> unknown;
  for (const config::RepeatedValue& value : paths_.repeated.at(std::string(loading::kAllowKey))) {
    const Location where{base::to_display(options_.config_path), value.line};
    for (const AllowItem& item : allow_items(value.value)) {
      const std::string kind(item.kind);
      if (std::find(kinds.begin(), kinds.end(), kind) != kinds.end()) {
        allowed_.insert(kind + " " + std::string(item.name));
      } else {
        const std::string_view before =
            std::string_view(value.value)
                .substr(0, static_cast<std::size_t>(item.text.data() - value.value.data()));
        unknown.push_back(UnknownAllowance{
            .where = where,
            .allowance = std::string(item.text),
            .kinds = kinds,
            .suggestions = similar_names(kind, kinds),
            .column = value.column > 0 ? value.column + base::character_count(before) : 0});
      }
    }
  }
  add(std::move(unknown));
}

void WorldCheck::run() {
  // Output paths are the caller's, from the directory the check was started in.
  if (options_.graph_path) graph_path_ = absolute_path(*options_.graph_path);
  if (options_.state_graph_path) state_graph_path_ = absolute_path(*options_.state_graph_path);

  auto paths = loading::open_world_config(options_.config_path);
  if (!paths) {
    report_.errors.push_back(CheckError{.kind = ErrorKind::Config,
                                        .where = Location{base::to_display(options_.config_path)},
                                        .cause = std::move(paths.error())});
    return;
  }
  paths_ = std::move(*paths);
  add(unknown_key_warnings());
  add(config_value_warnings());
  read_allowances();
  load();
  if (!definitions_) return;
  if (options_.play) {
    if (!report_.errors.empty()) return;  // the player would not start
    playtest::World world =
        playtest::make_world(std::move(*definitions_), loaded_, *story_,
                             [this](std::string_view path) { return shown(path); });
    definitions_.reset();
    options_.play(world, report_.warnings);
    return;
  }

  definitions_->system.complete();  // the exploration reads its index
  // Where the events before a file's first header stand is read now, so that the exploration
  // reads no file.
  const CheckedWorld world{*definitions_,  loaded_,      paths_.changed_to,
                           paths_.aspects, paths_.story, first_text_lines(loaded_)};
  report_.world = summarize_world(world);
  const std::optional<std::vector<world::Index>> start = start_values();
  const std::vector<world::Index> start_or_default =
      start ? *start : world::default_values(definitions_->system);
  std::vector<std::string> failed_story;
  for (const CheckError& error : report_.errors) {
    if (error.kind == ErrorKind::Story) {
      failed_story.push_back(std::get<story::StoryError>(error.cause).path);
    }
  }
  // The lints of the loaded world only read it: they run side by side, and their warnings are
  // added in this order.
  std::vector<CheckWarning> dialogs;
  std::vector<CheckWarning> dialog_lines;
  std::vector<CheckWarning> names;
  std::vector<FileEvent> file_events;
  std::vector<UnreadValue> unread;
  std::vector<UnwrittenValue> values;
  const std::function<void()> lints[] = {
      [&] { dialogs = dialog_warnings(world, unread_story_); },
      [&] { dialog_lines = dialog_line_warnings(world, failed_story); },
      [&] { names = name_warnings(world); },
      [&] { file_events = file_event_warnings(world); },
      [&] { unread = unread_value_warnings(world, start_or_default); },
      [&] { values = unwritten_value_warnings(world, start_or_default); },
  };
  if (options_.threads == 1) {
    for (const auto& lint : lints) lint();
  } else {
    base::run_parts(std::size(lints), [&lints](std::size_t part) { lints[part](); });
  }
  add(std::move(dialogs));
  add(std::move(dialog_lines));
  add(std::move(names));
  add(read_accepted_bypasses(world));
  add(std::move(file_events));
  add(std::move(unread));
  const std::optional<std::vector<IntendedEnding>> intended = intended_endings();
  if (start && intended && options_.explore) {
    if (options_.files_read) options_.files_read();
    explore_world(world, *start, *intended, values);
  } else {
    add(std::move(values));
  }
  if (graph_path_) {
    WorldGraphMarks marks;
    marks.never_callable = std::move(never_callable_);
    marks.without_dialog = events_without_dialog(world);
    marks.unwritten = unwritten_value_set(world, start_or_default);
    if (options_.graph_by_directory) {
      for (world::Index e = 0; e < definitions_->system.event_count(); ++e) {
        const std::string file = world.event_location(e).file;
        const std::string_view directory = base::parent_of(file);
        marks.groups.emplace_back(directory.empty() ? "." : directory);
      }
    }
    std::optional<std::string> text;
    if (options_.graph_by_aspect) {
      text = aspect_map(*options_.graph_by_aspect);
    } else {
      text = world_graph(*definitions_, marks);
    }
    if (text && write_graph(*graph_path_, *options_.graph_path, *text)) {
      report_.graph =
          WrittenGraph{.file = *options_.graph_path, .aspect = options_.graph_by_aspect};
    }
  }
}

std::vector<UnknownConfigKey> WorldCheck::unknown_key_warnings() const {
  static const std::vector<std::string> kKnown = loading::known_keys();
  std::vector<std::string> known_keys;  // the part after the headers
  for (const std::string& key : kKnown) known_keys.push_back(key.substr(key.rfind(':') + 1));
  std::vector<UnknownConfigKey> warnings;
  const std::string config = base::to_display(options_.config_path);
  for (const auto& [key, value] : paths_.other_keys) {
    if (std::find(kKnown.begin(), kKnown.end(), key) != kKnown.end()) continue;
    std::vector<std::string> suggestions = similar_names(key, kKnown);
    if (suggestions.empty()) {
      // The key may be right and its header missing or wrong.
      const std::string bare =
          key.substr(key.rfind(':') == std::string::npos ? 0 : key.rfind(':') + 1);
      for (std::size_t k = 0; k < kKnown.size(); ++k) {
        if (bare == known_keys[k] || !similar_names(bare, {known_keys[k]}).empty()) {
          suggestions.push_back(kKnown[k]);
        }
      }
    }
    const auto line = paths_.key_lines.find(key);
    std::size_t column = 0;
    std::string section;
    if (const auto place = paths_.key_places.find(key); place != paths_.key_places.end()) {
      column = place->second.column;
      // The key as written is its last characters.
      std::size_t written = place->second.end_column - place->second.column;
      std::size_t cut = key.size();
      while (cut > 0 && written > 0) {
        --cut;
        if ((static_cast<unsigned char>(key[cut]) & 0xc0) != 0x80) --written;
      }
      section = key.substr(0, cut);
    }
    warnings.push_back(UnknownConfigKey{
        .where = Location{config, line == paths_.key_lines.end() ? 0 : line->second},
        .key = key,
        .suggestions = std::move(suggestions),
        .column = column,
        .section = std::move(section)});
  }
  return warnings;
}

std::vector<UnknownConfigValue> WorldCheck::config_value_warnings() const {
  const std::string key(loading::kStopAtEndingsKey);
  const auto value = paths_.other_keys.find(key);
  if (value == paths_.other_keys.end() || value->second == "yes" || value->second == "no") {
    return {};
  }
  const auto line = paths_.key_lines.find(key);
  return {UnknownConfigValue{.where = Location{base::to_display(options_.config_path),
                                               line == paths_.key_lines.end() ? 0 : line->second},
                             .key = key,
                             .value = value->second,
                             .values = {"yes", "no"},
                             .ignored = "the player does not stop at the endings"}};
}

std::vector<UnknownBypass> WorldCheck::read_accepted_bypasses(const CheckedWorld& world) {
  const std::string key(loading::kBypassKey);
  const std::vector<config::RepeatedValue>& names = paths_.repeated.at(key);
  const world::Index events = definitions_->system.event_count();
  accepted_bypasses_.assign(events, false);
  std::vector<UnknownBypass> warnings;
  if (names.empty()) return warnings;
  std::unordered_map<std::string, world::Index> by_name;
  std::vector<std::string> all;
  for (world::Index e = 0; e < events; ++e) {
    all.push_back(world.event_name(e));
    by_name.emplace(all.back(), e);
  }
  const std::string config = base::to_display(options_.config_path);
  for (const config::RepeatedValue& named : names) {
    const std::string& name = named.value;
    if (const auto event = by_name.find(name); event != by_name.end()) {
      accepted_bypasses_[event->second] = true;
      continue;
    }
    warnings.push_back(UnknownBypass{.where = Location{config, named.line},
                                     .event = name,
                                     .suggestions = similar_names(name, all),
                                     .column = named.column});
  }
  return warnings;
}

std::vector<base::NamePath> WorldCheck::unread_story() const {
  std::vector<std::string> failed;
  for (const story::StoryError& error : loaded_.story_errors) failed.push_back(error.path);
  for (const std::string& directory : loaded_.unreadable_entries) failed.push_back(directory);
  std::vector<base::NamePath> prefixes;
  prefixes.reserve(failed.size());
  for (const std::string& path : failed) {
    if (auto prefix = story_name_prefix(paths_.story, path)) prefixes.push_back(std::move(*prefix));
  }
  return prefixes;
}

void WorldCheck::load() {
  // A caller that keeps the load answers where names stand.
  loaded_.keep_every_name = static_cast<bool>(options_.keep_load);
  loading::WorldLoad loaded =
      loading::load_world(paths_, loaded_, /*threads=*/0, options_.load_cache);
  // The errors are copied into the report: the observer stays whole for keep_load.
  for (const definitions::LoadError& error : loaded_.definition_errors) {
    if (const auto* aspects = std::get_if<definitions::AspectFileError>(&error)) {
      report_.errors.push_back(CheckError{.kind = ErrorKind::AspectFile,
                                          .where = Location{shown(aspects->path)},
                                          .cause = *aspects});
      continue;
    }
    const auto& definition = std::get<definitions::DefinitionError>(error);
    std::size_t line = 0;
    if (definition.kind == definitions::DefinitionErrorKind::Parsing) {
      line = definition.line_error.line;
    }
    const bool mark = line == 1 && starts_with_byte_order_mark(definition.path);
    report_.errors.push_back(CheckError{.kind = ErrorKind::Definitions,
                                        .where = Location{shown(definition.path), line},
                                        .cause = definition,
                                        .byte_order_mark = mark});
  }
  if (loaded.definitions) definitions_ = std::move(*loaded.definitions);

  // The check needs only where each dialog stands, which the observer keeps; playing needs the
  // story, which is whole when no story file failed.
  if (loaded.story && *loaded.story && (options_.play || options_.keep_load)) {
    story_ = std::move(**loaded.story);
  }
  for (const std::string& directory : loaded_.unreadable_entries) {
    report_.warnings.push_back(UnreadableEntry{.where = Location{shown(directory)}});
  }
  unread_story_ = unread_story();
  for (const story::StoryError& error : loaded_.story_errors) {
    const bool mark = error.line == 1 && starts_with_byte_order_mark(error.path);
    report_.errors.push_back(CheckError{.kind = ErrorKind::Story,
                                        .where = Location{shown(error.path), error.line},
                                        .cause = error,
                                        .byte_order_mark = mark});
  }
}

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
        report_.warnings.push_back(
            SavedStateMissing{.where = where, .error_number = failure.open_error});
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
    report_.warnings.push_back(SavedStateMatched{
        .where = where, .kept = *restored->kept_by_name, .aspects = names.aspect_count()});
  }
  from_saved_state_ = true;
  const definitions::AspectTable& aspects = definitions_->aspect_table;
  for (std::size_t a = 0; a < restored->values.size(); ++a) {
    const std::size_t known = aspects.at(a).value_names.size();
    if (restored->values[a] < known) continue;
    report_.warnings.push_back(SavedValueTooHigh{.where = where,
                                                 .aspect = aspects.at(a).name,
                                                 .value = restored->values[a],
                                                 .values = known});
  }
  return std::move(restored->values);
}

std::optional<std::vector<IntendedEnding>> WorldCheck::intended_endings() {
  const std::vector<playtest::EndingText> texts = playtest::ending_texts(
      paths_.repeated, base::to_display(options_.config_path), options_.endings, options_.failures);
  const playtest::AspectNames names(definitions_->aspect_table);
  std::vector<IntendedEnding> endings;
  bool failed = false;
  for (const playtest::EndingText& text : texts) {
    // The configuration's endings stand at their lines; those of the command line at the option.
    const Location where{text.origin, text.line};
    auto parsed = playtest::IntendedEndings::parse({text}, names);
    if (!parsed) {
      report_.errors.push_back(CheckError{
          .kind = ErrorKind::Ending, .where = where, .detail = playtest::describe(parsed.error())});
      failed = true;
      continue;
    }
    endings.push_back(IntendedEnding{text.text, where, std::move(*parsed), text.failure});
  }
  if (failed) return std::nullopt;
  return endings;
}

void WorldCheck::explore_world(const CheckedWorld& world, const std::vector<world::Index>& start,
                               const std::vector<IntendedEnding>& intended,
                               std::vector<UnwrittenValue>& values) {
  // Stopped, the report holds the value warnings without what follows from the exploration.
  auto stopped = [&] {
    if (!stop_asked()) return false;
    add(std::move(values));
    return true;
  };
  const StateSpace space(world.definitions.system, start);
  explore::ExploreOptions explore_options;
  explore_options.max_states = options_.max_states.value_or(explore::kMaxStatesLimit);
  explore_options.max_memory = options_.max_memory;
  explore_options.threads = options_.threads;
  // A bounded exploration groups its endings among the nearest kListedEndings.
  explore_options.listed = std::max<std::size_t>(options_.listed, kListedEndings);
  explore_options.progress = options_.progress;
  explore_options.forward_only = options_.forward_only;
  explore_options.stop = options_.stop;
  if (options_.state_graph_path) explore_options.kept_states = options_.state_graph_limit;
  // The soft locks, what only playing backwards reaches and the endings beyond those listed are
  // read from every state, which only a complete exploration has, each found by its number: a
  // packed space keeps every state's key, another every state whole, within the memory bound
  // with what the search by calls alone keeps beside them when play goes backwards too.
  explore_options.keep_all = true;
  if (!options_.forward_only) explore_options.bytes_beside = explore::CallOrder::bytes_for(1);
  const Exploration exploration = explore::explore(space, explore_options);
  if (stopped()) return;
  const CallReach reach(space, exploration, options_.forward_only, options_.threads,
                        part_states(explore::Analyses::kPartStates));
  if (stopped()) return;
  const Location config{base::to_display(options_.config_path)};

  ExplorationSummary summary = summarize_exploration(world, exploration);
  summary.from_saved_state = from_saved_state_;
  summary.forward_only = options_.forward_only;
  summary.max_states = options_.max_states;
  EndingFindings endings =
      ending_findings(EndingQuery{.world = world,
                                  .space = space,
                                  .exploration = exploration,
                                  .reach = reach,
                                  .intended = intended,
                                  .start = start,
                                  .listed = options_.listed,
                                  .config = config,
                                  .threads = options_.threads,
                                  .part_states = part_states(explore::Analyses::kPartStates)});
  if (stopped()) return;
  summary.listed_endings = std::move(endings.groups);
  summary.ending_groups = endings.groups_total;
  summary.intended_declared = !intended.empty();
  summary.intended_endings = endings.intended;
  summary.failures_declared = static_cast<std::size_t>(
      std::count_if(intended.begin(), intended.end(),
                    [](const IntendedEnding& ending) { return ending.failure; }));
  summary.failure_endings = endings.failures;
  summary.reached_failures = std::move(endings.reached_failures);
  summary.soft_locks = endings.soft_locks;
  summary.max_memory = options_.max_memory;
  std::vector<NeverCallable> never = never_callable_warnings(world, exploration);
  if (from_saved_state_ && !never.empty()) {
    mark_callable_before_save(world, exploration, explore_options, never);
  }
  if (!exploration.bounded()) {
    summary.never_callable = never.size();
    summary.no_longer_callable = static_cast<std::size_t>(
        std::count_if(never.begin(), never.end(),
                      [](const NeverCallable& warning) { return warning.before_save; }));
    for (world::Index e = 0; e < world.definitions.system.event_count(); ++e) {
      never_callable_.push_back(!exploration.callable_somewhere(e));
    }
  }
  if (stopped()) return;
  list_consequences(world, start, exploration, values, never);
  add(std::move(values));
  add(std::move(never));
  if (!options_.forward_only) {
    std::vector<CheckWarning> backwards =
        only_backwards_warnings(world, space, exploration, reach, options_.threads,
                                part_states(explore::Analyses::kPartStates));
    if (reach.known()) summary.only_by_revert = exploration.state_count() - reach.reached_count();
    // From a saved state play has been under way: what calls alone cannot reach from there the
    // player may well have reached before.
    if (!from_saved_state_) {
      summary.only_backwards = backwards.size();
      add(std::move(backwards));
      if (summary.only_by_revert.value_or(0) > 0) {
        add(revert_bypasses(world, space, reach, accepted_bypasses_, options_.threads,
                            part_states(kBypassPartStates)));
      }
    }
  }
  if (stopped()) return;
  add(stuck_state_warnings(world, exploration, config, options_.listed));
  add(std::move(endings.warnings));
  report_.exploration = std::move(summary);
  if (options_.event_reach) {
    report_.event_reach = event_distances(world, space, exploration, reach);
    if (stop_asked()) {
      report_.event_reach.reset();
      report_.exploration.reset();
      return;
    }
  }

  if (state_graph_path_) {
    const std::uint64_t states = std::min(exploration.state_count(), options_.state_graph_limit);
    if (write_graph(*state_graph_path_, *options_.state_graph_path,
                    state_graph(world.definitions, space, exploration, states))) {
      report_.state_graph =
          WrittenGraph{*options_.state_graph_path, states,
                       states < exploration.state_count() || exploration.bounded()};
    }
  }
}

std::vector<EventDistance> WorldCheck::event_distances(const CheckedWorld& world,
                                                       const StateSpace& space,
                                                       const Exploration& exploration,
                                                       const CallReach& reach) const {
  // The nearest stored state by moves is where the exploration first saw the event callable
  // (by calls too when it played by calls alone); the nearest by calls is looked for among the
  // states that calls reach.
  const world::Index events = world.definitions.system.event_count();
  std::vector<EventDistance> distances;
  std::vector<world::Index> wanted;
  for (world::Index e = 0; e < events; ++e) {
    distances.push_back(
        EventDistance{.event = world.event_name(e), .moves = exploration.callable_distance(e)});
    if (!reach.known()) continue;
    if (options_.forward_only) {
      distances.back().calls = distances.back().moves;
    } else if (reach.callable(e)) {
      wanted.push_back(e);
    }
  }
  const std::vector<std::uint32_t> nearest = nearest_callable(
      space, reach.known() ? reach.reached_count() : 0,
      [&reach, &exploration](std::uint32_t by_calls, explore::State& out) {
        read_state(exploration, reach.number(by_calls), out);
      },
      wanted, options_.threads, part_states(explore::Analyses::kPartStates), options_.stop);
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (nearest[i] != kNoState) distances[wanted[i]].calls = reach.distance(nearest[i]);
  }
  return distances;
}

void WorldCheck::mark_callable_before_save(const CheckedWorld& world,
                                           const Exploration& exploration,
                                           explore::ExploreOptions options,
                                           std::vector<NeverCallable>& never) const {
  // Play before the save began at the default values, and went as this exploration does (by calls
  // alone with --forward-only): what it reaches there could be called before the save.
  const world::EventSystem& system = world.definitions.system;
  const StateSpace space(system, world::default_values(system));
  options.kept_states = 0;
  options.listed = 0;
  options.progress = {};
  // Only what can be called is asked: a packed space's keys are kept, to stop where the check's
  // own exploration would.
  options.keep_all = space.packed();
  options.bytes_beside = 0;
  const Exploration before = explore::explore(space, options);
  std::size_t next = 0;  // never[next] is the warning of the next event that can never be called
  for (world::Index e = 0; e < system.event_count(); ++e) {
    if (exploration.callable_somewhere(e)) continue;
    never.at(next++).before_save = before.callable_somewhere(e);
  }
}

std::optional<std::string> WorldCheck::aspect_map(const std::string& name) {
  const definitions::AspectTable& aspects = definitions_->aspect_table;
  std::vector<std::string> names;
  for (world::Index a = 0; a < aspects.size(); ++a) {
    if (aspects.at(a).name == name) return aspect_graph(*definitions_, a);
    names.push_back(aspects.at(a).name);
  }
  report_.errors.push_back(CheckError{.kind = ErrorKind::GraphAspect,
                                      .where = Location{"--graph-by"},
                                      .detail = name,
                                      .suggestions = similar_names(name, names)});
  return std::nullopt;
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

void WorldCheck::hand_over() {
  // Without paths the configuration was not read; a played world was handed over already.
  if (!options_.keep_load || options_.play || paths_.vornet.empty()) return;
  options_.keep_load(CheckedLoad{.paths = std::move(paths_),
                                 .sources = std::move(loaded_),
                                 .definitions = std::move(definitions_),
                                 .story = std::move(story_)});
}

Report check_world(const CheckOptions& options) {
  Report report;
  report.config = options.config_path;
  WorldCheck check(options, report);
  check.run();
  check.hand_over();
  return report;
}

std::vector<diagnostics::Diagnostic> findings_without_exploration(const std::string& config_path) {
  CheckOptions options;
  options.config_path = config_path;
  return findings_without_exploration(std::move(options));
}

std::vector<diagnostics::Diagnostic> findings_without_exploration(CheckOptions options) {
  options.explore = false;
  return findings_of(check_world(options));
}

std::vector<diagnostics::Diagnostic> findings_of(const Report& report) {
  std::vector<diagnostics::Diagnostic> out;
  out.reserve(report.errors.size() + report.warnings.size());
  for (const CheckError& error : report.errors) out.push_back(to_diagnostic(error));
  for (const CheckWarning& warning : report.warnings) {
    out.push_back(to_diagnostic(warning, diagnostics::Severity::Warning));
  }
  return out;
}

}  // namespace check

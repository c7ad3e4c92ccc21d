// What a check of a world finds: errors (the player would refuse the world, or the check could not
// do what it was asked), warnings (the world loads, but something in it is likely wrong or can
// never happen), and a summary of the world and of its exploration. Texts are made by describe()
// and notes() only; the printers (report_output.h) place them in lines or in JSON.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/file.h"
#include "base/name_path.h"
#include "config/config_file.h"
#include "definitions/load_definitions.h"
#include "explore/explore.h"
#include "explore/state_space.h"
#include "story/story_file.h"

namespace check {

// The explorer's types, as the checker names them.
using explore::Direction;
using explore::Exploration;
using explore::StateSpace;
using explore::Step;

// A file as it can be opened from the directory the checker was started in, a line from 1 (0
// when the finding has no line) and a column from 1, in characters (0 when none is known).
struct Location {
  std::string file;
  std::size_t line = 0;
  std::size_t column = 0;
  bool operator==(const Location&) const = default;
};

// A step of a path, with the event's name path joined by "/".
struct NamedStep {
  std::string event;
  Direction direction;
};

// A hint below a finding, at its own place.
struct Note {
  Location where;
  std::string text;
};

enum class ErrorKind {
  Config,          // the configuration file cannot be read whole: ConfigError
  Definitions,     // a definition file or directory failed: DefinitionError
  AspectFile,      // the aspect file failed: AspectFileError
  Story,           // a story file failed: StoryError
  NoSavedState,    // a start from the saved state was asked for, but none is configured
  SavedState,      // the saved state file cannot be read whole: IoError
  SavedStateSize,  // the saved state holds `found` values for `expected` aspects
  OutputFailed,    // a graph file cannot be written: `error_number`
  Ending,          // an intended ending does not parse: `detail` holds the parser's text
};

struct CheckError {
  ErrorKind kind;
  Location where;
  std::variant<std::monostate, config::ConfigError, definitions::DefinitionError,
               definitions::AspectFileError, story::StoryError, base::IoError>
      cause = {};
  std::uint64_t expected = 0;  // SavedStateSize only
  std::uint64_t found = 0;     // SavedStateSize only
  int error_number = 0;        // OutputFailed only
  std::string detail = {};     // Ending only
  // Definitions and Story: the file starts with a byte-order mark, which belongs to its first
  // line (so a header there is none).
  bool byte_order_mark = false;
};

// The text after "error: ": the loader's own text below the level of the file.
std::string describe(const CheckError& error);
// A hint that helps with the error, if there is one.
std::vector<Note> notes(const CheckError& error);
// A stable name of the kind for JSON ("definitions").
std::string_view kind_name(ErrorKind kind);

enum class WarningKind {
  UnreadableEntry,     // a story directory has an entry that cannot be read
  SavedStateMissing,   // the saved state file cannot be opened (`error_number`): the player, and
                       // so the exploration, starts from the default values
  SavedStateMatched,   // the saved state was written for a changed world and matched to it by
                       // name: `count` aspects of `aspects` keep their saved values
  EventWithoutDialog,  // `name`: the event; `other`: the event of the same name that takes the
                       // dialog, if there is one
  DialogWithoutEvent,  // `name`: the dialog's name path
  UnwrittenValue,      // `name`: the aspect, `value`; at the first event that requires it, of
                       // `count` events that do
  NeverCallable,       // `name`: the event
  StuckState,          // `path` leads to a state where nothing can be called or reverted
  SavedValueTooHigh,   // the saved state gives aspect `name` the value `count`, past its
                       // `values` values: no alternative that names the aspect matches
  UnintendedEnding,    // `count` endings where no intended ending holds, reached by the last
                       // event of `path` (the nearest), sharing `values`
  SoftLock,            // `count` soft locks; `paths` lead to the nearest states where play got
                       // locked
  UnreachedEnding,     // the intended ending `name` holds in no reachable state
  OnlyBackwards,       // `name`: an event that can be called only after playing backwards;
                       // `path` ends with its call
  UndeclaredAspect,    // `name`: an aspect that conditions use and the aspect file lacks
  UnknownConfigKey,    // `name`: a full key of the configuration that nothing reads
  UnusedAspect,        // `name`: a declared aspect that no condition names
  UnusedDefault,       // `name`: the aspect, `value`: its declared default, which no condition
                       // names
  DuplicateEvent,      // `name`: an event whose name path an earlier event has (`other`)
  TextBeforeHeader,    // `name`: the dialog that text before a story file's first header forms,
                       // which belongs to no event; at its first line
};

struct CheckWarning {
  WarningKind kind;
  Location where;
  std::string name = {};
  std::string value = {};
  std::uint64_t count = 0;
  std::optional<Location> other = {};
  std::vector<NamedStep> path = {};
  int error_number = 0;
  // UnintendedEnding: the values the endings share, by aspect and value name.
  std::vector<std::pair<std::string, std::string>> state_values = {};
  std::vector<std::vector<NamedStep>> paths = {};
  std::vector<Location> path_places = {};  // SoftLock: where each of `paths` ends
  // Known names close to a misspelt one.
  std::vector<std::string> suggestions = {};
  // Findings that follow from this one, listed under it: the events that can never be called
  // because of it.
  std::vector<std::pair<Location, std::string>> consequences = {};
  // TextBeforeHeader: the file starts with a byte-order mark, which hides a header on line 1.
  bool byte_order_mark = false;
  std::uint64_t values = 0;   // SavedValueTooHigh only
  std::uint64_t aspects = 0;  // SavedStateMatched only
};

std::string describe(const CheckWarning& warning);
std::vector<Note> notes(const CheckWarning& warning);
std::string_view kind_name(WarningKind kind);

// A name path as the checker shows it: the parts joined by "/", a part that holds "/" itself
// quoted, so that the name of "# a/b" and the name of "# a" with "## b" under it differ.
std::string name_text(const base::NamePath& path);

// "call "a/b", revert "c"", or "no event (the initial state)" for the empty path.
std::string describe_path(const std::vector<NamedStep>& path);

struct WorldSummary {
  std::size_t events = 0;
  std::size_t aspects = 0;
  std::size_t changing_aspects = 0;  // those some event changes
  std::size_t definition_files = 0;
  std::size_t story_files = 0;
  std::size_t dialogs = 0;
};

// A state the exploration lists, with a shortest path to it and its values by name (those that
// differ from the start). For a group of states: the nearest one's path, the number of states,
// and the values they all share.
struct ListedState {
  std::vector<NamedStep> path;
  std::vector<std::pair<std::string, std::string>> values;  // aspect name, value name
  std::uint64_t count = 1;
};

struct ExplorationSummary {
  bool from_saved_state = false;
  bool forward_only = false;  // explored by calls alone
  std::uint64_t max_states = 0;
  std::uint64_t max_memory = 0;  // bytes
  std::uint64_t states = 0;
  bool bounded = false;  // a bound stopped the exploration: `bound` says which
  explore::Bound bound = explore::Bound::None;
  // States were told apart by 64-bit fingerprints, and the probability that a collision hid one.
  bool fingerprinted = false;
  double collision_probability = 0;
  std::size_t events = 0;
  std::optional<std::size_t> never_callable;  // unknown when bounded
  std::uint64_t endings = 0;                  // states where nothing can be called
  std::vector<ListedState> listed_endings;    // the nearest groups of endings
  std::uint64_t ending_groups = 0;            // of which so many exist
  std::uint64_t stuck = 0;                    // states where nothing can be called or reverted
  // With intended endings declared: the endings where one holds, and the soft locks (unknown
  // when bounded).
  bool intended_declared = false;
  std::uint64_t intended_endings = 0;
  std::optional<std::uint64_t> soft_locks;
  // Not when exploring by calls alone: the states that only a path with a revert reaches
  // (unknown when bounded), and the events callable only after playing backwards.
  std::optional<std::uint64_t> only_by_revert;
  std::size_t only_backwards = 0;
};

// A graph file written on request.
struct WrittenGraph {
  std::string file;
  std::uint64_t states = 0;  // state graphs only: the states in it
  bool capped = false;       // state graphs only: the exploration found more
};

struct Report {
  std::string config;  // the configuration path as given
  std::vector<CheckError> errors;
  std::vector<CheckWarning> warnings;
  std::optional<WorldSummary> world;              // when the definitions loaded
  std::optional<ExplorationSummary> exploration;  // when the world was explored
  std::optional<WrittenGraph> graph;
  std::optional<WrittenGraph> state_graph;
};

// 0 without errors, 1 with errors (or, with `werror`, with warnings).
int exit_status(const Report& report, bool werror);

}  // namespace check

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

// A file as it can be opened from the directory the checker was started in, and a line from 1;
// 0 when the finding has no line.
struct Location {
  std::string file;
  std::size_t line = 0;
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

// A state the exploration lists, with a shortest path to it and its values by name.
struct ListedState {
  std::vector<NamedStep> path;
  std::vector<std::pair<std::string, std::string>> values;  // aspect name, value name
};

struct ExplorationSummary {
  bool from_saved_state = false;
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
  std::vector<ListedState> listed_endings;    // the nearest ones
  std::uint64_t stuck = 0;                    // states where nothing can be called or reverted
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

// What a check of a world finds: errors (the player would refuse the world, or the check could not
// do what it was asked), warnings (the world loads, but something in it is likely wrong or can
// never happen), and a summary of the world and of its exploration. Each finding becomes a
// diagnostics::Diagnostic, which the printers (report_output.h) place in lines or in JSON.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "base/file.h"
#include "base/name_path.h"
#include "config/config_file.h"
#include "definitions/load_definitions.h"
#include "diagnostics/diagnostic.h"
#include "diagnostics/names.h"
#include "explore/explore.h"
#include "explore/state_space.h"
#include "loading/saved_state.h"
#include "story/story_file.h"

namespace check {

// The explorer's types, as the checker names them.
using explore::Direction;
using explore::Exploration;
using explore::StateSpace;
using explore::Step;

// Places and notes of findings, as every tool has them.
using diagnostics::did_you_mean;
using diagnostics::Location;
using diagnostics::Note;
using diagnostics::similar_names;
using Json = diagnostics::Json;

// A step of a path, with the event's name path joined by "/".
struct NamedStep {
  std::string event;
  Direction direction;
};

// "call "a/b", revert "c"", or "no event (the initial state)" for the empty path.
std::string describe_path(const std::vector<NamedStep>& path);
// [{"event", "direction": "call" or "revert"}...]
Json path_json(const std::vector<NamedStep>& path);
// {aspect: value...}
Json values_json(const std::vector<std::pair<std::string, std::string>>& values);

// The hint for a file whose first line starts with a byte-order mark.
inline constexpr std::string_view kByteOrderMark =
    "the file starts with a byte-order mark, which is read as part of its first line (a header "
    "there is then none): save the file without it";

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
  GraphAspect,     // the aspect to draw (--graph-by) does not exist: `detail` holds its name
};

struct CheckError {
  ErrorKind kind;
  Location where;
  std::variant<std::monostate, config::ConfigError, definitions::DefinitionError,
               definitions::AspectFileError, story::StoryError, base::IoError>
      cause = {};
  std::uint64_t expected = 0;                 // SavedStateSize only
  std::uint64_t found = 0;                    // SavedStateSize only
  int error_number = 0;                       // OutputFailed only
  std::string detail = {};                    // Ending and GraphAspect only
  std::vector<std::string> suggestions = {};  // GraphAspect only: the aspects close to it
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
// The error as the printers show it.
diagnostics::Diagnostic to_diagnostic(const CheckError& error);

// The warnings: one struct per kind, each with its place (`where`), its stable kind code
// (kKind), its message (describe()), and, where it has them, its notes (notes()) and the members
// it adds to the JSON form (add_fields()). A new kind is a struct here, added to CheckWarning,
// and the lint that finds it.

// "did you mean ..." below a warning, and "did_you_mean" in JSON, when names are close.
inline void add_suggestion_note(std::vector<Note>& notes, const Location& where,
                                const std::vector<std::string>& suggestions) {
  if (!suggestions.empty()) notes.push_back(Note{where, did_you_mean(suggestions)});
}
inline std::vector<Note> suggestion_notes(const Location& where,
                                          const std::vector<std::string>& suggestions) {
  std::vector<Note> notes;
  add_suggestion_note(notes, where, suggestions);
  return notes;
}
inline void add_suggestion_field(Json& out, const std::vector<std::string>& suggestions) {
  if (!suggestions.empty()) out["did_you_mean"] = suggestions;
}
// The place of `name` that starts at `where`, and the names it may have been meant to be; no names
// without suggestions or without the column the name starts at.
diagnostics::Suggestion name_suggestion(const Location& where, std::string_view name,
                                        const std::vector<std::string>& suggestions);

// A story directory has an entry that cannot be read.
struct UnreadableEntry {
  static constexpr std::string_view kKind = "unreadable-entry";
  Location where;
  std::string describe() const { return "Failed to read an entry of this directory"; }
};

// The saved state file cannot be opened: the player, and so the exploration, starts from the
// default values.
struct SavedStateMissing {
  static constexpr std::string_view kKind = "saved-state-missing";
  Location where;
  int error_number = 0;
  std::string describe() const {
    return fmt::format(
        "The saved state file cannot be opened ({}): the player starts from the default values, "
        "and so does the exploration",
        base::error_text(error_number));
  }
};

// The saved state was written for a changed world and matched to it by name: `kept` aspects of
// `aspects` keep their saved values.
struct SavedStateMatched {
  static constexpr std::string_view kKind = "saved-state-matched";
  Location where;
  std::uint64_t kept = 0;
  std::uint64_t aspects = 0;
  std::string describe() const { return loading::describe_match_by_name(kept, aspects); }
  void add_fields(Json& out) const {
    out["kept"] = kept;
    out["aspects"] = aspects;
  }
};

// The saved state gives an aspect a value past its values: no alternative that names the
// aspect matches.
struct SavedValueTooHigh {
  static constexpr std::string_view kKind = "saved-value-too-high";
  Location where;
  std::string aspect;
  std::uint64_t value = 0;
  std::uint64_t values = 0;
  std::string describe() const {
    return fmt::format("The saved state gives aspect {} the value {}, but it has {}",
                       diagnostics::quote(aspect), value,
                       values == 1 ? std::string("1 value") : fmt::format("{} values", values));
  }
  std::vector<Note> notes() const {
    return {Note{where,
                 "the player takes the value over, and no alternative that names the aspect "
                 "matches it, forwards or backwards"}};
  }
  void add_fields(Json& out) const {
    out["aspect"] = aspect;
    out["value"] = value;
    out["values"] = values;
  }
};

// An event that has no dialog.
struct EventWithoutDialog {
  static constexpr std::string_view kKind = "event-without-dialog";
  Location where;
  std::string event;
  std::string describe() const {
    return fmt::format("Event {} has no dialog", diagnostics::quote(event));
  }
  void add_fields(Json& out) const { out["event"] = event; }
};

// An event whose name path an earlier event (at `first`) has.
struct DuplicateEvent {
  static constexpr std::string_view kKind = "duplicate-event";
  Location where;
  std::string event;
  Location first;
  std::string describe() const {
    return fmt::format("Event {} is defined a second time: the two are separate events",
                       diagnostics::quote(event));
  }
  std::vector<Note> notes() const {
    return {Note{first, "the first event of the name, which takes its dialog"}};
  }
  void add_fields(Json& out) const {
    out["event"] = event;
    out["first"] = diagnostics::to_json(first);
  }
};

// A dialog whose name path no event has.
struct DialogWithoutEvent {
  static constexpr std::string_view kKind = "dialog-without-event";
  Location where;
  std::string dialog;
  std::vector<std::string> suggestions = {};  // events it may have been meant for
  // The name of its own header, the column it starts at (0 where unknown), and what it may have
  // been meant to be: the last names of the suggested events that differ from it in that name
  // alone.
  std::string header = {};
  std::size_t column = 0;
  std::vector<std::string> meant_headers = {};
  diagnostics::Suggestion suggestion() const {
    return name_suggestion(Location{where.file, where.line, column}, header, meant_headers);
  }
  std::string describe() const {
    return fmt::format("Dialog {} belongs to no event", diagnostics::quote(dialog));
  }
  std::vector<Note> notes() const { return suggestion_notes(where, suggestions); }
  void add_fields(Json& out) const {
    add_suggestion_field(out, suggestions);
    out["dialog"] = dialog;
  }
};

// A story file whose name path (its directories and stem below the story directory) no
// definition file or header has: none of its `dialogs` dialogs belongs to an event. At its first
// line; the dialogs get no warnings of their own.
struct UnmatchedStoryFile {
  static constexpr std::string_view kKind = "unmatched-story-file";
  Location where;
  std::string name;
  std::uint64_t dialogs = 0;
  std::vector<std::string> suggestions = {};  // name paths of definition files or headers
  std::string describe() const {
    return fmt::format("Story file {} matches no definition file: {}", diagnostics::quote(name),
                       dialogs == 1
                           ? std::string("its dialog belongs to no event")
                           : fmt::format("none of its {} dialogs belongs to an event", dialogs));
  }
  std::vector<Note> notes() const { return suggestion_notes(where, suggestions); }
  void add_fields(Json& out) const {
    add_suggestion_field(out, suggestions);
    out["name"] = name;
    out["dialogs"] = dialogs;
  }
};

// The warnings below may be what the author meant; `allow KIND NAME` under "# Check" of the
// configuration silences one, NAME being what allowance() returns.

// A speaker line whose speaker speaks nowhere else in the world and which reads like narration
// (several words before the colon, a lower-case letter after it), at the line.
struct ProseSpeaker {
  static constexpr std::string_view kKind = "prose-speaker";
  Location where;
  std::string speaker;
  std::string line;  // trimmed
  std::string describe() const {
    return fmt::format("The line starts a block spoken by {}, who speaks nowhere else",
                       diagnostics::quote(speaker));
  }
  std::vector<Note> notes() const {
    return {Note{where,
                 "a line with a colon is a speaker's line; to narrate it, start it with "
                 "\":\": " +
                     diagnostics::quote(":" + line)}};
  }
  std::string allowance() const { return speaker; }
  void add_fields(Json& out) const { out["speaker"] = speaker; }
};

// A parameter line that reads like text (two words or more, ending as a sentence ends): it is
// never shown. At its "-".
struct ProseParameter {
  static constexpr std::string_view kKind = "prose-parameter";
  Location where;
  std::string parameter;  // its name
  std::string line;       // trimmed
  std::string describe() const {
    return fmt::format("Parameter line {} reads like text, but is never shown",
                       diagnostics::quote(line));
  }
  std::vector<Note> notes() const {
    return {Note{where,
                 "a line that starts with \"-\" is a parameter line; to show it, start "
                 "it with \":\": " +
                     diagnostics::quote(":" + line)}};
  }
  std::string allowance() const { return parameter; }
  void add_fields(Json& out) const { out["parameter"] = parameter; }
};

// A value that a change writes but no condition reads, close to one that a condition reads; at
// the first change that writes it.
struct UnreadValue {
  static constexpr std::string_view kKind = "unread-value";
  Location where;
  std::string aspect;
  std::string value;
  std::vector<std::string> suggestions = {};  // the values read that it is close to
  std::string describe() const {
    return fmt::format("Value {} of aspect {} is written but no condition reads it",
                       diagnostics::quote(value), diagnostics::quote(aspect));
  }
  std::vector<Note> notes() const { return suggestion_notes(where, suggestions); }
  std::string allowance() const { return aspect + ": " + value; }
  diagnostics::Suggestion suggestion() const { return name_suggestion(where, value, suggestions); }
  void add_fields(Json& out) const {
    add_suggestion_field(out, suggestions);
    out["aspect"] = aspect;
    out["value"] = value;
  }
};

// The lines before the first header of a definition file that has headers, in a definition
// directory: they are an event named after the file, where aspect defaults were likely meant.
// At line 1.
struct FileEvent {
  static constexpr std::string_view kKind = "file-event";
  Location where;
  std::string event;
  std::string describe() const {
    return fmt::format("The lines before the first header are event {}, named after the file",
                       diagnostics::quote(event));
  }
  std::vector<Note> notes() const {
    return {Note{where,
                 "only a single definition file takes aspect defaults before its first header; "
                 "in a definition directory they belong in the aspect file (Path:aspects)"}};
  }
  std::string allowance() const { return event; }
  void add_fields(Json& out) const { out["event"] = event; }
};

// An `allow` of the configuration whose kind is none that can be allowed, at its line.
struct UnknownAllowance {
  static constexpr std::string_view kKind = "unknown-allowance";
  Location where;
  std::string allowance;                      // the whole item, "KIND NAME"
  std::vector<std::string> kinds = {};        // the kinds that can be allowed
  std::vector<std::string> suggestions = {};  // of those, the ones close to its kind
  std::size_t column = 0;                     // where the item starts on its line; 0 where unknown
  diagnostics::Suggestion suggestion() const {
    return name_suggestion(Location{where.file, where.line, column},
                           std::string_view(allowance).substr(0, allowance.find(' ')), suggestions);
  }
  std::string describe() const {
    return fmt::format("Allowance {} names no kind of warning that can be allowed: it is ignored",
                       diagnostics::quote(allowance));
  }
  std::vector<Note> notes() const {
    std::vector<Note> out;
    add_suggestion_note(out, where, suggestions);
    std::string all;
    for (const std::string& kind : kinds) all += (all.empty() ? "" : ", ") + kind;
    out.push_back(Note{where, "the kinds that can be allowed: " + all});
    return out;
  }
  void add_fields(Json& out) const {
    add_suggestion_field(out, suggestions);
    out["allowance"] = allowance;
  }
};

// The dialog that text before a story file's first header forms, which belongs to no event; at
// its first line.
struct TextBeforeHeader {
  static constexpr std::string_view kKind = "text-before-header";
  Location where;
  std::string dialog;
  // The file starts with a byte-order mark, which hides a header on line 1.
  bool byte_order_mark = false;
  std::string describe() const {
    return fmt::format("Text before the first header is dialog {}, which belongs to no event",
                       diagnostics::quote(dialog));
  }
  std::vector<Note> notes() const {
    if (byte_order_mark) return {Note{where, std::string(kByteOrderMark)}};
    return {Note{where,
                 "text before the first header of a story file is the dialog of the file's name "
                 "alone"}};
  }
  void add_fields(Json& out) const { out["dialog"] = dialog; }
};

// An event that can never be called.
// With an exploration from a saved state, `before_save` when play from the default values can
// call it: it can no longer be called.
struct NeverCallable {
  static constexpr std::string_view kKind = "never-callable";
  Location where;
  std::string event;
  bool before_save = false;
  std::string describe() const {
    if (before_save) {
      return fmt::format(
          "Event {} can no longer be called: play from the default values can call it, but not "
          "from the saved state",
          diagnostics::quote(event));
    }
    return fmt::format("Event {} can never be called", diagnostics::quote(event));
  }
  void add_fields(Json& out) const {
    out["event"] = event;
    out["callable_before_save"] = before_save;
  }
};

// A value that conditions require but that is not the default and that no event writes; at the
// first condition that requires it, of `events` events that do.
struct UnwrittenValue {
  static constexpr std::string_view kKind = "unwritten-value";
  Location where;
  std::string aspect;
  std::string value;
  std::uint64_t events = 0;
  std::vector<std::string> suggestions = {};  // values of the aspect it may have been meant to be
  // The events that can never be called because of it, listed under it.
  std::vector<NeverCallable> consequences = {};
  std::string describe() const {
    return fmt::format(
        "Value {} of aspect {} is required but is not the default and no event writes it: "
        "nothing that requires it can happen",
        diagnostics::quote(value), diagnostics::quote(aspect));
  }
  std::vector<Note> notes() const {
    std::vector<Note> out;
    if (events > 1) {
      out.push_back(Note{where, fmt::format("{} events require it; this is the first", events)});
    }
    add_suggestion_note(out, where, suggestions);
    for (const NeverCallable& never : consequences) {
      out.push_back(Note{never.where, fmt::format("so event {} can never be called",
                                                  diagnostics::quote(never.event))});
    }
    return out;
  }
  diagnostics::Suggestion suggestion() const { return name_suggestion(where, value, suggestions); }
  void add_fields(Json& out) const {
    add_suggestion_field(out, suggestions);
    if (!consequences.empty()) {
      Json never_callable = Json::array();
      for (const NeverCallable& never : consequences) {
        Json entry = diagnostics::to_json(never.where);
        entry["event"] = never.event;
        never_callable.push_back(std::move(entry));
      }
      out["never_callable"] = std::move(never_callable);
    }
    out["aspect"] = aspect;
    out["value"] = value;
    out["events"] = events;
  }
};

// An event that can be called only after playing backwards; `path` ends with its call.
struct OnlyBackwards {
  static constexpr std::string_view kKind = "only-backwards";
  Location where;
  std::string event;
  std::vector<NamedStep> path;
  std::string describe() const {
    return fmt::format("Event {} can be called only after playing backwards",
                       diagnostics::quote(event));
  }
  std::vector<Note> notes() const { return {Note{where, "reached by " + describe_path(path)}}; }
  void add_fields(Json& out) const {
    out["event"] = event;
    out["path"] = path_json(path);
  }
};

// "aspect: value, aspect: value", the empty value as "".
std::string describe_values(const std::vector<std::pair<std::string, std::string>>& values);

// A revert that hands the player values that calls alone never give together (`values`: the one
// the revert wrote and the relying event needs, then the other, if any), which event `relying`
// (at `relying_where`) needs; `path` is calls and then the revert.
struct RevertBypass {
  static constexpr std::string_view kKind = "revert-bypass";
  Location where;
  std::string event;
  std::vector<NamedStep> path;
  std::vector<std::pair<std::string, std::string>> values;
  std::string relying;
  Location relying_where;
  std::string describe() const {
    return fmt::format(
        "Reverting event {} can bypass a puzzle: it gives {}, which calls alone never give{}",
        diagnostics::quote(event), describe_values(values), values.size() > 1 ? " together" : "");
  }
  std::vector<Note> notes() const {
    return {Note{relying_where,
                 fmt::format("then event {}, which needs {}, can be called",
                             diagnostics::quote(relying), describe_values({values.front()}))},
            Note{where, "reached by " + describe_path(path)},
            Note{where,
                 "if the revert is meant, say so under \"# Check\" of the configuration: bypass " +
                     event}};
  }
  void add_fields(Json& out) const {
    out["event"] = event;
    out["path"] = path_json(path);
    out["values"] = values_json(values);
    out["relying_event"] = relying;
  }
};

// A revert accepted under "# Check" ("bypass EVENT") that names no event.
struct UnknownBypass {
  static constexpr std::string_view kKind = "unknown-bypass";
  Location where;
  std::string event;
  std::vector<std::string> suggestions = {};
  std::size_t column = 0;  // where the name starts on its line; 0 where unknown
  diagnostics::Suggestion suggestion() const {
    return name_suggestion(Location{where.file, where.line, column}, event, suggestions);
  }
  std::string describe() const {
    return fmt::format("Accepted bypass {} names no event: it accepts nothing",
                       diagnostics::quote(event));
  }
  std::vector<Note> notes() const {
    if (suggestions.empty()) return {};
    return {Note{where, did_you_mean(suggestions)}};
  }
  void add_fields(Json& out) const {
    out["event"] = event;
    add_suggestion_field(out, suggestions);
  }
};

// `path` leads to a state where nothing can be called or reverted.
struct StuckState {
  static constexpr std::string_view kKind = "stuck-state";
  Location where;
  std::vector<NamedStep> path;
  std::string describe() const {
    // Every move can be undone, so in practice only the start can be stuck.
    return path.empty()
               ? "Nothing can be called or reverted at the start: the player ends at once"
               : "Nothing can be called or reverted in a reachable state: the player ends there";
  }
  std::vector<Note> notes() const {
    if (path.empty()) return {};
    return {Note{where, "reached by " + describe_path(path)}};
  }
  void add_fields(Json& out) const { out["path"] = path_json(path); }
};

// `endings` endings where no intended ending holds, reached by the last event of `path` (the
// nearest), sharing `values` (by aspect and value name).
struct UnintendedEnding {
  static constexpr std::string_view kKind = "unintended-ending";
  Location where;
  std::uint64_t endings = 0;
  std::vector<NamedStep> path;
  std::vector<std::pair<std::string, std::string>> values;
  std::string describe() const {
    return fmt::format("{} where nothing can be called {} no intended ending",
                       endings == 1 ? std::string("An ending") : fmt::format("{} endings", endings),
                       endings == 1 ? "is" : "are");
  }
  std::vector<Note> notes() const {
    std::vector<Note> out;
    if (!values.empty()) {
      out.push_back(
          Note{where, (endings == 1 ? "it has " : "they all have ") + describe_values(values)});
    }
    out.push_back(
        Note{where, (endings == 1 ? "reached by " : "the nearest by ") + describe_path(path)});
    return out;
  }
  void add_fields(Json& out) const {
    out["endings"] = endings;
    out["values"] = values_json(values);
    out["path"] = path_json(path);
  }
};

// `states` soft locks; `paths` lead to the nearest states where play got locked, and end at
// `path_places`.
struct SoftLock {
  static constexpr std::string_view kKind = "soft-lock";
  Location where;
  std::uint64_t states = 0;
  std::vector<std::vector<NamedStep>> paths = {};
  std::vector<Location> path_places = {};
  std::string describe() const {
    return fmt::format("{} {} soft {}: no intended ending can be reached from {} by calls alone",
                       states, states == 1 ? "reachable state is a" : "reachable states are",
                       states == 1 ? "lock" : "locks", states == 1 ? "it" : "them");
  }
  std::vector<Note> notes() const {
    std::vector<Note> out;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      const Location& at = i < path_places.size() ? path_places[i] : where;
      out.push_back(Note{at, "locked by " + describe_path(paths[i])});
    }
    return out;
  }
  void add_fields(Json& out) const {
    out["states"] = states;
    Json all = Json::array();
    for (const std::vector<NamedStep>& path : paths) all.push_back(path_json(path));
    out["paths"] = std::move(all);
  }
};

// An intended ending, or with `failure` a failure ending, that holds in no reachable state.
struct UnreachedEnding {
  static constexpr std::string_view kKind = "unreached-ending";
  Location where;
  std::string ending;
  bool failure = false;
  std::string describe() const {
    return fmt::format("{} {} holds in no reachable state",
                       failure ? "Failure ending" : "Intended ending", diagnostics::quote(ending));
  }
  void add_fields(Json& out) const {
    out["ending"] = ending;
    if (failure) out["failure"] = true;
  }
};

// An aspect that conditions use and the aspect file lacks.
struct UndeclaredAspect {
  static constexpr std::string_view kKind = "undeclared-aspect";
  Location where;
  std::string aspect;
  std::vector<std::string> suggestions = {};
  std::string describe() const {
    return fmt::format("Aspect {} is not declared in the aspect file", diagnostics::quote(aspect));
  }
  std::vector<Note> notes() const {
    std::vector<Note> out{Note{where,
                               "a condition that names an aspect the aspect file lacks creates a "
                               "new aspect, whose default is the empty value"}};
    add_suggestion_note(out, where, suggestions);
    return out;
  }
  diagnostics::Suggestion suggestion() const { return name_suggestion(where, aspect, suggestions); }
  void add_fields(Json& out) const {
    add_suggestion_field(out, suggestions);
    out["aspect"] = aspect;
  }
};

// A declared aspect that no condition names.
struct UnusedAspect {
  static constexpr std::string_view kKind = "unused-aspect";
  Location where;
  std::string aspect;
  std::string describe() const {
    return fmt::format("Aspect {} is declared but no condition names it",
                       diagnostics::quote(aspect));
  }
  void add_fields(Json& out) const { out["aspect"] = aspect; }
};

// An aspect's declared default, which no condition names.
struct UnusedDefault {
  static constexpr std::string_view kKind = "unused-default";
  Location where;
  std::string aspect;
  std::string value;
  std::vector<std::string> suggestions = {};
  std::size_t column = 0;  // where the default starts on its line; 0 where unknown
  diagnostics::Suggestion suggestion() const {
    return name_suggestion(Location{where.file, where.line, column}, value, suggestions);
  }
  std::string describe() const {
    return fmt::format("Default {} of aspect {} is named by no condition",
                       diagnostics::quote(value), diagnostics::quote(aspect));
  }
  std::vector<Note> notes() const { return suggestion_notes(where, suggestions); }
  void add_fields(Json& out) const {
    add_suggestion_field(out, suggestions);
    out["aspect"] = aspect;
    out["value"] = value;
  }
};

// A full key of the configuration that nothing reads.
struct UnknownConfigKey {
  static constexpr std::string_view kKind = "unknown-config-key";
  Location where;
  std::string key;
  std::vector<std::string> suggestions = {};
  // Where the key as written starts on its line (0 where unknown), and the names of the headers
  // above it, each followed by ":": the part of `key` not written there.
  std::size_t column = 0;
  std::string section = {};
  // The suggestions that can be written in place of the key where it stands.
  diagnostics::Suggestion suggestion() const {
    std::vector<std::string> written;
    for (const std::string& name : suggestions) {
      if (name.starts_with(section)) written.push_back(name.substr(section.size()));
    }
    return name_suggestion(Location{where.file, where.line, column},
                           std::string_view(key).substr(section.size()), written);
  }
  std::string describe() const {
    return fmt::format("Configuration key {} is not one that orvel reads: it is ignored",
                       diagnostics::quote(key));
  }
  std::vector<Note> notes() const { return suggestion_notes(where, suggestions); }
  void add_fields(Json& out) const {
    add_suggestion_field(out, suggestions);
    out["key"] = key;
  }
};

// A configuration key whose value is none of those it takes: `ignored` says what then happens.
struct UnknownConfigValue {
  static constexpr std::string_view kKind = "unknown-config-value";
  Location where;
  std::string key;
  std::string value;
  std::vector<std::string> values;  // those it takes
  std::string ignored;
  std::string describe() const {
    std::string taken;
    for (std::size_t i = 0; i < values.size(); ++i) {
      taken += (i == 0                   ? ""
                : i + 1 == values.size() ? " or "
                                         : ", ") +
               diagnostics::quote(values[i]);
    }
    return fmt::format("Configuration key {} takes {}, not {}: {}", diagnostics::quote(key), taken,
                       diagnostics::quote(value), ignored);
  }
  void add_fields(Json& out) const {
    out["key"] = key;
    out["value"] = value;
    out["values"] = values;
  }
};

using CheckWarning =
    std::variant<UnreadableEntry, SavedStateMissing, SavedStateMatched, SavedValueTooHigh,
                 EventWithoutDialog, DuplicateEvent, DialogWithoutEvent, UnmatchedStoryFile,
                 TextBeforeHeader, ProseSpeaker, ProseParameter, NeverCallable, UnwrittenValue,
                 UnreadValue, FileEvent, OnlyBackwards, RevertBypass, StuckState, UnintendedEnding,
                 SoftLock, UnreachedEnding, UndeclaredAspect, UnusedAspect, UnusedDefault,
                 UnknownConfigKey, UnknownConfigValue, UnknownBypass, UnknownAllowance>;

// The kind codes of the warnings that `allow` can silence (those with allowance()), in order.
std::vector<std::string> allowable_kinds();

// One item of an `allow` line: "KIND NAME", as views into the line's value; NAME is empty
// when the item has no blank.
struct AllowItem {
  std::string_view text;  // the whole item
  std::string_view kind;
  std::string_view name;
};

// The items of the value of an `allow` line, parted by "|", each trimmed; empty items are none.
std::vector<AllowItem> allow_items(std::string_view value);

// "KIND NAME" of a warning that can be allowed; empty for the others.
std::string allowance_of(const CheckWarning& warning);

// The warning as the printers show it, with `severity` (a warning, or an error under --werror).
diagnostics::Diagnostic to_diagnostic(const CheckWarning& warning, diagnostics::Severity severity);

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

// A failure ending that holds in `states` reachable states, the nearest reached by `path`.
struct ReachedFailure {
  std::string failure;
  std::uint64_t states = 0;
  std::vector<NamedStep> path;
};

struct ExplorationSummary {
  bool from_saved_state = false;
  bool forward_only = false;                // explored by calls alone
  std::optional<std::uint64_t> max_states;  // none when only the memory bounds the states
  std::uint64_t max_memory = 0;             // bytes
  std::uint64_t states = 0;
  bool bounded = false;  // a bound stopped the exploration: `bound` says which
  explore::Bound bound = explore::Bound::None;
  // States were told apart by 64-bit fingerprints, and the probability that a collision hid one.
  bool fingerprinted = false;
  double collision_probability = 0;
  std::size_t events = 0;
  std::optional<std::size_t> never_callable;  // unknown when bounded
  std::size_t no_longer_callable = 0;         // of those, callable before the saved state
  std::uint64_t endings = 0;                  // states where nothing can be called
  std::vector<ListedState> listed_endings;    // the nearest groups of endings
  std::uint64_t ending_groups = 0;            // of which so many exist
  std::uint64_t stuck = 0;                    // states where nothing can be called or reverted
  // With intended endings declared: the endings where one holds, and the soft locks (unknown
  // when bounded).
  bool intended_declared = false;
  std::uint64_t intended_endings = 0;
  std::optional<std::uint64_t> soft_locks;
  // With failure endings declared: the endings where one holds (and no intended ending), and
  // the failures reached of so many declared.
  std::size_t failures_declared = 0;
  std::uint64_t failure_endings = 0;
  std::vector<ReachedFailure> reached_failures;
  // Not when exploring by calls alone: the states that only a path with a revert reaches
  // (unknown when bounded), and the events callable only after playing backwards.
  std::optional<std::uint64_t> only_by_revert;
  std::size_t only_backwards = 0;
  // When a bound stopped it: the aspects with the most values among the states reached, the
  // likely cause of their number (the most first, at most kVaryingAspects), and how many aspects
  // take more than one value there.
  std::vector<std::pair<std::string, std::uint64_t>> varying_aspects;  // name, values
  std::size_t varying_total = 0;
};

// The aspects named when a bound stopped the exploration.
inline constexpr std::size_t kVaryingAspects = 3;

// A graph file written on request.
struct WrittenGraph {
  std::string file;
  std::uint64_t states = 0;                // state graphs only: the states in it
  bool capped = false;                     // state graphs only: the exploration found more
  std::optional<std::string> aspect = {};  // the aspect of an aspect's map (--graph-by)
};

// How near the start an event can be called: the moves of a shortest path (calls, and reverts
// unless exploring by calls alone) to a stored state where it can be called, and the calls of a
// shortest path of calls alone to one, each nothing when there is none (or, for the calls, when
// the exploration was bounded).
struct EventDistance {
  std::string event;  // its name path, as describe_path names it
  std::optional<std::uint32_t> moves = {};
  std::optional<std::uint32_t> calls = {};
};

struct Report {
  std::string config;  // the configuration path as given
  std::vector<CheckError> errors;
  std::vector<CheckWarning> warnings;
  std::optional<WorldSummary> world;              // when the definitions loaded
  std::optional<ExplorationSummary> exploration;  // when the world was explored
  std::optional<WrittenGraph> graph;
  std::optional<WrittenGraph> state_graph;
  // The caller stopped the exploration (CheckOptions::stop): the report holds what the check had
  // found by then, and no exploration.
  bool stopped = false;
  // With CheckOptions::event_reach, after an exploration: every event, in world order. Where
  // the exploration was bounded, an event that no stored state can call may be callable beyond
  // it.
  std::optional<std::vector<EventDistance>> event_reach;
};

// 0 without errors, 1 with errors (or, with `werror`, with warnings).
int exit_status(const Report& report, bool werror);

}  // namespace check

// Story test scripts: plain text, one step a line. "#" starts a comment, blank lines are ignored,
// and leading and trailing blanks are trimmed. The steps:
//
//   start FILE                 play from the saved state file FILE rather than from the
//                              default values; the first step only
//   choose NAME                call the event NAME, which must be offered forwards now
//   revert NAME                revert the event NAME, which must be offered backwards now
//   expect CONDITION           the condition (requirements only) holds now
//   expect offered NAME        an event NAME is offered forwards now
//   expect not offered NAME    no event NAME is offered forwards now
//   expect revertable NAME     an event NAME is offered backwards now
//   expect not revertable NAME no event NAME is offered backwards now
//   expect text TEXT           TEXT occurs in the dialog of the event last chosen
//
// NAME is matched as event_names.h says. After "expect", the words "offered", "not offered",
// "revertable", "not revertable" and "text" select the step; anything else is a condition.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace playtest {

enum class StepKind {
  Start,
  Choose,
  Revert,
  Expect,
  ExpectOffered,
  ExpectNotOffered,
  ExpectRevertable,
  ExpectNotRevertable,
  ExpectText,
};

struct ScriptStep {
  StepKind kind;
  std::string argument;  // the file, the name, the condition or the text, trimmed
  std::string text;      // the whole step as written, without its comment, trimmed
  std::size_t line = 0;  // from 1
  // From 1, in characters: where the argument starts in its line, so that an editor can tell
  // which name of a step stands where.
  std::size_t column = 0;
  bool operator==(const ScriptStep&) const = default;
};

// Whether a step of the kind names an event: choose, revert and the expect steps of offers.
bool names_event(StepKind kind);

// The step of one line (valid UTF-8), with line 0; nothing for a blank or comment line; the
// reason a line is no step otherwise.
std::expected<std::optional<ScriptStep>, std::string> parse_script_line(std::string_view line);

// A failure of a script at its line; 0 for the file as a whole.
struct ScriptError {
  std::size_t line;
  std::string text;
  std::vector<std::string> notes = {};  // hints below it
  bool operator==(const ScriptError&) const = default;
};

// What a script file holds: its steps and the lines that are none.
struct Script {
  std::vector<ScriptStep> steps;
  std::vector<ScriptError> errors;
};

// Reads the script at `path`. A line that is not UTF-8, and a "start" after another step, are
// errors at their lines; a file that cannot be opened or read is an error at line 0, after those
// of the lines read before.
Script read_script(const std::string& path);

}  // namespace playtest

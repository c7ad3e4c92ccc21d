/*
 * Reads story test scripts into steps and errors. read_script takes a file line by line and gives
 * each line to parse_script_line, which removes the comment, splits off the keyword and picks the
 * kind of step; read_script then adds the line number and checks the place of "start". A bad line
 * does not stop the reading, so one pass gathers the errors of all lines it gets to. Names and
 * conditions are only cut out here, not looked up in a world.
 */
#include "playtest/script.h"

#include <utility>

#include <fmt/format.h>

#include "base/file.h"
#include "base/line_reader.h"
#include "base/text.h"
#include "base/text_input.h"
#include "diagnostics/diagnostic.h"

namespace playtest {
namespace {

// The first word of `text` (trimmed) and the rest after it, trimmed.
std::pair<std::string_view, std::string_view> split_word(std::string_view text) {
  // Goes by whole characters, so that white space of several bytes also ends a word. pos stays
  // before the white space found, which keeps it out of the word; a text without any is all word,
  // with an empty rest.
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    if (base::is_white_space(base::decode_next(text, next))) break;
    pos = next;
  }
  return {text.substr(0, pos), base::trim(text.substr(pos))};
}

}  // namespace

bool names_event(StepKind kind) {
  switch (kind) {
    case StepKind::Choose:
    case StepKind::Revert:
    case StepKind::ExpectOffered:
    case StepKind::ExpectNotOffered:
    case StepKind::ExpectRevertable:
    case StepKind::ExpectNotRevertable:
      return true;
    case StepKind::Start:
    case StepKind::Expect:
    case StepKind::ExpectText:
      break;
  }
  return false;
}

std::expected<std::optional<ScriptStep>, std::string> parse_script_line(std::string_view line) {
  // The comment starts at the first "#" anywhere in the line, so no argument can contain one.
  // Without a "#", find gives npos and the whole line is kept.
  const std::string_view text = base::trim(line.substr(0, line.find('#')));
  if (text.empty()) return std::nullopt;
  // `argument` must be a view into `line`, because its column is worked out from where it stands
  // there. The line number stays 0 until read_script sets it.
  const auto step = [text, line](StepKind kind, std::string_view argument) {
    return std::optional<ScriptStep>(ScriptStep{kind, std::string(argument), std::string(text), 0,
                                                base::column_of(line, argument)});
  };
  const auto missing = [](std::string_view step, std::string_view what) {
    return std::unexpected(fmt::format("\"{}\" needs {}", step, what));
  };
  const auto [keyword, rest] = split_word(text);
  if (keyword == "start") {
    if (rest.empty()) return missing(keyword, "a saved state file");
    return step(StepKind::Start, rest);
  }
  if (keyword == "choose" || keyword == "revert") {
    if (rest.empty()) return missing(keyword, "the name of an event");
    return step(keyword == "choose" ? StepKind::Choose : StepKind::Revert, rest);
  }
  if (keyword != "expect") {
    return std::unexpected(fmt::format("Unknown step {}: a step is start, choose, revert or expect",
                                       diagnostics::quote(keyword)));
  }
  if (rest.empty()) {
    return missing("expect",
                   "a condition, \"offered NAME\", \"not offered NAME\", \"revertable NAME\", "
                   "\"not revertable NAME\" or \"text TEXT\"");
  }
  // The words that name an event after them, alone and after "not".
  struct Named {
    std::string_view word;
    StepKind kind;
    StepKind negated;
  };
  static constexpr Named kNamed[] = {
      {"offered", StepKind::ExpectOffered, StepKind::ExpectNotOffered},
      {"revertable", StepKind::ExpectRevertable, StepKind::ExpectNotRevertable},
  };
  const auto [word, after] = split_word(rest);
  if (word == "text") {
    if (after.empty()) return missing("expect text", "a text");
    return step(StepKind::ExpectText, after);
  }
  const bool negated = word == "not";
  // For "expect not offered Go", word is "not" and after is "offered Go", which splits into
  // "offered" and "Go" and gives ExpectNotOffered. Without "not", the first split is used as it
  // is.
  const auto [second, name] = negated ? split_word(after) : std::pair(word, after);
  for (const Named& named : kNamed) {
    // The whole word must match: "offered: yes" has the word "offered:" and is therefore read as a
    // condition on an aspect of that name.
    if (second != named.word) continue;
    if (name.empty()) {
      return missing(fmt::format("expect {}{}", negated ? "not " : "", named.word),
                     "the name of an event");
    }
    return step(negated ? named.negated : named.kind, name);
  }
  // The condition is all of `rest`, including a leading "not" that no known word followed. Whether
  // it parses is not decided here.
  return step(StepKind::Expect, rest);
}

Script read_script(const std::string& path) {
  Script script;
  auto file = base::TextInput::open(path);
  if (!file) {
    script.errors.push_back(
        ScriptError{0, fmt::format("Cannot open the script: {}", base::error_text(file.error()))});
    return script;
  }
  base::LineReader reader(file->source());
  std::string line;
  for (;;) {
    auto got = reader.next(line);
    if (!got) {
      // A failed read ends the loop and is reported for the file as a whole. Another error costs
      // only its own line, and reading goes on with the next.
      const bool failed = got.error().kind == base::LineReadErrorKind::ReadFailed;
      script.errors.push_back(
          ScriptError{failed ? 0 : static_cast<std::size_t>(reader.line_number()),
                      fmt::format("Cannot read the script: {}", base::describe(got.error()))});
      if (failed) break;
      continue;
    }
    // A result without a line is the end of the file.
    if (!*got) break;
    const auto number = static_cast<std::size_t>(reader.line_number());
    auto step = parse_script_line(line);
    if (!step) {
      script.errors.push_back(ScriptError{number, std::move(step.error())});
    } else if (*step && (*step)->kind == StepKind::Start && !script.steps.empty()) {
      script.errors.push_back(ScriptError{number, "\"start\" must come before every other step"});
    } else if (*step) {
      (*step)->line = number;
      // Moved only after the line number is set, as the step is no longer to be used through
      // `step` from here on.
      script.steps.push_back(std::move(**step));
    }
  }
  return script;
}

}  // namespace playtest

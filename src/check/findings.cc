/*
 * Turns the errors and warnings of a check into diagnostics, and into the smaller texts and JSON
 * values that go with them. An error is read by its kind: the kind tells which type its cause
 * holds, so the two must agree before the cause is taken out. Its diagnostic joins a stable kind
 * name, a message and notes, and a character refused by the name rule is escaped in the message on
 * the way. A warning is a variant whose alternatives carry their own text, and what an alternative
 * offers beyond that is found out at compile time. The functions share no state, so they can be
 * called in any order.
 */
#include "check/findings.h"

#include <cstdlib>
#include <type_traits>

#include <fmt/format.h>

#include "base/quote.h"
#include "base/text.h"

namespace check {
namespace {

// Shared by the hints for event names, conditions and aspect names, so that the rule reads the
// same wherever a character is refused.
constexpr std::string_view kNameRule = "names may hold letters, digits, blanks, \"-\" and \"_\"";

// The hint for a failing line of a definition file, if one helps.
std::optional<std::string> line_hint(const definitions::LineError& error) {
  using definitions::LineErrorKind;
  // There is no default case, so a compiler that checks enum switches can point here when a kind
  // is added. The same holds for the switches over error kinds further down.
  switch (error.kind) {
    case LineErrorKind::ConflictingConditions:
      switch (error.alternative) {
        case world::AlternativeError::ConflictingChanges:
          return "alternatives of one event must differ on a shared aspect, both before and "
                 "after it";
        case world::AlternativeError::MultipleChangesPerAspect:
          return "the lines of one block all hold together, so each aspect may appear in one "
                 "of them only; put other values into a block of their own, after a blank line";
      }
      // Reached when the alternative error is neither of the two above. Without this return,
      // control would fall through into the next case and give the name rule as the hint.
      return std::nullopt;
    case LineErrorKind::InvalidEventNameCharacter:
      return std::string(kNameRule);
    case LineErrorKind::ExpressionFailed:
      // The outer kind says whether the condition error is the part that applies, so it is tested
      // first. A failed expression of another kind gets no hint.
      if (error.expression.kind == conditions::ExprParseErrorKind::InvalidCondition &&
          error.expression.condition_error.kind ==
              definitions::ConditionTermErrorKind::InvalidCharacter) {
        return std::string(kNameRule);
      }
      return std::nullopt;
    case LineErrorKind::AspectLine:
      if (error.aspect_line.kind == definitions::AspectLineErrorKind::AddingAspect &&
          error.aspect_line.adding.kind == definitions::AddAspectErrorKind::InvalidCharacter) {
        return std::string(kNameRule);
      }
      return std::nullopt;
    case LineErrorKind::InputError:
    case LineErrorKind::SubheaderWithoutHeader:
    case LineErrorKind::TooManyAlternatives:
      return std::nullopt;
  }
  std::abort();  // not reached: every kind returns above
}

// The character that the name rule refused, when the error is about one.
std::optional<char32_t> refused_character(const CheckError& error) {
  using definitions::AddAspectErrorKind;
  using definitions::AspectLineErrorKind;
  // An aspect line can fail in an aspect file or inside a definition file; both branches below use
  // this one test.
  const auto in_aspect_line = [](const definitions::AspectLineError& line) {
    return line.kind == AspectLineErrorKind::AddingAspect &&
                   line.adding.kind == AddAspectErrorKind::InvalidCharacter
               ? std::optional<char32_t>(line.adding.character)
               : std::nullopt;
  };
  if (error.kind == ErrorKind::AspectFile) {
    const auto& aspects = std::get<definitions::AspectFileError>(error.cause);
    if (aspects.kind != definitions::AspectFileErrorKind::Line) return std::nullopt;
    return in_aspect_line(aspects.line_error);
  }
  // The kind is checked before the cause is taken out, because std::get throws when the variant
  // holds another type.
  if (error.kind != ErrorKind::Definitions) return std::nullopt;
  const auto& definition = std::get<definitions::DefinitionError>(error.cause);
  if (definition.kind != definitions::DefinitionErrorKind::Parsing) return std::nullopt;
  const definitions::LineError& line = definition.line_error;
  // The three kinds that can yield a character are the ones for which the hint is the name rule. A
  // new kind that refuses characters belongs in both switches.
  switch (line.kind) {
    case definitions::LineErrorKind::InvalidEventNameCharacter:
      return line.character;
    case definitions::LineErrorKind::ExpressionFailed:
      if (line.expression.kind == conditions::ExprParseErrorKind::InvalidCondition &&
          line.expression.condition_error.kind ==
              definitions::ConditionTermErrorKind::InvalidCharacter) {
        return line.expression.condition_error.character;
      }
      return std::nullopt;
    case definitions::LineErrorKind::AspectLine:
      return in_aspect_line(line.aspect_line);
    case definitions::LineErrorKind::InputError:
    case definitions::LineErrorKind::ConflictingConditions:
    case definitions::LineErrorKind::SubheaderWithoutHeader:
    case definitions::LineErrorKind::TooManyAlternatives:
      return std::nullopt;
  }
  return std::nullopt;
}

// The loaders' text shows a refused character itself, between single quotes, as the player
// prints it. The checker escapes it as it escapes names, and writes the code point of an
// invisible one beside it, so that the author can find it: '\u{200f}' (U+200F).
std::string with_shown_character(std::string text, char32_t refused) {
  // The quotes are part of what is searched for, so the same character elsewhere in the message,
  // say inside a quoted line, is not taken for the refused one. Only the first match is replaced.
  const std::string itself = fmt::format("'{}'", base::encode_utf8(refused));
  const std::size_t at = text.find(itself);
  // If the loader's message does not show the character in this form, it is passed on unchanged.
  if (at == std::string::npos) return text;
  const std::string quoted = base::quoted(base::encode_utf8(refused));
  // Drops the delimiter that the quoting puts at each end, since the message keeps its own single
  // quotes.
  const std::string escaped = quoted.substr(1, quoted.size() - 2);
  std::string shown = "'" + escaped + "'";
  // A leading backslash shows that the character was escaped. Backslash and double quote are left
  // out because they are escaped for the sake of the quoting and can be seen as they are.
  if (escaped.starts_with('\\') && refused != U'\\' && refused != U'"') {
    // The code point is padded to at least four hexadecimal digits: 9 becomes U+0009, while
    // 0x1F600 keeps its five digits as U+1F600.
    shown += fmt::format(" (U+{:04X})", static_cast<std::uint32_t>(refused));
  }
  // The length is in bytes and includes both quotes: U+200F takes three bytes in UTF-8, so five
  // bytes are replaced.
  return text.replace(at, itself.size(), shown);
}

}  // namespace

// Messages of definition and aspect files go through the escaping of a refused character; the
// others are used as they come from their module or are put together here.
std::string describe(const CheckError& error) {
  switch (error.kind) {
    case ErrorKind::Config:
      return config::describe(std::get<config::ConfigError>(error.cause));
    case ErrorKind::Definitions: {
      const std::string text =
          definitions::describe_in_file(std::get<definitions::DefinitionError>(error.cause));
      const auto refused = refused_character(error);
      return refused ? with_shown_character(text, *refused) : text;
    }
    case ErrorKind::AspectFile: {
      const std::string text =
          definitions::describe_in_file(std::get<definitions::AspectFileError>(error.cause));
      const auto refused = refused_character(error);
      return refused ? with_shown_character(text, *refused) : text;
    }
    case ErrorKind::Story:
      return story::describe_in_file(std::get<story::StoryError>(error.cause));
    case ErrorKind::NoSavedState:
      return "No saved state file is configured (Path:save) to start from";
    case ErrorKind::SavedState:
      return fmt::format("Error loading state data: {}",
                         base::describe(std::get<base::IoError>(error.cause)));
    case ErrorKind::SavedStateSize:
      return fmt::format("Error loading state data: expected {} values, found {}", error.expected,
                         error.found);
    case ErrorKind::OutputFailed:
      return fmt::format("Failed to write the graph: {}", base::error_text(error.error_number));
    case ErrorKind::Ending:
      return error.detail;
    case ErrorKind::GraphAspect:
      return fmt::format("The world has no aspect {} to draw", diagnostics::quote(error.detail));
  }
  std::abort();  // not reached: every kind returns above
}

// The notes come in a fixed order: the byte order mark, then at most one hint, then the two places
// of a clash. Several of them can apply to one error.
std::vector<Note> notes(const CheckError& error) {
  std::vector<Note> out;
  if (error.byte_order_mark) {
    out.push_back(Note{error.where, std::string(kByteOrderMark)});
  }
  std::optional<std::string> hint;
  switch (error.kind) {
    case ErrorKind::Definitions: {
      const auto& definition = std::get<definitions::DefinitionError>(error.cause);
      if (definition.kind == definitions::DefinitionErrorKind::Parsing) {
        // The hint may stay empty here, as many parse errors have none; then no hint note is added
        // below.
        hint = line_hint(definition.line_error);
      }
      break;
    }
    case ErrorKind::AspectFile: {
      const auto& aspects = std::get<definitions::AspectFileError>(error.cause);
      // Each kind is tested before the part it selects is read, from the file error down to the
      // refused character.
      if (aspects.kind == definitions::AspectFileErrorKind::Line &&
          aspects.line_error.kind == definitions::AspectLineErrorKind::AddingAspect &&
          aspects.line_error.adding.kind == definitions::AddAspectErrorKind::InvalidCharacter) {
        hint = std::string(kNameRule);
      }
      break;
    }
    case ErrorKind::SavedStateSize:
      hint = "the saved state was written for another world; the player refuses it as well";
      break;
    case ErrorKind::Config:
    case ErrorKind::Story:
    case ErrorKind::NoSavedState:
    case ErrorKind::SavedState:
    case ErrorKind::OutputFailed:
      break;
    case ErrorKind::Ending:
      hint =
          "an intended ending names aspects and values of the world, such as "
          "\"place: home | (boat: safe & lamp: lit)\"";
      break;
    case ErrorKind::GraphAspect:
      // Without similar names there is nothing to propose, so the message stands without a hint.
      if (!error.suggestions.empty()) hint = did_you_mean(error.suggestions);
      break;
  }
  if (hint) out.push_back(Note{error.where, std::move(*hint)});
  if (error.kind == ErrorKind::Definitions) {
    // Two alternatives that clash: each where its block starts.
    const auto& definition = std::get<definitions::DefinitionError>(error.cause);
    const definitions::LineError& line = definition.line_error;
    // The line error counts only for a parsing failure, and the two alternatives only for
    // conflicting conditions. An empty refused text means that there is no pair to point at.
    if (definition.kind == definitions::DefinitionErrorKind::Parsing &&
        line.kind == definitions::LineErrorKind::ConflictingConditions &&
        !line.refused.text.empty()) {
      // Both notes lie in the file of the error but on lines of their own, so each block is shown
      // where it stands.
      const auto at = [&error](std::size_t number) { return Location{error.where.file, number}; };
      out.push_back(Note{at(line.clashing.line),
                         "alternative " + diagnostics::quote(line.clashing.text) + " here"});
      out.push_back(
          Note{at(line.refused.line),
               "clashes with alternative " + diagnostics::quote(line.refused.text) + " here"});
    }
  }
  return out;
}

// These names are part of the diagnostic and do not depend on the wording of the message. The view
// refers to a string literal, so it stays valid after the error is gone.
std::string_view kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Config:
      return "config";
    case ErrorKind::Definitions:
      return "definitions";
    case ErrorKind::AspectFile:
      return "aspect-file";
    case ErrorKind::Story:
      return "story";
    case ErrorKind::NoSavedState:
      return "no-saved-state";
    case ErrorKind::SavedState:
      return "saved-state";
    case ErrorKind::SavedStateSize:
      return "saved-state-size";
    case ErrorKind::OutputFailed:
      return "output-failed";
    case ErrorKind::Ending:
      return "ending";
    case ErrorKind::GraphAspect:
      return "graph-aspect";
  }
  std::abort();  // not reached: every kind returns above
}

// Marks the range that a replacement name would cover. A line or column of 0 counts as an unknown
// position and gives an empty suggestion, as does a lack of candidates.
diagnostics::Suggestion name_suggestion(const Location& where, std::string_view name,
                                        const std::vector<std::string>& suggestions) {
  if (suggestions.empty() || where.line == 0 || where.column == 0) return {};
  Location place = where;
  // The end lies one past the name and is counted in characters, not bytes: a name of 4 characters
  // at column 9 ends at column 13, even if some of its letters take two bytes.
  place.end_column = where.column + base::character_count(name);
  return diagnostics::Suggestion{std::move(place), suggestions};
}

// The severity of an error is fixed, whereas the overload for warnings takes it from the caller.
// Similar names for an error arrive as a hint among the notes.
diagnostics::Diagnostic to_diagnostic(const CheckError& error) {
  return diagnostics::Diagnostic{.severity = diagnostics::Severity::Error,
                                 .kind = kind_name(error.kind),
                                 .where = error.where,
                                 .message = describe(error),
                                 .notes = notes(error)};
}

// An alternative of the variant must have kKind, where and describe(). The members tested with
// requires are optional: a branch whose member is missing is discarded at compile time, so a
// misspelt member is skipped without an error.
diagnostics::Diagnostic to_diagnostic(const CheckWarning& warning, diagnostics::Severity severity) {
  return std::visit(
      [severity]<class Warning>(const Warning& kind) {
        diagnostics::Diagnostic out{.severity = severity,
                                    .kind = Warning::kKind,
                                    .where = kind.where,
                                    .message = kind.describe()};
        // This assignment replaces the whole list, so it has to come before the note on the
        // allowance is appended; the other way round, that note would be lost.
        if constexpr (requires { kind.notes(); }) out.notes = kind.notes();
        if constexpr (requires { kind.allowance(); }) {
          out.notes.push_back(Note{kind.where,
                                   "if it is meant, say so under \"# Check\" of the "
                                   "configuration: allow " +
                                       std::string(Warning::kKind) + " " + kind.allowance()});
        }
        if constexpr (requires { kind.add_fields(out.fields); }) kind.add_fields(out.fields);
        if constexpr (requires { kind.suggestion(); }) out.suggestion = kind.suggestion();
        return out;
      },
      warning);
}

namespace {

// Works on the type alone, without a warning object. The test goes through a const reference, as
// the calls on a visited warning do, so both agree on which kinds can be allowed.
template <class Warning>
void add_if_allowable(std::vector<std::string>& kinds) {
  if constexpr (requires(const Warning& warning) { warning.allowance(); }) {
    kinds.emplace_back(Warning::kKind);
  }
}

}  // namespace

std::vector<std::string> allowable_kinds() {
  std::vector<std::string> out;
  // The type_identity wrapper hands over the variant's type without constructing a warning, and
  // the lambda deduces the alternatives from it. The comma fold runs from left to right, so the
  // kinds are listed in the order of the variant.
  [&out]<class... Warning>(std::type_identity<std::variant<Warning...>>) {
    (add_if_allowable<Warning>(out), ...);
  }(std::type_identity<CheckWarning>{});
  return out;
}

// Splits a value at its bars into items, each with its first word and the trimmed remainder. "x a
// b | | y" gives x with "a b", and y with an empty remainder; the blank piece is skipped. The
// items are views into the value, which must outlive them.
std::vector<AllowItem> allow_items(std::string_view value) {
  std::vector<AllowItem> out;
  std::string_view rest = value;
  for (;;) {
    const std::size_t bar = rest.find('|');
    const std::string_view item = base::trim(rest.substr(0, bar));
    if (!item.empty()) {
      const std::size_t blank = item.find(' ');
      // Without a blank, the remainder is an empty view at the item's end rather than a default
      // one, so it still points into the value.
      out.push_back(AllowItem{item, item.substr(0, blank),
                              blank == std::string_view::npos ? item.substr(item.size())
                                                              : base::trim(item.substr(blank))});
    }
    // The test comes after the piece is handled, so the text behind the last bar, or a value
    // without bars, is still read.
    if (bar == std::string_view::npos) break;
    rest.remove_prefix(bar + 1);
  }
  return out;
}

// Gives the same words that the note of the warning's diagnostic tells the author to write after
// "allow", so the two must change together. The result is empty for a kind that cannot be allowed.
std::string allowance_of(const CheckWarning& warning) {
  return std::visit(
      []<class Warning>(const Warning& kind) -> std::string {
        if constexpr (requires { kind.allowance(); }) {
          return std::string(Warning::kKind) + " " + kind.allowance();
        }
        return {};
      },
      warning);
}

std::string describe_path(const std::vector<NamedStep>& path) {
  if (path.empty()) return "no event (the initial state)";
  std::string out;
  for (const NamedStep& step : path) {
    if (!out.empty()) out += ", ";
    out += step.direction == Direction::Forwards ? "call " : "revert ";
    out += diagnostics::quote(step.event);
  }
  return out;
}

std::string describe_values(const std::vector<std::pair<std::string, std::string>>& values) {
  std::string out;
  for (const auto& [aspect, value] : values) {
    // An empty value is written as two quotes, since nothing after the colon would look like a
    // missing value.
    out +=
        (out.empty() ? "" : ", ") + aspect + ": " + (value.empty() ? std::string("\"\"") : value);
  }
  return out;
}

// Starting from an array makes an empty path come out as [] and not as null. The steps keep their
// order.
Json path_json(const std::vector<NamedStep>& path) {
  Json out = Json::array();
  for (const NamedStep& step : path) {
    out.push_back(Json{{"event", step.event},
                       {"direction", step.direction == Direction::Forwards ? "call" : "revert"}});
  }
  return out;
}

// Starts from an object for the same reason: no values give {}. If an aspect appeared twice, the
// later value would replace the earlier one.
Json values_json(const std::vector<std::pair<std::string, std::string>>& values) {
  Json out = Json::object();
  for (const auto& [aspect, value] : values) out[aspect] = value;
  return out;
}

// The conditional binds more loosely than the || before it, so the whole test decides. With no
// errors and two warnings the status is 0, or 1 when werror is set.
int exit_status(const Report& report, bool werror) {
  return !report.errors.empty() || (werror && !report.warnings.empty()) ? 1 : 0;
}

}  // namespace check

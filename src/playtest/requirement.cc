/*
 * Turns condition text into an expression over aspect and value indices and evaluates it against a
 * state. parse_requirements checks the encoding and passes the text to the shared expression
 * parser, which handles operators and brackets and calls parse_term for each term between them.
 * parse_term resolves names through AspectNames and adds nothing to the table, so an unknown name
 * is an error. The finished expression is read by holds and by named_aspects, whose list
 * describe_values can print with the values of a state.
 */
#include "playtest/requirement.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_set>

#include <fmt/format.h>

#include "base/text.h"
#include "conditions/expand.h"
#include "definitions/load_definitions.h"
#include "diagnostics/diagnostic.h"

namespace playtest {

std::string describe(const RequirementTermError& error) {
  switch (error.kind) {
    case RequirementTermErrorKind::InvalidFormat:
      return "Invalid condition format";
    case RequirementTermErrorKind::UnknownAspect:
      return fmt::format("No aspect {} in the world", diagnostics::quote(error.aspect));
    case RequirementTermErrorKind::UnknownValue:
      return fmt::format("Aspect {} has no value {}", diagnostics::quote(error.aspect),
                         diagnostics::quote(error.value));
    case RequirementTermErrorKind::Change:
      return fmt::format("{} changes a value; a condition here can only require one",
                         diagnostics::quote(error.value));
    case RequirementTermErrorKind::NotUtf8:
      return "Not valid UTF-8";
  }
  // The switch has no default, so a new kind needs a case of its own; without one it would end the
  // program here.
  std::abort();  // not reached: every kind returns above
}

// The map is filled once, so an aspect declared later is not found by name, while value() reads
// the table on each call and does see later values. The keys are views, so the names they refer to
// must stay where they are.
AspectNames::AspectNames(const definitions::AspectTable& table) : table_(table) {
  aspects_.reserve(table.size());
  for (world::Index a = 0; a < table.size(); ++a) aspects_.emplace(table.at(a).name, a);
}

std::optional<world::Index> AspectNames::aspect(std::string_view name) const {
  const auto found = aspects_.find(name);
  if (found == aspects_.end()) return std::nullopt;
  return found->second;
}

// A value's index is its position in value_names, which is why the search runs over that list.
// `aspect` must be an index of the table.
std::optional<world::Index> AspectNames::value(world::Index aspect, std::string_view name) const {
  const std::vector<std::string>& values = table_.at(aspect).value_names;
  const auto found = std::find(values.begin(), values.end(), name);
  if (found == values.end()) return std::nullopt;
  return static_cast<world::Index>(found - values.begin());
}

namespace {

std::expected<RequirementExpr, RequirementTermError> parse_term(std::string_view term,
                                                                const AspectNames& names,
                                                                const NameFound& found) {
  // Only the first colon separates the aspect from its values; a later one belongs to the name of
  // a value.
  const auto colon = term.find(':');
  if (colon == std::string_view::npos) {
    return std::unexpected(RequirementTermError{RequirementTermErrorKind::InvalidFormat});
  }
  const std::string_view aspect_name = base::trim(term.substr(0, colon));
  const auto aspect = names.aspect(aspect_name);
  if (!aspect) {
    return std::unexpected(
        RequirementTermError{RequirementTermErrorKind::UnknownAspect, std::string(aspect_name)});
  }
  // `found` is empty by default, and calling an empty std::function throws. It is told of each
  // name at once, so it may have heard of some names of a condition that then fails to parse.
  if (found) found(*aspect, definitions::kAspectName, aspect_name);
  std::vector<RequirementExpr> pieces;
  std::string_view rest = term.substr(colon + 1);
  for (;;) {
    const auto semicolon = rest.find(';');
    // For the last piece semicolon is npos, and substr then takes all that is left.
    const std::string_view piece = base::trim(rest.substr(0, semicolon));
    // Checked before the lookup, so that "shore>cottage" is reported as a change and not as an
    // unknown value.
    if (piece.find('>') != std::string_view::npos) {
      return std::unexpected(RequirementTermError{RequirementTermErrorKind::Change,
                                                  std::string(aspect_name), std::string(piece)});
    }
    const auto value = names.value(*aspect, piece);
    if (!value) {
      return std::unexpected(RequirementTermError{RequirementTermErrorKind::UnknownValue,
                                                  std::string(aspect_name), std::string(piece)});
    }
    if (found) found(*aspect, *value, piece);
    pieces.push_back(RequirementExpr::condition(Requirement{*aspect, *value}));
    if (semicolon == std::string_view::npos) break;
    rest = rest.substr(semicolon + 1);
  }
  // A single value becomes a plain condition. Several become alternatives: "storm: rising; raging"
  // holds if storm has either value.
  if (pieces.size() == 1) return std::move(pieces.front());
  return RequirementExpr::any_of(std::move(pieces));
}

}  // namespace

std::expected<RequirementExpr, RequirementError> parse_requirements(std::string_view text,
                                                                    const AspectNames& names,
                                                                    const NameFound& found) {
  // Checked once for the whole text, before it is split, so that no term or error message is made
  // from broken characters.
  if (!base::is_valid_utf8(text)) {
    return std::unexpected(RequirementError{conditions::ExprParseErrorKind::InvalidCondition,
                                            {RequirementTermErrorKind::NotUtf8}});
  }
  return conditions::parse_condition_expr(
      text, [&names, &found](std::string_view term) { return parse_term(term, names, found); });
}

// `values` must have an entry for each aspect the condition names, as the index is not checked. A
// group starts from is_and, the result that changes nothing: true for "and", false for "or". With
// place at 1, "place: cottage; shore" goes from false to false, then to true.
bool holds(const RequirementExpr& expr, std::span<const world::Index> values) {
  return conditions::fold_condition_expr<Requirement, bool>(
      expr,
      [values](const Requirement& requirement) {
        return values[requirement.aspect] == requirement.value;
      },
      [](bool is_and) { return is_and; },
      [](bool is_and, bool& so_far, bool member) {
        so_far = is_and ? so_far && member : so_far || member;
      });
}

std::vector<world::Index> named_aspects(const RequirementExpr& expr) {
  std::vector<world::Index> aspects;
  std::unordered_set<world::Index> seen;
  // An explicit stack instead of recursion, so deep nesting of brackets does not use up the call
  // stack here.
  std::vector<const RequirementExpr*> pending{&expr};
  while (!pending.empty()) {
    const RequirementExpr* node = pending.back();
    pending.pop_back();
    // A node is either a condition or a group, so members() may be dereferenced once value() has
    // given null.
    if (const Requirement* requirement = node->value()) {
      if (seen.insert(requirement->aspect).second) aspects.push_back(requirement->aspect);
      continue;
    }
    const auto& members = *node->members();
    // Pushed last to first, so that the first member is popped first and the aspects come out in
    // text order.
    for (auto it = members.rbegin(); it != members.rend(); ++it) pending.push_back(&*it);
  }
  return aspects;
}

std::string describe_values(const definitions::AspectTable& table,
                            std::span<const world::Index> aspects,
                            std::span<const world::Index> values) {
  std::string out;
  for (world::Index aspect : aspects) {
    const definitions::AspectEntry& entry = table.at(aspect);
    // `values` is indexed by aspect, not by position in `aspects`. A value beyond the known names
    // is shown by number, for instance "#7".
    const world::Index value = values[aspect];
    std::string value_name =
        value < entry.value_names.size() ? entry.value_names[value] : fmt::format("#{}", value);
    // Without the quotes an empty name would leave nothing visible after the colon.
    if (value_name.empty()) value_name = "\"\"";
    if (!out.empty()) out += ", ";
    out += fmt::format("{}: {}", entry.name, value_name);
  }
  return out;
}

}  // namespace playtest

// Conditions that only look at a state: condition expressions in the syntax of definition files
// ("place: lamp room & oil: poured", "storm: rising; raging", brackets and "|"), whose pieces name
// values that must hold and never move one value to another. Unlike a definition file, such a
// condition creates nothing: every aspect and value it names must exist in the world already.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "conditions/condition_expr.h"
#include "conditions/condition_parser.h"
#include "definitions/aspect_table.h"
#include "world/event_system.h"

namespace playtest {

// The aspect must have the value.
struct Requirement {
  world::Index aspect;
  world::Index value;
};

using RequirementExpr = conditions::ConditionExpr<Requirement>;

enum class RequirementTermErrorKind {
  InvalidFormat,  // no ":"
  UnknownAspect,  // `aspect` names no aspect of the world
  UnknownValue,   // `aspect` has no value `value`
  Change,         // a piece "from>to": `value` holds the piece
  NotUtf8,        // the text is not valid UTF-8
};

struct RequirementTermError {
  RequirementTermErrorKind kind;
  std::string aspect = {};
  std::string value = {};
};

std::string describe(const RequirementTermError& error);

using RequirementError = conditions::ExprParseError<RequirementTermError>;

// The aspects and values of a world found by name. Refers to the table, which must outlive it.
class AspectNames {
 public:
  explicit AspectNames(const definitions::AspectTable& table);

  std::optional<world::Index> aspect(std::string_view name) const;
  std::optional<world::Index> value(world::Index aspect, std::string_view name) const;
  const definitions::AspectTable& table() const { return table_; }

 private:
  const definitions::AspectTable& table_;
  std::unordered_map<std::string_view, world::Index> aspects_;
};

// Told, as a condition is parsed, of each name it finds in the world: the aspect (value ==
// definitions::kAspectName) or one of its values, with the name as a view into the parsed text,
// in text order; an editor learns from it where each name stands.
using NameFound = std::function<void(world::Index aspect, world::Index value, std::string_view)>;

// Parses `text`. Names are trimmed and compared exactly, as in definition files.
std::expected<RequirementExpr, RequirementError> parse_requirements(std::string_view text,
                                                                    const AspectNames& names,
                                                                    const NameFound& found = {});

// Whether the condition holds for `values` (one value index per aspect).
bool holds(const RequirementExpr& expr, std::span<const world::Index> values);

// The aspects the condition names, each once, in the order they are first named.
std::vector<world::Index> named_aspects(const RequirementExpr& expr);

// "place: stairs, oil: carried": the values of `aspects` in `values`, by name.
std::string describe_values(const definitions::AspectTable& table,
                            std::span<const world::Index> aspects,
                            std::span<const world::Index> values);

}  // namespace playtest

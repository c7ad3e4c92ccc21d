// One condition of a definition file, "aspect:piece;piece;...": each piece is a value name that
// must hold ("closed") or a move from one value to another ("closed>open"). Aspects and values are
// found by name, or created when they are first named.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "conditions/condition_expr.h"
#include "definitions/aspect_table.h"
#include "world/event_system.h"

namespace definitions {

using ChangeExpr = conditions::ConditionExpr<world::Change>;

enum class ConditionTermErrorKind {
  InvalidFormat,     // no ":"
  InvalidCharacter,  // a name breaks the name rule
};

struct ConditionTermError {
  ConditionTermErrorKind kind;
  char32_t character = 0;  // InvalidCharacter only: the refused character
};

std::string describe(const ConditionTermError& error);

// Parses one trimmed condition. The text before the first ":" names the aspect; the text after it
// is split at every ";" into pieces (empty pieces kept), each split at its first ">" into the from
// and the to value name, or naming both when it has no ">". Returns one Condition for one piece,
// an Or of the pieces' Conditions in order otherwise. Names are handled in text order and the
// first failure ends the term; aspects and values named before it stay created.
std::expected<ChangeExpr, ConditionTermError> parse_condition_term(std::string_view term,
                                                                   world::EventSystem& system,
                                                                   AspectTable& aspects);

// The name that the start of a condition, `text` (untrimmed), ends with as parse_condition_term
// reads it: the aspect's name before a ":", else a value name of the aspect named before it
// (trimmed), after the ":" or the last ";" or ">". `typed` is that name so far, blanks before it
// left out.
struct TermName {
  bool value = false;
  std::string_view aspect;  // value only
  std::string_view typed;
};
TermName term_name_at_end(std::string_view text);

}  // namespace definitions

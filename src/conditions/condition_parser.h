// The parser of condition expressions: conditions joined by "&" (and), "|" (or) and brackets, "&"
// binding more tightly than "|", and a closing bracket followed by an opening one read as if "&"
// stood between them. What a condition means is the caller's business: it hands over a condition
// parser for the text of one condition.
//
// The text is read once from left to right. ExprScanner knows the syntax and finds every syntax
// error in the order the characters meet it; parse_condition_expr builds the tree from what the
// scanner reports, keeping the open brackets on an explicit stack, so the nesting depth costs
// memory and never the call stack.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "conditions/condition_expr.h"

namespace conditions {

enum class ExprParseErrorKind {
  InvalidCondition,  // the condition parser refused a condition
  NoMatchingOpeningBracket,
  NoMatchingClosingBracket,
  MultipleOperators,
  EmptyCondition,
  LeadingOperator,
  TrailingOperator,
  ConditionBeforeOpeningBracket,
  ConditionAfterClosingBracket,
};

// Requires: E is default-constructible.
template <typename E>
struct ExprParseError {
  ExprParseErrorKind kind;
  E condition_error = {};  // InvalidCondition only: the condition parser's own error
};

// The error's text; an InvalidCondition holds the text of describe(condition_error), which is
// found next to E.
template <typename E>
std::string describe(const ExprParseError<E>& error) {
  switch (error.kind) {
    case ExprParseErrorKind::InvalidCondition:
      return std::string("Error parsing condition: ").append(describe(error.condition_error));
    case ExprParseErrorKind::NoMatchingOpeningBracket:
      return "No matching opening bracket";
    case ExprParseErrorKind::NoMatchingClosingBracket:
      return "No matching closing bracket";
    case ExprParseErrorKind::MultipleOperators:
      return "Multiple operators without a condition between them";
    case ExprParseErrorKind::EmptyCondition:
      return "Empty condition";
    case ExprParseErrorKind::LeadingOperator:
      return "Leading operator without a preceding condition";
    case ExprParseErrorKind::TrailingOperator:
      return "Trailing operator without a following condition";
    case ExprParseErrorKind::ConditionBeforeOpeningBracket:
      return "Condition before an opening bracket";
    case ExprParseErrorKind::ConditionAfterClosingBracket:
      return "Condition after a closing bracket";
  }
  std::abort();  // not reached: every kind returns above
}

// Where the condition text that holds the byte `offset` of `text` begins: after the last "&",
// "|", "(" or ")" before `offset`, or at 0.
std::size_t condition_begin(std::string_view text, std::size_t offset);

// The syntax of a condition expression without its meaning. Each call of next() reports what the
// tree builder does next, in text order, or the syntax error that ends the text.
class ExprScanner {
 public:
  enum class StepKind {
    Condition,  // take the condition `text` into the current and-list
    OrBreak,    // the and-list so far becomes one member of the current or-list
    Open,       // an opening bracket: start a new level
    Close,      // a closing bracket: the level becomes one member of the enclosing and-list
    End,        // the end of the text: the outermost level is the result
  };
  struct Step {
    StepKind kind;
    std::string_view text = {};  // Condition only: the condition's text, trimmed
  };

  // Requires: `text` is valid UTF-8 and outlives the scanner.
  explicit ExprScanner(std::string_view text) : text_(text) {}

  // The next step or the syntax error. Requires: no End and no error was returned before.
  std::expected<Step, ExprParseErrorKind> next();

 private:
  enum class Previous { Start, Operator, Close };

  // The check made at a closing bracket and at the end of the text: whether `condition` is to be
  // taken, or the error.
  std::expected<bool, ExprParseErrorKind> check_last_condition(std::string_view condition) const;

  std::string_view text_;
  std::size_t pos_ = 0;              // the next character to look at
  std::size_t condition_begin_ = 0;  // where the current condition text begins
  std::size_t depth_ = 0;            // open brackets
  Previous previous_ = Previous::Start;
  std::optional<StepKind> pending_;  // the step that follows a condition just reported
};

// Parses `text` into a tree. `parse_condition` takes the trimmed text of one condition and returns
// std::expected<ConditionExpr<T>, E>; it is called once per condition, in text order, and never
// after its first error, and what it returns is placed into the tree unchanged. Returns the tree,
// or the first error met from left to right: InvalidCondition holding the condition parser's
// error, or one of the syntax errors. No And or Or that the parser builds has fewer than two
// members. Requires: `text` is valid UTF-8.
template <typename ParseCondition>
auto parse_condition_expr(std::string_view text, ParseCondition&& parse_condition) -> std::expected<
    typename std::invoke_result_t<ParseCondition&, std::string_view>::value_type,
    ExprParseError<typename std::invoke_result_t<ParseCondition&, std::string_view>::error_type>> {
  using Result = std::invoke_result_t<ParseCondition&, std::string_view>;
  using Expr = typename Result::value_type;
  using Error = ExprParseError<typename Result::error_type>;
  struct Level {
    std::vector<Expr> or_list;
    std::vector<Expr> and_list;
  };
  const auto join = &Expr::join;
  const auto close_level = [join](Level& level) -> Expr {
    // Most levels have no "|": their and-list is the whole level.
    if (level.or_list.empty()) return join(level.and_list, true);
    level.or_list.push_back(join(level.and_list, true));
    return join(level.or_list, false);
  };
  // Lists are short; room for a few members at once saves growing them one by one.
  const auto append = [](std::vector<Expr>& list, Expr member) {
    if (list.capacity() == 0) list.reserve(4);
    list.push_back(std::move(member));
  };

  Level current;
  std::vector<Level> open_levels;
  ExprScanner scanner(text);
  for (;;) {
    auto step = scanner.next();
    if (!step) return std::unexpected(Error{step.error()});
    switch (step->kind) {
      case ExprScanner::StepKind::Condition: {
        Result condition = parse_condition(step->text);
        if (!condition) {
          return std::unexpected(Error{.kind = ExprParseErrorKind::InvalidCondition,
                                       .condition_error = std::move(condition.error())});
        }
        append(current.and_list, std::move(*condition));
        break;
      }
      case ExprScanner::StepKind::OrBreak:
        append(current.or_list, join(current.and_list, true));
        break;
      case ExprScanner::StepKind::Open:
        open_levels.push_back(std::move(current));
        current = Level{};
        break;
      case ExprScanner::StepKind::Close: {
        Expr group = close_level(current);
        current = std::move(open_levels.back());
        open_levels.pop_back();
        append(current.and_list, std::move(group));
        break;
      }
      case ExprScanner::StepKind::End:
        return close_level(current);
    }
  }
}

}  // namespace conditions

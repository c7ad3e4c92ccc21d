/*
 * Splits the text of a condition expression into steps for a tree builder, without building
 * anything itself. Each call of next() finds the next operator or bracket, trims the text since
 * the previous one and uses previous_ to decide whether a condition there is needed, out of place
 * or missing. One character can yield two steps, so the second waits in pending_ for the next
 * call. Condition texts are views into the scanned text, not copies.
 */
#include "conditions/condition_parser.h"

#include <array>

#include "base/text.h"

namespace conditions {
namespace {

// Which bytes are "&", "|", "(" or ")".
constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> special{};
  for (const unsigned char c : {'&', '|', '(', ')'}) special[c] = true;
  return special;
}();

// The position of the first special byte from `pos`, or npos. One table look per byte: the
// general find_first_of searches its set once per character.
std::size_t find_special(std::string_view text, std::size_t pos) {
  for (; pos < text.size(); ++pos) {
    if (kSpecial[static_cast<unsigned char>(text[pos])]) return pos;
  }
  return std::string_view::npos;
}

}  // namespace

std::size_t condition_begin(std::string_view text, std::size_t offset) {
  // Only bytes before the offset are tested: in "a&bc" offsets 2 and 3 both give 2, while offset
  // 1, the "&" itself, gives 0. An offset past the end counts as the end.
  for (std::size_t pos = std::min(offset, text.size()); pos > 0; --pos) {
    if (kSpecial[static_cast<unsigned char>(text[pos - 1])]) return pos;
  }
  return 0;
}

std::expected<bool, ExprParseErrorKind> ExprScanner::check_last_condition(
    std::string_view condition) const {
  // The group before the bracket was already reported, so an empty text is right here and nothing
  // is taken.
  if (previous_ == Previous::Close) {
    if (!condition.empty())
      return std::unexpected(ExprParseErrorKind::ConditionAfterClosingBracket);
    return false;
  }
  if (condition.empty()) {
    // Start also holds just after an opening bracket, so "()" gives EmptyCondition, while "a&"
    // gives TrailingOperator.
    return std::unexpected(previous_ == Previous::Start ? ExprParseErrorKind::EmptyCondition
                                                        : ExprParseErrorKind::TrailingOperator);
  }
  return true;
}

std::expected<ExprScanner::Step, ExprParseErrorKind> ExprScanner::next() {
  if (pending_) {
    const StepKind kind = *pending_;
    pending_.reset();
    return Step{kind};
  }
  // The four special characters are ASCII, and no byte of a longer UTF-8 sequence is ASCII, so a
  // byte search finds exactly the special characters.
  for (;;) {
    const std::size_t special = find_special(text_, pos_);
    if (special == std::string_view::npos) break;
    const char c = text_[special];
    const std::string_view condition =
        base::trim(text_.substr(condition_begin_, special - condition_begin_));
    pos_ = special + 1;
    switch (c) {
      case '&':
      case '|': {
        bool take = false;
        if (previous_ == Previous::Close) {
          if (!condition.empty()) {
            return std::unexpected(ExprParseErrorKind::ConditionAfterClosingBracket);
          }
        } else if (condition.empty()) {
          return std::unexpected(previous_ == Previous::Operator
                                     ? ExprParseErrorKind::MultipleOperators
                                     : ExprParseErrorKind::LeadingOperator);
        } else {
          take = true;
        }
        previous_ = Previous::Operator;
        condition_begin_ = pos_;
        if (take) {
          // For "a|b" this call returns the condition a and the next one OrBreak, so a is in the
          // and-list before that list ends.
          if (c == '|') pending_ = StepKind::OrBreak;
          return Step{StepKind::Condition, condition};
        }
        if (c == '|') return Step{StepKind::OrBreak};
        // An "&" after a group yields no step, since members of an and-list simply follow one
        // another.
        continue;
      }
      case '(':
        if (!condition.empty()) {
          return std::unexpected(ExprParseErrorKind::ConditionBeforeOpeningBracket);
        }
        ++depth_;
        previous_ = Previous::Start;
        condition_begin_ = pos_;
        return Step{StepKind::Open};
      default: {  // ')'
        if (depth_ == 0) return std::unexpected(ExprParseErrorKind::NoMatchingOpeningBracket);
        auto take = check_last_condition(condition);
        if (!take) return std::unexpected(take.error());
        --depth_;
        previous_ = Previous::Close;
        condition_begin_ = pos_;
        if (*take) {
          pending_ = StepKind::Close;
          return Step{StepKind::Condition, condition};
        }
        return Step{StepKind::Close};
      }
    }
  }
  // Tested ahead of the last condition, so "(a&" gives NoMatchingClosingBracket, not
  // TrailingOperator.
  if (depth_ != 0) return std::unexpected(ExprParseErrorKind::NoMatchingClosingBracket);
  const std::string_view condition = base::trim(text_.substr(condition_begin_));
  auto take = check_last_condition(condition);
  if (!take) return std::unexpected(take.error());
  pos_ = text_.size();
  if (*take) {
    pending_ = StepKind::End;
    return Step{StepKind::Condition, condition};
  }
  return Step{StepKind::End};
}

}  // namespace conditions

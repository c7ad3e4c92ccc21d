// Expansion of a condition expression into its alternatives (its disjunctive normal form), and
// the count of those alternatives read from the tree alone. An And multiplies the counts of its
// members, so a short text can stand for more alternatives than memory holds: callers that take
// untrusted text count first and expand only what they accept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "conditions/condition_expr.h"

namespace conditions {

// a + b and a * b, both held at UINT64_MAX when the true result does not fit, so that a held
// result means "at least UINT64_MAX".
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b);
std::uint64_t saturating_multiply(std::uint64_t a, std::uint64_t b);

// Folds a tree from its leaves up with an explicit stack: `leaf(value)` for a Condition,
// `start(is_and)` for the empty accumulator of an And or an Or, `combine(is_and, accumulator,
// member_result)` for each member in order.
template <typename T, typename Result, typename Leaf, typename Start, typename Combine>
Result fold_condition_expr(const ConditionExpr<T>& root, Leaf leaf, Start start, Combine combine) {
  struct Frame {
    const ConditionExpr<T>* expr;
    bool is_and;
    std::size_t next;
    Result accumulator;
  };
  if (const T* value = root.value()) return leaf(*value);
  std::vector<Frame> stack;
  stack.push_back({&root, root.is_and(), 0, start(root.is_and())});
  for (;;) {
    Frame& top = stack.back();
    const auto& members = *top.expr->members();
    if (top.next < members.size()) {
      const ConditionExpr<T>& member = members[top.next++];
      if (const T* value = member.value()) {
        combine(top.is_and, top.accumulator, leaf(*value));
      } else {
        stack.push_back({&member, member.is_and(), 0, start(member.is_and())});
      }
      continue;
    }
    Result done = std::move(top.accumulator);
    stack.pop_back();
    if (stack.empty()) return done;
    combine(stack.back().is_and, stack.back().accumulator, std::move(done));
  }
}

// The number of alternatives that expand_alternatives would return, held at UINT64_MAX.
template <typename T>
std::uint64_t count_alternatives(const ConditionExpr<T>& expr) {
  return fold_condition_expr<T, std::uint64_t>(
      expr, [](const T&) -> std::uint64_t { return 1; },
      [](bool is_and) -> std::uint64_t { return is_and ? 1 : 0; },
      [](bool is_and, std::uint64_t& count, std::uint64_t member) {
        count = is_and ? saturating_multiply(count, member) : saturating_add(count, member);
      });
}

// The alternatives of `expr`, each an ordered list of condition values (copied): a Condition is
// one alternative of itself; an Or lists the alternatives of its members in member order; an And
// pairs every alternative so far with every alternative of the next member, in order.
// Duplicates are kept.
template <typename T>
std::vector<std::vector<T>> expand_alternatives(const ConditionExpr<T>& expr) {
  // Alternatives are built as joins of shared pieces and flattened once at the end, so that a
  // long chain of nested groups costs time in proportion to its length, not to its square.
  struct Piece {
    const T* value;  // a single condition, or nullptr for the join of `left` and `right`
    std::size_t left;
    std::size_t right;
  };
  constexpr std::size_t kEmpty = static_cast<std::size_t>(-1);  // the empty alternative
  std::vector<Piece> pieces;
  const auto join = [&pieces](std::size_t left, std::size_t right) {
    if (left == kEmpty) return right;
    if (right == kEmpty) return left;
    pieces.push_back({nullptr, left, right});
    return pieces.size() - 1;
  };
  using Ids = std::vector<std::size_t>;
  const Ids ids = fold_condition_expr<T, Ids>(
      expr,
      [&pieces](const T& value) {
        pieces.push_back({&value, 0, 0});
        return Ids{pieces.size() - 1};
      },
      [](bool is_and) { return is_and ? Ids{kEmpty} : Ids{}; },
      [&join](bool is_and, Ids& so_far, Ids member) {
        if (!is_and) {
          if (so_far.empty()) {
            so_far = std::move(member);
          } else {
            so_far.insert(so_far.end(), member.begin(), member.end());
          }
        } else if (so_far.size() == 1 && so_far.front() == kEmpty) {
          so_far = std::move(member);
        } else {
          Ids product;
          product.reserve(so_far.size() * member.size());
          for (const std::size_t left : so_far) {
            for (const std::size_t right : member) product.push_back(join(left, right));
          }
          so_far = std::move(product);
        }
      });

  std::vector<std::vector<T>> alternatives;
  alternatives.reserve(ids.size());
  std::vector<std::size_t> stack;
  for (const std::size_t id : ids) {
    auto& alternative = alternatives.emplace_back();
    if (id == kEmpty) continue;
    stack.push_back(id);
    while (!stack.empty()) {
      const Piece& piece = pieces[stack.back()];
      stack.pop_back();
      if (piece.value != nullptr) {
        alternative.push_back(*piece.value);
      } else {
        stack.push_back(piece.right);
        stack.push_back(piece.left);
      }
    }
  }
  return alternatives;
}

}  // namespace conditions

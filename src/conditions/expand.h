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
  stack.reserve(8);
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
  // A tree without an Or has one alternative: its conditions in text order. Most trees are like
  // that, and they need none of the bookkeeping below. One walk looks for an Or and counts the
  // conditions, a second one collects them into a list of the right size.
  {
    std::vector<const ConditionExpr<T>*> pending;
    pending.reserve(16);
    const auto walk = [&pending, &expr](auto&& at_condition) {
      pending.clear();
      pending.push_back(&expr);
      while (!pending.empty()) {
        const ConditionExpr<T>* node = pending.back();
        pending.pop_back();
        if (const T* value = node->value()) {
          at_condition(*value);
        } else if (node->is_or()) {
          return false;
        } else {
          const auto& members = *node->members();
          for (auto it = members.rbegin(); it != members.rend(); ++it) pending.push_back(&*it);
        }
      }
      return true;
    };
    std::size_t count = 0;
    if (walk([&count](const T&) { ++count; })) {
      std::vector<std::vector<T>> alternatives(1);
      alternatives.front().reserve(count);
      walk([&alternatives](const T& value) { alternatives.front().push_back(value); });
      return alternatives;
    }
  }
  // Alternatives are built as joins of shared pieces and flattened once at the end, so that a
  // long chain of nested groups costs time in proportion to its length, not to its square.
  struct Piece {
    const T* value;  // a single condition, or nullptr for the join of `left` and `right`
    std::size_t left;
    std::size_t right;
    std::size_t length;  // the conditions it stands for
  };
  static constexpr std::size_t kEmpty = static_cast<std::size_t>(-1);  // the empty alternative
  std::vector<Piece> pieces;
  const auto join = [&pieces](std::size_t left, std::size_t right) {
    if (left == kEmpty) return right;
    if (right == kEmpty) return left;
    pieces.push_back({nullptr, left, right, pieces[left].length + pieces[right].length});
    return pieces.size() - 1;
  };
  // The lists of piece ids that the fold passes around live on one stack of ids: a frame's list
  // always ends where the stack ends when a member's list is combined into it, since the
  // member's list was built after it, so combining only rewrites the top of the stack and no list
  // needs a vector of its own.
  struct Ids {
    std::size_t offset;
    std::size_t size;
  };
  pieces.reserve(32);
  std::vector<std::size_t> stack_of_ids;
  stack_of_ids.reserve(32);
  std::vector<std::size_t> product;
  const auto list_at_top = [&stack_of_ids](std::size_t first) {
    return Ids{stack_of_ids.size(), first == kEmpty ? std::size_t{1} : std::size_t{0}};
  };
  const Ids ids = fold_condition_expr<T, Ids>(
      expr,
      [&pieces, &stack_of_ids](const T& value) {
        pieces.push_back({&value, 0, 0, 1});
        stack_of_ids.push_back(pieces.size() - 1);
        return Ids{stack_of_ids.size() - 1, 1};
      },
      [&stack_of_ids, &list_at_top](bool is_and) {
        const Ids empty = list_at_top(is_and ? kEmpty : 0);
        if (is_and) stack_of_ids.push_back(kEmpty);
        return empty;
      },
      [&join, &stack_of_ids, &product](bool is_and, Ids& so_far, Ids member) {
        // Here member.offset == so_far.offset + so_far.size and the stack ends with member.
        if (!is_and) {
          so_far.size += member.size;
          return;
        }
        product.clear();
        if (so_far.size == 1 && stack_of_ids[so_far.offset] == kEmpty) {
          product.assign(stack_of_ids.begin() + static_cast<std::ptrdiff_t>(member.offset),
                         stack_of_ids.end());
        } else {
          product.reserve(so_far.size * member.size);
          for (std::size_t l = 0; l < so_far.size; ++l) {
            for (std::size_t r = 0; r < member.size; ++r) {
              product.push_back(
                  join(stack_of_ids[so_far.offset + l], stack_of_ids[member.offset + r]));
            }
          }
        }
        stack_of_ids.resize(so_far.offset);
        stack_of_ids.insert(stack_of_ids.end(), product.begin(), product.end());
        so_far.size = product.size();
      });

  std::vector<std::vector<T>> alternatives;
  alternatives.reserve(ids.size);
  std::vector<std::size_t> stack;
  for (std::size_t i = 0; i < ids.size; ++i) {
    const std::size_t id = stack_of_ids[ids.offset + i];
    auto& alternative = alternatives.emplace_back();
    if (id == kEmpty) continue;
    alternative.reserve(pieces[id].length);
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

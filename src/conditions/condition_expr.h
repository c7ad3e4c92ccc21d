// Condition expressions: conditions joined by "and" and "or", as an owned tree over the caller's
// condition type. The tree is shaped by its input, so nothing walks it by recursion: copying is
// not offered, and destroying and dumping a tree use an explicit stack, so that a line nested a
// hundred thousand brackets deep costs memory, not stack.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace conditions {

template <typename T>
class ConditionExpr {
 public:
  // All members must hold.
  struct And {
    std::vector<ConditionExpr> members;
  };
  // Any member may hold.
  struct Or {
    std::vector<ConditionExpr> members;
  };
  // One condition value.
  struct Condition {
    T value;
  };
  using Node = std::variant<And, Or, Condition>;

  ConditionExpr(And node) : node_(std::move(node)) {}
  ConditionExpr(Or node) : node_(std::move(node)) {}
  ConditionExpr(Condition node) : node_(std::move(node)) {}
  static ConditionExpr condition(T value) { return ConditionExpr(Condition{std::move(value)}); }
  static ConditionExpr all_of(std::vector<ConditionExpr> members) {
    return ConditionExpr(And{std::move(members)});
  }
  static ConditionExpr any_of(std::vector<ConditionExpr> members) {
    return ConditionExpr(Or{std::move(members)});
  }
  // The members of `list` joined by and (`is_and`) or by or, leaving `list` empty; a list of one
  // member stands for that member. Requires: `list` is not empty.
  static ConditionExpr join(std::vector<ConditionExpr>& list, bool is_and) {
    if (list.size() == 1) {
      ConditionExpr only = std::move(list.front());
      list.clear();
      return only;
    }
    ConditionExpr joined = is_and ? all_of(std::move(list)) : any_of(std::move(list));
    list.clear();
    return joined;
  }

  ConditionExpr(ConditionExpr&&) noexcept = default;
  ConditionExpr& operator=(ConditionExpr&&) noexcept = default;
  ConditionExpr(const ConditionExpr&) = delete;
  ConditionExpr& operator=(const ConditionExpr&) = delete;
  ~ConditionExpr();

  const Node& node() const { return node_; }
  bool is_and() const { return std::holds_alternative<And>(node_); }
  bool is_or() const { return std::holds_alternative<Or>(node_); }
  // The members of an And or an Or; nullptr for a Condition.
  const std::vector<ConditionExpr>* members() const;
  // The value of a Condition; nullptr for an And or an Or.
  const T* value() const;

 private:
  std::vector<ConditionExpr>* mutable_members();

  Node node_;
};

template <typename T>
const std::vector<ConditionExpr<T>>* ConditionExpr<T>::members() const {
  if (const auto* node = std::get_if<And>(&node_)) return &node->members;
  if (const auto* node = std::get_if<Or>(&node_)) return &node->members;
  return nullptr;
}

template <typename T>
std::vector<ConditionExpr<T>>* ConditionExpr<T>::mutable_members() {
  if (auto* node = std::get_if<And>(&node_)) return &node->members;
  if (auto* node = std::get_if<Or>(&node_)) return &node->members;
  return nullptr;
}

template <typename T>
const T* ConditionExpr<T>::value() const {
  const auto* node = std::get_if<Condition>(&node_);
  return node ? &node->value : nullptr;
}

template <typename T>
ConditionExpr<T>::~ConditionExpr() {
  // Every node below this one is detached onto a flat list before it dies, so each destructor
  // that runs sees no members.
  std::vector<ConditionExpr>* members = mutable_members();
  if (members == nullptr || members->empty()) return;
  // Members without members of their own (the common case: a list of conditions) die with the
  // list, one level deep.
  bool nested = false;
  for (ConditionExpr& member : *members) {
    const std::vector<ConditionExpr>* inner = member.mutable_members();
    nested = nested || (inner != nullptr && !inner->empty());
  }
  if (!nested) return;
  std::vector<ConditionExpr> pending = std::move(*members);
  members->clear();
  while (!pending.empty()) {
    ConditionExpr last = std::move(pending.back());
    pending.pop_back();
    if (std::vector<ConditionExpr>* inner = last.mutable_members()) {
      for (ConditionExpr& member : *inner) pending.push_back(std::move(member));
      inner->clear();
    }
  }
}

// The tree as one line, "and(a,or(b,c))", each condition shown by `show(value)`; for tests and
// diagnostics.
template <typename T, typename Show>
std::string dump(const ConditionExpr<T>& expr, Show show) {
  struct Frame {
    const ConditionExpr<T>* expr;
    std::size_t next;
  };
  std::string out;
  std::vector<Frame> stack{{&expr, 0}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    const auto* members = top.expr->members();
    if (members == nullptr) {
      out += show(*top.expr->value());
      stack.pop_back();
      continue;
    }
    if (top.next == 0) out += top.expr->is_and() ? "and(" : "or(";
    if (top.next == members->size()) {
      out += ')';
      stack.pop_back();
      continue;
    }
    if (top.next > 0) out += ',';
    const ConditionExpr<T>* member = &(*members)[top.next++];
    stack.push_back({member, 0});
  }
  return out;
}

}  // namespace conditions

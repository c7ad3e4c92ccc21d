// What the states an exploration stored say about playing forwards: which of them calls alone
// reach from the start (a player who never presses "r"), and shortest call paths to them; and
// the stored states found by key. Built from explorations that kept the keys of all their
// states (ExploreOptions::kept_keys at least max_states).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "check/explore.h"
#include "check/state_space.h"

namespace check {

// The stored states of an exploration by key, in a hash table of state numbers.
class StateIndex {
 public:
  StateIndex(const Exploration& exploration, std::size_t words);
  // The number of a stored state, or nothing when the key was not stored.
  std::optional<std::uint32_t> find(std::span<const std::uint64_t> key) const;

 private:
  static constexpr std::uint32_t kEmpty = 0xffffffffU;
  const Exploration& exploration_;
  std::size_t words_;
  std::uint64_t mask_ = 0;
  std::vector<std::uint32_t> slots_;
};

class CallReach {
 public:
  // When `exploration` was made by calls alone it is what calls reach; otherwise calls alone are
  // explored from the same start with the same options. Nothing is known when `exploration` was
  // bounded.
  CallReach(const StateSpace& space, const Exploration& exploration, bool by_calls_alone,
            const ExploreOptions& options);

  bool known() const { return calls_ != nullptr; }
  // The number of states calls alone reach. Requires: known().
  std::uint64_t reached_count() const { return calls_->state_count(); }
  // Whether the event can be called in a state that calls alone reach. Requires: known().
  bool callable(world::Index event) const { return calls_->callable_somewhere(event); }
  // A shortest path to `state` of the exploration, made of calls alone where one of the same
  // length exists. Requires: state < the exploration's state count.
  std::vector<Step> best_path(std::uint32_t state) const;

 private:
  const Exploration& exploration_;
  std::optional<Exploration> own_;
  const Exploration* calls_ = nullptr;
  std::optional<StateIndex> index_;  // of calls_, when it is not the exploration itself
};

}  // namespace check

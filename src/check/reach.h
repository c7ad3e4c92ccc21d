// What the states an exploration stored say about playing forwards: which of them calls alone
// reach from the start (a player who never presses "r"), shortest call paths to them, and the
// states found by key. Built from an exploration that kept the keys of all its states
// (ExploreOptions::kept_keys at least max_states).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "check/explore.h"
#include "check/state_space.h"

namespace check {

// The stored states of an exploration by key.
class StateIndex {
 public:
  StateIndex(const Exploration& exploration, std::size_t words);
  // The number of a stored state, or nothing when the key was not stored.
  std::optional<std::uint32_t> find(std::span<const std::uint64_t> key) const;

 private:
  const Exploration& exploration_;
  std::size_t words_;
  std::vector<std::uint32_t> sorted_;  // state numbers in the order of their keys
};

class CallReach {
 public:
  // Breadth first over the calls between the stored states, from the start.
  CallReach(const StateSpace& space, const Exploration& exploration, const StateIndex& index);

  bool reached(std::uint32_t state) const { return distance_[state] != kUnreached; }
  std::uint64_t reached_count() const { return reached_count_; }
  // Whether the event can be called in a state that calls alone reach.
  bool callable(world::Index event) const { return callable_[event]; }
  // A shortest path to `state` among those the exploration found, made of calls alone where
  // one of the same length exists. Requires: state < the exploration's state count.
  std::vector<Step> best_path(std::uint32_t state) const;

 private:
  static constexpr std::uint32_t kUnreached = 0xffffffffU;
  const Exploration& exploration_;
  std::vector<std::uint32_t> distance_;
  std::vector<std::uint32_t> parent_;
  std::vector<world::Index> event_;  // the call that reached it
  std::vector<bool> callable_;
  std::uint64_t reached_count_ = 0;
};

}  // namespace check

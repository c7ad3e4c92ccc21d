// What the states an exploration stored say about playing forwards: which of them calls alone
// reach from the start (a player who never presses "r"), and shortest call paths to them; and
// the stored states found by their state. Built from explorations that kept all their states
// (ExploreOptions::kept_states at least max_states).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/hash_slots.h"
#include "check/findings.h"

namespace check {

// The kept states of an exploration by state: their numbers in hash slots by fingerprint, each
// told apart from the others in its slot by the state the exploration kept.
class StateIndex {
 public:
  StateIndex(const StateSpace& space, const Exploration& exploration);
  // The number of a stored state, or nothing when it was not stored.
  std::optional<std::uint32_t> find(const explore::State& state) const;
  // Starts loading the slot where find(state) begins, for a caller with several states at hand.
  void prefetch(const explore::State& state) const { slots_.prefetch(hash(state)); }

 private:
  std::uint64_t hash(const explore::State& state) const;

  const StateSpace& space_;
  const Exploration& exploration_;
  base::HashSlots slots_;
};

// The move that found a stored state other than the start: the last step of its path.
Step last_move(const Exploration& exploration, std::uint32_t state);

class CallReach {
 public:
  // When `exploration` was made by calls alone it is what calls reach; otherwise calls alone are
  // explored from the same start with the same options. Nothing is known when `exploration` was
  // bounded.
  CallReach(const StateSpace& space, const Exploration& exploration, bool by_calls_alone,
            const explore::ExploreOptions& options);

  bool known() const { return calls_ != nullptr; }
  // The number of states calls alone reach. Requires: known().
  std::uint64_t reached_count() const { return calls_->state_count(); }
  // Whether the event can be called in a state that calls alone reach. Requires: known().
  bool callable(world::Index event) const { return calls_->callable_somewhere(event); }
  // The exploration by calls alone, every state of it kept. Requires: known().
  const Exploration& calls() const { return *calls_; }
  // Whether calls alone reach `state`. Requires: known(), and an exploration that played
  // backwards too.
  bool reached_by_calls(const explore::State& state) const;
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

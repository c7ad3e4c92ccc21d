// What the states an exploration stored say about playing forwards: which of them calls alone
// reach from the start (a player who never presses "r"), and shortest call paths to them. Built
// from complete explorations that kept every state (ExploreOptions::keep_all); the states that
// calls reach are found by their state in the store of the exploration by calls.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "check/findings.h"

namespace check {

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
  // The last step of best_path(state), found without the path. Requires: 0 < state < the
  // exploration's state count, and an exploration that kept every state.
  Step best_last_step(std::uint32_t state) const;

 private:
  // The number of `state` of the exploration among those calls alone reach, when the path calls
  // alone take there is as short as the exploration's.
  std::optional<std::uint32_t> as_short_by_calls(std::uint32_t state) const;

  const Exploration& exploration_;
  std::optional<Exploration> own_;
  const Exploration* calls_ = nullptr;
};

}  // namespace check

// What the states an exploration stored say about playing forwards: which of them calls alone
// reach from the start (a player who never presses "r"), and shortest call paths to them. Built
// from complete explorations that kept every state (ExploreOptions::keep_all): when the
// exploration played backwards too, the states that calls reach are found among its own by a
// search over its calls (explore::Analyses::by_calls_from_start), numbered as an exploration by
// calls alone would number them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "check/findings.h"
#include "explore/analyses.h"

namespace check {

// The move that found a stored state other than the start: the last step of its path.
Step last_move(const Exploration& exploration, std::uint32_t state);

// Puts the stored state numbered `number` in `out`, reusing its room. Requires: the exploration
// kept every state.
void read_state(const Exploration& exploration, std::uint32_t number, explore::State& out);

// Of `states` states numbered by their distance from the start (read(n, out) puts the state
// numbered n in `out`), the number of the nearest (the lowest) in which each event of `wanted` can
// be called, by its place in `wanted`; kNoState where none can call it. The states are read in
// parts of `part_states`, side by side on `threads` threads (as ExploreOptions::threads), a round
// of parts at a time until every event is found, or until `stop` (when given) is true.
inline constexpr std::uint32_t kNoState = 0xffffffffU;
std::vector<std::uint32_t> nearest_callable(
    const StateSpace& space, std::uint64_t states,
    const std::function<void(std::uint32_t, explore::State&)>& read,
    const std::vector<world::Index>& wanted, unsigned threads,
    std::uint32_t part_states = explore::Analyses::kPartStates,
    const std::atomic<bool>* stop = nullptr);

class CallReach {
 public:
  // When `exploration` was made by calls alone it is what calls reach; otherwise calls alone are
  // searched among its states, on `threads` in parts of `part_states` (as explore::Analyses).
  // Nothing is known when `exploration` was bounded.
  CallReach(const StateSpace& space, const Exploration& exploration, bool by_calls_alone,
            unsigned threads, std::uint32_t part_states = explore::Analyses::kPartStates);

  bool known() const { return known_; }
  const Exploration& exploration() const { return exploration_; }
  // The number of states calls alone reach. Requires: known().
  std::uint64_t reached_count() const;
  // Whether the event can be called in a state that calls alone reach. Requires: known().
  bool callable(world::Index event) const;
  // The states that calls reach, numbered as an exploration by calls alone numbers them:
  // state_at(n) the state numbered n, path_to(n) its path of calls (a shortest one). Requires:
  // known(), n < reached_count().
  explore::State state_at(std::uint32_t by_calls) const;
  // The exploration's number of that state. Requires: the same.
  std::uint32_t number(std::uint32_t by_calls) const;
  std::vector<Step> path_to(std::uint32_t by_calls) const;
  // The calls of that path. Requires: the same.
  std::uint32_t distance(std::uint32_t by_calls) const;
  // Whether calls alone reach `state`. Requires: known(), and an exploration that played
  // backwards too.
  bool reached_by_calls(const explore::State& state) const;
  // A shortest path to `state` of the exploration, made of calls alone where one of the same
  // length exists. Requires: state < the exploration's state count.
  std::vector<Step> best_path(std::uint32_t state) const;
  // The last step of best_path(state), found without the path. Requires: 0 < state < the
  // exploration's state count, and an exploration that kept every state.
  Step best_last_step(std::uint32_t state) const;
  // The bytes that the states calls reach take beside the exploration.
  std::size_t bytes() const { return order_ ? order_->bytes() : 0; }

 private:
  // The number of `state` of the exploration among those calls alone reach, when the path calls
  // alone take there is as short as the exploration's.
  std::optional<std::uint32_t> as_short_by_calls(std::uint32_t state) const;

  const Exploration& exploration_;
  bool known_ = false;
  std::optional<explore::CallOrder> order_;  // when the exploration played backwards too
};

}  // namespace check

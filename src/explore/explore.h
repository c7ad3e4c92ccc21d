// Exploration of the states a world can reach from its start by calling and reverting events, as
// play can: breadth first, so the first path found to a state is a shortest one. Each state is
// numbered in the order it was found (the start is state 0) and keeps only its parent's number and
// the move that led to it; its key lives in the state set and, until it has been expanded, in the
// queue, whose blocks are released once every state in them has been expanded.
//
// The exploration stores at most `max_states` states. When a further new state is found it is not
// stored and the exploration is bounded: what it says about the stored states (their number,
// their shortest paths, which of them are endings or stuck, which events were callable in one of
// them) stays true, but nothing can be said of what it did not reach.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "explore/state_set.h"
#include "explore/state_space.h"

namespace explore {

// States are numbered in 32 bits, and a move packs its event with one bit for the direction.
inline constexpr std::uint64_t kMaxStatesLimit = 0xffffffffULL;
inline constexpr std::uint64_t kMaxEventsLimit = 0x7fffffffULL;

struct ExploreOptions {
  // Requires: 1 <= max_states <= kMaxStatesLimit.
  std::uint64_t max_states = 1'000'000;
  // How many endings and how many stuck states are remembered by number (the first found, so the
  // nearest); all are counted.
  std::size_t listed = 10;
  // The keys of the states numbered below this stay readable through key() afterwards.
  std::uint64_t kept_keys = 0;
  // Told the number of stored and of expanded states every 65,536 expanded states.
  std::function<void(std::uint64_t stored, std::uint64_t expanded)> progress = {};
};

class Exploration {
 public:
  // The number of states stored, the start included.
  std::uint64_t state_count() const { return parents_.size(); }
  // True when a state beyond max_states was found and not stored.
  bool bounded() const { return bounded_; }

  // States where nothing can be called (the player, going forwards, turns round there), and
  // states where nothing can be called or reverted (the player ends there).
  std::uint64_t ending_count() const { return ending_count_; }
  std::uint64_t stuck_count() const { return stuck_count_; }
  // The first ExploreOptions::listed of them, by number (so in order of their distance).
  const std::vector<std::uint32_t>& endings() const { return endings_; }
  const std::vector<std::uint32_t>& stuck() const { return stuck_; }

  // Whether the event could be called in at least one stored state. Requires: event < the
  // number of events.
  bool callable_somewhere(world::Index event) const;

  // A shortest sequence of moves from the start to `state`. Requires: state < state_count().
  std::vector<Step> path_to(std::uint32_t state) const;
  // The move from its parent that found a state; the start has none. Requires: 0 < state <
  // state_count().
  Step move_to(std::uint32_t state) const;

  // The key of a state numbered below ExploreOptions::kept_keys.
  std::span<const std::uint64_t> key(std::uint32_t state) const;

  // The bytes of the state set, the parent links and the queue at the end, and at most at once.
  std::size_t bytes() const { return bytes_; }
  std::size_t peak_bytes() const { return peak_bytes_; }

 private:
  friend Exploration explore(const StateSpace& space, const ExploreOptions& options);

  std::vector<std::uint32_t> parents_;
  std::vector<std::uint32_t> moves_;     // event * 2 + 1 for a revert
  std::vector<std::uint64_t> callable_;  // a bit per event
  std::vector<std::uint32_t> endings_;
  std::vector<std::uint32_t> stuck_;
  std::uint64_t ending_count_ = 0;
  std::uint64_t stuck_count_ = 0;
  bool bounded_ = false;
  std::size_t words_ = 1;
  std::vector<std::uint64_t> kept_;  // the keys of the states below kept_count_
  std::uint64_t kept_count_ = 0;
  std::size_t bytes_ = 0;
  std::size_t peak_bytes_ = 0;
};

// Explores from the space's start. Requires: options.max_states within its limits and fewer
// events than kMaxEventsLimit.
Exploration explore(const StateSpace& space, const ExploreOptions& options);

}  // namespace explore

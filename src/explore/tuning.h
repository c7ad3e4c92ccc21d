// How the explorer cuts its work and which store it picks: settings that never change a result.
// The defaults suit every world; tests make them small, to take every path of the explorer on
// worlds small enough to count by hand.
#pragma once

#include <cstddef>
#include <cstdint>

#include "explore/explore.h"

namespace explore {

struct Tuning {
  // A level is cut into chunks of this many states, and batches with fewer successors than
  // `parallel_from` are expanded by the calling thread alone (waking the others would cost more).
  std::size_t chunk_states = 256;
  std::uint64_t parallel_from = 4096;
  // Packed spaces with at most this many alternatives find a state's offer by evaluating all of
  // them, which costs less than keeping offers with the states and updating them move by move.
  std::size_t scanned_alternatives = 1024;
  // Those spaces tell their states apart by a bit for every state the codes can form when there
  // are at most this many, and the bits with 12 bytes for every state (the moves and ranks kept
  // while exploring, the moves by rank at the end) take no more room than the first state set
  // would: a test of a bit costs less than a probe of the set. 0 uses the set.
  std::uint64_t bitmap_states = std::uint64_t{1} << 32;
  // The first state set takes this many states (or the bound, if fewer); it grows to twice as
  // many when it is nearly full, as long as the bound and the memory allow.
  std::uint64_t first_set_states = 1'000'000;
};

// explore(space, options) with other settings.
Exploration explore(const StateSpace& space, const ExploreOptions& options, const Tuning& tuning);

}  // namespace explore

// What a complete exploration says once it has every state (ExploreOptions::keep_all): analyses
// that read every stored state, or follow the moves between them, on the exploration's own
// numbering and store, in parts side by side on the threads of base::Workers. Every result is
// the same on any number of threads: parts are put together in the order of their states, and a
// search marks states, whatever the order in which they are reached.
//
// The moves of a state are found again from the state itself (its offer, evaluated), and the
// number of a successor through the store (Exploration::number_of), so nothing beyond the
// exploration is kept but a bit a state for what a search marks, or for the search by calls from
// the start, the numbers it gives and the calls that found the states (CallOrder).
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/bit_instructions.h"
#include "base/threads.h"
#include "explore/explore.h"
#include "explore/state_space.h"

namespace explore {

// A bit per state, which several threads may set at once.
class StateMarks {
 public:
  StateMarks() = default;
  explicit StateMarks(std::uint64_t states) : words_((states + 63) / 64, 0) {}

  bool test(std::uint32_t state) const {
    // Read as an atomic, since other threads may be setting bits of the same word.
    auto& word = const_cast<std::uint64_t&>(words_[state / 64]);
    return (std::atomic_ref<std::uint64_t>(word).load(std::memory_order_relaxed) >> (state % 64)) &
           1;
  }
  // Sets the bit; true when it was clear, for one thread alone of those setting it at once.
  bool mark(std::uint32_t state) {
    const std::uint64_t bit = std::uint64_t{1} << (state % 64);
    if (test(state)) return false;
    return (std::atomic_ref<std::uint64_t>(words_[state / 64])
                .fetch_or(bit, std::memory_order_relaxed) &
            bit) == 0;
  }
  // Without atomics, by the one thread that writes the word.
  void set(std::uint32_t state) { words_[state / 64] |= std::uint64_t{1} << (state % 64); }
  std::size_t bytes() const { return words_.capacity() * sizeof(std::uint64_t); }

 private:
  std::vector<std::uint64_t> words_;
};

// The states that calls alone reach from the start, numbered as a search by calls alone numbers
// them (explore.h: by level, then by the number of the lowest parent, then by the event), each
// with the event that found it, and the events that can be called in one of them.
struct CallOrder {
  static constexpr std::uint32_t kNone = ~std::uint32_t{0};
  // By the exploration's number: the number among those calls reach, or kNone.
  std::vector<std::uint32_t> number;
  // By the number among those calls reach: the exploration's number, and the event of the call
  // that found it (0 for the start).
  std::vector<std::uint32_t> state;
  std::vector<std::uint32_t> event;
  // Where each level ends among the numbers: the level of a state is its distance by calls.
  std::vector<std::uint32_t> level_ends;
  std::vector<std::uint64_t> callable;  // a bit per event

  std::uint32_t distance(std::uint32_t by_calls) const {
    return static_cast<std::uint32_t>(
        std::upper_bound(level_ends.begin(), level_ends.end(), by_calls) - level_ends.begin());
  }
  bool callable_somewhere(world::Index e) const { return (callable[e / 64] >> (e % 64)) & 1; }
  // The bytes it holds for a given number of stored states, all of them reached by calls at most.
  static std::size_t bytes_for(std::uint64_t states) { return states * 3 * sizeof(std::uint32_t); }
  std::size_t bytes() const {
    return (number.capacity() + state.capacity() + event.capacity() + level_ends.capacity()) *
               sizeof(std::uint32_t) +
           callable.capacity() * sizeof(std::uint64_t);
  }
};

class Analyses {
 public:
  // States in parts of this many, a whole number of words of marks, so that a part may set the
  // bits of its own states without atomics.
  static constexpr std::uint32_t kPartStates = 1 << 14;

  // Requires: exploration.kept_all() and a complete exploration of `space`. `threads` as
  // ExploreOptions::threads; `part_states` (a multiple of 64, tests make it small) the states of a
  // part, and of a piece of a level of a search; `states` the states parted, when not all of
  // them (the first ones of another numbering).
  Analyses(const StateSpace& space, const Exploration& exploration, unsigned threads,
           std::uint32_t part_states = kPartStates, std::optional<std::uint64_t> states = {});

  const StateSpace& space() const { return space_; }
  const Exploration& exploration() const { return exploration_; }

  // The parts of the states by number, in order: part `p` holds [begin(p), end(p)).
  std::size_t part_count() const { return parts_; }
  std::uint32_t begin(std::size_t part) const {
    return static_cast<std::uint32_t>(part * part_states_);
  }
  std::uint32_t end(std::size_t part) const {
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(states_, (part + 1) * std::uint64_t{part_states_}));
  }
  // Runs work(part, thread) for every part, side by side; `thread` is below thread_count().
  template <typename Work>
  void for_each_part(Work&& work) {
    for_parts(0, parts_, std::forward<Work>(work));
  }
  // The same for the parts from `first` to `last`.
  template <typename Work>
  void for_parts(std::size_t first, std::size_t last, Work&& work) {
    workers_.run(last - first, last - first > 1,
                 [&](std::size_t k, unsigned thread) { work(first + k, thread); });
  }
  unsigned thread_count() const { return workers_.count(); }

  // Hands each move from stored state `number` to visit(step, successor number), events in
  // ascending order, the call of an event before its revert. A successor that is not stored
  // (only where fingerprints collided) is left out. With `only`, the moves in that direction
  // alone.
  template <typename Visit>
  ORVEL_INLINE_BITS void for_each_move(std::uint32_t number, Visit&& visit,
                                       std::optional<Direction> only = {}) const;
  // Whether something can be called in stored state `number`.
  bool any_callable(std::uint32_t number) const;

  // The states from which calls alone reach one of `targets`: those that reverts reach from
  // them, searched level by level, each level in parts side by side.
  StateMarks reaching_by_calls(const std::vector<std::uint32_t>& targets);
  // The states that calls alone reach from the start, searched level by level, each level in
  // parts side by side: each successor is claimed by its lowest parent, then numbered in the
  // order of the parts.
  CallOrder by_calls_from_start();

 private:
  // The states that reverting from `from` reaches and that were not marked yet, marked.
  void revert_from(std::span<const std::uint32_t> from, StateMarks& marks,
                   std::vector<std::uint32_t>& out) const;

  const StateSpace& space_;
  const Exploration& exploration_;
  std::uint32_t part_states_;
  std::uint64_t states_;
  std::size_t parts_;
  base::Workers workers_;
};

template <typename Visit>
ORVEL_INLINE_BITS void Analyses::for_each_move(std::uint32_t number, Visit&& visit,
                                               std::optional<Direction> only) const {
  if (space_.packed()) {
    const std::uint64_t key = exploration_.key(number);
    space_.scan(key, [&](std::uint32_t alternative, Direction direction) {
      if (only && direction != *only) return;
      const auto next =
          exploration_.number_of_key(space_.packed_successor(key, alternative, direction));
      if (next) visit(Step{space_.event_of(alternative), direction}, *next);
    });
    return;
  }
  // A state kept whole: its offer evaluated, and each successor's fingerprint from its own by the
  // codes that the move rewrites.
  thread_local std::vector<std::uint32_t> offer;
  offer.clear();
  const StateView state = view_of(exploration_.state(number));
  space_.full_offer(state, offer);
  const std::uint64_t fingerprint = space_.fingerprint(state);
  for (const std::uint32_t entry : offer) {
    const world::Index event = offer_event(entry);
    for (const Direction direction : {Direction::Forwards, Direction::Backwards}) {
      if (only && direction != *only) continue;
      if (!(entry & (direction == Direction::Forwards ? kCallable : kRevertable))) continue;
      const std::uint32_t alternative = space_.alternative_of(state, event, direction);
      const auto next =
          exploration_.number_of_key(space_.fingerprint_successor(fingerprint, alternative));
      if (next) visit(Step{event, direction}, *next);
    }
  }
}

}  // namespace explore

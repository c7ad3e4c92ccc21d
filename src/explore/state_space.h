// The states of a world packed for exploration. Only the aspects that some event changes (from
// differs from to) can ever move; every other aspect keeps its starting value in every reachable
// state, so a state is stored as the values of the changing aspects alone, each in as few bits as
// the values it can take need. The values an aspect can take are its starting value and the
// values its changes write (their `to` when called, their `from` when reverted); they are
// numbered 0, 1, ... in a field of the packed key. A key is `words()` 64-bit words; fields never
// straddle two words, and the top bit of word 0 is never used, so that a key whose word 0 has all
// bits set names no state (the state set marks its empty slots with it).
//
// Every alternative is compiled to masked comparisons on those words: it matches forwards when
// (key & mask) == from in each word it touches and writes (key & ~mask) | to; backwards the other
// way round. Requirements on aspects that never change are settled once here: an alternative that
// requires another value than the fixed one, or a value that its changing aspect can never take,
// never matches and is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "world/event_system.h"

namespace explore {

enum class Direction : std::uint8_t { Call, Revert };

struct Step {
  world::Index event;
  Direction direction;
  bool operator==(const Step&) const = default;
};

class StateSpace {
 public:
  // Requires: start.size() == system.aspect_count() (one value per aspect).
  StateSpace(const world::EventSystem& system, std::span<const world::Index> start);

  // The number of 64-bit words of a key.
  std::size_t words() const { return words_; }
  std::size_t event_count() const { return events_.size(); }
  std::size_t aspect_count() const { return aspects_.size(); }
  // The number of aspects that some event changes, and the bits their fields take together.
  std::size_t changing_aspect_count() const { return changing_count_; }
  std::size_t key_bits() const { return key_bits_; }

  // The key of the starting state. Requires: out.size() == words().
  void start_key(std::span<std::uint64_t> out) const;
  // The value of every aspect in the state `key`.
  std::vector<world::Index> values(std::span<const std::uint64_t> key) const;
  // Packs values (one per aspect); false when one of them is not a value its aspect can take in
  // a state reachable from the start (a fixed aspect at another value, or a value no change
  // writes). Requires: values.size() == aspect_count(), out.size() == words().
  bool pack(std::span<const world::Index> values, std::span<std::uint64_t> out) const;

  // Calls or reverts `event` in `key` in place; false, leaving the key, when the event cannot
  // move that way there. Requires: event < event_count().
  bool apply(std::span<std::uint64_t> key, Step step) const;

  // What for_each_move found besides the moves.
  struct Offer {
    bool callable = false;
    bool revertable = false;
  };

  // Hands every move from `key` to `visit(event, direction, successor)`, events in ascending
  // order, the call of an event before its revert; each successor is built in `successor` (of
  // words() words), which the next move overwrites. `on_callable(event)` is told of every
  // callable event.
  template <typename Visit, typename OnCallable>
  Offer for_each_move(const std::uint64_t* key, std::uint64_t* successor, Visit&& visit,
                      OnCallable&& on_callable) const;

  // The same offer without building successors.
  template <typename OnCallable>
  Offer offer(const std::uint64_t* key, OnCallable&& on_callable) const;

 private:
  template <typename Visit, typename OnCallable>
  Offer for_each_move_in_one_word(std::uint64_t key, std::uint64_t* successor, Visit&& visit,
                                  OnCallable&& on_callable) const;

 private:
  // A masked comparison and write on one word.
  struct Op {
    std::uint32_t word;
    std::uint64_t mask;
    std::uint64_t from;  // required forwards, written backwards
    std::uint64_t to;    // written forwards, required backwards
  };
  struct Range {
    std::uint32_t first;
    std::uint32_t count;
  };
  // An alternative of a one-word key as one masked comparison (an empty mask matches always).
  struct WordAlternative {
    std::uint64_t mask;
    std::uint64_t from;
    std::uint64_t to;
  };
  struct AspectLayout {
    bool changing = false;
    world::Index fixed = 0;            // the value of an aspect that never changes
    std::uint32_t word = 0;            // changing only: where its field is
    std::uint32_t shift = 0;           //
    std::uint32_t width = 0;           //
    std::vector<world::Index> values;  // changing only: the value of each field code
    std::unordered_map<world::Index, std::uint32_t> codes;  // changing only: value to field code
  };

  // The field code of `value` for a changing aspect, or -1 when it cannot take that value.
  std::int64_t code_of(const AspectLayout& aspect, world::Index value) const;

  static bool matches(const std::uint64_t* key, const Op* ops, std::uint32_t count, bool forwards);

  std::vector<AspectLayout> aspects_;
  std::vector<Range> events_;        // into alternatives_
  std::vector<Range> alternatives_;  // into ops_
  std::vector<Op> ops_;
  std::vector<WordAlternative> word_alternatives_;  // one-word keys only: alternatives_ as one Op
  std::size_t words_ = 1;
  std::size_t changing_count_ = 0;
  std::size_t key_bits_ = 0;
  std::vector<std::uint64_t> start_;
};

inline bool StateSpace::matches(const std::uint64_t* key, const Op* ops, std::uint32_t count,
                                bool forwards) {
  for (std::uint32_t i = 0; i < count; ++i) {
    const Op& op = ops[i];
    if ((key[op.word] & op.mask) != (forwards ? op.from : op.to)) return false;
  }
  return true;
}

template <typename OnCallable>
StateSpace::Offer StateSpace::offer(const std::uint64_t* key, OnCallable&& on_callable) const {
  Offer offer;
  const Op* ops = ops_.data();
  for (std::uint32_t event = 0; event < events_.size(); ++event) {
    const Range alternatives = events_[event];
    bool called = false;
    bool reverted = false;
    for (std::uint32_t a = alternatives.first; a < alternatives.first + alternatives.count; ++a) {
      const Range alternative = alternatives_[a];
      called = called || matches(key, ops + alternative.first, alternative.count, true);
      reverted = reverted || matches(key, ops + alternative.first, alternative.count, false);
    }
    if (called) {
      offer.callable = true;
      on_callable(event);
    }
    offer.revertable = offer.revertable || reverted;
  }
  return offer;
}

template <typename Visit, typename OnCallable>
StateSpace::Offer StateSpace::for_each_move_in_one_word(std::uint64_t key, std::uint64_t* successor,
                                                        Visit&& visit,
                                                        OnCallable&& on_callable) const {
  Offer offer;
  const WordAlternative* alternatives = word_alternatives_.data();
  for (std::uint32_t event = 0; event < events_.size(); ++event) {
    const Range range = events_[event];
    const WordAlternative* forwards = nullptr;
    const WordAlternative* backwards = nullptr;
    for (std::uint32_t a = range.first; a < range.first + range.count; ++a) {
      const WordAlternative& alternative = alternatives[a];
      const std::uint64_t masked = key & alternative.mask;
      if (masked == alternative.from && !forwards) forwards = &alternative;
      if (masked == alternative.to && !backwards) backwards = &alternative;
    }
    if (forwards) {
      offer.callable = true;
      on_callable(event);
      *successor = (key & ~forwards->mask) | forwards->to;
      visit(static_cast<world::Index>(event), Direction::Call,
            static_cast<const std::uint64_t*>(successor));
    }
    if (backwards) {
      offer.revertable = true;
      *successor = (key & ~backwards->mask) | backwards->from;
      visit(static_cast<world::Index>(event), Direction::Revert,
            static_cast<const std::uint64_t*>(successor));
    }
  }
  return offer;
}

template <typename Visit, typename OnCallable>
StateSpace::Offer StateSpace::for_each_move(const std::uint64_t* key, std::uint64_t* successor,
                                            Visit&& visit, OnCallable&& on_callable) const {
  if (words_ == 1) return for_each_move_in_one_word(*key, successor, visit, on_callable);
  Offer offer;
  const Op* ops = ops_.data();
  std::uint64_t* next = successor;
  for (std::uint32_t event = 0; event < events_.size(); ++event) {
    const Range alternatives = events_[event];
    const Range* forwards = nullptr;
    const Range* backwards = nullptr;
    // add_alternative made at most one alternative match each way.
    for (std::uint32_t a = alternatives.first; a < alternatives.first + alternatives.count; ++a) {
      const Range& alternative = alternatives_[a];
      if (!forwards && matches(key, ops + alternative.first, alternative.count, true)) {
        forwards = &alternative;
      }
      if (!backwards && matches(key, ops + alternative.first, alternative.count, false)) {
        backwards = &alternative;
      }
    }
    if (forwards) {
      offer.callable = true;
      on_callable(event);
      for (std::size_t w = 0; w < words_; ++w) next[w] = key[w];
      for (std::uint32_t i = forwards->first; i < forwards->first + forwards->count; ++i) {
        next[ops[i].word] = (next[ops[i].word] & ~ops[i].mask) | ops[i].to;
      }
      visit(static_cast<world::Index>(event), Direction::Call,
            static_cast<const std::uint64_t*>(next));
    }
    if (backwards) {
      offer.revertable = true;
      for (std::size_t w = 0; w < words_; ++w) next[w] = key[w];
      for (std::uint32_t i = backwards->first; i < backwards->first + backwards->count; ++i) {
        next[ops[i].word] = (next[ops[i].word] & ~ops[i].mask) | ops[i].from;
      }
      visit(static_cast<world::Index>(event), Direction::Revert,
            static_cast<const std::uint64_t*>(next));
    }
  }
  return offer;
}

}  // namespace explore

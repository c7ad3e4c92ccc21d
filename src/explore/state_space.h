// The states of a world compiled for exploration. Only the aspects that some event changes (from
// differs from to) can ever move; every other aspect keeps its starting value in every reachable
// state, so a state is the values of the changing aspects alone, each as a code: the values an
// aspect can take are its starting value and the values its changes write (their `to` when
// called, their `from` when reverted), numbered 0, 1, ... in order of first appearance, so that
// the start is code 0 of every aspect.
//
// A state is held in one of two forms, chosen once for the whole space:
// - packed, when the codes of all changing aspects fit into 63 bits together (each in as few bits
//   as its values need): the state is one 64-bit key, and a state set can store the state itself;
// - as its differences from the start otherwise: the changing aspects whose code is not 0, in
//   ascending order, so that a state costs what its moves changed, however many aspects the world
//   has. A state set then stores a 64-bit fingerprint of it (fingerprint()).
//
// Every alternative is compiled to comparisons on codes: requirements on aspects that never change
// are settled here (an alternative that requires another value than the fixed one, or a value that
// its changing aspect can never take, never matches and is dropped). The offer of a state (which
// events can be called and reverted there) changes from one state to the next only for the events
// that mention a value the move wrote or overwrote on its aspect, the world's own index of the
// alternatives requiring each value (EventSystem::alternatives_from and alternatives_to);
// child_offer() uses it, so a move costs what it can concern.
//
// Reading a space is safe from several threads at once.
#pragma once

#include <algorithm>
#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/bit_instructions.h"
#include "world/direction.h"
#include "world/event_system.h"

namespace explore {

using Direction = world::Direction;

struct Step {
  world::Index event;
  Direction direction;
  bool operator==(const Step&) const = default;
};

// A move in one number: the index of its event (or of its alternative) * 2, plus 1 for a revert.
constexpr std::uint32_t move_code(std::uint64_t index, Direction direction) {
  return static_cast<std::uint32_t>(index * 2 + (direction == Direction::Backwards ? 1 : 0));
}
constexpr std::uint64_t move_index(std::uint32_t code) { return code / 2; }
constexpr Direction move_direction(std::uint32_t code) {
  return code % 2 ? Direction::Backwards : Direction::Forwards;
}

// A changing aspect (by its number among the changing aspects) whose code is not 0.
struct Delta {
  std::uint32_t aspect;
  std::uint32_t code;
  auto operator<=>(const Delta&) const = default;
};

// A whole state: `key` in a packed space, `delta` (ascending aspects) otherwise.
struct State {
  std::uint64_t key = 0;
  std::vector<Delta> delta;
  auto operator<=>(const State&) const = default;
};

// A state as the explorer holds it in its frontier, without owning the differences.
struct StateView {
  std::uint64_t key = 0;  // packed spaces only
  const Delta* delta = nullptr;
  std::uint32_t delta_size = 0;
};

inline StateView view_of(const State& state) {
  return StateView{state.key, state.delta.data(), static_cast<std::uint32_t>(state.delta.size())};
}

// An entry of an offer: an event that can be called or reverted, with the two flags below, in
// ascending event order. Events are fewer than kMaxEvents, so that an entry fits 32 bits.
inline constexpr std::uint32_t kCallable = 1;
inline constexpr std::uint32_t kRevertable = 2;
inline constexpr std::uint64_t kMaxEvents = (std::uint64_t{1} << 30) - 1;
inline std::uint32_t offer_entry(world::Index event, std::uint32_t flags) {
  return static_cast<std::uint32_t>(event << 2) | flags;
}
inline world::Index offer_event(std::uint32_t entry) { return entry >> 2; }

class StateSpace {
 public:
  // The codes of the changing aspects fit into this many bits, or the space is not packed.
  static constexpr std::size_t kPackedBits = 63;

  // `packed_bits` (at most kPackedBits) lets tests force the second form of states on small
  // worlds. Requires: start.size() == system.aspect_count() (one value per aspect) and fewer than
  // kMaxEvents events, and a complete system (EventSystem::complete()).
  StateSpace(const world::EventSystem& system, std::span<const world::Index> start,
             std::size_t packed_bits = kPackedBits);

  const world::EventSystem& system() const { return *system_; }
  bool packed() const { return packed_; }
  std::size_t event_count() const { return events_.size(); }
  std::size_t aspect_count() const { return fixed_.size(); }
  // The number of aspects that some event changes, and the bits their codes take together.
  std::size_t changing_aspect_count() const { return changing_.size(); }
  std::size_t key_bits() const { return key_bits_; }

  State start() const { return State{}; }
  // The value of every aspect in `state`, and of one. Requires: aspect < aspect_count().
  std::vector<world::Index> values(const State& state) const;
  // The same into `out`, which keeps its room from one state to the next.
  void values(StateView state, std::vector<world::Index>& out) const;
  world::Index value(const State& state, world::Index aspect) const;
  // The state of `values` (one per aspect); false when one of them is not a value its aspect can
  // take in a state reachable from the start (a fixed aspect at another value, or a value no
  // change writes). Requires: values.size() == aspect_count().
  bool pack(std::span<const world::Index> values, State& out) const;

  // Calls or reverts `step.event` in `state` in place; false, leaving the state, when the event
  // cannot move that way there. Requires: step.event < event_count().
  bool apply(State& state, Step step) const;
  // Whether the event can be called in `state`. Requires: event < event_count().
  bool can_call(const State& state, world::Index event) const {
    return (status(view_of(state), event) & kCallable) != 0;
  }

  // The number of values each aspect (in world order) has among the states that the moves marked
  // in `moves` (a bit per move code of an alternative, move_code(alternative, direction)) reach
  // from the start: its start value and the values those moves write.
  std::vector<std::uint64_t> value_counts(std::span<const std::uint64_t> moves) const;

  // What offer() found.
  struct Offer {
    bool callable = false;
    bool revertable = false;
  };
  // The offer of `state`, every event evaluated; `on_callable(event)` is told of every callable
  // event in ascending order.
  template <typename OnCallable>
  Offer offer(const State& state, OnCallable&& on_callable) const;
  // Hands every move from `state` to `visit(event, direction, successor)`, events in ascending
  // order, the call of an event before its revert.
  template <typename Visit>
  void for_each_move(const State& state, Visit&& visit) const;

  // ---- What the explorer uses: offers kept with each state and found move by move.

  // The offer of `state`, every event evaluated, as offer entries.
  void full_offer(StateView state, std::vector<std::uint32_t>& out) const;
  // The alternative (a number over all events) that the entry's event uses from `state` in the
  // direction; the entry has that flag.
  std::uint32_t alternative_of(StateView state, world::Index event, Direction direction) const;
  world::Index event_of(std::uint32_t alternative) const { return event_of_[alternative]; }
  std::size_t alternative_count() const { return alternatives_.size(); }
  // Packed spaces: hands every move from `key` to `visit(alternative, direction)`, events in
  // ascending order, the call of an event before its revert, by evaluating every alternative;
  // returns kCallable and kRevertable for what it found. For worlds with few alternatives this
  // costs less than keeping offers.
  template <typename Visit>
  ORVEL_INLINE_BITS std::uint32_t scan(std::uint64_t key, Visit&& visit) const;
  // The same count of moves and flags without the moves: as no two alternatives of an event match
  // a state the same way, every matching alternative is one move.
  struct Moves {
    std::uint32_t count;
    std::uint32_t flags;
  };
  ORVEL_INLINE_BITS Moves count_moves(std::uint64_t key) const;
  // Whether `alternative` matches the packed state `key` forwards (its event can be called there
  // by it).
  bool calls(std::uint64_t key, std::uint32_t alternative) const {
    const WordAlternative& word = words_[alternative];
    return (key & word.mask) == word.from;
  }
  // Packed spaces: how many states the codes can form, the product of the numbers of values of
  // the changing aspects (0 when it passes 2^40), and the rank of a key among them, its codes read
  // as one number in mixed radix, so that the states have the ranks 0 to rank_count() - 1, the
  // start 0. A rank is linear in the key's bits, so that a move adds a constant to it.
  std::uint64_t rank_count() const { return rank_count_; }
  std::uint64_t rank(std::uint64_t key) const {
    std::uint64_t out = 0;
    for (std::size_t byte = 0; byte < rank_bytes_; ++byte) {
      out += rank_table_[byte * 256 + ((key >> (8 * byte)) & 0xff)];
    }
    return out;
  }
  // The rank of the successor by `alternative` in `direction` of the state of rank `rank`, which
  // the alternative matches that way.
  std::uint64_t successor_rank(std::uint64_t rank, std::uint32_t alternative,
                               Direction direction) const {
    const std::uint64_t step = rank_steps_[alternative];
    return direction == Direction::Forwards ? rank + step : rank - step;
  }
  // The key of the successor of a packed state by `alternative` in `direction`.
  std::uint64_t packed_successor(std::uint64_t key, std::uint32_t alternative,
                                 Direction direction) const {
    const WordAlternative& word = words_[alternative];
    return (key & ~word.mask) | (direction == Direction::Forwards ? word.to : word.from);
  }
  // The fingerprint of a state (the key itself in a packed space), and that of its successor by
  // `alternative`, either way, from a state of fingerprint `parent`: only the codes that the move
  // rewrites enter, so it costs what the move changes.
  std::uint64_t fingerprint(StateView state) const;
  std::uint64_t fingerprint_successor(std::uint64_t parent, std::uint32_t alternative) const;
  // The differences of the successor of `state` by `alternative`, appended to `out`.
  void delta_successor(StateView state, std::uint32_t alternative, Direction direction,
                       std::vector<Delta>& out) const;
  // The offer of `child`, the successor of a state with offer `parent` by `alternative`: the
  // parent's entries, with the events that the move can concern evaluated again. `scratch` is
  // working room. Appends to `out`.
  void child_offer(std::span<const std::uint32_t> parent, StateView child,
                   std::uint32_t alternative, std::vector<world::Index>& scratch,
                   std::vector<std::uint32_t>& out) const;

 private:
  // A comparison and write on one changing aspect's code.
  struct Op {
    std::uint32_t aspect;  // changing aspect number
    std::uint32_t from;    // required forwards, written backwards
    std::uint32_t to;      // written forwards, required backwards
  };
  struct Range {
    std::uint32_t first;
    std::uint32_t count;
  };
  // An alternative of a packed space as one masked comparison (an empty mask matches always).
  struct WordAlternative {
    std::uint64_t mask;
    std::uint64_t from;
    std::uint64_t to;
  };
  struct ChangingAspect {
    world::Index aspect;               // in the world
    std::uint32_t shift = 0;           // packed spaces only: where its code is in the key
    std::uint32_t width = 0;           //
    std::vector<world::Index> values;  // the value of each code
    std::unordered_map<world::Index, std::uint32_t> codes;  // value to code
  };

  // The alternatives base to base + 63 that match `key` forwards and backwards, as bits. Requires:
  // a packed space, base a multiple of 64 below alternative_count().
  ORVEL_INLINE_BITS void match_block(std::uint64_t key, std::size_t base, std::uint64_t& calls,
                                     std::uint64_t& reverts) const;

  std::uint32_t code(StateView state, std::uint32_t aspect) const;
  bool matches(StateView state, std::uint32_t alternative, bool forwards) const;
  std::uint32_t status(StateView state, world::Index event) const;  // kCallable | kRevertable
  static std::uint64_t zobrist(std::uint32_t aspect, std::uint32_t code);

  const world::EventSystem* system_;
  bool packed_ = true;
  std::vector<world::Index> fixed_;        // every aspect's start
  std::vector<std::int64_t> changing_of_;  // world aspect to changing number, -1 when fixed
  std::vector<ChangingAspect> changing_;
  std::vector<Range> events_;           // into alternatives_
  std::vector<Range> alternatives_;     // into ops_
  std::vector<world::Index> event_of_;  // by alternative
  std::vector<Op> ops_;                 // per alternative ascending by aspect
  std::vector<WordAlternative> words_;  // packed spaces only: alternatives_ as one comparison
  // Keys of at most 31 bits: the same comparisons in 32 bits, masks, froms and tos apart, padded
  // to a multiple of 16 alternatives with comparisons that never match (bit 31 is never set), so
  // that four of them are made at once.
  std::vector<std::uint32_t> narrow_mask_;
  std::vector<std::uint32_t> narrow_from_;
  std::vector<std::uint32_t> narrow_to_;
  std::size_t key_bits_ = 0;
  // Ranks (packed spaces): what each byte of a key adds, and what each alternative's call adds.
  std::uint64_t rank_count_ = 0;
  std::size_t rank_bytes_ = 0;
  std::vector<std::uint64_t> rank_table_;
  std::vector<std::uint64_t> rank_steps_;
  bool one_alternative_each_ = true;  // no event has two alternatives
};

ORVEL_INLINE_BITS void StateSpace::match_block(std::uint64_t key, std::size_t base,
                                               std::uint64_t& calls, std::uint64_t& reverts) const {
  calls = 0;
  reverts = 0;
#if defined(__SSE2__)
  if (!narrow_mask_.empty()) {
    const __m128i k = _mm_set1_epi32(static_cast<int>(key));
    const std::size_t end = std::min(base + 64, narrow_mask_.size());
    const auto at = [](const std::vector<std::uint32_t>& lanes, std::size_t i) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes.data() + i));
    };
    for (std::size_t g = base; g < end; g += 16) {
      __m128i c[4];
      __m128i r[4];
      for (std::size_t q = 0; q < 4; ++q) {
        const __m128i masked = _mm_and_si128(k, at(narrow_mask_, g + 4 * q));
        c[q] = _mm_cmpeq_epi32(masked, at(narrow_from_, g + 4 * q));
        r[q] = _mm_cmpeq_epi32(masked, at(narrow_to_, g + 4 * q));
      }
      const __m128i c16 = _mm_packs_epi16(_mm_packs_epi32(c[0], c[1]), _mm_packs_epi32(c[2], c[3]));
      const __m128i r16 = _mm_packs_epi16(_mm_packs_epi32(r[0], r[1]), _mm_packs_epi32(r[2], r[3]));
      calls |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(c16))} << (g - base);
      reverts |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(r16))} << (g - base);
    }
    return;
  }
#endif
  const std::size_t n = std::min<std::size_t>(64, words_.size() - base);
  const WordAlternative* words = words_.data() + base;
  for (std::size_t j = 0; j < n; ++j) {
    const std::uint64_t masked = key & words[j].mask;
    calls |= std::uint64_t{masked == words[j].from} << j;
    reverts |= std::uint64_t{masked == words[j].to} << j;
  }
}

template <typename Visit>
ORVEL_INLINE_BITS std::uint32_t StateSpace::scan(std::uint64_t key, Visit&& visit) const {
  // The matches of 64 alternatives at a time as bits, without branches, then the moves in order:
  // for each event its first match forwards, then its first match backwards.
  std::uint32_t flags = 0;
  const std::size_t count = words_.size();
  const world::Index* event_of = event_of_.data();
  world::Index event = ~world::Index{0};
  std::uint32_t forwards = ~0U;
  std::uint32_t backwards = ~0U;
  auto flush = [&] {
    if (forwards != ~0U) {
      flags |= kCallable;
      visit(forwards, Direction::Forwards);
    }
    if (backwards != ~0U) {
      flags |= kRevertable;
      visit(backwards, Direction::Backwards);
    }
    forwards = backwards = ~0U;
  };
  for (std::size_t base = 0; base < count; base += 64) {
    std::uint64_t calls = 0;
    std::uint64_t reverts = 0;
    match_block(key, base, calls, reverts);
    if (one_alternative_each_) {
      // Every match is a move, and alternatives ascend with their events.
      flags |= (calls != 0 ? kCallable : 0) | (reverts != 0 ? kRevertable : 0);
      for (std::uint64_t any = calls | reverts; any != 0; any &= any - 1) {
        const auto j = static_cast<std::uint32_t>(std::countr_zero(any));
        const auto a = static_cast<std::uint32_t>(base + j);
        if ((calls >> j) & 1) visit(a, Direction::Forwards);
        if ((reverts >> j) & 1) visit(a, Direction::Backwards);
      }
      continue;
    }
    for (std::uint64_t any = calls | reverts; any != 0; any &= any - 1) {
      const auto j = static_cast<std::uint32_t>(std::countr_zero(any));
      const auto a = static_cast<std::uint32_t>(base + j);
      if (event_of[a] != event) {
        flush();
        event = event_of[a];
      }
      if ((calls >> j) & 1 && forwards == ~0U) forwards = a;
      if ((reverts >> j) & 1 && backwards == ~0U) backwards = a;
    }
  }
  flush();
  return flags;
}

ORVEL_INLINE_BITS StateSpace::Moves StateSpace::count_moves(std::uint64_t key) const {
  std::uint32_t calls = 0;
  std::uint32_t reverts = 0;
  for (std::size_t base = 0; base < words_.size(); base += 64) {
    std::uint64_t call_bits = 0;
    std::uint64_t revert_bits = 0;
    match_block(key, base, call_bits, revert_bits);
    calls += static_cast<std::uint32_t>(std::popcount(call_bits));
    reverts += static_cast<std::uint32_t>(std::popcount(revert_bits));
  }
  return Moves{calls + reverts, (calls != 0 ? kCallable : 0) | (reverts != 0 ? kRevertable : 0)};
}

template <typename OnCallable>
StateSpace::Offer StateSpace::offer(const State& state, OnCallable&& on_callable) const {
  Offer out;
  const StateView view = view_of(state);
  for (world::Index event = 0; event < events_.size(); ++event) {
    const std::uint32_t flags = status(view, event);
    if (flags & kCallable) {
      out.callable = true;
      on_callable(event);
    }
    if (flags & kRevertable) out.revertable = true;
  }
  return out;
}

template <typename Visit>
void StateSpace::for_each_move(const State& state, Visit&& visit) const {
  State next;
  for (world::Index event = 0; event < events_.size(); ++event) {
    const std::uint32_t flags = status(view_of(state), event);
    for (const Direction direction : {Direction::Forwards, Direction::Backwards}) {
      if (!(flags & (direction == Direction::Forwards ? kCallable : kRevertable))) continue;
      next = state;
      apply(next, Step{event, direction});
      visit(event, direction, static_cast<const State&>(next));
    }
  }
}

}  // namespace explore

// Exploration of the states a world can reach from its start by calling and reverting events, as
// play can: breadth first, one level (the states at one distance from the start) at a time, so
// that the first path found to a state is a shortest one. Each state is numbered in the order a
// single-threaded breadth-first search finds it (the start is state 0; then by the number of the
// parent, then by the move: events in ascending order, the call of an event before its revert),
// whatever the number of threads, so counts, numbers and paths never depend on them.
//
// What is kept:
// - the state set (state_set.h): per state a 64-bit identity and the move that found it, 15.4 bytes
//   a state when the set is full; shortest paths are found by walking these moves back, undoing
//   each one. The identity is the state itself when its space is packed (state_space.h), and a
//   64-bit fingerprint of it otherwise; then two states may share a fingerprint, and the second
//   one would be taken for the first and not explored. For n states that happens with a
//   probability of at most n^2 / 2^65 (collision_probability()), and no claim is stronger.
// - or, in a packed space small enough, a bit for each state its codes can form (state_bits.h),
//   and the moves that found the states with their ranks, 8 bytes a state in the order of their
//   numbers; at the end only the moves are kept, by rank: 4 bytes a state beside the bits.
// - with keep_all, for the analyses that read every state (analyses.h): in a packed space the key
//   of every state by its number, 8 bytes a state, and at the end the number of every state by
//   where the store keeps it (its count of set bits below its rank, or its slot), 4 bytes;
//   otherwise every state whole, as kept_states keeps them, within the memory bound too. A
//   state's last move is its link, its distance the level it was found in.
// - the frontier: the states of the level being expanded and of the next one, each with its offer
//   (the events that can be called or reverted there); the offer of a new state is its parent's,
//   with only the events that its move can concern evaluated again. In packed worlds with few
//   alternatives the offer is found by evaluating them all instead, and not kept. A level's states
//   are released as soon as they are expanded.
//
// Levels are expanded by several threads in chunks of states: each successor is inserted into the
// state set, and its link keeps the lowest parent that found it; once the chunks are done, the
// lowest parent's own thread builds the new state. Chunks are put together in the order of their
// states, which gives the numbering above. With bits, a chunk keeps the successors whose bit is
// clear, grouped by ranges of their ranks; then the bits of each range are set by one thread,
// going through the chunks in order, so that the first to reach a state is its lowest parent;
// then each chunk builds the states it reached first. A batch on one thread sets the bits as it
// goes.
//
// The exploration stores at most `max_states` states, and keeps the memory it holds (state set and
// frontier) within `max_memory` bytes: the set starts small and grows, twice as large each time,
// up to the states that half the memory can hold (most_states()) or as far as the memory left
// allows, the frontier is measured after every batch of chunks, and a batch is never larger than
// the room left could take. At either bound it stops; what it says about the stored states (their
// number, their shortest paths, which of them are endings or stuck, which events were callable in
// one of them) stays true, but nothing can be said of what it did not reach.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "explore/state_bits.h"
#include "explore/state_set.h"
#include "explore/state_space.h"

namespace explore {

// States are numbered in 32 bits.
inline constexpr std::uint64_t kMaxStatesLimit = 0xffffffffULL;
inline constexpr std::uint64_t kDefaultMaxMemory = std::uint64_t{2} << 30;  // 2 GiB

// Which bound stopped an exploration: Stopped when the caller asked it to stop
// (ExploreOptions::stop).
enum class Bound { None, States, Memory, Stopped };

struct ExploreOptions {
  // Requires: 1 <= max_states <= kMaxStatesLimit. By default only the memory bounds the states.
  std::uint64_t max_states = kMaxStatesLimit;
  // The bytes that the state set and the frontier may hold together.
  std::uint64_t max_memory = kDefaultMaxMemory;
  // How many endings and how many stuck states are remembered by number (the first found, so the
  // nearest); all are counted.
  std::size_t listed = 10;
  // Only calls, as a player who never plays backwards.
  bool forward_only = false;
  // The states numbered below this stay readable through state() and path_to() afterwards.
  std::uint64_t kept_states = 0;
  // Every stored state stays readable by its number (state_at()), and a complete exploration
  // finds the number of a state (number_of()), for the analyses that read every state
  // (analyses.h). A packed space keeps each state's key, 8 bytes a state, and the number of each
  // state by where the store holds it, 4 bytes a stored state (or a slot of the set). Other
  // spaces keep every state whole, as kept_states does. Either counts within max_memory.
  bool keep_all = false;
  // With keep_all: the bytes that the caller keeps beside the exploration for each stored state
  // (what its analyses hold afterwards), counted within max_memory as the states are stored.
  std::size_t bytes_beside = 0;
  // Threads to expand with, the calling one included; 0 for base::worker_threads(). As many as
  // the system can start are used; the result is the same on any number.
  unsigned threads = 0;
  // Told the number of stored and of expanded states every 65,536 expanded states or so, from the
  // calling thread.
  std::function<void(std::uint64_t stored, std::uint64_t expanded)> progress = {};
  // When set, read after every batch of states expanded: once it is true, the exploration stops
  // as a bound stops it (Bound::Stopped), another thread having lost interest in its end.
  const std::atomic<bool>* stop = nullptr;
};

class Exploration {
 public:
  // The number of states stored, the start included.
  std::uint64_t state_count() const { return state_count_; }
  // True when a bound stopped the exploration: by max_states, a state was found and not stored;
  // by max_memory, or when the caller stopped it, states were left unexpanded.
  bool bounded() const { return bound_ != Bound::None; }
  Bound bound() const { return bound_; }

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
  // The distance of the nearest stored state where the event can be called (the level of the
  // search it was first seen callable in), or nothing when none can. Requires: the same.
  std::optional<std::uint32_t> callable_distance(world::Index event) const;

  // The number of values each aspect (in world order) takes among the stored states, and the
  // states found beside them in the batch that a bound cut: what varies most is where the states
  // come from.
  std::vector<std::uint64_t> value_counts() const;

  // A state numbered below ExploreOptions::kept_states, or a listed ending or stuck state.
  const State& state(std::uint32_t number) const;
  // A shortest sequence of moves from the start to such a state, or with keep_all to any.
  std::vector<Step> path_to(std::uint32_t number) const;
  // Whether a state was stored (not one a bound cut off).
  bool stored(const State& state) const;
  // The space explored.
  const StateSpace& space() const { return *space_; }

  // ---- With ExploreOptions::keep_all.
  bool kept_all() const { return kept_all_; }
  // Any stored state. Requires: kept_all(), number < state_count().
  State state_at(std::uint32_t number) const;
  // The key of a stored state of a packed space. Requires: the same, and a packed space.
  std::uint64_t key(std::uint32_t number) const {
    return key_pages_[number >> kKeyPageBits][number & (kKeyPage - 1)];
  }
  // The number of a stored state, or nothing when it was not stored (for a space that is not
  // packed: when no stored state has its fingerprint). Requires: kept_all() and not bounded().
  std::optional<std::uint32_t> number_of(const State& state) const;
  // The same by the key in a packed space, by the fingerprint in another.
  std::optional<std::uint32_t> number_of_key(std::uint64_t key) const {
    const std::uint64_t place = place_of(key);
    if (place == kNoPlace) return std::nullopt;
    const std::uint32_t number = numbers_[place];
    if (number == kNoNumber) return std::nullopt;
    return number;
  }
  // The last move of the shortest path to a stored state other than the start (the move that
  // found it), without walking the path. Requires: kept_all(), 0 < number < state_count().
  Step last_step(std::uint32_t number) const;
  // The number of moves of that path. Requires: number < state_count().
  std::uint32_t distance(std::uint32_t number) const;

  // True when states were told apart by fingerprints; then the probability that a collision hid
  // a state, state_count()^2 / 2^65, else 0.
  bool fingerprinted() const { return fingerprinted_; }
  double collision_probability() const;

  // The bytes of the state set and the kept and listed states at the end, and the most that the
  // set and the frontier held at once (what max_memory bounds).
  std::size_t bytes() const { return bytes_; }
  std::size_t peak_bytes() const { return peak_bytes_; }
  // The most that the set, or the bits with the moves kept, held at once (within peak_bytes()).
  std::size_t peak_store_bytes() const { return peak_store_bytes_; }

 private:
  friend class Explorer;
  static constexpr unsigned kKeyPageBits = 16;
  static constexpr std::uint32_t kKeyPage = std::uint32_t{1} << kKeyPageBits;
  static constexpr std::uint64_t kNoPlace = ~std::uint64_t{0};
  static constexpr std::uint32_t kNoNumber = ~std::uint32_t{0};

  // Where the store holds a state: its count of set bits below its rank, or of taken slots below
  // its slot (after keep_all numbered the states); kNoPlace when it is not stored.
  std::uint64_t place_of(std::uint64_t id_key) const;
  // The set's slot of a stored state, or kNoPlace.
  std::uint64_t slot_of(std::uint64_t id_key) const;
  std::uint64_t fingerprint_of(const State& state) const;

  // The final link of a stored state; false when it was not stored.
  bool link_of(const State& state, std::uint32_t& link) const;

  const StateSpace* space_ = nullptr;
  std::optional<StateSet> set_;  // or, in small packed spaces:
  std::optional<StateBits> bits_;
  std::uint64_t state_count_ = 0;
  Bound bound_ = Bound::None;
  std::vector<std::uint64_t> callable_;           // a bit per event
  std::vector<std::uint32_t> callable_distance_;  // by event, kNoNumber where none
  std::vector<std::uint64_t> moves_;              // a bit per move code that found a state
  std::vector<std::uint32_t> endings_;
  std::vector<std::uint32_t> stuck_;
  std::uint64_t ending_count_ = 0;
  std::uint64_t stuck_count_ = 0;
  std::vector<State> kept_;                // the states numbered below kept_states
  std::map<std::uint32_t, State> states_;  // listed and not kept
  // keep_all: the keys by number in pages (packed), the number by place (complete explorations),
  // and where each level of the search ends among the numbers.
  bool kept_all_ = false;
  std::vector<std::unique_ptr<std::uint64_t[]>> key_pages_;
  std::vector<std::uint32_t> numbers_;
  std::vector<std::uint64_t> slot_bits_;    // with the set: a bit for each taken slot
  std::vector<std::uint32_t> slot_counts_;  // and the taken slots before each word of them
  std::vector<std::uint32_t> level_ends_;
  bool fingerprinted_ = false;
  std::size_t bytes_ = 0;
  std::size_t peak_bytes_ = 0;
  std::size_t peak_store_bytes_ = 0;
};

// The most states an exploration with these options can store: max_states, or fewer when half
// of max_memory cannot hold them.
std::uint64_t most_states(const ExploreOptions& options);

// Explores from the space's start. The space must outlive the exploration. Requires:
// options.max_states within its limits.
Exploration explore(const StateSpace& space, const ExploreOptions& options);

}  // namespace explore

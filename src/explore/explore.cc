#include "explore/explore.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdlib>  // defines __GLIBC__ under glibc
#include <span>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "base/bit_instructions.h"
#include "base/hash.h"
#include "base/threads.h"
#include "explore/tuning.h"
#include "world/index_check.h"

namespace explore {
namespace {

constexpr std::uint64_t kProgressEvery = 65'536;
// How many probes ahead a slot is fetched.
constexpr std::size_t kAhead = 32;

// States of one level in order, with their offers: a packed key or a fingerprint each, and in
// spaces that are not packed their differences from the start.
struct alignas(128) Block {
  std::vector<std::uint64_t> keys;
  std::vector<std::uint32_t> delta_end;  // not packed only: where each state's differences end
  std::vector<Delta> deltas;
  std::vector<std::uint32_t> offer_end;  // kept offers only
  std::vector<std::uint32_t> offers;
  std::vector<std::uint16_t> moves;  // scanned offers only: the moves from each state
  // With state bits, until the states are numbered: the rank of each and the move that found it.
  std::vector<std::uint32_t> ranks;
  std::vector<std::uint32_t> links;
  // The states where nothing can be called, and of those where nothing can be reverted either,
  // counted, and the first ones by index.
  std::uint64_t endings = 0;
  std::uint64_t stuck = 0;
  std::vector<std::uint32_t> first_endings;
  std::vector<std::uint32_t> first_stuck;

  std::size_t size() const { return keys.size(); }
  StateView view(std::size_t i) const {
    if (delta_end.empty()) return StateView{keys[i], nullptr, 0};
    const std::uint32_t first = i == 0 ? 0 : delta_end[i - 1];
    return StateView{keys[i], deltas.data() + first, delta_end[i] - first};
  }
  std::span<const std::uint32_t> offer(std::size_t i) const {
    const std::uint32_t first = i == 0 ? 0 : offer_end[i - 1];
    return std::span<const std::uint32_t>(offers.data() + first, offer_end[i] - first);
  }
  State state(std::size_t i, bool packed) const {
    const StateView v = view(i);
    return State{packed ? v.key : 0, std::vector<Delta>(v.delta, v.delta + v.delta_size)};
  }
  std::size_t bytes() const {
    return keys.capacity() * sizeof(std::uint64_t) +
           (delta_end.capacity() + offer_end.capacity() + offers.capacity()) *
               sizeof(std::uint32_t) +
           deltas.capacity() * sizeof(Delta) + moves.capacity() * sizeof(std::uint16_t) +
           (ranks.capacity() + links.capacity()) * sizeof(std::uint32_t) +
           (first_endings.capacity() + first_stuck.capacity()) * sizeof(std::uint32_t);
  }
};

// A part of a block that one task expands; `position` is that of its first state in the level.
struct Chunk {
  std::size_t block;
  std::size_t begin;
  std::size_t end;
  std::uint32_t position;
  std::uint64_t successors;  // the entries of its offers, each a call or a revert or both
  bool last;                 // the last chunk of its block
};

// A successor whose slot took the expanding state as its lowest parent so far.
struct Record {
  std::uint64_t slot;
  std::uint32_t position;  // of the parent in its level
  std::uint32_t move;      // alternative * 2, plus 1 for a revert
};

// With state bits: a successor whose bit was clear when its chunk was expanded, as the index of
// its parent in the chunk and the move (alternative * 2, plus 1 for a revert) in 32 bits.
constexpr unsigned kMoveBits = 16;
constexpr std::uint32_t kMostMoves = std::uint32_t{1} << kMoveBits;
constexpr std::size_t kMostChunkStates = std::size_t{1} << (32 - kMoveBits);

// The candidates of a chunk in order, and their ranks sorted by group (stable, so that the j-th
// candidate of a group in order is the j-th of the group there), with what claim_group() found
// for each: the threads that claim a group read and write memory in order.
// Chunks of a batch are expanded by different threads at once: what each one writes to takes
// cache lines of its own.
struct alignas(128) Claims {
  std::vector<std::uint32_t> candidates;
  std::vector<std::uint32_t> ranks;  // by group
  std::vector<std::uint8_t> first;   // by group: 1 when the candidate reached its state first
  std::size_t bytes() const {
    return first.capacity() + (candidates.capacity() + ranks.capacity()) * sizeof(std::uint32_t);
  }
};

// The records of a chunk, apart from those of the others (see Claims).
struct alignas(128) Records {
  std::vector<Record> list;
};

// The rank that a chunk reached last in each of 4,096 slots: a candidate whose rank is in its slot
// is one the chunk has already, and is dropped (one that is missed reaches claim_group() twice,
// which keeps the first). Moving on to the next generation empties the slots.
class Recent {
 public:
  void reset() {
    if (++generation_ == 0) {
      slots_.fill(0);
      generation_ = 1;
    }
  }
  // False when `rank` is in its slot.
  bool insert(std::uint64_t rank) {
    std::uint64_t& slot = slots_[base::mix_hash(rank) >> (64 - kBits)];
    const std::uint64_t entry = std::uint64_t{generation_} << 32 | rank;
    if (slot == entry) return false;
    slot = entry;
    return true;
  }

 private:
  static constexpr unsigned kBits = 12;
  std::array<std::uint64_t, std::size_t{1} << kBits> slots_{};
  std::uint32_t generation_ = 0;
};

// What one thread keeps while it expands.
struct alignas(128) Scratch {
  std::vector<std::uint64_t> ids;
  std::vector<std::uint64_t> homes;  // where each of ids is probed first
  std::vector<std::uint32_t> moves;
  std::vector<std::uint32_t> positions;
  std::vector<world::Index> events;
  std::vector<std::uint64_t> callable;        // a bit per event
  std::vector<std::uint64_t> batch_callable;  // the same for a batch that may be cut
  std::vector<std::uint64_t> found_by;        // a bit per move code of the states built
  std::vector<std::uint32_t> cursor;          // by group, for build_bits()
  std::vector<std::uint32_t> sorted;          // working room of expand_bits()
  Recent recent;                              // the same
  std::vector<std::uint64_t> next;            // the same: successor ranks of a few states
  std::vector<std::uint32_t> next_moves;      // and their candidates
};

std::uint64_t successors_of(std::span<const std::uint32_t> offer) {
  std::uint64_t out = 0;
  for (const std::uint32_t entry : offer)
    out += (entry & kCallable ? 1 : 0) + (entry & kRevertable ? 1 : 0);
  return out;
}

}  // namespace

class Explorer {
 public:
  Explorer(const StateSpace& space, const ExploreOptions& options, const Tuning& tuning,
           Exploration& out)
      : space_(space),
        options_(options),
        tuning_(tuning),
        out_(out),
        packed_(space.packed()),
        scanned_(space.packed() && space.alternative_count() <= tuning.scanned_alternatives),
        workers_(options.threads != 0 ? options.threads : base::worker_threads()) {
    out_.space_ = &space;
    kept_limit_ = options.keep_all && !packed_ ? kMaxStatesLimit + 1 : options.kept_states;
  }

  void run();

 private:
  // The chunks from `first` to `end` of the level, expanded together.
  struct Batch {
    std::size_t first = 0;
    std::size_t end = 0;
    std::uint64_t successors = 0;  // of their states
    std::uint64_t room = 0;        // for new states
    bool risky = false;    // more successors than room: the new states are cut to it afterwards
    bool careful = false;  // one chunk, inserted while there is room (Mode::Careful)
    bool parallel = false;
  };

  // The steps of run(): the store of the states (the bits or the set) and the threads' scratch,
  // the start as level 0, each level in turn, what the frontier left tells of the callable
  // events, and, with bits, the moves by rank.
  void choose_store();
  void add_start();
  void expand_level();
  void note_unexpanded_callable();
  void release_frontier();
  void index_links_by_rank();
  void count_final_bytes();
  // keep_all: the keys of a block just numbered, and at the end the number of every state by
  // its place in the store.
  void keep_keys(const std::vector<std::uint64_t>& keys);
  void number_by_place();

  // The steps of expand_level(). The batch from chunk `c` on, or nothing when the memory bound
  // is reached (which it notes); `next_size` states of the next level are built.
  std::optional<Batch> plan_batch(std::size_t c, std::uint64_t next_size);
  // Expands the batch into built_, with the bits or with the set.
  void expand_batch_by_bits(const Batch& batch);
  void expand_batch_in_set(const Batch& batch);
  // Hands the blocks the batch finished to the next batch's threads; returns the states built.
  std::uint64_t release_expanded(const Batch& batch);
  // A risky batch that built `added` states: the first that fit in `room` are kept, and then the
  // bound is reached; returns those kept.
  std::uint64_t keep_what_fits(std::uint64_t room, std::uint64_t added);
  // Empties the batch's records and claims, which keep their room.
  void empty_batch_lists();
  // Copies the state set into one for twice as many states, within final_limit_ and the memory
  // left; false, with final_limit_ lowered to the set's, when the memory leaves no room to grow.
  // Requires: the state set, every link final.
  bool grow_set();
  // Grows the state set until it has room for `states` more, or can grow no more.
  void make_room(std::uint64_t states);
  // The callable events that the threads noted, into the exploration.
  void gather_callable();

  // The bytes of a state kept whole.
  static std::size_t whole_bytes(const State& state) {
    return sizeof(State) + state.delta.capacity() * sizeof(Delta);
  }
  // Words of a bit per event.
  std::size_t bits_words() const { return (space_.event_count() + 63) / 64; }
  // Notes the move (of an alternative) that found a state, for the values the states take.
  static void note_move(Scratch& scratch, std::uint32_t move) {
    scratch.found_by[move / 64] |= std::uint64_t{1} << (move % 64);
  }
  std::uint64_t identity(std::uint64_t key) const {
    if (packed_) return key + 1;  // keys use 63 bits at most
    return key == 0 ? 1 : key;    // a fingerprint of 0 is stored as 1
  }
  std::uint64_t successor_key(std::uint64_t key, std::uint32_t alternative,
                              Direction direction) const {
    return packed_ ? space_.packed_successor(key, alternative, direction)
                   : space_.fingerprint_successor(key, alternative);
  }
  // The bytes of the state set, or of the bits and the links kept so far.
  std::size_t store_bytes() const {
    if (out_.bits_) {
      return out_.bits_->bytes() + numbered_bytes_ + kept_bytes_;
    }
    return out_.set_->bytes() + kept_bytes_;
  }
  std::size_t bytes_now() const {
    return store_bytes() + records_bytes_ + level_bytes_ + next_bytes_ + released_bytes_;
  }
  // The blocks of expanded states are given back by the tasks of the next batch: task `k` of
  // `count` those from k on in steps of count; released() forgets them once the tasks are done.
  void release(std::size_t k, std::size_t count) {
    for (std::size_t b = k; b < released_.size(); b += count) released_[b] = Block{};
  }
  void released() {
    released_.clear();
    released_bytes_ = 0;
  }
  void note_peak() {
    out_.peak_bytes_ = std::max(out_.peak_bytes_, bytes_now());
    out_.peak_store_bytes_ = std::max(out_.peak_store_bytes_, store_bytes());
  }

  void split_level();
  // How expand() treats the successors.
  enum class Mode {
    Insert,   // every successor into the set, and a record when the expanding state became its
              // lowest parent
    Careful,  // the same, but a new state only while there is room; else the bound is set
  };
  void expand(const Chunk& chunk, Scratch& scratch, std::vector<Record>& records, Mode mode);
  // With state bits: the successors of the chunk's states whose bit is clear, their ranks grouped
  // (where each group begins goes to column `k` of group_begin_); `first`, for a batch expanded
  // by one thread, sets their bits at once, so that only those the chunk reached first are kept.
  void expand_bits(std::size_t k, Scratch& scratch, Claims& claims, bool first);
  // Sets the bits of the ranks of group `group` in the chunks of the batch, in order, and notes
  // which were first.
  void claim_group(std::size_t group, std::span<Claims> claims);
  std::size_t group_of(std::uint64_t rank) const {
    return static_cast<std::size_t>(rank >> group_shift_);
  }
  // Builds the states that the candidates of the batch's chunk `k` reached first, in their
  // order; `claimed` when claim_group() decided which.
  void build_bits(std::size_t k, Scratch& scratch, Claims& claims, bool claimed, Block& out);
  // Builds the states whose lowest parent is in the chunk, in the order of their records.
  void build(const Chunk& chunk, const std::vector<Record>& records, Scratch& scratch, Block& out,
             std::vector<std::uint64_t>* bits);
  // Classifies a state of `block` (its offer complete) and, with `mark`, notes its callable
  // events.
  ORVEL_INLINE_BITS void classify(Block& block, std::size_t index,
                                  std::vector<std::uint64_t>* bits);
  // Scanned offers: the moves and the class of the state just added to `block`; its callable
  // events are noted when it is expanded, or by mark_unexpanded().
  ORVEL_INLINE_BITS void scan_state(Block& block);
  // Notes the callable events of the states of `block` that `alternatives` (those of the events
  // not noted yet) can call.
  void mark_unexpanded(const Block& block, std::span<const std::uint32_t> alternatives,
                       Scratch& scratch);
  void note_class(Block& block, std::size_t index, std::uint32_t flags);
  // Keeps the first `keep` states of a block and removes the others from the set: a batch that
  // found more new states than there was room for keeps those a single thread would have stored.
  void truncate(Block& block, std::size_t keep);
  // Takes over the blocks built by a batch: their states get their numbers.
  void append(std::vector<Block>& built);
  // The events that the states noted so far can call and that none noted before could: they
  // are first seen callable `distance` moves from the start.
  void note_callable_at(std::uint32_t distance);

  const StateSpace& space_;
  const ExploreOptions& options_;
  const Tuning& tuning_;
  Exploration& out_;
  const bool packed_;
  const bool scanned_;  // offers found by evaluating every alternative, not kept
  base::Workers workers_;
  std::vector<Scratch> scratch_;
  // With state bits: the ranks and the links of the stored states, block after block as they
  // were numbered, and how the ranks are grouped for claim_group().
  struct Numbered {
    std::vector<std::uint32_t> ranks;
    std::vector<std::uint32_t> links;
  };
  std::vector<Numbered> numbered_;
  std::size_t numbered_bytes_ = 0;
  std::uint64_t groups_ = 1;  // of ranks, each a whole number of regions of the bits
  unsigned group_shift_ = 0;
  // The batch's chunks by their first chunk, and where each group begins in the ranks of each
  // chunk: row g, column k (and where the last one ends, row groups_).
  std::size_t batch_first_ = 0;
  std::size_t batch_count_ = 0;
  std::vector<std::uint32_t> group_begin_;
  std::uint64_t state_limit_ = 0;  // the most states the set may take
  std::uint64_t final_limit_ = 0;  // the most it may grow to take
  std::uint64_t kept_limit_ = 0;   // the states kept whole: kept_states, or all (keep_all)
  std::size_t kept_bytes_ = 0;     // keep_all: the pages of keys and the numbers by place
  std::uint64_t inserted_ = 0;     // identities in the set
  std::uint64_t expanded_ = 0;
  std::vector<std::uint64_t> noted_;  // a bit per event whose distance is known
  std::uint32_t depth_ = 0;           // the level being expanded
  std::uint64_t next_progress_ = kProgressEvery;
  std::size_t records_bytes_ = 0;
  std::uint64_t slack_ = 0;         // what the set can take beyond state_limit_ for a moment
  double new_share_ = 1;            // new states over successors in the last batch
  std::vector<Block> level_;        // being expanded
  std::vector<Block> next_;         // being built
  std::size_t level_bytes_ = 0;     // what the blocks of level_ hold
  std::uint64_t level_states_ = 0;  // and their states
  std::size_t next_bytes_ = 0;      // what those of next_ hold
  std::vector<Block> released_;     // expanded, to be given back
  std::size_t released_bytes_ = 0;
  std::vector<Chunk> chunks_;
  // The batch's records (with the set) or claims (with bits), by chunk, and the blocks it built.
  std::vector<Records> records_;
  std::vector<Claims> claims_;
  std::vector<Block> built_;
};

void Explorer::split_level() {
  chunks_.clear();
  std::size_t chunk_states = std::max<std::size_t>(1, tuning_.chunk_states);
  if (out_.bits_) chunk_states = std::min(chunk_states, kMostChunkStates);
  std::uint64_t position = 0;
  for (std::size_t b = 0; b < level_.size(); ++b) {
    const Block& block = level_[b];
    for (std::size_t begin = 0; begin < block.size(); begin += chunk_states) {
      const std::size_t end = std::min(block.size(), begin + chunk_states);
      std::uint64_t successors = 0;
      for (std::size_t i = begin; i < end; ++i) {
        successors += scanned_ ? block.moves[i] : successors_of(block.offer(i));
      }
      chunks_.push_back(Chunk{b, begin, end, static_cast<std::uint32_t>(position + begin),
                              successors, end == block.size()});
    }
    position += block.size();
  }
}

ORVEL_BIT_INSTRUCTIONS void Explorer::expand(const Chunk& chunk, Scratch& scratch,
                                             std::vector<Record>& records, Mode mode) {
  const Block& block = level_[chunk.block];
  StateSet& set = *out_.set_;
  // The successors of a few states at a time first; then each slot is fetched a few probes
  // before it is needed.
  constexpr std::size_t kWindow = 16;
  for (std::size_t first = chunk.begin; first < chunk.end; first += kWindow) {
    const std::size_t last = std::min(chunk.end, first + kWindow);
    scratch.ids.clear();
    scratch.moves.clear();
    scratch.positions.clear();
    for (std::size_t i = first; i < last; ++i) {
      const auto position = static_cast<std::uint32_t>(chunk.position + (i - chunk.begin));
      const StateView state = block.view(i);
      if (scanned_) {
        // The callable events of a state are noted where it is expanded (and for the states
        // never expanded, at the end).
        space_.scan(state.key, [&](std::uint32_t alternative, Direction direction) {
          if (direction == Direction::Forwards) {
            const world::Index event = space_.event_of(alternative);
            scratch.callable[event / 64] |= std::uint64_t{1} << (event % 64);
          } else if (options_.forward_only) {
            return;
          }
          scratch.ids.push_back(
              identity(space_.packed_successor(state.key, alternative, direction)));
          scratch.moves.push_back(move_code(alternative, direction));
          scratch.positions.push_back(position);
        });
        continue;
      }
      for (const std::uint32_t entry : block.offer(i)) {
        const world::Index event = offer_event(entry);
        for (const Direction direction : {Direction::Forwards, Direction::Backwards}) {
          if (!(entry & (direction == Direction::Forwards ? kCallable : kRevertable))) continue;
          if (options_.forward_only && direction == Direction::Backwards) continue;
          const std::uint32_t alternative = space_.alternative_of(state, event, direction);
          scratch.ids.push_back(identity(successor_key(state.key, alternative, direction)));
          scratch.moves.push_back(move_code(alternative, direction));
          scratch.positions.push_back(position);
        }
      }
    }
    const std::size_t count = scratch.ids.size();
    scratch.homes.resize(count);
    for (std::size_t s = 0; s < count; ++s) scratch.homes[s] = set.home(scratch.ids[s]);
    for (std::size_t s = 0; s < std::min(count, kAhead); ++s) set.prefetch_home(scratch.homes[s]);
    for (std::size_t s = 0; s < count; ++s) {
      if (s + kAhead < count) set.prefetch_home(scratch.homes[s + kAhead]);
      std::uint64_t slot;
      if (mode == Mode::Careful) {
        slot = set.find(scratch.ids[s], scratch.homes[s]);
        if (slot == StateSet::kNone) {
          if (inserted_ == state_limit_) {
            out_.bound_ = state_limit_ < options_.max_states ? Bound::Memory : Bound::States;
            return;
          }
          slot = set.insert(scratch.ids[s], scratch.homes[s]).slot;
          ++inserted_;
        }
      } else {
        slot = set.insert(scratch.ids[s], scratch.homes[s]).slot;
      }
      if (set.lower(slot, scratch.positions[s])) {
        records.push_back(Record{slot, scratch.positions[s], scratch.moves[s]});
      }
    }
  }
}

ORVEL_BIT_INSTRUCTIONS void Explorer::expand_bits(std::size_t k, Scratch& scratch, Claims& claims,
                                                  bool first) {
  const Chunk& chunk = chunks_[batch_first_ + k];
  const Block& block = level_[chunk.block];
  StateBits& bits = *out_.bits_;
  std::vector<std::uint32_t>& candidates = claims.candidates;
  std::vector<std::uint32_t>& ranks = claims.ranks;  // in order for now
  candidates.clear();
  ranks.clear();
  if (!first) scratch.recent.reset();
  // The successors of a few states at a time, and then their bits, fetched first.
  constexpr std::size_t kWindow = 8;
  std::vector<std::uint64_t>& next = scratch.next;
  std::vector<std::uint32_t>& moves = scratch.next_moves;
  for (std::size_t from = chunk.begin; from < chunk.end; from += kWindow) {
    next.clear();
    moves.clear();
    for (std::size_t i = from; i < std::min(chunk.end, from + kWindow); ++i) {
      const std::uint64_t key = block.keys[i];
      const std::uint64_t rank = space_.rank(key);
      const auto index = static_cast<std::uint32_t>(i - chunk.begin) << kMoveBits;
      space_.scan(key, [&](std::uint32_t alternative, Direction direction) {
        if (direction == Direction::Forwards) {
          const world::Index event = space_.event_of(alternative);
          scratch.callable[event / 64] |= std::uint64_t{1} << (event % 64);
        } else if (options_.forward_only) {
          return;
        }
        next.push_back(space_.successor_rank(rank, alternative, direction));
        bits.prefetch(next.back());
        moves.push_back(index | move_code(alternative, direction));
      });
    }
    for (std::size_t m = 0; m < next.size(); ++m) {
      if (first) {
        if (bits.set(next[m])) candidates.push_back(moves[m]);
      } else if (!bits.test(next[m]) && scratch.recent.insert(next[m])) {
        candidates.push_back(moves[m]);
        ranks.push_back(static_cast<std::uint32_t>(next[m]));
      }
    }
  }
  if (first) return;
  // A stable counting sort of the ranks by group.
  std::vector<std::uint32_t>& cursor = scratch.cursor;
  cursor.assign(groups_, 0);
  for (const std::uint32_t rank : ranks) ++cursor[group_of(rank)];
  std::uint32_t sum = 0;
  for (std::size_t g = 0; g < groups_; ++g) {
    group_begin_[g * batch_count_ + k] = sum;
    std::swap(sum, cursor[g]);
    sum += cursor[g];
    cursor[g] = group_begin_[g * batch_count_ + k];
  }
  group_begin_[groups_ * batch_count_ + k] = sum;
  claims.first.resize(ranks.size());
  std::vector<std::uint32_t>& sorted = scratch.sorted;
  sorted.resize(ranks.size());
  for (const std::uint32_t rank : ranks) sorted[cursor[group_of(rank)]++] = rank;
  ranks.swap(sorted);
}

void Explorer::claim_group(std::size_t group, std::span<Claims> claims) {
  StateBits& bits = *out_.bits_;
  const std::uint32_t* begin = group_begin_.data() + group * batch_count_;
  const std::uint32_t* end = begin + batch_count_;
  for (std::size_t k = 0; k < claims.size(); ++k) {
    Claims& chunk = claims[k];
    for (std::uint32_t o = begin[k]; o < end[k]; ++o) {
      chunk.first[o] = bits.set(chunk.ranks[o]) ? 1 : 0;
    }
  }
}

ORVEL_BIT_INSTRUCTIONS void Explorer::build_bits(std::size_t k, Scratch& scratch, Claims& claims,
                                                 bool claimed, Block& out) {
  const Chunk& chunk = chunks_[batch_first_ + k];
  const Block& block = level_[chunk.block];
  std::vector<std::uint32_t>& cursor = scratch.cursor;
  if (claimed) {
    cursor.resize(groups_);
    for (std::size_t g = 0; g < groups_; ++g) cursor[g] = group_begin_[g * batch_count_ + k];
  }
  // Room for exactly the new states.
  const std::size_t count =
      claimed ? static_cast<std::size_t>(std::count(claims.first.begin(), claims.first.end(), 1))
              : claims.candidates.size();
  out.keys.reserve(count);
  out.moves.reserve(count);
  out.ranks.reserve(count);
  out.links.reserve(count);
  std::uint32_t parent_index = ~0U;
  std::uint64_t parent_key = 0;
  std::uint64_t parent_rank = 0;
  for (const std::uint32_t candidate : claims.candidates) {
    const std::uint32_t index = candidate >> kMoveBits;
    if (index != parent_index) {
      parent_index = index;
      parent_key = block.keys[chunk.begin + index];
      parent_rank = space_.rank(parent_key);
    }
    const std::uint32_t move = candidate & (kMostMoves - 1);
    const auto alternative = static_cast<std::uint32_t>(move_index(move));
    const Direction direction = move_direction(move);
    const std::uint64_t rank = space_.successor_rank(parent_rank, alternative, direction);
    if (claimed && !claims.first[cursor[group_of(rank)]++]) continue;
    out.keys.push_back(space_.packed_successor(parent_key, alternative, direction));
    note_move(scratch, move);
    scan_state(out);
    out.ranks.push_back(static_cast<std::uint32_t>(rank));
    out.links.push_back(move_code(space_.event_of(alternative), direction));
  }
}

inline void Explorer::classify(Block& block, std::size_t index, std::vector<std::uint64_t>* bits) {
  if (scanned_) {
    note_class(block, index, space_.count_moves(block.keys[index]).flags);
    return;
  }
  const std::span<const std::uint32_t> offer = block.offer(index);
  bool callable = false;
  bool revertable = false;
  for (const std::uint32_t entry : offer) {
    if (entry & kCallable) {
      callable = true;
      if (bits == nullptr) break;
      const world::Index event = offer_event(entry);
      (*bits)[event / 64] |= std::uint64_t{1} << (event % 64);
    }
    revertable = revertable || (entry & kRevertable);
  }
  note_class(block, index, (callable ? kCallable : 0) | (revertable ? kRevertable : 0));
}

ORVEL_BIT_INSTRUCTIONS void Explorer::build(const Chunk& chunk, const std::vector<Record>& records,
                                            Scratch& scratch, Block& out,
                                            std::vector<std::uint64_t>* bits) {
  const Block& block = level_[chunk.block];
  StateSet& set = *out_.set_;
  for (std::size_t r = 0; r < records.size(); ++r) {
    if (r + kAhead < records.size()) set.prefetch_slot(records[r + kAhead].slot);
    const Record& record = records[r];
    const auto alternative = static_cast<std::uint32_t>(move_index(record.move));
    const Direction direction = move_direction(record.move);
    const std::uint32_t link = move_code(space_.event_of(alternative), direction);
    if (!set.finish(record.slot, record.position, link)) continue;  // a lower parent found it
    const std::size_t i = chunk.begin + (record.position - chunk.position);
    const StateView parent = block.view(i);
    out.keys.push_back(successor_key(parent.key, alternative, direction));
    note_move(scratch, record.move);
    if (scanned_) {
      scan_state(out);
      continue;
    }
    StateView child{out.keys.back(), nullptr, 0};
    if (!packed_) {
      const std::size_t first = out.deltas.size();
      space_.delta_successor(parent, alternative, direction, out.deltas);
      out.delta_end.push_back(static_cast<std::uint32_t>(out.deltas.size()));
      child.delta = out.deltas.data() + first;
      child.delta_size = static_cast<std::uint32_t>(out.deltas.size() - first);
    }
    space_.child_offer(block.offer(i), child, alternative, scratch.events, out.offers);
    out.offer_end.push_back(static_cast<std::uint32_t>(out.offers.size()));
    classify(out, out.size() - 1, bits);
  }
}

inline void Explorer::scan_state(Block& block) {
  const StateSpace::Moves moves = space_.count_moves(block.keys.back());
  block.moves.push_back(static_cast<std::uint16_t>(moves.count));
  note_class(block, block.size() - 1, moves.flags);
}

ORVEL_BIT_INSTRUCTIONS void Explorer::mark_unexpanded(const Block& block,
                                                      std::span<const std::uint32_t> alternatives,
                                                      Scratch& scratch) {
  std::vector<std::uint64_t>& bits = scratch.callable;
  for (const std::uint64_t key : block.keys) {
    for (const std::uint32_t alternative : alternatives) {
      if (!space_.calls(key, alternative)) continue;
      const world::Index event = space_.event_of(alternative);
      bits[event / 64] |= std::uint64_t{1} << (event % 64);
    }
  }
}

void Explorer::note_class(Block& block, std::size_t index, std::uint32_t flags) {
  if (flags & kCallable) return;
  ++block.endings;
  const auto at = static_cast<std::uint32_t>(index);
  if (block.first_endings.size() < options_.listed) block.first_endings.push_back(at);
  if (flags & kRevertable) return;
  ++block.stuck;
  if (block.first_stuck.size() < options_.listed) block.first_stuck.push_back(at);
}

void Explorer::truncate(Block& block, std::size_t keep) {
  if (out_.bits_) {
    for (std::size_t i = keep; i < block.size(); ++i) out_.bits_->clear(block.ranks[i]);
    block.ranks.resize(keep);
    block.links.resize(keep);
  } else {
    StateSet& set = *out_.set_;
    for (std::size_t i = keep; i < block.size(); ++i) {
      set.remove(set.find(identity(block.keys[i])));
    }
  }
  block.keys.resize(keep);
  if (scanned_) {
    block.moves.resize(keep);
  } else {
    block.offers.resize(keep == 0 ? 0 : block.offer_end[keep - 1]);
    block.offer_end.resize(keep);
  }
  if (!packed_) {
    block.deltas.resize(keep == 0 ? 0 : block.delta_end[keep - 1]);
    block.delta_end.resize(keep);
  }
}

void Explorer::append(std::vector<Block>& built) {
  for (Block& block : built) {
    const std::uint64_t base = out_.state_count_;
    for (const std::uint32_t i : block.first_endings) {
      if (out_.endings_.size() == options_.listed) break;
      out_.endings_.push_back(static_cast<std::uint32_t>(base + i));
      out_.states_.emplace(static_cast<std::uint32_t>(base + i), block.state(i, packed_));
    }
    for (const std::uint32_t i : block.first_stuck) {
      if (out_.stuck_.size() == options_.listed) break;
      out_.stuck_.push_back(static_cast<std::uint32_t>(base + i));
      out_.states_.emplace(static_cast<std::uint32_t>(base + i), block.state(i, packed_));
    }
    for (std::uint64_t i = 0; i < block.size() && base + i < kept_limit_; ++i) {
      out_.kept_.push_back(block.state(i, packed_));
      // Every state kept whole counts within the bound, as the keys do.
      if (options_.keep_all) kept_bytes_ += whole_bytes(out_.kept_.back());
    }
    if (options_.keep_all && packed_) keep_keys(block.keys);
    if (options_.keep_all) kept_bytes_ += block.size() * options_.bytes_beside;
    if (!block.ranks.empty()) {
      numbered_bytes_ += (block.ranks.capacity() + block.links.capacity()) * sizeof(std::uint32_t);
      numbered_.push_back(Numbered{std::move(block.ranks), std::move(block.links)});
    }
    out_.ending_count_ += block.endings;
    out_.stuck_count_ += block.stuck;
    out_.state_count_ += block.size();
    block.first_endings = {};
    block.first_stuck = {};
    if (block.size() != 0) {
      next_bytes_ += block.bytes();
      next_.push_back(std::move(block));
    }
  }
  built.clear();
}

void Explorer::run() {
  choose_store();
  add_start();
  // A state's callable events are noted as it is expanded, or, where offers are kept, as it is
  // built in the level before.
  note_callable_at(0);
  out_.level_ends_.push_back(static_cast<std::uint32_t>(out_.state_count_));
  while (!next_.empty() && out_.bound_ == Bound::None) {
    depth_ = static_cast<std::uint32_t>(out_.level_ends_.size() - 1);
    expand_level();
    note_callable_at(scanned_ ? depth_ : depth_ + 1);
    if (out_.state_count_ != out_.level_ends_.back()) {
      out_.level_ends_.push_back(static_cast<std::uint32_t>(out_.state_count_));
    }
  }
  note_unexpanded_callable();
  release_frontier();
#ifdef __GLIBC__
  // The levels, built and dropped by the threads, stay in the threads' own heaps, which nothing
  // that follows uses: given back now, they do not stay beside the stored states.
  (void)::malloc_trim(0);
#endif
  if (out_.bits_) index_links_by_rank();
  // Every stored state stays readable by its number, a bound or not; only a complete
  // exploration finds the number of a state.
  out_.kept_all_ = options_.keep_all;
  if (options_.keep_all && out_.bound_ == Bound::None) number_by_place();
  note_peak();
  count_final_bytes();
}

void Explorer::keep_keys(const std::vector<std::uint64_t>& keys) {
  // Pages of keys, so that the keys kept never move and take no more than their last page. The
  // memory of a page is taken as its keys are written, so the keys are counted, not the pages.
  std::uint64_t number = out_.state_count_;
  kept_bytes_ += keys.size() * sizeof(std::uint64_t);
  for (const std::uint64_t key : keys) {
    const auto page = static_cast<std::size_t>(number >> Exploration::kKeyPageBits);
    if (page == out_.key_pages_.size()) {
      out_.key_pages_.emplace_back(new std::uint64_t[Exploration::kKeyPage]);
    }
    out_.key_pages_[page][number & (Exploration::kKeyPage - 1)] = key;
    ++number;
  }
}

void Explorer::number_by_place() {
  // The number of every stored state where the store holds it: by its count of set bits below
  // its rank, or of taken slots below its slot, in parts side by side (each state has a place of
  // its own). The set's taken slots are marked first, a bit each with a count for every 64.
  const std::uint64_t count = out_.state_count_;
  constexpr std::uint64_t kPart = std::uint64_t{1} << 16;
  const std::size_t parts = static_cast<std::size_t>((count + kPart - 1) / kPart);
  const bool parallel = count >= tuning_.parallel_from;
  const auto id_of = [&](std::uint32_t number) {
    return packed_ ? out_.key(number) : space_.fingerprint(view_of(out_.kept_[number]));
  };
  const auto each_state = [&](auto&& visit) {
    workers_.run(parts, parallel, [&](std::size_t part, unsigned) {
      const std::uint64_t end = std::min(count, (part + 1) * kPart);
      for (std::uint64_t n = part * kPart; n < end; ++n) {
        const auto number = static_cast<std::uint32_t>(n);
        visit(number, id_of(number));
      }
    });
  };
  if (out_.set_) {
    out_.slot_bits_.assign(out_.set_->capacity() / 64 + 1, 0);
    each_state([&](std::uint32_t, std::uint64_t id) {
      const std::uint64_t slot = out_.slot_of(id);
      if (slot == Exploration::kNoPlace) {
        world::stop_index_out_of_range("a kept state is not in the store");
      }
      std::atomic_ref<std::uint64_t>(out_.slot_bits_[slot / 64])
          .fetch_or(std::uint64_t{1} << (slot % 64), std::memory_order_relaxed);
    });
    out_.slot_counts_.resize(out_.slot_bits_.size());
    std::uint32_t taken = 0;
    for (std::size_t w = 0; w < out_.slot_bits_.size(); ++w) {
      out_.slot_counts_[w] = taken;
      taken += static_cast<std::uint32_t>(std::popcount(out_.slot_bits_[w]));
    }
    kept_bytes_ += out_.slot_bits_.capacity() * sizeof(std::uint64_t) +
                   out_.slot_counts_.capacity() * sizeof(std::uint32_t);
  }
  out_.numbers_.assign(count, Exploration::kNoNumber);
  kept_bytes_ += out_.numbers_.capacity() * sizeof(std::uint32_t);
  each_state([&](std::uint32_t number, std::uint64_t id) {
    const std::uint64_t place = out_.place_of(id);
    if (place == Exploration::kNoPlace) {
      world::stop_index_out_of_range("a kept state is not in the store");
    }
    out_.numbers_[place] = number;
  });
}

void Explorer::choose_store() {
  // The set takes the states that half the memory bound can hold at most; the frontier has the
  // rest. It starts smaller and grows as the states come. The bits are chosen before the number of
  // states is known: when they take no more room than the first set, or when they take at most a
  // sixteenth of the memory bound and an eighth of a set of every rank, as in a world whose
  // states fill much of its space, where they cost a few bits a state against the set's 16 bytes.
  final_limit_ = most_states(options_);
  state_limit_ = std::min(final_limit_, std::max<std::uint64_t>(1, tuning_.first_set_states));
  const std::uint64_t ranks = scanned_ ? space_.rank_count() : 0;
  const auto bits_bytes = [&](std::uint64_t states) {
    return StateBits::bytes_for(ranks) + StateBits::index_bytes_for(ranks, states) +
           2 * sizeof(std::uint32_t) * states;
  };
  const std::uint64_t fixed_bits_bytes = bits_bytes(0);
  const bool bits_fit =
      bits_bytes(state_limit_) <= StateSet::bytes_for(state_limit_) ||
      (fixed_bits_bytes <= options_.max_memory / 16 &&
       fixed_bits_bytes <= StateSet::bytes_for(std::min(final_limit_, ranks)) / 8);
  if (ranks != 0 &&
      ranks <= std::min<std::uint64_t>(tuning_.bitmap_states, std::uint64_t{1} << 32) &&
      space_.alternative_count() * 2 <= kMostMoves && bits_fit) {
    state_limit_ = final_limit_;  // the bits take every state from the start
    out_.bits_.emplace(ranks);
    // About four groups a thread, each of whole regions.
    group_shift_ = static_cast<unsigned>(std::bit_width(ranks - 1));
    while (group_shift_ > std::bit_width(StateBits::kRegionRanks - 1) &&
           ((ranks - 1) >> (group_shift_ - 1)) + 1 <= 4 * workers_.count()) {
      --group_shift_;
    }
    groups_ = ((ranks - 1) >> group_shift_) + 1;
    slack_ = state_limit_ / 5 + 1;  // the bits take every state: as much as the set could take
  } else {
    out_.set_.emplace(state_limit_);
    const std::size_t parts = std::max<std::size_t>(1, out_.set_->bytes() >> 22);  // 4 MiB each
    workers_.run(parts, parts > 1,
                 [&](std::size_t part, unsigned) { out_.set_->touch(part, parts); });
    slack_ = out_.set_->capacity() * 19 / 20 - state_limit_;
  }
  out_.fingerprinted_ = !packed_;
  scratch_.resize(workers_.count());
  for (Scratch& scratch : scratch_) {
    scratch.callable.assign(bits_words(), 0);
    scratch.batch_callable.assign(bits_words(), 0);
    scratch.found_by.assign((space_.alternative_count() * 2 + 63) / 64, 0);
  }
}

void Explorer::add_start() {
  std::vector<Block> built(1);
  Block& start = built[0];
  start.keys.push_back(0);
  if (!packed_) start.delta_end.push_back(0);
  if (scanned_) {
    scan_state(start);
  } else {
    space_.full_offer(StateView{}, start.offers);
    start.offer_end.push_back(static_cast<std::uint32_t>(start.offers.size()));
    classify(start, 0, &scratch_[0].callable);
  }
  if (out_.bits_) {
    out_.bits_->set(0);
    start.ranks.push_back(0);
    start.links.push_back(StateSet::kStartLink);
  } else {
    const StateSet::Insert insert = out_.set_->insert(identity(0));
    out_.set_->set_final(insert.slot, StateSet::kStartLink);
  }
  inserted_ = 1;
  append(built);
}

void Explorer::expand_level() {
  level_ = std::move(next_);
  next_.clear();
  level_bytes_ = next_bytes_;
  next_bytes_ = 0;
  level_states_ = 0;
  for (const Block& block : level_) level_states_ += block.size();
  split_level();
  records_.clear();
  records_bytes_ = 0;
  std::uint64_t next_size = 0;
  for (std::size_t c = 0; c < chunks_.size() && out_.bound_ == Bound::None;) {
    if (options_.stop && options_.stop->load(std::memory_order_relaxed)) {
      out_.bound_ = Bound::Stopped;
      break;
    }
    const std::optional<Batch> batch = plan_batch(c, next_size);
    if (!batch) break;
    built_.assign(batch->end - c, Block{});
    if (out_.bits_) {
      expand_batch_by_bits(*batch);
    } else {
      expand_batch_in_set(*batch);
    }
    std::uint64_t added = release_expanded(*batch);
    if (batch->successors != 0) {
      new_share_ =
          std::max(static_cast<double>(added) / static_cast<double>(batch->successors), 1e-3);
    }
    if (batch->risky) added = keep_what_fits(batch->room, added);
    if (!batch->careful) inserted_ += added;
    next_size += added;
    expanded_ += chunks_[batch->end - 1].position +
                 (chunks_[batch->end - 1].end - chunks_[batch->end - 1].begin) -
                 chunks_[c].position;
    note_peak();
    append(built_);
    empty_batch_lists();
    if (options_.progress && expanded_ >= next_progress_) {
      options_.progress(out_.state_count_, expanded_);
      next_progress_ = (expanded_ / kProgressEvery + 1) * kProgressEvery;
    }
    c = batch->end;
  }
}

std::optional<Explorer::Batch> Explorer::plan_batch(std::size_t c, std::uint64_t next_size) {
  // A batch of chunks that cannot store more states than there is room for, neither in the set
  // nor in the memory left by a guess of what each successor may cost. A set nearly full grows
  // first.
  if (out_.set_) make_room(std::max(chunks_[c].successors, state_limit_ / 8));
  Batch batch{.first = c};
  batch.room = std::min(state_limit_ - inserted_, StateSet::kMaxPosition - next_size);
  const std::size_t used = bytes_now();
  if (used >= options_.max_memory) {
    out_.bound_ = Bound::Memory;
    return std::nullopt;
  }
  const std::uint64_t per_successor =
      sizeof(Record) + (level_states_ == 0 ? 64 : level_bytes_ / level_states_ + 1);
  const std::uint64_t affordable = (options_.max_memory - used) / per_successor;
  // More successors than room may still find no more new states than room, as most lead to
  // states seen before: a batch may take as many as the share of new ones seen so far says,
  // within what the set can physically take beyond its bound (each successor is at most one new
  // state), and then keeps only the first new states if it found too many.
  const std::uint64_t hard =
      std::min(state_limit_ - inserted_ + slack_, StateSet::kMaxPosition - next_size);
  const auto expected_room = static_cast<std::uint64_t>(
      std::min(static_cast<double>(batch.room) / new_share_, static_cast<double>(hard)));
  batch.end = c;
  while (batch.end < chunks_.size() &&
         batch.successors + chunks_[batch.end].successors <= std::max(batch.room, expected_room) &&
         batch.successors + chunks_[batch.end].successors <= affordable) {
    batch.successors += chunks_[batch.end++].successors;
  }
  batch.risky = batch.successors > batch.room;
  if (batch.end == c) {
    if (chunks_[c].successors > affordable) {
      out_.bound_ = Bound::Memory;
      return std::nullopt;
    }
    batch.end = c + 1;
    if (out_.bits_) {
      // The bits take every state: the chunk's new states are cut to the room afterwards.
      batch.successors = chunks_[c].successors;
      batch.risky = true;
    } else {
      batch.careful = true;  // the room in the set runs out within this chunk
    }
  }
  batch.parallel = !batch.careful && batch.successors >= tuning_.parallel_from;
  return batch;
}

void Explorer::expand_batch_by_bits(const Batch& batch) {
  const std::size_t count = batch.end - batch.first;
  claims_.resize(std::max(claims_.size(), count));
  const bool claimed = batch.parallel && workers_.count() > 1;
  batch_first_ = batch.first;
  batch_count_ = count;
  if (claimed) group_begin_.resize((groups_ + 1) * count);
  workers_.run(count, batch.parallel, [&](std::size_t k, unsigned worker) {
    release(k, count);
    expand_bits(k, scratch_[worker], claims_[k], !claimed);
  });
  released();
  if (claimed) {
    const std::span<Claims> claims(claims_.data(), count);
    workers_.run(groups_, true, [&](std::size_t group, unsigned) { claim_group(group, claims); });
  }
  records_bytes_ = 0;
  for (const Claims& list : claims_) records_bytes_ += list.bytes();
  for (const Scratch& scratch : scratch_) {
    records_bytes_ +=
        (scratch.sorted.capacity() + scratch.cursor.capacity()) * sizeof(std::uint32_t);
  }
  records_bytes_ += group_begin_.capacity() * sizeof(std::uint32_t);
  note_peak();
  workers_.run(count, batch.parallel, [&](std::size_t k, unsigned worker) {
    build_bits(k, scratch_[worker], claims_[k], claimed, built_[k]);
  });
}

void Explorer::expand_batch_in_set(const Batch& batch) {
  const std::size_t count = batch.end - batch.first;
  records_.resize(std::max(records_.size(), count));
  workers_.run(count, batch.parallel, [&](std::size_t k, unsigned worker) {
    release(k, count);
    records_[k].list.clear();
    expand(chunks_[batch.first + k], scratch_[worker], records_[k].list,
           batch.careful ? Mode::Careful : Mode::Insert);
  });
  released();
  records_bytes_ = 0;
  for (const Records& chunk : records_) records_bytes_ += chunk.list.capacity() * sizeof(Record);
  note_peak();
  workers_.run(count, batch.parallel, [&](std::size_t k, unsigned worker) {
    Scratch& scratch = scratch_[worker];
    build(chunks_[batch.first + k], records_[k].list, scratch, built_[k],
          batch.risky ? &scratch.batch_callable : &scratch.callable);
  });
}

std::uint64_t Explorer::release_expanded(const Batch& batch) {
  std::uint64_t added = 0;
  for (std::size_t k = 0; k < built_.size(); ++k) {
    added += built_[k].size();
    const Chunk& chunk = chunks_[batch.first + k];
    if (!chunk.last) continue;
    // Expanded: released by the threads of the next batch.
    Block& block = level_[chunk.block];
    level_bytes_ -= block.bytes();
    released_bytes_ += block.bytes();
    level_states_ -= block.size();
    released_.push_back(std::move(block));
    block = Block{};
  }
  return added;
}

std::uint64_t Explorer::keep_what_fits(std::uint64_t room, std::uint64_t added) {
  // Only the first new states that fit are kept; then the bound is reached. A set that can grow
  // keeps them all, as its slack took them.
  if (added > room && out_.set_ && state_limit_ < final_limit_) {
    make_room(added);
    room = std::max(room, state_limit_ - inserted_);
  }
  std::uint64_t keep = room;
  if (added > keep) {
    out_.bound_ = state_limit_ < options_.max_states ? Bound::Memory : Bound::States;
    added = keep;
  }
  for (Block& block : built_) {
    if (out_.bound_ == Bound::None) break;  // all kept, with their classes and marks
    const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(keep, block.size()));
    truncate(block, kept);
    keep -= kept;
    block.endings = block.stuck = 0;
    block.first_endings.clear();
    block.first_stuck.clear();
    for (std::size_t i = 0; i < block.size(); ++i) classify(block, i, &scratch_[0].callable);
  }
  for (Scratch& scratch : scratch_) {
    if (out_.bound_ == Bound::None) {
      for (std::size_t w = 0; w < bits_words(); ++w) {
        scratch.callable[w] |= scratch.batch_callable[w];
      }
    }
    std::fill(scratch.batch_callable.begin(), scratch.batch_callable.end(), 0);
  }
  return added;
}

bool Explorer::grow_set() {
  const std::size_t used = bytes_now();
  std::uint64_t limit = std::min(final_limit_, state_limit_ * 2);
  // The old set and the new one are held together while the states are copied.
  limit =
      std::min(limit, used < options_.max_memory ? StateSet::states_in(options_.max_memory - used)
                                                 : std::uint64_t{0});
  if (limit <= state_limit_) {
    final_limit_ = state_limit_;
    return false;
  }
  StateSet bigger(limit);
  const std::size_t parts = std::max<std::size_t>(1, bigger.bytes() >> 22);  // 4 MiB each
  workers_.run(parts, parts > 1, [&](std::size_t part, unsigned) { bigger.touch(part, parts); });
  out_.peak_bytes_ = std::max(out_.peak_bytes_, used + bigger.bytes());
  out_.peak_store_bytes_ = std::max(out_.peak_store_bytes_, store_bytes() + bigger.bytes());
  const StateSet& old = *out_.set_;
  const std::size_t copies = std::max<std::size_t>(1, old.bytes() >> 20);  // 1 MiB each
  workers_.run(copies, copies > 1 && inserted_ >= tuning_.parallel_from,
               [&](std::size_t part, unsigned) { old.copy_part(bigger, part, copies); });
  out_.set_.reset();
  out_.set_.emplace(std::move(bigger));
  state_limit_ = limit;
  slack_ = out_.set_->capacity() * 19 / 20 - state_limit_;
  return true;
}

void Explorer::make_room(std::uint64_t states) {
  while (state_limit_ < final_limit_ && state_limit_ - std::min(inserted_, state_limit_) < states) {
    if (!grow_set()) return;
  }
}

void Explorer::empty_batch_lists() {
  // The lists keep their room for the next batch of the level.
  records_bytes_ = 0;
  for (Records& chunk : records_) {
    chunk.list.clear();
    records_bytes_ += chunk.list.capacity() * sizeof(Record);
  }
  for (Claims& list : claims_) {
    list.candidates.clear();
    list.ranks.clear();
    list.first.clear();
    records_bytes_ += list.bytes();
  }
  note_peak();
}

void Explorer::gather_callable() {
  out_.callable_.assign(bits_words(), 0);
  out_.moves_.assign(scratch_.empty() ? 0 : scratch_[0].found_by.size(), 0);
  for (const Scratch& scratch : scratch_) {
    for (std::size_t w = 0; w < bits_words(); ++w) out_.callable_[w] |= scratch.callable[w];
    for (std::size_t w = 0; w < out_.moves_.size(); ++w) out_.moves_[w] |= scratch.found_by[w];
  }
}

void Explorer::note_unexpanded_callable() {
  gather_callable();
  if (!scanned_) return;
  // What is left of the level being expanded, and the next one, for the events that no expanded
  // state could call, the first at the level's distance, the next one further.
  for (const std::vector<Block>* blocks : {&level_, &next_}) {
    std::vector<std::uint32_t> alternatives;
    for (std::uint32_t a = 0; a < space_.alternative_count(); ++a) {
      if (!out_.callable_somewhere(space_.event_of(a))) alternatives.push_back(a);
    }
    if (alternatives.empty()) return;
    workers_.run(blocks->size(), true, [&](std::size_t b, unsigned worker) {
      mark_unexpanded((*blocks)[b], alternatives, scratch_[worker]);
    });
    note_callable_at(blocks == &level_ ? depth_ : depth_ + 1);
    gather_callable();
  }
}

void Explorer::note_callable_at(std::uint32_t distance) {
  if (noted_.empty()) {
    noted_.assign(bits_words(), 0);
    out_.callable_distance_.assign(space_.event_count(), Exploration::kNoNumber);
  }
  for (std::size_t w = 0; w < noted_.size(); ++w) {
    std::uint64_t seen = 0;
    for (const Scratch& scratch : scratch_) seen |= scratch.callable[w];
    std::uint64_t fresh = seen & ~noted_[w];
    noted_[w] |= fresh;
    for (; fresh != 0; fresh &= fresh - 1) {
      out_.callable_distance_[w * 64 + static_cast<std::size_t>(std::countr_zero(fresh))] =
          distance;
    }
  }
}

void Explorer::release_frontier() {
  level_.clear();
  next_.clear();
  released();
  level_bytes_ = next_bytes_ = 0;
  claims_.clear();
}

void Explorer::index_links_by_rank() {
  // The links by rank, from the links by number, which are then released.
  out_.bits_->index(out_.state_count_);
  const bool parallel = out_.state_count_ >= tuning_.parallel_from;
  workers_.run(numbered_.size(), parallel, [&](std::size_t k, unsigned) {
    out_.bits_->place(numbered_[k].ranks, numbered_[k].links);
  });
  note_peak();
  workers_.run(numbered_.size(), parallel,
               [&](std::size_t k, unsigned) { numbered_[k] = Numbered{}; });
  numbered_ = std::vector<Numbered>();
  numbered_bytes_ = 0;
}

void Explorer::count_final_bytes() {
  out_.bytes_ = store_bytes();
  for (const auto& [number, state] : out_.states_) out_.bytes_ += whole_bytes(state);
  if (options_.keep_all && !packed_) return;  // the states kept whole are in kept_bytes_
  for (const State& state : out_.kept_) out_.bytes_ += whole_bytes(state);
}

std::optional<std::uint32_t> Exploration::callable_distance(world::Index event) const {
  world::check_index("event", event, callable_distance_.size());
  if (callable_distance_[event] == kNoNumber) return std::nullopt;
  return callable_distance_[event];
}

bool Exploration::callable_somewhere(world::Index event) const {
  world::check_index("event", event, callable_.size() * 64);
  return (callable_[event / 64] >> (event % 64)) & 1;
}

const State& Exploration::state(std::uint32_t number) const {
  if (number < kept_.size()) return kept_[number];
  const auto found = states_.find(number);
  if (found == states_.end()) {
    world::stop_index_out_of_range("state " + std::to_string(number) +
                                   " is neither kept nor listed");
  }
  return found->second;
}

std::uint64_t Exploration::slot_of(std::uint64_t id_key) const {
  const std::uint64_t id = space_->packed() ? id_key + 1 : (id_key == 0 ? 1 : id_key);
  const std::uint64_t slot = set_->find(id);
  if (slot == StateSet::kNone || !set_->is_final(slot) ||
      set_->final_link(slot) == StateSet::kRemovedLink) {
    return kNoPlace;
  }
  return slot;
}

ORVEL_BIT_INSTRUCTIONS std::uint64_t Exploration::place_of(std::uint64_t id_key) const {
  if (bits_) {
    std::uint64_t place = 0;
    return bits_->position(space_->rank(id_key), place) ? place : kNoPlace;
  }
  const std::uint64_t slot = slot_of(id_key);
  if (slot == kNoPlace) return kNoPlace;
  const std::uint64_t word = slot_bits_[slot / 64];
  return slot_counts_[slot / 64] +
         static_cast<std::uint64_t>(std::popcount(word & ((std::uint64_t{1} << (slot % 64)) - 1)));
}

std::uint64_t Exploration::fingerprint_of(const State& state) const {
  return space_->fingerprint(view_of(state));
}

State Exploration::state_at(std::uint32_t number) const {
  if (!kept_all_ || number >= state_count_) {
    world::stop_index_out_of_range("state " + std::to_string(number) + " is not kept");
  }
  if (space_->packed()) return State{key(number), {}};
  return kept_[number];
}

std::optional<std::uint32_t> Exploration::number_of(const State& state) const {
  if (!kept_all_) world::stop_index_out_of_range("the states are not kept by number");
  if (space_->packed()) return number_of_key(state.key);
  const std::uint64_t place = place_of(fingerprint_of(state));
  if (place == kNoPlace || numbers_[place] == kNoNumber) return std::nullopt;
  return numbers_[place];
}

Step Exploration::last_step(std::uint32_t number) const {
  std::uint32_t link = StateSet::kStartLink;
  if (!link_of(state_at(number), link)) {
    world::stop_index_out_of_range("a kept state is not in the store");
  }
  if (link == StateSet::kStartLink) world::stop_index_out_of_range("the start state has no parent");
  return Step{move_index(link), move_direction(link)};
}

std::uint32_t Exploration::distance(std::uint32_t number) const {
  world::check_index("state", number, state_count_);
  return static_cast<std::uint32_t>(
      std::upper_bound(level_ends_.begin(), level_ends_.end(), number) - level_ends_.begin());
}

bool Exploration::link_of(const State& state, std::uint32_t& link) const {
  const std::uint64_t key = space_->fingerprint(view_of(state));
  if (bits_) return bits_->link(space_->rank(key), link);
  const std::uint64_t slot = slot_of(key);
  if (slot == kNoPlace) return false;
  link = set_->final_link(slot);
  return true;
}

bool Exploration::stored(const State& state) const {
  std::uint32_t link = 0;
  return link_of(state, link);
}

std::vector<Step> Exploration::path_to(std::uint32_t number) const {
  State at = kept_all_ && number >= kept_.size() && !states_.contains(number) ? state_at(number)
                                                                              : state(number);
  std::vector<Step> path;
  while (true) {
    std::uint32_t link = 0;
    if (!link_of(at, link)) {
      world::stop_index_out_of_range(bits_ ? "a state on the path is not in the state bits"
                                           : "a state on the path is not in the state set");
    }
    if (link == StateSet::kStartLink) break;
    const Step step{move_index(link), move_direction(link)};
    path.push_back(step);
    space_->apply(at, Step{step.event, opposite(step.direction)});
  }
  std::reverse(path.begin(), path.end());
  return path;
}

std::vector<std::uint64_t> Exploration::value_counts() const {
  return space_->value_counts(moves_);
}

double Exploration::collision_probability() const {
  if (!fingerprinted_) return 0;
  const auto n = static_cast<double>(state_count_);
  return std::min(1.0, n * n / 36893488147419103232.0);  // 2^65
}

std::uint64_t most_states(const ExploreOptions& options) {
  return std::min(options.max_states, StateSet::states_in(options.max_memory / 2));
}

Exploration explore(const StateSpace& space, const ExploreOptions& options, const Tuning& tuning) {
  if (options.max_states == 0 || options.max_states > kMaxStatesLimit) {
    world::stop_index_out_of_range("max_states", options.max_states, kMaxStatesLimit + 1);
  }
  Exploration out;
  Explorer(space, options, tuning, out).run();
  return out;
}

Exploration explore(const StateSpace& space, const ExploreOptions& options) {
  return explore(space, options, Tuning{});
}

}  // namespace explore

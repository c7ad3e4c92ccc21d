#include "explore/explore.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <span>
#include <thread>

#include "world/index_check.h"

namespace explore {
namespace {

constexpr std::uint64_t kProgressEvery = 65'536;
// How many probes ahead a slot is fetched.
constexpr std::size_t kAhead = 32;

// Threads that run the chunks of a batch with the calling thread: run() hands out the indices
// 0 to n - 1 and returns when every task is done.
class Workers {
 public:
  explicit Workers(unsigned count) {
    for (unsigned w = 1; w < count; ++w) threads_.emplace_back([this, w] { loop(w); });
  }
  ~Workers() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  unsigned count() const { return static_cast<unsigned>(threads_.size()) + 1; }

  template <typename Task>
  void run(std::size_t n, bool parallel, Task&& task) {
    if (!parallel || threads_.empty() || n <= 1) {
      for (std::size_t i = 0; i < n; ++i) task(i, 0u);
      return;
    }
    const std::function<void(std::size_t, unsigned)> function = task;
    {
      std::lock_guard lock(mutex_);
      task_ = &function;
      n_ = n;
      next_.store(0, std::memory_order_relaxed);
      busy_ = threads_.size();
      ++generation_;
    }
    wake_.notify_all();
    work(0);
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return busy_ == 0; });
    task_ = nullptr;
  }

 private:
  void work(unsigned worker) {
    for (std::size_t i; (i = next_.fetch_add(1, std::memory_order_relaxed)) < n_;) {
      (*task_)(i, worker);
    }
  }
  void loop(unsigned worker) {
    std::uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
      lock.unlock();
      work(worker);
      lock.lock();
      if (--busy_ == 0) done_.notify_one();
    }
  }

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  bool stop_ = false;
  std::uint64_t generation_ = 0;
  std::size_t busy_ = 0;
  const std::function<void(std::size_t, unsigned)>* task_ = nullptr;
  std::size_t n_ = 0;
  std::atomic<std::size_t> next_{0};
};

// States of one level in order, with their offers: a packed key or a fingerprint each, and in
// spaces that are not packed their differences from the start.
struct Block {
  std::vector<std::uint64_t> keys;
  std::vector<std::uint32_t> delta_end;  // not packed only: where each state's differences end
  std::vector<Delta> deltas;
  std::vector<std::uint32_t> offer_end;  // kept offers only
  std::vector<std::uint32_t> offers;
  std::vector<std::uint16_t> moves;  // scanned offers only: the moves from each state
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

// What one thread keeps while it expands.
struct Scratch {
  std::vector<std::uint64_t> ids;
  std::vector<std::uint64_t> homes;  // where each of ids is probed first
  std::vector<std::uint32_t> moves;
  std::vector<std::uint32_t> positions;
  std::vector<world::Index> events;
  std::vector<std::uint64_t> callable;        // a bit per event
  std::vector<std::uint64_t> batch_callable;  // the same for a batch that may be cut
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
  Explorer(const StateSpace& space, const ExploreOptions& options, Exploration& out)
      : space_(space),
        options_(options),
        out_(out),
        packed_(space.packed()),
        scanned_(space.packed() && space.alternative_count() <= options.scanned_alternatives),
        workers_(options.threads != 0 ? options.threads
                                      : std::max(1u, std::thread::hardware_concurrency())) {}

  void run();

 private:
  std::uint64_t identity(std::uint64_t key) const {
    if (packed_) return key + 1;  // keys use 63 bits at most
    return key == 0 ? 1 : key;    // a fingerprint of 0 is stored as 1
  }
  std::uint64_t successor_key(std::uint64_t key, std::uint32_t alternative,
                              Direction direction) const {
    return packed_ ? space_.packed_successor(key, alternative, direction)
                   : space_.fingerprint_successor(key, alternative);
  }
  std::size_t bytes_now() const {
    std::size_t bytes = out_.set_->bytes() + records_bytes_;
    for (const Block& block : level_) bytes += block.bytes();
    for (const Block& block : next_) bytes += block.bytes();
    return bytes;
  }
  void note_peak() { out_.peak_bytes_ = std::max(out_.peak_bytes_, bytes_now()); }

  void split_level();
  // How expand() treats the successors.
  enum class Mode {
    Insert,   // every successor into the set, and a record when the expanding state became its
              // lowest parent
    Careful,  // the same, but a new state only while there is room; else the bound is set
  };
  void expand(const Chunk& chunk, Scratch& scratch, std::vector<Record>& records, Mode mode);
  // Builds the states whose lowest parent is in the chunk, in the order of their records.
  void build(const Chunk& chunk, const std::vector<Record>& records, Scratch& scratch, Block& out,
             std::vector<std::uint64_t>* bits);
  // Classifies a state of `block` (its offer complete) and, with `mark`, notes its callable
  // events.
  void classify(Block& block, std::size_t index, std::vector<std::uint64_t>* bits);
  // Scanned offers: the moves and the class of the state just added to `block`; its callable
  // events are noted when it is expanded, or by mark_unexpanded().
  void scan_state(Block& block);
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

  const StateSpace& space_;
  const ExploreOptions& options_;
  Exploration& out_;
  const bool packed_;
  const bool scanned_;  // offers found by evaluating every alternative, not kept
  Workers workers_;
  std::vector<Scratch> scratch_;
  std::uint64_t state_limit_ = 0;  // the most states the set may take
  std::uint64_t inserted_ = 0;     // identities in the set
  std::uint64_t expanded_ = 0;
  std::uint64_t next_progress_ = kProgressEvery;
  std::size_t records_bytes_ = 0;
  std::uint64_t slack_ = 0;   // what the set can take beyond state_limit_ for a moment
  double new_share_ = 1;      // new states over successors in the last batch
  std::vector<Block> level_;  // being expanded
  std::vector<Block> next_;   // being built
  std::vector<Chunk> chunks_;
};

void Explorer::split_level() {
  chunks_.clear();
  const std::size_t chunk_states = std::max<std::size_t>(1, options_.chunk_states);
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

void Explorer::expand(const Chunk& chunk, Scratch& scratch, std::vector<Record>& records,
                      Mode mode) {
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
          scratch.moves.push_back(alternative * 2 + (direction == Direction::Backwards ? 1 : 0));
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
          scratch.moves.push_back(alternative * 2 + (direction == Direction::Backwards ? 1 : 0));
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

void Explorer::classify(Block& block, std::size_t index, std::vector<std::uint64_t>* bits) {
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

void Explorer::build(const Chunk& chunk, const std::vector<Record>& records, Scratch& scratch,
                     Block& out, std::vector<std::uint64_t>* bits) {
  const Block& block = level_[chunk.block];
  StateSet& set = *out_.set_;
  for (std::size_t r = 0; r < records.size(); ++r) {
    if (r + kAhead < records.size()) set.prefetch_slot(records[r + kAhead].slot);
    const Record& record = records[r];
    const std::uint32_t alternative = record.move / 2;
    const Direction direction = record.move % 2 ? Direction::Backwards : Direction::Forwards;
    const auto link =
        static_cast<std::uint32_t>(space_.event_of(alternative) * 2 + record.move % 2);
    if (!set.finish(record.slot, record.position, link)) continue;  // a lower parent found it
    const std::size_t i = chunk.begin + (record.position - chunk.position);
    const StateView parent = block.view(i);
    out.keys.push_back(successor_key(parent.key, alternative, direction));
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

void Explorer::scan_state(Block& block) {
  const StateSpace::Moves moves = space_.count_moves(block.keys.back());
  block.moves.push_back(static_cast<std::uint16_t>(moves.count));
  note_class(block, block.size() - 1, moves.flags);
}

void Explorer::mark_unexpanded(const Block& block, std::span<const std::uint32_t> alternatives,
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
  StateSet& set = *out_.set_;
  for (std::size_t i = keep; i < block.size(); ++i) {
    set.remove(set.find(identity(block.keys[i])));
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
    for (std::uint64_t i = 0; i < block.size() && base + i < options_.kept_states; ++i) {
      out_.kept_.push_back(block.state(i, packed_));
    }
    out_.ending_count_ += block.endings;
    out_.stuck_count_ += block.stuck;
    out_.state_count_ += block.size();
    block.first_endings = {};
    block.first_stuck = {};
    if (block.size() != 0) next_.push_back(std::move(block));
  }
  built.clear();
}

void Explorer::run() {
  // The set takes the states that half the memory bound can hold at most; the frontier has the
  // rest.
  const std::uint64_t memory_states = StateSet::states_in(options_.max_memory / 2);
  state_limit_ = std::min(options_.max_states, memory_states);
  out_.set_.emplace(state_limit_);
  {
    const std::size_t parts = std::max<std::size_t>(1, out_.set_->bytes() >> 22);  // 4 MiB each
    workers_.run(parts, parts > 1,
                 [&](std::size_t part, unsigned) { out_.set_->touch(part, parts); });
  }
  slack_ = out_.set_->capacity() * 19 / 20 - state_limit_;
  out_.fingerprinted_ = !packed_;
  const std::size_t bits_words = (space_.event_count() + 63) / 64;
  scratch_.resize(workers_.count());
  for (Scratch& scratch : scratch_) {
    scratch.callable.assign(bits_words, 0);
    scratch.batch_callable.assign(bits_words, 0);
  }

  // The start: level 0.
  {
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
    const StateSet::Insert insert = out_.set_->insert(identity(0));
    out_.set_->set_final(insert.slot, StateSet::kStartLink);
    inserted_ = 1;
    append(built);
  }

  std::vector<std::vector<Record>> records;
  std::vector<Block> built;
  while (!next_.empty() && out_.bound_ == Bound::None) {
    level_ = std::move(next_);
    next_.clear();
    split_level();
    records.clear();
    records_bytes_ = 0;
    std::uint64_t next_size = 0;
    for (std::size_t c = 0; c < chunks_.size() && out_.bound_ == Bound::None;) {
      // A batch of chunks that cannot store more states than there is room for, neither in the
      // set nor in the memory left by a guess of what each successor may cost.
      const std::uint64_t room =
          std::min(state_limit_ - inserted_, StateSet::kMaxPosition - next_size);
      const std::size_t used = bytes_now();
      if (used >= options_.max_memory) {
        out_.bound_ = Bound::Memory;
        break;
      }
      std::size_t level_bytes = 0;
      std::uint64_t level_states = 0;
      for (const Block& block : level_) {
        level_bytes += block.bytes();
        level_states += block.size();
      }
      const std::uint64_t per_successor =
          sizeof(Record) + (level_states == 0 ? 64 : level_bytes / level_states + 1);
      const std::uint64_t affordable = (options_.max_memory - used) / per_successor;
      // More successors than room may still find no more new states than room, as most lead to
      // states seen before: a batch may take as many as the share of new ones seen so far says,
      // within what the set can physically take beyond its bound (each successor is at most one
      // new state), and then keeps only the first new states if it found too many.
      const std::uint64_t hard =
          std::min(state_limit_ - inserted_ + slack_, StateSet::kMaxPosition - next_size);
      const auto expected_room =
          static_cast<std::uint64_t>(std::min(static_cast<double>(room) / new_share_,
                                              static_cast<double>(hard)));
      std::size_t end = c;
      std::uint64_t successors = 0;
      while (end < chunks_.size() &&
             successors + chunks_[end].successors <= std::max(room, expected_room) &&
             successors + chunks_[end].successors <= affordable) {
        successors += chunks_[end++].successors;
      }
      const bool risky = successors > room;
      bool careful = false;
      if (end == c) {
        if (chunks_[c].successors > affordable) {
          out_.bound_ = Bound::Memory;
          break;
        }
        careful = true;  // the room in the set runs out within this chunk
        end = c + 1;
      }
      const bool parallel = !careful && successors >= options_.parallel_from;
      records.resize(std::max(records.size(), end - c));
      const std::size_t count = end - c;
      built.assign(count, Block{});
      workers_.run(count, parallel, [&](std::size_t k, unsigned worker) {
        records[k].clear();
        expand(chunks_[c + k], scratch_[worker], records[k],
               careful ? Mode::Careful : Mode::Insert);
      });
      records_bytes_ = 0;
      std::uint64_t added = 0;
      for (const std::vector<Record>& list : records) {
        records_bytes_ += list.capacity() * sizeof(Record);
      }
      note_peak();
      workers_.run(count, parallel, [&](std::size_t k, unsigned worker) {
        Scratch& scratch = scratch_[worker];
        build(chunks_[c + k], records[k], scratch, built[k],
              risky ? &scratch.batch_callable : &scratch.callable);
      });
      for (std::size_t k = 0; k < count; ++k) {
        added += built[k].size();
        if (chunks_[c + k].last) level_[chunks_[c + k].block] = Block{};  // expanded: released
      }
      if (successors != 0) {
        new_share_ = std::max(static_cast<double>(added) / static_cast<double>(successors), 1e-3);
      }
      if (risky) {
        // Only the first new states that fit are kept; then the bound is reached.
        std::uint64_t keep = room;
        if (added > keep) {
          out_.bound_ = state_limit_ < options_.max_states ? Bound::Memory : Bound::States;
          added = keep;
        }
        for (Block& block : built) {
          if (out_.bound_ == Bound::None) break;  // all kept, with their classes and marks
          const std::size_t kept =
              static_cast<std::size_t>(std::min<std::uint64_t>(keep, block.size()));
          truncate(block, kept);
          keep -= kept;
          block.endings = block.stuck = 0;
          block.first_endings.clear();
          block.first_stuck.clear();
          for (std::size_t i = 0; i < block.size(); ++i) {
            classify(block, i, &scratch_[0].callable);
          }
        }
        for (Scratch& scratch : scratch_) {
          if (out_.bound_ == Bound::None) {
            for (std::size_t w = 0; w < bits_words; ++w)
              scratch.callable[w] |= scratch.batch_callable[w];
          }
          std::fill(scratch.batch_callable.begin(), scratch.batch_callable.end(), 0);
        }
      }
      if (!careful) inserted_ += added;
      next_size += added;
      expanded_ += chunks_[end - 1].position + (chunks_[end - 1].end - chunks_[end - 1].begin) -
                   chunks_[c].position;
      note_peak();
      append(built);
      // The lists keep their room for the next batch of the level.
      records_bytes_ = 0;
      for (std::vector<Record>& list : records) {
        list.clear();
        records_bytes_ += list.capacity() * sizeof(Record);
      }
      note_peak();
      if (options_.progress && expanded_ >= next_progress_) {
        options_.progress(out_.state_count_, expanded_);
        next_progress_ = (expanded_ / kProgressEvery + 1) * kProgressEvery;
      }
      c = end;
    }
  }

  auto gather = [&] {
    out_.callable_.assign(bits_words, 0);
    for (const Scratch& scratch : scratch_) {
      for (std::size_t w = 0; w < bits_words; ++w) out_.callable_[w] |= scratch.callable[w];
    }
  };
  gather();
  if (scanned_) {
    // What is left of the level being expanded, and the next one, for the events that no
    // expanded state could call.
    std::vector<std::uint32_t> alternatives;
    for (std::uint32_t a = 0; a < space_.alternative_count(); ++a) {
      if (!out_.callable_somewhere(space_.event_of(a))) alternatives.push_back(a);
    }
    std::vector<const Block*> left;
    for (const Block& block : level_) left.push_back(&block);
    for (const Block& block : next_) left.push_back(&block);
    if (!alternatives.empty()) {
      workers_.run(left.size(), true, [&](std::size_t b, unsigned worker) {
        mark_unexpanded(*left[b], alternatives, scratch_[worker]);
      });
      gather();
    }
  }
  level_.clear();
  next_.clear();
  out_.peak_bytes_ = std::max(out_.peak_bytes_, out_.set_->bytes());
  out_.bytes_ = out_.set_->bytes();
  for (const auto& [number, state] : out_.states_) {
    out_.bytes_ += sizeof(State) + state.delta.capacity() * sizeof(Delta);
  }
  for (const State& state : out_.kept_) {
    out_.bytes_ += sizeof(State) + state.delta.capacity() * sizeof(Delta);
  }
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

std::vector<Step> Exploration::path_to(std::uint32_t number) const {
  State at = state(number);
  std::vector<Step> path;
  while (true) {
    const StateView view = view_of(at);
    const std::uint64_t key = space_->fingerprint(view);
    const std::uint64_t id = space_->packed() ? key + 1 : (key == 0 ? 1 : key);
    const std::uint64_t slot = set_->find(id);
    if (slot == StateSet::kNone || !set_->is_final(slot)) {
      world::stop_index_out_of_range("a state on the path is not in the state set");
    }
    const std::uint32_t link = set_->final_link(slot);
    if (link == StateSet::kStartLink) break;
    const Step step{link / 2, link % 2 ? Direction::Backwards : Direction::Forwards};
    path.push_back(step);
    // Undone: a call is undone by a revert, and the other way round.
    space_->apply(at,
                  Step{step.event, step.direction == Direction::Forwards ? Direction::Backwards
                                                                         : Direction::Forwards});
  }
  std::reverse(path.begin(), path.end());
  return path;
}

double Exploration::collision_probability() const {
  if (!fingerprinted_) return 0;
  const auto n = static_cast<double>(state_count_);
  return std::min(1.0, n * n / 36893488147419103232.0);  // 2^65
}

Exploration explore(const StateSpace& space, const ExploreOptions& options) {
  if (options.max_states == 0 || options.max_states > kMaxStatesLimit) {
    world::stop_index_out_of_range("max_states", options.max_states, kMaxStatesLimit + 1);
  }
  Exploration out;
  out.space_ = &space;
  Explorer(space, options, out).run();
  return out;
}

}  // namespace explore

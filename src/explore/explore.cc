#include "explore/explore.h"

#include <algorithm>
#include <memory>
#include <string>

#include "world/index_check.h"

namespace explore {
namespace {

constexpr std::uint32_t kNoParent = 0xffffffffU;
constexpr std::size_t kBlockShift = 16;  // states per queue block: 65,536
constexpr std::size_t kBlockStates = std::size_t{1} << kBlockShift;
constexpr std::uint64_t kProgressEvery = 65'536;

// The keys of the states found and not yet expanded, in blocks by state number; a block is
// released once its last state has been expanded.
class Queue {
 public:
  explicit Queue(std::size_t words) : words_(words) {}

  void push(const std::uint64_t* key, std::uint64_t number) {
    const std::size_t block = number >> kBlockShift;
    if (block == blocks_.size()) {
      blocks_.push_back(std::make_unique<std::uint64_t[]>(kBlockStates * words_));
      ++live_blocks_;
      peak_blocks_ = std::max(peak_blocks_, live_blocks_);
    }
    std::copy(key, key + words_, blocks_[block].get() + (number & (kBlockStates - 1)) * words_);
  }
  const std::uint64_t* at(std::uint64_t number) const {
    return blocks_[number >> kBlockShift].get() + (number & (kBlockStates - 1)) * words_;
  }
  // Called after state `number` has been expanded.
  void expanded(std::uint64_t number) {
    if ((number & (kBlockStates - 1)) == kBlockStates - 1) release(number >> kBlockShift);
  }
  std::size_t bytes() const { return live_blocks_ * kBlockStates * words_ * sizeof(std::uint64_t); }
  std::size_t peak_bytes() const {
    return peak_blocks_ * kBlockStates * words_ * sizeof(std::uint64_t);
  }

 private:
  void release(std::size_t block) {
    blocks_[block].reset();
    --live_blocks_;
  }

  std::size_t words_;
  std::vector<std::unique_ptr<std::uint64_t[]>> blocks_;
  std::size_t live_blocks_ = 0;
  std::size_t peak_blocks_ = 0;
};

// Grows the parent links by doubling, never past what max_states needs.
void reserve_next(std::vector<std::uint32_t>& list, std::uint64_t max_states) {
  if (list.size() < list.capacity()) return;
  const std::uint64_t wanted = std::max<std::uint64_t>(4096, list.capacity() * 2);
  list.reserve(static_cast<std::size_t>(std::min(wanted, max_states)));
}

// A successor waiting to be looked up: its key starts at `first` in the batch's words.
struct Pending {
  std::uint64_t hash;
  std::uint32_t move;
};

}  // namespace

bool Exploration::callable_somewhere(world::Index event) const {
  world::check_index("event", event, callable_.size() * 64);
  return (callable_[event / 64] >> (event % 64)) & 1;
}

Step Exploration::move_to(std::uint32_t state) const {
  world::check_index("state", state, moves_.size());
  if (state == 0) world::stop_index_out_of_range("the start state has no parent");
  return Step{moves_[state] >> 1, (moves_[state] & 1) ? Direction::Revert : Direction::Call};
}

std::vector<Step> Exploration::path_to(std::uint32_t state) const {
  world::check_index("state", state, parents_.size());
  std::vector<Step> path;
  for (std::uint32_t at = state; at != 0; at = parents_[at]) path.push_back(move_to(at));
  std::reverse(path.begin(), path.end());
  return path;
}

std::span<const std::uint64_t> Exploration::key(std::uint32_t state) const {
  world::check_index("kept state", state, kept_count_);
  return std::span<const std::uint64_t>(kept_.data() + state * words_, words_);
}

Exploration explore(const StateSpace& space, const ExploreOptions& options) {
  if (options.max_states == 0 || options.max_states > kMaxStatesLimit) {
    world::stop_index_out_of_range("max_states", options.max_states, kMaxStatesLimit + 1);
  }
  world::check_index("event count", space.event_count(), kMaxEventsLimit);

  const std::size_t words = space.words();
  Exploration out;
  out.words_ = words;
  out.callable_.assign((space.event_count() + 63) / 64, 0);
  StateSet set(words, options.max_states);
  Queue queue(words);

  // The successors of one state, gathered first so that their slots are fetched together.
  std::vector<std::uint64_t> batch_keys(std::max<std::size_t>(1, space.event_count() * 2) * words);
  std::vector<Pending> batch;
  batch.reserve(space.event_count() * 2);
  std::vector<std::uint64_t> successor(words);

  auto add = [&](const std::uint64_t* key, std::uint32_t parent, std::uint32_t move) {
    const std::uint64_t number = out.parents_.size();
    reserve_next(out.parents_, options.max_states);
    reserve_next(out.moves_, options.max_states);
    out.parents_.push_back(parent);
    out.moves_.push_back(move);
    queue.push(key, number);
    if (number < options.kept_keys) {
      out.kept_.insert(out.kept_.end(), key, key + words);
      ++out.kept_count_;
    }
  };
  auto on_callable = [&](world::Index event) { out.callable_[event / 64] |= 1ULL << (event % 64); };
  auto bytes_now = [&] {
    return set.bytes() + queue.bytes() +
           (out.parents_.capacity() + out.moves_.capacity()) * sizeof(std::uint32_t);
  };

  std::vector<std::uint64_t> start(words);
  space.start_key(start);
  set.insert(start.data(), StateSet::hash(start.data(), words));
  add(start.data(), kNoParent, 0);

  for (std::uint64_t number = 0; number < out.parents_.size(); ++number) {
    const std::uint64_t* key = queue.at(number);
    StateSpace::Offer offer;
    if (!out.bounded_) {
      batch.clear();
      offer = space.for_each_move(
          key, successor.data(),
          [&](world::Index event, Direction direction, const std::uint64_t* next) {
            const std::uint64_t hash = StateSet::hash(next, words);
            set.prefetch(hash);
            std::copy(next, next + words, batch_keys.data() + batch.size() * words);
            batch.push_back(Pending{
                hash, static_cast<std::uint32_t>(event * 2 + (direction == Direction::Revert))});
          },
          on_callable);
      for (std::size_t i = 0; i < batch.size(); ++i) {
        const std::uint64_t* next = batch_keys.data() + i * words;
        switch (set.insert(next, batch[i].hash)) {
          case StateSet::Insert::Added:
            add(next, static_cast<std::uint32_t>(number), batch[i].move);
            break;
          case StateSet::Insert::Present:
            break;
          case StateSet::Insert::Full:
            out.bounded_ = true;
            break;
        }
      }
    } else {
      // Nothing more can be stored; the stored states are still told apart as endings or not.
      offer = space.offer(key, on_callable);
    }
    if (!offer.callable) {
      if (out.endings_.size() < options.listed) {
        out.endings_.push_back(static_cast<std::uint32_t>(number));
      }
      ++out.ending_count_;
      if (!offer.revertable) {
        if (out.stuck_.size() < options.listed) {
          out.stuck_.push_back(static_cast<std::uint32_t>(number));
        }
        ++out.stuck_count_;
      }
    }
    if ((number + 1) % kProgressEvery == 0) {
      out.peak_bytes_ = std::max(out.peak_bytes_, bytes_now());
      if (options.progress) options.progress(out.parents_.size(), number + 1);
    }
    queue.expanded(number);
  }

  out.bytes_ = bytes_now();
  out.peak_bytes_ =
      std::max({out.peak_bytes_, out.bytes_,
                set.peak_bytes() + queue.peak_bytes() +
                    (out.parents_.capacity() + out.moves_.capacity()) * sizeof(std::uint32_t)});
  return out;
}

}  // namespace explore

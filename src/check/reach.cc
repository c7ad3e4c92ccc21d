#include "check/reach.h"

#include "world/index_check.h"

namespace check {

StateIndex::StateIndex(const StateSpace& space, const Exploration& exploration)
    : space_(space), exploration_(exploration) {
  std::uint64_t capacity = 16;
  while (capacity < exploration.state_count() * 2) capacity *= 2;
  mask_ = capacity - 1;
  slots_.assign(capacity, Slot{});
  for (std::uint32_t s = 0; s < exploration.state_count(); ++s) {
    const std::uint64_t fingerprint = space_.fingerprint(explore::view_of(exploration.state(s)));
    std::uint64_t slot = slot_of(fingerprint);
    while (slots_[slot].state != kEmpty) slot = (slot + 1) & mask_;
    slots_[slot] = Slot{fingerprint, s};
  }
}

std::uint64_t StateIndex::slot_of(std::uint64_t fingerprint) const {
  // The finaliser of MurmurHash3 spreads a packed key's few bits over the table.
  std::uint64_t x = fingerprint;
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  return x & mask_;
}

std::optional<std::uint32_t> StateIndex::find(const explore::State& state) const {
  const std::uint64_t fingerprint = space_.fingerprint(explore::view_of(state));
  for (std::uint64_t slot = slot_of(fingerprint); slots_[slot].state != kEmpty;
       slot = (slot + 1) & mask_) {
    if (slots_[slot].fingerprint != fingerprint) continue;
    if (space_.packed() || exploration_.state(slots_[slot].state) == state) {
      return slots_[slot].state;
    }
  }
  return std::nullopt;
}

Step last_move(const Exploration& exploration, std::uint32_t state) {
  const std::vector<Step> path = exploration.path_to(state);
  if (path.empty()) world::stop_index_out_of_range("the start state has no parent");
  return path.back();
}

CallReach::CallReach(const StateSpace& space, const Exploration& exploration, bool by_calls_alone,
                     const explore::ExploreOptions& options)
    : exploration_(exploration) {
  if (exploration.bounded()) return;
  if (by_calls_alone) {
    calls_ = &exploration;
    return;
  }
  explore::ExploreOptions calls = options;
  calls.forward_only = true;
  calls.progress = {};
  own_.emplace(explore::explore(space, calls));
  calls_ = &*own_;
  index_.emplace(space, *own_);
}

bool CallReach::reached_by_calls(const explore::State& state) const {
  if (!index_) world::stop_index_out_of_range("no exploration by calls alone beside this one");
  return index_->find(state).has_value();
}

std::vector<Step> CallReach::best_path(std::uint32_t state) const {
  std::vector<Step> path = exploration_.path_to(state);
  if (!index_) return path;
  const std::optional<std::uint32_t> by_calls = index_->find(exploration_.state(state));
  if (!by_calls) return path;
  std::vector<Step> calls = calls_->path_to(*by_calls);
  return calls.size() == path.size() ? calls : path;
}

}  // namespace check

#include "check/reach.h"

#include <algorithm>

#include "check/state_set.h"

namespace check {

StateIndex::StateIndex(const Exploration& exploration, std::size_t words)
    : exploration_(exploration), words_(words) {
  std::uint64_t capacity = 16;
  while (capacity < exploration.state_count() * 2) capacity *= 2;
  mask_ = capacity - 1;
  slots_.assign(capacity, kEmpty);
  for (std::uint32_t s = 0; s < exploration.state_count(); ++s) {
    std::uint64_t slot = StateSet::hash(exploration.key(s).data(), words_) & mask_;
    while (slots_[slot] != kEmpty) slot = (slot + 1) & mask_;
    slots_[slot] = s;
  }
}

std::optional<std::uint32_t> StateIndex::find(std::span<const std::uint64_t> key) const {
  for (std::uint64_t slot = StateSet::hash(key.data(), words_) & mask_; slots_[slot] != kEmpty;
       slot = (slot + 1) & mask_) {
    const auto stored = exploration_.key(slots_[slot]);
    if (std::equal(stored.begin(), stored.end(), key.begin(), key.end())) return slots_[slot];
  }
  return std::nullopt;
}

CallReach::CallReach(const StateSpace& space, const Exploration& exploration, bool by_calls_alone,
                     const ExploreOptions& options)
    : exploration_(exploration) {
  if (exploration.bounded()) return;
  if (by_calls_alone) {
    calls_ = &exploration;
    return;
  }
  ExploreOptions calls = options;
  calls.forward_only = true;
  calls.progress = {};
  own_ = explore(space, calls);
  calls_ = &*own_;
  index_.emplace(*own_, space.words());
}

std::vector<Step> CallReach::best_path(std::uint32_t state) const {
  std::vector<Step> path = exploration_.path_to(state);
  if (!index_) return path;
  const std::optional<std::uint32_t> by_calls = index_->find(exploration_.key(state));
  if (!by_calls) return path;
  std::vector<Step> calls = calls_->path_to(*by_calls);
  return calls.size() == path.size() ? calls : path;
}

}  // namespace check

#include "check/reach.h"

#include <algorithm>

namespace check {

StateIndex::StateIndex(const Exploration& exploration, std::size_t words)
    : exploration_(exploration), words_(words) {
  sorted_.resize(exploration.state_count());
  for (std::uint32_t s = 0; s < sorted_.size(); ++s) sorted_[s] = s;
  std::sort(sorted_.begin(), sorted_.end(), [&](std::uint32_t a, std::uint32_t b) {
    const auto left = exploration_.key(a);
    const auto right = exploration_.key(b);
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
  });
}

std::optional<std::uint32_t> StateIndex::find(std::span<const std::uint64_t> key) const {
  const auto at = std::lower_bound(sorted_.begin(), sorted_.end(), key,
                                   [&](std::uint32_t state, std::span<const std::uint64_t> k) {
                                     const auto stored = exploration_.key(state);
                                     return std::lexicographical_compare(
                                         stored.begin(), stored.end(), k.begin(), k.end());
                                   });
  if (at == sorted_.end()) return std::nullopt;
  const auto stored = exploration_.key(*at);
  if (!std::equal(stored.begin(), stored.end(), key.begin(), key.end())) return std::nullopt;
  return *at;
}

CallReach::CallReach(const StateSpace& space, const Exploration& exploration,
                     const StateIndex& index)
    : exploration_(exploration),
      distance_(exploration.state_count(), kUnreached),
      parent_(exploration.state_count(), kUnreached),
      event_(exploration.state_count(), 0),
      callable_(space.event_count(), false) {
  std::vector<std::uint32_t> queue{0};
  distance_[0] = 0;
  std::vector<std::uint64_t> successor(space.words());
  for (std::size_t at = 0; at < queue.size(); ++at) {
    const std::uint32_t state = queue[at];
    space.for_each_move(
        exploration.key(state).data(), successor.data(),
        [&](world::Index event, Direction direction, const std::uint64_t* next) {
          if (direction != Direction::Forwards) return;
          const auto found = index.find(std::span<const std::uint64_t>(next, space.words()));
          if (!found || distance_[*found] != kUnreached) return;
          distance_[*found] = distance_[state] + 1;
          parent_[*found] = state;
          event_[*found] = event;
          queue.push_back(*found);
        },
        [&](world::Index event) { callable_[event] = true; });
  }
  reached_count_ = queue.size();
}

std::vector<Step> CallReach::best_path(std::uint32_t state) const {
  std::vector<Step> path = exploration_.path_to(state);
  if (!reached(state) || distance_[state] != path.size()) return path;
  path.clear();
  for (std::uint32_t at = state; at != 0; at = parent_[at]) {
    path.push_back(Step{event_[at], Direction::Forwards});
  }
  std::reverse(path.begin(), path.end());
  return path;
}

}  // namespace check

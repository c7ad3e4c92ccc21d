#include "check/reach.h"

#include "explore/call_path.h"
#include "world/index_check.h"

namespace check {

StateIndex::StateIndex(const StateSpace& space, const Exploration& exploration)
    : space_(space), exploration_(exploration) {
  slots_.reserve(exploration.state_count());
  for (std::uint32_t s = 0; s < exploration.state_count(); ++s) {
    slots_.insert(hash(exploration.state(s)), s);
  }
}

std::uint64_t StateIndex::hash(const explore::State& state) const {
  // A packed key has few bits, which the mixing spreads over the table.
  return base::mix_hash(space_.fingerprint(explore::view_of(state)));
}

std::optional<std::uint32_t> StateIndex::find(const explore::State& state) const {
  const auto found = slots_.find(hash(state), [&](std::uint64_t s) {
    return exploration_.state(static_cast<std::uint32_t>(s)) == state;
  });
  if (!found) return std::nullopt;
  return static_cast<std::uint32_t>(*found);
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
  if (!calls_) {
    // A bound stopped the exploration, and there is no exploration by calls alone beside it: the
    // stored states give a path of calls of the same length where one exists.
    if (auto calls = explore::call_path(exploration_, state)) return std::move(*calls);
  }
  std::vector<Step> path = exploration_.path_to(state);
  if (!index_) return path;
  const std::optional<std::uint32_t> by_calls = index_->find(exploration_.state(state));
  if (!by_calls) return path;
  std::vector<Step> calls = calls_->path_to(*by_calls);
  return calls.size() == path.size() ? calls : path;
}

}  // namespace check

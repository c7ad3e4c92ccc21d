#include "check/reach.h"

#include "explore/call_path.h"
#include "world/index_check.h"

namespace check {

Step last_move(const Exploration& exploration, std::uint32_t state) {
  if (exploration.kept_all()) return exploration.last_step(state);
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
  calls.keep_all = true;
  calls.kept_states = 0;
  calls.progress = {};
  own_.emplace(explore::explore(space, calls));
  calls_ = &*own_;
}

bool CallReach::reached_by_calls(const explore::State& state) const {
  if (!own_) world::stop_index_out_of_range("no exploration by calls alone beside this one");
  return own_->number_of(state).has_value();
}

std::optional<std::uint32_t> CallReach::as_short_by_calls(std::uint32_t state) const {
  if (!own_) return std::nullopt;
  const std::optional<std::uint32_t> by_calls = own_->number_of(exploration_.state_at(state));
  if (!by_calls || own_->distance(*by_calls) != exploration_.distance(state)) return std::nullopt;
  return by_calls;
}

std::vector<Step> CallReach::best_path(std::uint32_t state) const {
  if (!calls_) {
    // A bound stopped the exploration, and there is no exploration by calls alone beside it: the
    // stored states give a path of calls of the same length where one exists.
    if (auto calls = explore::call_path(exploration_, state)) return std::move(*calls);
    return exploration_.path_to(state);
  }
  if (const std::optional<std::uint32_t> by_calls = as_short_by_calls(state)) {
    return own_->path_to(*by_calls);
  }
  return exploration_.path_to(state);
}

Step CallReach::best_last_step(std::uint32_t state) const {
  if (const std::optional<std::uint32_t> by_calls = as_short_by_calls(state)) {
    return own_->last_step(*by_calls);
  }
  return exploration_.last_step(state);
}

}  // namespace check

#include "world/simulation_state.h"

#include <cinttypes>
#include <cstdio>
#include <string>
#include <utility>

#include "world/direction.h"
#include "world/index_check.h"

namespace world {
namespace {

Index value_of(const std::vector<Index>& values, Index aspect) {
  if (aspect >= values.size()) [[unlikely]] {
    char detail[96];
    std::snprintf(detail, sizeof detail,
                  "aspect %" PRIu64 " is beyond the values of the state (%zu values)", aspect,
                  values.size());
    stop_index_out_of_range(detail);
  }
  return values[aspect];
}

// Whether every change's required value (`from` forwards, `to` backwards) is the current one;
// stops at the first difference.
bool matches(const Alternative& alternative, const std::vector<Index>& values,
             Direction direction) {
  for (const Change& change : alternative) {
    const Index required = direction == Direction::Forwards ? change.from : change.to;
    if (value_of(values, change.aspect) != required) return false;
  }
  return true;
}

// The first alternative of `event` that matches; by the checks of add_alternative it is the only
// one. nullptr when none matches.
const Alternative* find_alternative(const Event& event, const std::vector<Index>& values,
                                    Direction direction) {
  for (const Alternative& alternative : event.alternatives()) {
    if (matches(alternative, values, direction)) return &alternative;
  }
  return nullptr;
}

void move(const EventSystem& system, SimulationState& state, Index index, Direction direction) {
  const Event& event = system.event(index);
  const Alternative* alternative = find_alternative(event, state.values, direction);
  if (alternative == nullptr) {
    const std::string detail =
        "no alternative of event " + std::to_string(index) +
        (direction == Direction::Forwards ? " matches forwards" : " matches backwards");
    stop_index_out_of_range(detail);
  }
  const std::vector<Index> affected = system.affected_events(
      index, static_cast<std::size_t>(alternative - event.alternatives().data()));
  for (const Change& change : *alternative) {
    state.values[change.aspect] = direction == Direction::Forwards ? change.to : change.from;
  }
  refresh_status(system, state, affected);
}

void set_membership(BitSet& set, Index index, bool member) {
  if (member) {
    set.insert(index);
  } else {
    set.remove(index);
  }
}

}  // namespace

std::vector<Index> default_values(const EventSystem& system) {
  return std::vector<Index>(system.aspect_count(), 0);
}

SimulationState state_from_values(const EventSystem& system, std::vector<Index> values) {
  system.index_mentions();
  SimulationState state{std::move(values), {}, {}};
  // Both sets are looked up by every later call and revert: store all their words now.
  state.callable.reserve(system.event_count());
  state.revertable.reserve(system.event_count());
  const std::vector<Event>& events = system.events();
  for (Index index = 0; index < events.size(); ++index) {
    if (events[index].alternatives().empty()) continue;
    if (find_alternative(events[index], state.values, Direction::Forwards)) {
      state.callable.insert(index);
    }
    if (find_alternative(events[index], state.values, Direction::Backwards)) {
      state.revertable.insert(index);
    }
  }
  return state;
}

void call(const EventSystem& system, SimulationState& state, Index event) {
  move(system, state, event, Direction::Forwards);
}

void revert(const EventSystem& system, SimulationState& state, Index event) {
  move(system, state, event, Direction::Backwards);
}

void refresh_status(const EventSystem& system, SimulationState& state,
                    std::span<const Index> events) {
  for (Index index : events) {
    const Event& event = system.event(index);
    set_membership(state.callable, index,
                   find_alternative(event, state.values, Direction::Forwards) != nullptr);
    set_membership(state.revertable, index,
                   find_alternative(event, state.values, Direction::Backwards) != nullptr);
  }
}

std::vector<Index> callable_events(const SimulationState& state) {
  return state.callable.members();
}

std::vector<Index> revertable_events(const SimulationState& state) {
  return state.revertable.members();
}

}  // namespace world

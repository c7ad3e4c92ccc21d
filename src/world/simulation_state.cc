#include "world/simulation_state.h"

#include <cinttypes>
#include <cstdio>
#include <string>
#include <utility>

#include "world/index_check.h"

namespace world {
namespace {

enum class Direction { Forwards, Backwards };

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

// The alternative lists of the system for one direction: where the value that a direction
// requires of a change is found.
std::span<const std::uint32_t> requiring(const EventSystem& system, std::size_t way, Index aspect,
                                         Index value) {
  return way == 0 ? system.alternatives_from(aspect, value) : system.alternatives_to(aspect, value);
}

void move(const EventSystem& system, SimulationState& state, Index index, Direction direction) {
  const std::vector<Alternative>& alternatives = system.alternatives(index);
  if (state.unmet.size() != 2 * system.alternative_count()) [[unlikely]] {
    stop_index_out_of_range("the state was not made from this event system");
  }
  // The one alternative whose number for the direction is 0 (the checks of add_alternative allow
  // no second one).
  const std::size_t way = direction == Direction::Forwards ? 0 : 1;
  const std::uint32_t first = system.first_alternative(index);
  const Alternative* alternative = nullptr;
  for (std::size_t i = 0; i < alternatives.size(); ++i) {
    if (state.unmet[2 * (first + i) + way] == 0) {
      alternative = &alternatives[i];
      break;
    }
  }
  if (alternative == nullptr) {
    const std::string detail =
        "no alternative of event " + std::to_string(index) +
        (direction == Direction::Forwards ? " matches forwards" : " matches backwards");
    stop_index_out_of_range(detail);
  }

  // First every alternative that requires a value the step moves away from gets one more unmet
  // change, then every one that requires a value it moves to one less. Before the step at most one
  // alternative of an event has 0 in a direction, and while the numbers only grow an event that
  // loses its 0 has none left; while they only shrink an event only gains one. So an event leaves
  // a set exactly when its number leaves 0 in the first pass and joins it when one reaches 0 in the
  // second.
  BitSet* sets[2] = {&state.callable, &state.revertable};
  for (const Change& change : *alternative) {
    if (change.from == change.to) continue;
    const Index old_value = direction == Direction::Forwards ? change.from : change.to;
    for (std::size_t w = 0; w < 2; ++w) {
      for (const std::uint32_t number : requiring(system, w, change.aspect, old_value)) {
        if (state.unmet[2 * number + w]++ == 0) sets[w]->remove(system.event_of(number));
      }
    }
  }
  for (const Change& change : *alternative) {
    if (change.from == change.to) continue;
    const Index new_value = direction == Direction::Forwards ? change.to : change.from;
    state.values[change.aspect] = new_value;
    for (std::size_t w = 0; w < 2; ++w) {
      for (const std::uint32_t number : requiring(system, w, change.aspect, new_value)) {
        if (--state.unmet[2 * number + w] == 0) sets[w]->insert(system.event_of(number));
      }
    }
  }
}

}  // namespace

std::vector<Index> default_values(const EventSystem& system) {
  return std::vector<Index>(system.aspect_count(), 0);
}

SimulationState state_from_values(const EventSystem& system, std::vector<Index> values) {
  SimulationState state{std::move(values), {}, {}, {}};
  state.unmet.assign(2 * system.alternative_count(), 0);
  // Both sets are looked up by every later call and revert: store all their words now.
  state.callable.reserve(system.event_count());
  state.revertable.reserve(system.event_count());
  const std::vector<Event>& events = system.events();
  std::size_t number = 0;
  for (Index index = 0; index < events.size(); ++index) {
    bool forwards = false;
    bool backwards = false;
    for (const Alternative& alternative : events[index].alternatives()) {
      std::uint32_t unmet[2] = {0, 0};
      for (const Change& change : alternative) {
        const Index value = value_of(state.values, change.aspect);
        unmet[0] += value != change.from;
        unmet[1] += value != change.to;
      }
      state.unmet[2 * number] = unmet[0];
      state.unmet[2 * number + 1] = unmet[1];
      forwards = forwards || unmet[0] == 0;
      backwards = backwards || unmet[1] == 0;
      ++number;
    }
    if (forwards) state.callable.insert(index);
    if (backwards) state.revertable.insert(index);
  }
  return state;
}

void call(const EventSystem& system, SimulationState& state, Index event) {
  move(system, state, event, Direction::Forwards);
}

void revert(const EventSystem& system, SimulationState& state, Index event) {
  move(system, state, event, Direction::Backwards);
}

std::vector<Index> callable_events(const SimulationState& state) {
  return state.callable.members();
}

std::vector<Index> revertable_events(const SimulationState& state) {
  return state.revertable.members();
}

}  // namespace world

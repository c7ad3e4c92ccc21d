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

// The lists of one direction of a state, and the moves of alternatives between them.
class Way {
 public:
  Way(const EventSystem& system, SimulationState& state, int way)
      : system_(system),
        values_(state.values),
        lists_(state.ways[way]),
        set_(way == 0 ? state.callable : state.revertable),
        way_(way) {}

  // Puts alternative `number`, which is in no list, into the lists its changes call for.
  void settle(std::uint32_t number) {
    const Alternative& alternative = system_.alternative(number);
    const Change* watched = nullptr;
    for (const Change& change : alternative) {
      if (value_of(values_, change.aspect) == required(change)) continue;
      if (watched == nullptr || system_.changers(change.aspect) < system_.changers(watched->aspect)) {
        watched = &change;
      }
    }
    if (watched != nullptr) {
      watch(number, *watched);
    } else {
      match(number, alternative);
    }
  }

  // The step of `aspect` from `old_value` to the current value, `new_value`.
  void step(Index aspect, Index old_value, Index new_value) {
    const std::uint32_t left = system_.key(aspect, old_value);
    const std::uint32_t left_start = system_.key_start(way_, left);
    while (lists_.matching_count[left] > 0) {
      const std::uint32_t number = lists_.matching[left_start + lists_.matching_count[left] - 1];
      const Alternative& alternative = system_.alternative(number);
      unmatch(number, alternative);
      lists_.watching[left_start + lists_.watching_count[left]++] = number;
    }
    const std::uint32_t reached = system_.key(aspect, new_value);
    const std::uint32_t reached_start = system_.key_start(way_, reached);
    const std::uint32_t count = lists_.watching_count[reached];
    lists_.watching_count[reached] = 0;
    // Nothing settles back into this list: the value it watches is met now.
    for (std::uint32_t i = 0; i < count; ++i) settle(lists_.watching[reached_start + i]);
  }

 private:
  Index required(const Change& change) const { return way_ == 0 ? change.from : change.to; }

  void watch(std::uint32_t number, const Change& change) {
    const std::uint32_t k = system_.key(change.aspect, required(change));
    lists_.watching[system_.key_start(way_, k) + lists_.watching_count[k]++] = number;
  }

  void match(std::uint32_t number, const Alternative& alternative) {
    std::uint32_t change_number = system_.first_change(number);
    for (const Change& change : alternative) {
      const std::uint32_t k = system_.key(change.aspect, required(change));
      const std::uint32_t at = lists_.matching_count[k]++;
      lists_.matching[system_.key_start(way_, k) + at] = number;
      lists_.place[change_number++] = at;
    }
    const Index event = system_.event_of(number);
    lists_.match[event] = number;
    set_.insert(event);
  }

  // Takes a matching alternative out of its lists; the last of each list takes its place.
  void unmatch(std::uint32_t number, const Alternative& alternative) {
    std::uint32_t change_number = system_.first_change(number);
    for (const Change& change : alternative) {
      const std::uint32_t k = system_.key(change.aspect, required(change));
      const std::uint32_t start = system_.key_start(way_, k);
      const std::uint32_t at = lists_.place[change_number++];
      const std::uint32_t last = --lists_.matching_count[k];
      if (at == last) continue;
      const std::uint32_t moved = lists_.matching[start + last];
      lists_.matching[start + at] = moved;
      std::uint32_t moved_change = system_.first_change(moved);
      for (const Change& other : system_.alternative(moved)) {
        if (other.aspect == change.aspect) break;
        ++moved_change;
      }
      lists_.place[moved_change] = at;
    }
    const Index event = system_.event_of(number);
    lists_.match[event] = SimulationState::kNone;
    set_.remove(event);
  }

  const EventSystem& system_;
  const std::vector<Index>& values_;
  SimulationState::Matches& lists_;
  BitSet& set_;
  int way_;
};

void move(const EventSystem& system, SimulationState& state, Index index, Direction direction) {
  check_index("event", index, system.event_count());
  if (state.ways[0].match.size() != system.event_count() ||
      state.ways[0].place.size() != system.change_count()) [[unlikely]] {
    stop_index_out_of_range("the state was not made from this event system");
  }
  const int way = direction == Direction::Forwards ? 0 : 1;
  const std::uint32_t number = state.ways[way].match[index];
  if (number == SimulationState::kNone) {
    const std::string detail =
        "no alternative of event " + std::to_string(index) +
        (direction == Direction::Forwards ? " matches forwards" : " matches backwards");
    stop_index_out_of_range(detail);
  }
  Way forwards(system, state, 0);
  Way backwards(system, state, 1);
  for (const Change& change : system.alternative(number)) {
    if (change.from == change.to) continue;
    const Index old_value = way == 0 ? change.from : change.to;
    const Index new_value = way == 0 ? change.to : change.from;
    state.values[change.aspect] = new_value;
    forwards.step(change.aspect, old_value, new_value);
    backwards.step(change.aspect, old_value, new_value);
  }
}

}  // namespace

std::vector<Index> default_values(const EventSystem& system) {
  return std::vector<Index>(system.aspect_count(), 0);
}

SimulationState state_from_values(const EventSystem& system, std::vector<Index> values) {
  SimulationState state{std::move(values), {}, {}, {}};
  // Both sets are looked up by every later call and revert: store all their words now.
  state.callable.reserve(system.event_count());
  state.revertable.reserve(system.event_count());
  for (int way = 0; way < 2; ++way) {
    SimulationState::Matches& lists = state.ways[way];
    lists.matching.resize(system.change_count());
    lists.watching.resize(system.change_count());
    lists.matching_count.assign(system.key_count(), 0);
    lists.watching_count.assign(system.key_count(), 0);
    lists.place.resize(system.change_count());
    lists.match.assign(system.event_count(), SimulationState::kNone);
    Way settling(system, state, way);
    for (std::uint32_t number = 0; number < system.alternative_count(); ++number) {
      settling.settle(number);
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

std::vector<Index> callable_events(const SimulationState& state) {
  return state.callable.members();
}

std::vector<Index> revertable_events(const SimulationState& state) {
  return state.revertable.members();
}

}  // namespace world

#include "world/simulation_state.h"

#include <algorithm>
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

// The bookkeeping of one direction of a state, and the moves of alternatives within it.
class Way {
 public:
  Way(const EventSystem& system, SimulationState& state, int way)
      : system_(system),
        values_(state.values),
        lists_(state.ways[way]),
        set_(way == 0 ? state.callable : state.revertable),
        way_(way) {}

  // Counts the unmet changes on few-required keys of every alternative and places those without.
  void evaluate() {
    for (std::uint32_t number = 0; number < system_.alternative_count(); ++number) {
      std::uint32_t unmet = 0;
      for (std::uint32_t c = system_.first_change(number); c < system_.first_change(number + 1);
           ++c) {
        const std::uint32_t k = system_.change_key(way_, c);
        unmet += value_of(values_, system_.change_aspect(c)) != system_.key_value(k) && !many(k);
      }
      lists_.unmet[number] = unmet;
      if (unmet == 0) enter(number);
    }
  }

  // The step of `aspect` from `old_value` to the current value, `new_value`.
  void step(Index aspect, Index old_value, Index new_value) {
    const std::uint32_t left = system_.key(aspect, old_value);
    if (many(left)) {
      const std::uint32_t start = lists_.start[left];
      while (lists_.matching_count[left] > 0) {
        const std::uint32_t number = lists_.matching[start + lists_.matching_count[left] - 1];
        unmatch(number);
        watch(number, left);
      }
    } else {
      for (const std::uint32_t number : system_.requirers(way_, left)) {
        if (lists_.unmet[number]++ == 0) leave(number);
      }
    }
    const std::uint32_t reached = system_.key(aspect, new_value);
    if (many(reached)) {
      const std::uint32_t start = lists_.start[reached];
      const std::uint32_t count = lists_.watching_count[reached];
      lists_.watching_count[reached] = 0;
      // Nothing is put back into this list while it is read: the value it watches is met now.
      for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t number = lists_.watching[start + i];
        lists_.watched[number] = SimulationState::kNone;
        enter(number);
      }
    } else {
      for (const std::uint32_t number : system_.requirers(way_, reached)) {
        if (--lists_.unmet[number] == 0) enter(number);
      }
    }
  }

 private:
  bool many(std::uint32_t k) const {
    return lists_.start[k + 1] != lists_.start[k];
  }

  // For an alternative that meets every change on a few-required key and is in no list: its
  // unmet changes are on many-required keys; it watches one of them or, without any, matches.
  void enter(std::uint32_t number) {
    std::uint32_t watched = SimulationState::kNone;
    std::uint32_t watched_changers = 0;
    const std::uint32_t end = system_.first_change(number + 1);
    for (std::uint32_t c = system_.first_change(number); c < end; ++c) {
      const std::uint32_t k = system_.change_key(way_, c);
      const std::uint32_t aspect = system_.change_aspect(c);
      if (values_[aspect] == system_.key_value(k)) continue;
      if (watched == SimulationState::kNone || system_.changers(aspect) < watched_changers) {
        watched = k;
        watched_changers = system_.changers(aspect);
      }
    }
    if (watched != SimulationState::kNone) {
      watch(number, watched);
    } else {
      match(number);
    }
  }

  // For an alternative that has just got an unmet change on a few-required key: it leaves the
  // list it was in.
  void leave(std::uint32_t number) {
    const std::uint32_t k = lists_.watched[number];
    if (k == SimulationState::kNone) {
      unmatch(number);
      return;
    }
    const std::uint32_t start = lists_.start[k];
    const std::uint32_t last = --lists_.watching_count[k];
    const std::uint32_t moved = lists_.watching[start + last];
    lists_.watching[start + lists_.watch_place[number]] = moved;
    lists_.watch_place[moved] = lists_.watch_place[number];
    lists_.watched[number] = SimulationState::kNone;
  }

  void watch(std::uint32_t number, std::uint32_t k) {
    lists_.watched[number] = k;
    lists_.watch_place[number] = lists_.watching_count[k];
    lists_.watching[lists_.start[k] + lists_.watching_count[k]++] = number;
  }

  void match(std::uint32_t number) {
    const std::uint32_t end = system_.first_change(number + 1);
    for (std::uint32_t c = system_.first_change(number); c < end; ++c) {
      const std::uint32_t k = system_.change_key(way_, c);
      if (!many(k)) continue;
      const std::uint32_t at = lists_.matching_count[k]++;
      lists_.matching[lists_.start[k] + at] = number;
      lists_.place[place_of(k, number)] = at;
    }
    const Index event = system_.event_of(number);
    lists_.match[event] = number;
    set_.insert(event);
  }

  // Takes a matching alternative out of its lists; the last of each list takes its place.
  void unmatch(std::uint32_t number) {
    const std::uint32_t end = system_.first_change(number + 1);
    for (std::uint32_t c = system_.first_change(number); c < end; ++c) {
      const std::uint32_t k = system_.change_key(way_, c);
      if (!many(k)) continue;
      const std::uint32_t at = lists_.place[place_of(k, number)];
      const std::uint32_t last = --lists_.matching_count[k];
      if (at == last) continue;
      const std::uint32_t moved = lists_.matching[lists_.start[k] + last];
      lists_.matching[lists_.start[k] + at] = moved;
      lists_.place[place_of(k, moved)] = at;
    }
    const Index event = system_.event_of(number);
    lists_.match[event] = SimulationState::kNone;
    set_.remove(event);
  }

  // Where the place of alternative `number`, which requires many-required key k, is kept: by its
  // position among the key's requirers.
  std::uint32_t place_of(std::uint32_t k, std::uint32_t number) const {
    const std::span<const std::uint32_t> requirers = system_.requirers(way_, k);
    return lists_.start[k] + static_cast<std::uint32_t>(
                                 std::lower_bound(requirers.begin(), requirers.end(), number) -
                                 requirers.begin());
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
      state.ways[0].start.size() != system.key_count() + 1) [[unlikely]] {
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
    lists.unmet.resize(system.alternative_count());
    lists.watched.assign(system.alternative_count(), SimulationState::kNone);
    lists.watch_place.resize(system.alternative_count());
    lists.start.resize(system.key_count() + 1);
    std::uint32_t room = 0;
    for (std::uint32_t k = 0; k < system.key_count(); ++k) {
      lists.start[k] = room;
      const std::size_t requirers = system.requirers(way, k).size();
      if (requirers > SimulationState::kManyRequirers) room += static_cast<std::uint32_t>(requirers);
    }
    lists.start[system.key_count()] = room;
    lists.matching.resize(room);
    lists.watching.resize(room);
    lists.place.resize(room);
    lists.matching_count.assign(system.key_count(), 0);
    lists.watching_count.assign(system.key_count(), 0);
    lists.match.assign(system.event_count(), SimulationState::kNone);
    Way(system, state, way).evaluate();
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

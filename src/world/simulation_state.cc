#include "world/simulation_state.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <utility>

#include "base/threads.h"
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

  // Counts the unmet changes on uncrowded keys of alternative `number` and places it if there
  // are none.
  void evaluate(std::uint32_t number) {
    std::uint32_t watched = kNone;
    const std::uint32_t unmet = unmet_changes(number, watched);
    lists_.status[number] = unmet;
    if (unmet == 0) place(number, watched);
  }

  // The step from key `left` to key `reached` of one aspect, whose value is now the latter's.
  void step(std::uint32_t left, std::uint32_t reached) {
    if (crowded(left)) {
      // Its matching alternatives stop matching and watch it; nothing else watches it, as it was
      // met.
      read_list(left, [this, left](std::uint32_t number) {
        if (lists_.status[number] != SimulationState::kMatching) return false;
        unmatch(number);
        lists_.status[number] = SimulationState::kWatching | left;
        return true;
      });
    } else {
      for (const std::uint32_t number : system_.requirers(way_, left)) {
        std::uint32_t& status = lists_.status[number];
        if (status == SimulationState::kMatching) unmatch(number);
        // A watch is given up by the status alone; the list drops the alternative later.
        status = status >= SimulationState::kWatching ? 1 : status + 1;
      }
    }
    if (crowded(reached)) {
      // Its watchers watch another change or match; nothing matches with it, as it was unmet.
      // Nothing is added to this list while it is read: every alternative entered requires the
      // key already and is in the list.
      read_list(reached, [this, reached](std::uint32_t number) {
        if (lists_.status[number] != (SimulationState::kWatching | reached)) return false;
        enter(number);
        return lists_.status[number] == SimulationState::kMatching;
      });
    } else {
      for (const std::uint32_t number : system_.requirers(way_, reached)) {
        if (--lists_.status[number] == 0) enter(number);
      }
    }
  }

  // The matching alternative of `event`, or kNone.
  std::uint32_t matching(Index event) const {
    const std::uint32_t end = system_.first_alternative(event + 1);
    for (std::uint32_t number = system_.first_alternative(event); number < end; ++number) {
      if (lists_.status[number] == SimulationState::kMatching) return number;
    }
    return kNone;
  }

  static constexpr std::uint32_t kNone = UINT32_MAX;

 private:
  bool crowded(std::uint32_t k) const { return system_.crowded(way_, k); }

  // Reads the list of crowded key k, keeping the alternatives for which `keep` returns
  // true in their order and dropping the others.
  template <typename Keep>
  void read_list(std::uint32_t k, Keep keep) {
    const std::uint32_t crowd = system_.crowd_number(k);
    std::uint32_t* list = lists_.lists.data() + lists_.start[crowd];
    const std::uint32_t size = lists_.size[crowd];
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < size; ++i) {
      const std::uint32_t number = list[i];
      if (keep(number)) {
        list[kept++] = number;
      } else {
        unlist(number, k);
      }
    }
    lists_.size[crowd] = kept;
  }

  // For an alternative that meets every change on an uncrowded key: its unmet changes are on
  // crowded keys; it watches one of them or, without any, matches.
  void enter(std::uint32_t number) {
    std::uint32_t watched = kNone;
    unmet_changes(number, watched);
    place(number, watched);
  }

  // The unmet changes of alternative `number` on uncrowded keys, counted; of those on crowded
  // keys, the one on the aspect that the fewest alternatives change goes to `watched` (kNone
  // without any). Its changes are read from the system's flat lists of keys.
  std::uint32_t unmet_changes(std::uint32_t number, std::uint32_t& watched) const {
    std::uint32_t unmet = 0;
    std::uint32_t watched_changers = 0;
    const std::uint32_t end = system_.first_change(number + 1);
    for (std::uint32_t c = system_.first_change(number); c < end; ++c) {
      const std::uint32_t k = system_.change_key(way_, c);
      const std::uint32_t aspect = system_.key_aspect(k);
      if (value_of(values_, aspect) == system_.key_value(k)) continue;
      if (!system_.change_crowded(way_, c)) {
        ++unmet;
      } else if (watched == kNone || system_.changers(aspect) < watched_changers) {
        watched = c;
        watched_changers = system_.changers(aspect);
      }
    }
    return unmet;
  }

  // The alternative watches change number `watched`, unmet, or matches for kNone.
  void place(std::uint32_t number, std::uint32_t watched) {
    if (watched != kNone) {
      const std::uint32_t k = system_.change_key(way_, watched);
      lists_.status[number] = SimulationState::kWatching | k;
      list(number, k, watched);
      return;
    }
    lists_.status[number] = SimulationState::kMatching;
    const std::uint32_t end = system_.first_change(number + 1);
    for (std::uint32_t c = system_.first_change(number); c < end; ++c) {
      if (system_.change_crowded(way_, c)) list(number, system_.change_key(way_, c), c);
    }
    set_.insert(system_.event_of(number));
  }

  // Puts the alternative into the list of key k, which its change c requires, unless it is
  // there.
  void list(std::uint32_t number, std::uint32_t k, std::uint32_t c) {
    std::uint64_t& word = lists_.listed[c / 64];
    const std::uint64_t bit = std::uint64_t{1} << (c % 64);
    if (word & bit) return;
    word |= bit;
    const std::uint32_t crowd = system_.crowd_number(k);
    lists_.lists[lists_.start[crowd] + lists_.size[crowd]++] = number;
  }

  // Records that the alternative has left the list of key k.
  void unlist(std::uint32_t number, std::uint32_t k) {
    const std::uint32_t end = system_.first_change(number + 1);
    for (std::uint32_t c = system_.first_change(number); c < end; ++c) {
      if (system_.change_key(way_, c) != k) continue;
      lists_.listed[c / 64] &= ~(std::uint64_t{1} << (c % 64));
      return;
    }
  }

  // The event of a matching alternative that stops matching leaves the set; the caller sets the
  // alternative's status.
  void unmatch(std::uint32_t number) { set_.remove(system_.event_of(number)); }

  const EventSystem& system_;
  const std::vector<Index>& values_;
  SimulationState::Matches& lists_;
  BitSet& set_;
  int way_;
};

void move(const EventSystem& system, SimulationState& state, Index index, Direction direction) {
  check_index("event", index, system.event_count());
  if (state.ways[0].status.size() != system.alternative_count() ||
      state.ways[0].start.size() != system.crowd_count() + 1) [[unlikely]] {
    stop_index_out_of_range("the state was not made from this event system");
  }
  const int way = direction == Direction::Forwards ? 0 : 1;
  Way forwards(system, state, 0);
  Way backwards(system, state, 1);
  const std::uint32_t number = (way == 0 ? forwards : backwards).matching(index);
  if (number == Way::kNone) {
    const std::string detail =
        "no alternative of event " + std::to_string(index) +
        (direction == Direction::Forwards ? " matches forwards" : " matches backwards");
    stop_index_out_of_range(detail);
  }
  const std::uint32_t end = system.first_change(number + 1);
  for (std::uint32_t c = system.first_change(number); c < end; ++c) {
    const std::uint32_t from = system.change_key(0, c);
    const std::uint32_t to = system.change_key(1, c);
    if (from == to) continue;
    const std::uint32_t left = way == 0 ? from : to;
    const std::uint32_t reached = way == 0 ? to : from;
    state.values[system.key_aspect(reached)] = system.key_value(reached);
    forwards.step(left, reached);
    backwards.step(left, reached);
  }
}

}  // namespace

std::vector<Index> default_values(const EventSystem& system) {
  return std::vector<Index>(system.aspect_count(), 0);
}

SimulationState state_from_values(const EventSystem& system, std::vector<Index> values,
                                  std::size_t threads) {
  SimulationState state{std::move(values), {}, {}, {}};
  // Both sets are looked up by every later call and revert: store all their words now.
  state.callable.reserve(system.event_count());
  state.revertable.reserve(system.event_count());
  for (int way = 0; way < 2; ++way) {
    SimulationState::Matches& lists = state.ways[way];
    lists.status.resize(system.alternative_count());
    lists.start.resize(system.crowd_count() + 1);
    std::uint32_t room = 0;
    for (std::uint32_t c = 0; c < system.crowd_count(); ++c) {
      lists.start[c] = room;
      const std::uint32_t k = system.crowded_key(c);
      if (system.crowded(way, k)) room += system.requirer_count(way, k);
    }
    lists.start[system.crowd_count()] = room;
    lists.size.assign(system.crowd_count(), 0);
    lists.lists.resize(room);
    lists.listed.assign((system.change_count() + 63) / 64, 0);
  }
  // The changes are read in the order they are numbered; the two directions share nothing but
  // the values, which they only read, so a large system has them evaluated side by side.
  Way forwards(system, state, 0);
  Way backwards(system, state, 1);
  const auto alternatives = static_cast<std::uint32_t>(system.alternative_count());
  if (threads > 1 && system.alternative_count() >= EventSystem::kAlternativesForParts) {
    base::run_parts(2, [&](std::size_t part) {
      Way& way = part == 0 ? backwards : forwards;
      for (std::uint32_t number = 0; number < alternatives; ++number) way.evaluate(number);
    });
  } else {
    for (std::uint32_t number = 0; number < alternatives; ++number) {
      forwards.evaluate(number);
      backwards.evaluate(number);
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

// The state of one play-through of an EventSystem: the current value of every aspect and the
// events that can be called and reverted with those values. Calling an event applies its one
// alternative that matches forwards (every change's `from` equals the current value) and writes
// the `to` values; reverting applies the one that matches backwards (every `to` equals the
// current value) and writes the `from` values back.
//
// The state keeps, for every alternative and direction, the number of its changes whose required
// value is not the current one; the alternative matches when that number is 0. A step that moves
// an aspect from x to y adds one to the numbers of the alternatives that require x there and takes
// one from those that require y (EventSystem::alternatives_from and alternatives_to), and an
// event changes its status only when one of its numbers reaches or leaves 0. So a step costs the
// alternatives that require a value it moves away from or to, and no alternative is tested in
// full; afterwards `callable` and `revertable` are again exactly what state_from_values would
// compute from the new values.
//
// A state holds no reference to its system; every operation takes the system it was built from,
// which must be complete (EventSystem::complete).
#pragma once

#include <cstdint>
#include <vector>

#include "world/bit_set.h"
#include "world/event_system.h"

namespace world {

struct SimulationState {
  std::vector<Index> values;  // the value index of every aspect, by aspect index
  BitSet callable;            // the events with an alternative that matches forwards
  BitSet revertable;          // the events with an alternative that matches backwards
  // By alternative number (EventSystem::first_alternative): unmet[2 * n] is the number of changes
  // of alternative n whose `from` differs from the current value, unmet[2 * n + 1] the same for
  // `to`. Kept by call and revert.
  std::vector<std::uint32_t> unmet;
};

// aspect_count() zeros: every aspect at its default value.
std::vector<Index> default_values(const EventSystem& system);

// Takes over `values` and finds the status of every event. The length of `values` is not compared
// with the number of aspects; an aspect that some change names but `values` lacks stops the
// program with an index-out-of-range message.
SimulationState state_from_values(const EventSystem& system, std::vector<Index> values);

// Writes the `to` values of the event's alternative that matches forwards and brings the numbers
// and the two sets up to date. Requires: the event is callable; otherwise (or for an index out of
// range) the program stops with an index-out-of-range message before anything is written.
void call(const EventSystem& system, SimulationState& state, Index event);

// Writes the `from` values of the event's alternative that matches backwards, as call does.
// Requires: the event is revertable, with the same failure as call.
void revert(const EventSystem& system, SimulationState& state, Index event);

// The members of `callable` and of `revertable`, in ascending event index.
std::vector<Index> callable_events(const SimulationState& state);
std::vector<Index> revertable_events(const SimulationState& state);

}  // namespace world

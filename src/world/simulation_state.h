// The state of one play-through of an EventSystem: the current value of every aspect and the
// events that can be called and reverted with those values. Calling an event applies its one
// alternative that matches forwards (every change's `from` equals the current value) and writes
// the `to` values; reverting applies the one that matches backwards (every `to` equals the
// current value) and writes the `from` values back. Afterwards only the events that mention the
// old or the new value of an aspect the step wrote (EventSystem::affected_events) are looked at
// again, and `callable` and `revertable` are again exactly what state_from_values would compute
// from the new values.
//
// A state holds no reference to its system; every operation takes the system it was built from.
#pragma once

#include <span>
#include <vector>

#include "world/bit_set.h"
#include "world/event_system.h"

namespace world {

struct SimulationState {
  std::vector<Index> values;  // the value index of every aspect, by aspect index
  BitSet callable;            // the events with an alternative that matches forwards
  BitSet revertable;          // the events with an alternative that matches backwards
};

// aspect_count() zeros: every aspect at its default value.
std::vector<Index> default_values(const EventSystem& system);

// Takes over `values` and finds the status of every event. The length of `values` is not compared
// with the number of aspects; an aspect that some change names but `values` lacks stops the
// program with an index-out-of-range message when a match looks at it.
SimulationState state_from_values(const EventSystem& system, std::vector<Index> values);

// Writes the `to` values of the event's alternative that matches forwards, then refreshes the
// status of that alternative's affected_events. Requires: the event is callable; otherwise (or for
// an index out of range) the program stops with an index-out-of-range message before anything is
// written.
void call(const EventSystem& system, SimulationState& state, Index event);

// Writes the `from` values of the event's alternative that matches backwards, then refreshes as
// call does. Requires: the event is revertable, with the same failure as call.
void revert(const EventSystem& system, SimulationState& state, Index event);

// Sets the callable and revertable status of every event in `events`, in their order, from the
// current values. Requires: every member is an event of `system`.
void refresh_status(const EventSystem& system, SimulationState& state,
                    std::span<const Index> events);

// The members of `callable` and of `revertable`, in ascending event index.
std::vector<Index> callable_events(const SimulationState& state);
std::vector<Index> revertable_events(const SimulationState& state);

}  // namespace world

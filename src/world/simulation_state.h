// The state of one play-through of an EventSystem: the current value of every aspect and the
// events that can be called and reverted with those values. Calling an event applies its one
// alternative that matches forwards (every change's `from` equals the current value) and writes
// the `to` values; reverting applies the one that matches backwards (every `to` equals the
// current value) and writes the `from` values back.
//
// For each direction, every alternative of the system either matches or watches one change of
// it whose required value (`from` forwards, `to` backwards) is not the current one. The matching
// alternatives are listed under every (aspect, value) that they require, the watching ones under
// the one they watch. A step that moves an aspect from x to y looks at two lists per direction:
// the matching alternatives that require x, which stop matching and watch that change, and the
// alternatives watching y, which look for another unmet change of theirs to watch and match when
// they find none. The alternatives that merely require x or y and watch something else are not
// looked at, so a step costs what it changes, even for a value that thousands of events require.
// A new watch is the unmet change on the aspect that the fewest alternatives change, the one
// least likely to be met soon. Afterwards `callable` and `revertable` are again exactly what
// state_from_values would compute from the new values.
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

  // The lists above for one direction. Key k of the system (EventSystem::key) owns the stretch
  // from key_start(way, k) of `matching` and of `watching`, as long as its list of requirers; its
  // lists fill the first matching_count[k] and watching_count[k] places there.
  struct Matches {
    std::vector<std::uint32_t> matching;        // alternative numbers
    std::vector<std::uint32_t> watching;        // alternative numbers
    std::vector<std::uint32_t> matching_count;  // by key
    std::vector<std::uint32_t> watching_count;  // by key
    // By change number (EventSystem::first_change): where a matching alternative stands in the
    // list of the key of that change.
    std::vector<std::uint32_t> place;
    // By event: the number of its matching alternative, or kNone.
    std::vector<std::uint32_t> match;
  };
  static constexpr std::uint32_t kNone = UINT32_MAX;
  Matches ways[2];  // forwards, backwards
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

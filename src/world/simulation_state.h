// The state of one play-through of an EventSystem: the current value of every aspect and the
// events that can be called and reverted with those values. Calling an event applies its one
// alternative that matches forwards (every change's `from` equals the current value) and writes
// the `to` values; reverting applies the one that matches backwards (every `to` equals the
// current value) and writes the `from` values back.
//
// The state keeps what a step needs to find the events whose status it changes without testing
// any alternative in full. A key of the system (a value of an aspect that some change names) is
// few-required in a direction when at most kManyRequirers alternatives require it there, else
// many-required. For each direction:
// - every alternative has the number of its changes on few-required keys that the current values
//   do not meet, so a step from x to y adds one to the numbers of the alternatives that require a
//   few-required x and takes one from those that require a few-required y;
// - an alternative whose number is 0 either matches, and is then listed under each many-required
//   key it has, or it watches one change on a many-required key that it does not meet, listed
//   under that key. A step leaving a many-required x takes the matching alternatives listed
//   under x, which stop matching and watch it; a step reaching a many-required y takes the
//   alternatives watching it, which watch another unmet change of theirs or match.
// So a step never looks at the thousands of alternatives that require a value like "time: night"
// but are held back by something else, and an event changes its status only when one of its
// alternatives starts or stops matching. A new watch is the unmet change on the aspect that the
// fewest alternatives change, the one least likely to be met soon. Afterwards `callable` and
// `revertable` are again exactly what state_from_values would compute from the new values.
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

  // The bookkeeping above for one direction. A many-required key k owns the stretch from
  // start[k] to start[k + 1] of `matching`, `watching` and `place`, as long as its list of
  // requirers; its lists fill the first matching_count[k] and watching_count[k] places there.
  struct Matches {
    // By alternative number (EventSystem::first_alternative).
    std::vector<std::uint32_t> unmet;        // unmet changes on few-required keys
    std::vector<std::uint32_t> watched;      // the key it watches, or kNone
    std::vector<std::uint32_t> watch_place;  // where it stands in that key's `watching`
    std::vector<std::uint32_t> start;        // by key, and one more
    std::vector<std::uint32_t> matching;
    std::vector<std::uint32_t> watching;
    // By the position of an alternative among the requirers of a many-required key: where it
    // stands in that key's `matching` while it matches.
    std::vector<std::uint32_t> place;
    std::vector<std::uint32_t> matching_count;  // by key
    std::vector<std::uint32_t> watching_count;  // by key
    // By event: the number of its matching alternative, or kNone.
    std::vector<std::uint32_t> match;
  };
  static constexpr std::uint32_t kNone = UINT32_MAX;
  static constexpr std::uint32_t kManyRequirers = 64;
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

// The state of one play-through of an EventSystem: the current value of every aspect and the
// events that can be called and reverted with those values. Calling an event applies its one
// alternative that matches forwards (every change's `from` equals the current value) and writes
// the `to` values; reverting applies the one that matches backwards (every `to` equals the
// current value) and writes the `from` values back.
//
// The state keeps what a step needs to find the events whose status it changes without testing
// any alternative in full. In each direction every alternative has a status:
// - the number of its changes on keys not crowded in that direction (EventSystem::crowded) that
//   the current values do not meet, when that is above 0: a step from x to y adds one to the
//   numbers of the alternatives that require an uncrowded x and takes one from those that
//   require an uncrowded y;
// - else either "matching", or "watching" one unmet change on a crowded key.
// A crowded key has a list that holds every matching alternative requiring it and every
// alternative watching it, each at most once, and possibly some alternatives that are neither
// any more: those are dropped when the list is next read, so that an alternative that stops
// matching, or stops watching, leaves its lists at no cost. A step leaving a crowded x reads x's
// list: its matching alternatives stop matching and watch x, staying in the list. A step
// reaching a crowded y reads y's list: the alternatives watching y watch another unmet change of
// theirs, or match and stay. So a step never looks at the thousands of alternatives that require
// a value like "time: night" but are held back by something else, and an event changes its
// status only when one of its alternatives starts or stops matching. A new watch is the unmet
// change on the aspect that the fewest alternatives change, the one least likely to be met soon.
// Afterwards `callable` and `revertable` are again exactly what state_from_values would compute
// from the new values.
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

  // The bookkeeping above for one direction.
  struct Matches {
    // By alternative number (EventSystem::first_alternative): the number of its unmet changes on
    // uncrowded keys; or, when that is 0, kWatching plus the key it watches, or kMatching.
    std::vector<std::uint32_t> status;
    // By crowd number (EventSystem::crowd_number), and one more: the key owns the stretch of
    // `lists` from start[c] to start[c + 1], as long as its list of requirers where it is crowded
    // in this direction, else empty. Its list fills the first size[c] places of the stretch.
    std::vector<std::uint32_t> start;
    std::vector<std::uint32_t> size;
    std::vector<std::uint32_t> lists;
    // By change number (EventSystem::first_change), one bit each: whether the alternative stands
    // in the list of the change's key, which it then requires and which is crowded.
    std::vector<std::uint64_t> listed;
  };
  static constexpr std::uint32_t kWatching = std::uint32_t{1} << 31;
  static constexpr std::uint32_t kMatching = UINT32_MAX;
  Matches ways[2];  // forwards, backwards
};

// aspect_count() zeros: every aspect at its default value.
std::vector<Index> default_values(const EventSystem& system);

// Takes over `values` and finds the status of every event. The length of `values` is not compared
// with the number of aspects; an aspect that some change names but `values` lacks stops the
// program with an index-out-of-range message. With `threads` of 2 or more, a system of at least
// EventSystem::kAlternativesForParts alternatives is evaluated forwards and backwards on two
// threads; the state is the same.
SimulationState state_from_values(const EventSystem& system, std::vector<Index> values,
                                  std::size_t threads = 1);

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

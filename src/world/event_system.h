// The world model: aspects (the state variables of a world) and events (its actions), all by
// index. An event has alternatives; an alternative is a list of changes, at most one per aspect,
// and a change says which value its aspect must have before the event (`from`) and which value
// it has after it (`to`); from == to is a pure requirement. Names of aspects, values and events
// are kept by the definition loader; here values are only compared and copied.
//
// The system is built once through add_aspect, add_event and add_alternative and is read-only
// afterwards. add_alternative refuses an alternative that could make calling or reverting the
// event ambiguous, so that no list of values matches two alternatives of one event in the same
// direction. While the system is built it keeps three cross-indexes for the play-through state
// (simulation_state.h):
//  1. An aspect's `referencing_events` holds every event with a change on it, pure requirements
//     included.
//  2. An aspect's `changing_events` holds every event with a change on it whose from differs from
//     its to, once each, in the order in which the first such alternative of each event came.
//  3. An event's `affected_events` holds, for every aspect the event changes, every event in that
//     aspect's `referencing_events`; it also holds, for every aspect one of its alternatives
//     mentions, the events that referenced the aspect when that alternative was added (the event
//     itself included). These are the events whose status is looked at again after the event is
//     called or reverted; the extra ones cost a look and change nothing.
// The cross-indexes are right for every order in which aspects, events and alternatives of
// different events are added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "world/bit_set.h"

namespace world {

// Aspect, event and value indices, each counted from 0 in order of creation; value 0 of every
// aspect is its default.
using Index = std::uint64_t;

// One change of an alternative.
struct Change {
  Index from;    // the value required before a call; written back by a revert
  Index to;      // the value written by a call; required before a revert
  Index aspect;  // the aspect the change is about
  bool operator==(const Change&) const = default;
};

// The changes of one alternative in the order they were given, each aspect at most once
// (add_alternative refuses a repeated aspect). It may be empty.
using Alternative = std::vector<Change>;

enum class AlternativeError {
  MultipleChangesPerAspect,  // the new alternative names one aspect twice
  ConflictingChanges,        // not exclusive both ways against an earlier alternative
};

// "Only one change per aspect is allowed for each event" or "Conflicting changes might cause
// ambiguous behavior".
std::string_view describe(AlternativeError error);

class Aspect {
 public:
  // The events with a change on this aspect whose from differs from its to, without repeats, in
  // the order in which each event's first such alternative was added.
  const std::vector<Index>& changing_events() const { return changing_events_; }
  // The events with any change on this aspect.
  const BitSet& referencing_events() const { return referencing_events_; }

 private:
  friend class EventSystem;
  std::vector<Index> changing_events_;
  BitSet referencing_events_;
};

class Event {
 public:
  // In the order they were added. Without alternatives the event never matches.
  const std::vector<Alternative>& alternatives() const { return alternatives_; }
  // The events to look at again after this one is called or reverted.
  const BitSet& affected_events() const { return affected_events_; }

 private:
  friend class EventSystem;
  std::vector<Alternative> alternatives_;
  BitSet affected_events_;
};

class EventSystem {
 public:
  // Appends an aspect and returns its index (the number of aspects before the call).
  Index add_aspect();
  // Appends an event without alternatives and returns its index.
  Index add_event();

  // Appends an alternative made of `changes`, in their order, to `event` and updates the
  // cross-indexes. Fails, changing nothing, with MultipleChangesPerAspect when two changes name
  // the same aspect (whatever their values; reported before any other check), or with
  // ConflictingChanges when the new alternative and some earlier alternative of the event are not
  // exclusive in both directions: exclusive forwards when an aspect occurs in both with different
  // `from`, backwards likewise with `to`.
  // Requires: event < event_count() and every change's aspect < aspect_count(); otherwise the
  // program stops with an index-out-of-range message.
  std::expected<void, AlternativeError> add_alternative(Index event,
                                                        std::span<const Change> changes);

  std::size_t aspect_count() const { return aspects_.size(); }
  std::size_t event_count() const { return events_.size(); }

  // Checked access: an index out of range stops the program.
  const Event& event(Index index) const;
  const Aspect& aspect(Index index) const;
  // The alternatives of `event`, as event(event).alternatives().
  const std::vector<Alternative>& alternatives(Index event) const;

  // The position in each list is the index.
  const std::vector<Event>& events() const { return events_; }
  const std::vector<Aspect>& aspects() const { return aspects_; }

 private:
  std::vector<Event> events_;
  std::vector<Aspect> aspects_;
};

}  // namespace world

// The world model: aspects (the state variables of a world) and events (its actions), all by
// index. An event has alternatives; an alternative is a list of changes, at most one per aspect,
// and a change says which value its aspect must have before the event (`from`) and which value
// it has after it (`to`); from == to is a pure requirement. Names of aspects, values and events
// are kept by the definition loader; here values are only compared and copied.
//
// The system is built once through add_aspect, add_event and add_alternative and is read-only
// afterwards. add_alternative refuses an alternative that could make calling or reverting the
// event ambiguous, so that no list of values matches two alternatives of one event in the same
// direction.
//
// Beside the alternatives the system keeps one cross-index for the play-through state
// (simulation_state.h): for every aspect and value, the events with a change on that aspect whose
// `from` or `to` is that value (events_mentioning). Whether an alternative matches depends on an
// aspect only through comparisons of its value with those `from` and `to` values, so when an
// aspect moves from x to y only the events mentioning x or y on it can change their status; the
// events that mention the aspect with other values cannot, and are not looked at. This is what
// keeps a step of a play-through as cheap as the events it can really concern, however many
// events the world has (affected_events).
//
// The index is built from the alternatives the first time it is read, in time and memory linear
// in the number of changes, and built again after alternatives were added since; it is right for
// every order in which aspects, events and alternatives of different events were added. Reading
// it is therefore not safe from several threads at once while it may still have to be built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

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

class Event {
 public:
  // In the order they were added. Without alternatives the event never matches.
  const std::vector<Alternative>& alternatives() const { return alternatives_; }

 private:
  friend class EventSystem;
  std::vector<Alternative> alternatives_;
};

class EventSystem {
 public:
  // Appends an aspect and returns its index (the number of aspects before the call).
  Index add_aspect();
  // Appends an event without alternatives and returns its index.
  Index add_event();

  // Appends an alternative made of `changes`, in their order, to `event`. Fails, changing nothing,
  // with MultipleChangesPerAspect when two changes name the same aspect (whatever their values;
  // reported before any other check), or with ConflictingChanges when the new alternative and
  // some earlier alternative of the event are not exclusive in both directions: exclusive
  // forwards when an aspect occurs in both with different `from`, backwards likewise with `to`.
  // Requires: event < event_count() and every change's aspect < aspect_count(); otherwise the
  // program stops with an index-out-of-range message.
  std::expected<void, AlternativeError> add_alternative(Index event,
                                                        std::span<const Change> changes);
  // The same, taking over the list instead of copying it; `changes` is left as it was on failure.
  std::expected<void, AlternativeError> add_alternative(Index event, Alternative&& changes);

  // Makes room for `count` alternatives of `event` in all, so that adding them grows its list
  // once. Changes nothing else. Requires: event < event_count(), checked.
  void reserve_alternatives(Index event, std::size_t count);

  std::size_t aspect_count() const { return aspect_count_; }
  std::size_t event_count() const { return events_.size(); }

  // Checked access: an index out of range stops the program.
  const Event& event(Index index) const;
  // The alternatives of `event`, as event(event).alternatives().
  const std::vector<Alternative>& alternatives(Index event) const;
  // Takes the alternatives of `event` out of the system, leaving the event without any; for
  // moving the events of a system that is dropped afterwards into another. Checked as event().
  std::vector<Alternative> take_alternatives(Index event);
  // Appends an event with `alternatives` as they are, without the checks of add_alternative: for
  // the alternatives of an event of another system, which that system's add_alternative accepted,
  // renumbered so that equal aspects and values stay equal and different ones different (which
  // keeps the checks' outcome). Requires that, and every change's aspect < aspect_count()
  // (checked).
  Index add_checked_event(std::vector<Alternative>&& alternatives);
  // The position in the list is the event index.
  const std::vector<Event>& events() const { return events_; }

  // The events with an alternative that has a change on `aspect` whose `from` or `to` is
  // `value`, in ascending order, each once; empty for a value that no change names. Requires:
  // aspect < aspect_count(), checked.
  std::span<const Index> events_mentioning(Index aspect, Index value) const;

  // Builds the index of events_mentioning now, unless it is current, so that the first step of a
  // play-through does not pay for it (state_from_values does this).
  void index_mentions() const {
    if (!mentions_current_) build_mentions();
  }

  // The events whose status can change when alternative `alternative` of `event` is applied,
  // forwards or backwards: for every change of it whose `from` differs from its `to`, the events
  // mentioning either value on its aspect. Ascending, each once; empty for an alternative of pure
  // requirements only, which writes no value. Requires: both in range, checked.
  std::vector<Index> affected_events(Index event, std::size_t alternative) const;

 private:
  // One value of one aspect that some change names, and where its events start in
  // mention_events_; they end where the next key's start.
  struct MentionKey {
    Index value;
    std::size_t first_event;
  };

  // The checks of add_alternative.
  std::expected<void, AlternativeError> check_alternative(Index event,
                                                          std::span<const Change> changes) const;
  void build_mentions() const;

  std::vector<Event> events_;
  std::size_t aspect_count_ = 0;

  // The index of events_mentioning, built on first use. aspect_keys_[a] to aspect_keys_[a + 1]
  // are aspect a's keys, in ascending value; the last key of keys_ only closes the events of the
  // one before it.
  mutable bool mentions_current_ = false;
  mutable std::vector<std::size_t> aspect_keys_;
  mutable std::vector<MentionKey> keys_;
  mutable std::vector<Index> mention_events_;
};

}  // namespace world

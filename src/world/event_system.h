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
// Once every alternative is in, complete() builds the system's cross-index for play-throughs
// (simulation_state.h): every alternative and every change gets a number, every aspect and value
// that some change names is a key, and for every key the alternatives whose change on that
// aspect has that `from` (they require it forwards) and those whose change has that `to` (they
// require it backwards) are listed, unless they are more than kCrowded: such a key is crowded in
// that direction and is only counted. A step that moves an aspect from x to y can change whether
// an alternative matches only if it requires x or y there, so these lists are all that a step
// reads of an uncrowded key; the alternatives that mention the aspect with other values are not
// looked at. The index takes time and memory linear in the number of changes; reading it from a
// system that is not complete is a programming error (the program stops), and adding anything
// to a complete system makes it incomplete again until the next complete().
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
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

  // Which lists of requirers complete() builds: of every key, or (for play-throughs, which read
  // no other) of the keys that are not crowded, which saves memory linear in the changes on
  // crowded keys.
  enum class Requirers { Every, Uncrowded };

  // Builds the index that play-throughs and the readers below use; see the top of this file.
  // Does nothing when the system is complete already with at least the lists asked for. Stops
  // the program when the system has 2^32 - 1 aspects, events or alternatives or more, or 2^30
  // changes or more, which the index cannot number. With `threads` of 2 or more, a system of at
  // least kAlternativesForParts alternatives and 2 * kEventsPerPart events is read in parts of at
  // least kEventsPerPart events on up to that many threads; the index is the same whatever the
  // number of threads.
  void complete(Requirers lists = Requirers::Every, std::size_t threads = 1);
  static constexpr std::size_t kChangeLimit = std::size_t{1} << 30;
  static constexpr std::size_t kEventsPerPart = 4096;
  static constexpr std::size_t kAlternativesForParts = std::size_t{1} << 17;
  bool is_complete() const { return complete_; }

  // The readers below require a complete system; otherwise the program stops with a message.

  // The number of alternatives of all events. Alternative i of event e has the number
  // first_alternative(e) + i; the numbers of the alternatives of e end at first_alternative(e + 1)
  // (event_count() is a valid argument there).
  std::size_t alternative_count() const;
  std::uint32_t first_alternative(Index event) const;
  // The event that alternative number `number` belongs to. Requires: number below
  // alternative_count(), not checked.
  Index event_of(std::uint32_t number) const { return alternative_events_[number]; }

  // The changes of alternative number `number`. Requires: number below alternative_count(), not
  // checked.
  const Alternative& alternative(std::uint32_t number) const {
    const Index owner = alternative_events_[number];
    return events_[owner].alternatives_[number - event_alternatives_[owner]];
  }
  // The changes of all alternatives are numbered in the order of the alternatives: change i of
  // alternative n has the number first_change(n) + i. Requires: n <= alternative_count(), not
  // checked.
  std::uint32_t first_change(std::uint32_t number) const { return alternative_changes_[number]; }
  std::size_t change_count() const { return change_keys_[0].size(); }
  // The aspect of change number c, the key of the value it requires forwards (way 0, its `from`)
  // or backwards (way 1, its `to`), and whether that key is crowded in that direction (see
  // crowded()). Requires: c < change_count(), not checked.
  std::uint32_t change_aspect(std::uint32_t c) const { return keys_[change_key(0, c)].aspect; }
  std::uint32_t change_key(int way, std::uint32_t c) const {
    return change_keys_[way][c] & ~kCrowdedChange;
  }
  bool change_crowded(int way, std::uint32_t c) const {
    return (change_keys_[way][c] & kCrowdedChange) != 0;
  }
  // The number of alternatives with a change on `aspect` whose `from` differs from its `to`: how
  // often a step may move the aspect. Requires: aspect < aspect_count(), not checked.
  std::uint32_t changers(Index aspect) const { return changers_[aspect]; }

  // Every (aspect, value) that some change names is a key, numbered from 0 by aspect and then
  // value; kNoKey for any other pair. Requires: aspect < aspect_count(), not checked; k <
  // key_count().
  static constexpr std::uint32_t kNoKey = UINT32_MAX;
  std::size_t key_count() const { return keys_.size() - 1; }
  std::uint32_t key(Index aspect, Index value) const;
  Index key_value(std::uint32_t k) const { return keys_[k].value; }
  std::uint32_t key_aspect(std::uint32_t k) const { return keys_[k].aspect; }

  // A key is crowded in a direction when more than kCrowded alternatives require it there.
  static constexpr std::uint32_t kCrowded = 64;
  bool crowded(int way, std::uint32_t k) const { return (keys_[k].crowd & kCrowdedWay[way]) != 0; }
  // The number of alternatives requiring key k forwards (way 0) or backwards (way 1).
  std::uint32_t requirer_count(int way, std::uint32_t k) const;
  // The alternatives requiring key k forwards or backwards, ascending. Requires: k is not crowded
  // in that direction or the system was completed with Requirers::Every, not checked (the list is
  // empty otherwise).
  std::span<const std::uint32_t> requirers(int way, std::uint32_t k) const {
    return std::span<const std::uint32_t>(requirers_[way].data() + keys_[k].first[way],
                                          keys_[k + 1].first[way] - keys_[k].first[way]);
  }
  // The keys crowded in some direction are numbered from 0 in the order of the keys. Requires:
  // k is crowded in some direction, not checked; c < crowd_count().
  std::size_t crowd_count() const { return crowded_keys_.size(); }
  std::uint32_t crowd_number(std::uint32_t k) const { return keys_[k].crowd & kCrowdNumber; }
  std::uint32_t crowded_key(std::uint32_t c) const { return crowded_keys_[c]; }

  // The numbers of the alternatives with a change on `aspect` whose `from` (forwards) or `to`
  // (backwards) is `value`, ascending; empty for a value that no change names. Requires: aspect <
  // aspect_count(), checked, and where the key is crowded, a system completed with
  // Requirers::Every, checked.
  std::span<const std::uint32_t> alternatives_from(Index aspect, Index value) const {
    return requiring(0, aspect, value);
  }
  std::span<const std::uint32_t> alternatives_to(Index aspect, Index value) const {
    return requiring(1, aspect, value);
  }

  // The events with an alternative that has a change on `aspect` whose `from` or `to` is
  // `value`, in ascending order, each once; empty for a value that no change names. Requires:
  // aspect < aspect_count(), checked.
  std::vector<Index> events_mentioning(Index aspect, Index value) const;

  // The events whose status can change when alternative `alternative` of `event` is applied,
  // forwards or backwards: for every change of it whose `from` differs from its `to`, the events
  // mentioning either value on its aspect. Ascending, each once; empty for an alternative of pure
  // requirements only, which writes no value. Requires: both in range, checked.
  std::vector<Index> affected_events(Index event, std::size_t alternative) const;

 private:
  // One value of one aspect that some change names, and where its alternatives start in the
  // lists of requirers forwards (first[0]) and backwards (first[1]); they end where the next
  // key's start, at once where the key is crowded. `crowd` has a bit for each direction it is
  // crowded in and, if it has one, its number among the crowded keys.
  struct Key {
    Index value;
    std::uint32_t aspect;
    std::uint32_t crowd;
    std::uint32_t first[2];
  };
  static constexpr std::uint32_t kCrowdedWay[2] = {std::uint32_t{1} << 31, std::uint32_t{1} << 30};
  static constexpr std::uint32_t kCrowdNumber = (std::uint32_t{1} << 30) - 1;
  // In change_keys_: the key is crowded in that direction.
  static constexpr std::uint32_t kCrowdedChange = std::uint32_t{1} << 31;

  // The buckets of the conflict check for the alternatives of one event: see check_alternative.
  struct ConflictIndex;

  // The steps of complete(), in order, and what they hand on.
  struct Indexing;
  // How many parts the events are read in, on `threads`, and their alternatives and changes.
  Indexing count_parts(std::size_t threads) const;
  // Numbers the alternatives and copies the changes into the flat lists, with how often each
  // aspect is named and its largest value.
  void number_alternatives(Indexing& indexing);
  // Makes the keys of every value named.
  void make_keys(Indexing& indexing);
  // Replaces each change's values by its keys and counts the changes of each key.
  void key_changes(Indexing& indexing);
  // Numbers the crowded keys; the counts of the others become the starts of their lists.
  void number_crowded_keys(Requirers lists);
  void fill_requirers(Requirers lists, std::size_t parts);
  // Calls visit(change number, aspect, from, to) for every change in order.
  template <typename Visit>
  void for_each_change(const Indexing& indexing, Visit&& visit) const;

  // The checks of add_alternative.
  std::expected<void, AlternativeError> check_alternative(Index event,
                                                          std::span<const Change> changes);
  // Records that alternatives were added: the index is no longer current.
  void reopen();
  void require_complete() const;
  // The alternatives requiring key k forwards or backwards, ascending, whatever lists were built.
  std::vector<std::uint32_t> all_requirers(int way, std::uint32_t k) const;
  std::span<const std::uint32_t> requiring(int way, Index aspect, Index value) const;

  std::vector<Event> events_;
  std::size_t aspect_count_ = 0;

  // The index of complete(). aspect_keys_[a] to aspect_keys_[a + 1] are aspect a's keys, in
  // ascending value; the last key of keys_ only closes the lists of the one before it.
  bool complete_ = false;
  Requirers lists_ = Requirers::Every;              // the lists built
  std::vector<std::uint32_t> event_alternatives_;   // first_alternative, one more than events
  std::vector<std::uint32_t> alternative_events_;   // event_of
  std::vector<std::uint32_t> alternative_changes_;  // first_change, one more than alternatives
  std::vector<std::uint32_t> changers_;             // by aspect
  // By change number, forwards and backwards: its key, with kCrowdedChange where it is crowded.
  std::vector<std::uint32_t> change_keys_[2];
  std::vector<std::uint32_t> aspect_keys_;
  std::vector<Key> keys_;
  std::vector<std::uint32_t> requirers_[2];        // forwards (by `from`), backwards (by `to`)
  std::vector<std::uint32_t> crowded_keys_;        // by crowd number
  std::vector<std::uint32_t> crowd_requirers_[2];  // by crowd number, forwards and backwards

  // While alternatives are added: the conflict check's buckets for the event added to last, if
  // it has many alternatives. A copy of the system starts without them.
  struct ConflictScratch {
    ConflictScratch();
    ConflictScratch(const ConflictScratch&);
    ConflictScratch(ConflictScratch&&) noexcept;
    ConflictScratch& operator=(const ConflictScratch&);
    ConflictScratch& operator=(ConflictScratch&&) noexcept;
    ~ConflictScratch();
    std::unique_ptr<ConflictIndex> index;
  };
  ConflictScratch conflicts_;
};

}  // namespace world

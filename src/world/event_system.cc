#include "world/event_system.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "world/index_check.h"

namespace world {
namespace {

// A change of the new alternative, found by its aspect.
struct ChangeByAspect {
  Index aspect;
  std::size_t position;  // in the list given to add_alternative
};

// The pairs of build_mentions in numbers of `Word`, which must hold every value and event index.
// For each aspect in turn: begin_aspect(a), then per distinct value add_key(value) followed by
// add_event(e) for its events in ascending order.
template <typename Word, typename Events, typename BeginAspect, typename AddKey, typename AddEvent>
void index_pairs(const Events& events, const std::vector<std::size_t>& start,
                 BeginAspect begin_aspect, AddKey add_key, AddEvent add_event) {
  struct Pair {
    Word value;
    Word event;
    bool operator<(const Pair& other) const {
      return value != other.value ? value < other.value : event < other.event;
    }
    bool operator==(const Pair&) const = default;
  };
  const std::size_t aspects = start.size() - 1;
  std::vector<Pair> pairs(start[aspects]);
  {
    std::vector<std::size_t> next(start.begin(), start.end() - 1);
    for (std::size_t e = 0; e < events.size(); ++e) {
      for (const Alternative& alternative : events[e].alternatives()) {
        for (const Change& change : alternative) {
          pairs[next[change.aspect]++] = {static_cast<Word>(change.from), static_cast<Word>(e)};
          if (change.to != change.from) {
            pairs[next[change.aspect]++] = {static_cast<Word>(change.to), static_cast<Word>(e)};
          }
        }
      }
    }
  }
  std::vector<std::size_t> counts;  // per value, for stretches of few distinct small values
  std::vector<Pair> sorted;
  for (std::size_t a = 0; a < aspects; ++a) {
    begin_aspect(a);
    auto first = pairs.begin() + static_cast<std::ptrdiff_t>(start[a]);
    auto last = pairs.begin() + static_cast<std::ptrdiff_t>(start[a + 1]);
    if (first == last) continue;
    // Worlds number an aspect's values from 0 up, so the values of a stretch are usually small:
    // then a counting sort, which keeps the events ascending within a value, does in one pass
    // what a comparison sort needs many for.
    Word largest = 0;
    for (auto it = first; it != last; ++it) largest = std::max(largest, it->value);
    const auto length = static_cast<std::size_t>(last - first);
    if (largest < 4 * length + 64) {
      counts.assign(static_cast<std::size_t>(largest) + 2, 0);
      for (auto it = first; it != last; ++it) ++counts[it->value + 1];
      for (std::size_t v = 1; v < counts.size(); ++v) counts[v] += counts[v - 1];
      sorted.resize(length);
      for (auto it = first; it != last; ++it) sorted[counts[it->value]++] = *it;
      std::copy(sorted.begin(), sorted.end(), first);
    } else {
      std::sort(first, last);
    }
    last = std::unique(first, last);
    for (auto it = first; it != last; ++it) {
      if (it == first || std::prev(it)->value != it->value) add_key(it->value);
      add_event(it->event);
    }
  }
}
}  // namespace

std::string_view describe(AlternativeError error) {
  switch (error) {
    case AlternativeError::MultipleChangesPerAspect:
      return "Only one change per aspect is allowed for each event";
    case AlternativeError::ConflictingChanges:
      return "Conflicting changes might cause ambiguous behavior";
  }
  std::abort();  // not reached: every kind returns above
}

Index EventSystem::add_aspect() {
  mentions_current_ = false;
  return aspect_count_++;
}

Index EventSystem::add_event() {
  events_.emplace_back();
  return events_.size() - 1;
}

const Event& EventSystem::event(Index index) const {
  check_index("event", index, events_.size());
  return events_[index];
}

const std::vector<Alternative>& EventSystem::alternatives(Index event) const {
  return this->event(event).alternatives();
}

std::vector<Alternative> EventSystem::take_alternatives(Index event) {
  check_index("event", event, events_.size());
  mentions_current_ = false;
  return std::exchange(events_[event].alternatives_, {});
}

Index EventSystem::add_checked_event(std::vector<Alternative>&& alternatives) {
  for (const Alternative& alternative : alternatives) {
    for (const Change& change : alternative) check_index("aspect", change.aspect, aspect_count_);
  }
  mentions_current_ = false;
  events_.emplace_back().alternatives_ = std::move(alternatives);
  return events_.size() - 1;
}

std::expected<void, AlternativeError> EventSystem::add_alternative(
    Index event, std::span<const Change> changes) {
  if (auto checked = check_alternative(event, changes); !checked) return checked;
  events_[event].alternatives_.emplace_back(changes.begin(), changes.end());
  if (!changes.empty()) mentions_current_ = false;
  return {};
}

std::expected<void, AlternativeError> EventSystem::add_alternative(Index event,
                                                                   Alternative&& changes) {
  if (auto checked = check_alternative(event, changes); !checked) return checked;
  if (!changes.empty()) mentions_current_ = false;
  events_[event].alternatives_.push_back(std::move(changes));
  return {};
}

std::expected<void, AlternativeError> EventSystem::check_alternative(
    Index event, std::span<const Change> changes) const {
  check_index("event", event, events_.size());
  for (const Change& change : changes) check_index("aspect", change.aspect, aspect_count_);
  const Event& target = events_[event];

  // The new alternative's changes sorted by aspect: a repeated aspect shows as two neighbours.
  // Alternatives are short, so their sorted copy lives on the stack unless it is long.
  constexpr std::size_t kShort = 16;
  std::array<ChangeByAspect, kShort> short_copy;
  std::vector<ChangeByAspect> long_copy;
  if (changes.size() > kShort) long_copy.resize(changes.size());
  const std::span<ChangeByAspect> by_aspect =
      changes.size() > kShort ? std::span<ChangeByAspect>(long_copy)
                              : std::span<ChangeByAspect>(short_copy.data(), changes.size());
  for (std::size_t i = 0; i < changes.size(); ++i) by_aspect[i] = {changes[i].aspect, i};
  std::sort(by_aspect.begin(), by_aspect.end(),
            [](const ChangeByAspect& a, const ChangeByAspect& b) { return a.aspect < b.aspect; });
  auto repeated = std::adjacent_find(
      by_aspect.begin(), by_aspect.end(),
      [](const ChangeByAspect& a, const ChangeByAspect& b) { return a.aspect == b.aspect; });
  if (repeated != by_aspect.end()) {
    return std::unexpected(AlternativeError::MultipleChangesPerAspect);
  }

  // Exclusivity against every earlier alternative. An aspect left in both remainders of the
  // from-pairs (the pairs one alternative has and the other lacks) is an aspect both alternatives
  // name with different `from` values, so each earlier change is looked up by its aspect among
  // the new ones.
  for (const Alternative& earlier : target.alternatives_) {
    bool exclusive_forwards = false;
    bool exclusive_backwards = false;
    for (const Change& old : earlier) {
      auto found = std::lower_bound(
          by_aspect.begin(), by_aspect.end(), old.aspect,
          [](const ChangeByAspect& entry, Index aspect) { return entry.aspect < aspect; });
      if (found == by_aspect.end() || found->aspect != old.aspect) continue;
      const Change& added = changes[found->position];
      exclusive_forwards = exclusive_forwards || old.from != added.from;
      exclusive_backwards = exclusive_backwards || old.to != added.to;
      if (exclusive_forwards && exclusive_backwards) break;
    }
    if (!exclusive_forwards || !exclusive_backwards) {
      return std::unexpected(AlternativeError::ConflictingChanges);
    }
  }

  return {};
}

void EventSystem::reserve_alternatives(Index event, std::size_t count) {
  check_index("event", event, events_.size());
  events_[event].alternatives_.reserve(count);
}

std::span<const Index> EventSystem::events_mentioning(Index aspect, Index value) const {
  check_index("aspect", aspect, aspect_count_);
  if (!mentions_current_) build_mentions();
  const MentionKey* first = keys_.data() + aspect_keys_[aspect];
  const MentionKey* last = keys_.data() + aspect_keys_[aspect + 1];
  const MentionKey* found = std::lower_bound(
      first, last, value, [](const MentionKey& key, Index v) { return key.value < v; });
  if (found == last || found->value != value) return {};
  return std::span<const Index>(mention_events_.data() + found->first_event,
                                (found + 1)->first_event - found->first_event);
}

std::vector<Index> EventSystem::affected_events(Index event, std::size_t alternative) const {
  const std::vector<Alternative>& alternatives = this->alternatives(event);
  check_index("alternative", alternative, alternatives.size());
  std::vector<Index> out;
  std::size_t lists = 0;
  for (const Change& change : alternatives[alternative]) {
    if (change.from == change.to) continue;
    for (const Index value : {change.from, change.to}) {
      const std::span<const Index> events = events_mentioning(change.aspect, value);
      out.insert(out.end(), events.begin(), events.end());
      ++lists;
    }
  }
  // Each list is ascending and without repeats; together they may overlap.
  if (lists > 1) {
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }
  return out;
}

void EventSystem::build_mentions() const {
  // Every (value, event) pair goes to its aspect's stretch of one array, events in ascending
  // order; each stretch is then sorted by value and its repeats dropped. Time and memory grow
  // with the number of changes; the pairs take half the room when their numbers fit 32 bits.
  std::vector<std::size_t> start(aspect_count_ + 1, 0);
  Index largest_value = 0;
  for (const Event& event : events_) {
    for (const Alternative& alternative : event.alternatives_) {
      for (const Change& change : alternative) {
        start[change.aspect + 1] += change.from == change.to ? 1 : 2;
        largest_value = std::max({largest_value, change.from, change.to});
      }
    }
  }
  for (std::size_t a = 0; a < aspect_count_; ++a) start[a + 1] += start[a];

  aspect_keys_.assign(aspect_count_ + 1, 0);
  keys_.clear();
  mention_events_.clear();
  const auto begin_aspect = [this](std::size_t aspect) { aspect_keys_[aspect] = keys_.size(); };
  const auto add_key = [this](Index value) { keys_.push_back({value, mention_events_.size()}); };
  const auto add_event = [this](Index event) { mention_events_.push_back(event); };
  if (largest_value <= UINT32_MAX && events_.size() <= UINT32_MAX) {
    index_pairs<std::uint32_t>(events_, start, begin_aspect, add_key, add_event);
  } else {
    index_pairs<Index>(events_, start, begin_aspect, add_key, add_event);
  }
  aspect_keys_[aspect_count_] = keys_.size();
  keys_.push_back({0, mention_events_.size()});  // closes the last key's events
  keys_.shrink_to_fit();
  mention_events_.shrink_to_fit();
  mentions_current_ = true;
}

}  // namespace world

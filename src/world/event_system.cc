#include "world/event_system.h"

#include <algorithm>
#include <cstdlib>

#include "world/index_check.h"

namespace world {
namespace {

// A change of the new alternative, found by its aspect.
struct ChangeByAspect {
  Index aspect;
  std::size_t position;  // in the list given to add_alternative
};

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
  aspects_.emplace_back();
  return aspects_.size() - 1;
}

Index EventSystem::add_event() {
  events_.emplace_back();
  return events_.size() - 1;
}

const Event& EventSystem::event(Index index) const {
  check_index("event", index, events_.size());
  return events_[index];
}

const Aspect& EventSystem::aspect(Index index) const {
  check_index("aspect", index, aspects_.size());
  return aspects_[index];
}

const std::vector<Alternative>& EventSystem::alternatives(Index event) const {
  return this->event(event).alternatives();
}

std::expected<void, AlternativeError> EventSystem::add_alternative(
    Index event, std::span<const Change> changes) {
  check_index("event", event, events_.size());
  for (const Change& change : changes) check_index("aspect", change.aspect, aspects_.size());
  Event& target = events_[event];

  // The new alternative's changes sorted by aspect: a repeated aspect shows as two neighbours.
  std::vector<ChangeByAspect> by_aspect;
  by_aspect.reserve(changes.size());
  for (std::size_t i = 0; i < changes.size(); ++i) by_aspect.push_back({changes[i].aspect, i});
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
  // the new ones. The same walk notes which aspects the event already changes, which are then in
  // `changing_events` already.
  std::vector<bool> changed_before(changes.size(), false);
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
      if (old.from != old.to) changed_before[found->position] = true;
    }
    if (!exclusive_forwards || !exclusive_backwards) {
      return std::unexpected(AlternativeError::ConflictingChanges);
    }
  }

  // Events that change an aspect this alternative mentions must look at this event again.
  for (const Change& change : changes) {
    Aspect& aspect = aspects_[change.aspect];
    aspect.referencing_events_.insert(event);
    for (Index changing : aspect.changing_events_) {
      events_[changing].affected_events_.insert(event);
    }
  }
  // Only after the first pass, so that this event, now referencing every aspect it mentions,
  // reaches its own affected_events too.
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const Change& change = changes[i];
    Aspect& aspect = aspects_[change.aspect];
    if (change.from != change.to && !changed_before[i]) aspect.changing_events_.push_back(event);
    target.affected_events_.unite(aspect.referencing_events_);
  }
  target.alternatives_.emplace_back(changes.begin(), changes.end());
  return {};
}

}  // namespace world

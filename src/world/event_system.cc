#include "world/event_system.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/threads.h"
#include "world/index_check.h"

namespace world {
namespace {

// A change of an alternative, found by its aspect.
struct ChangeByAspect {
  Index aspect;
  std::size_t position;  // in the alternative's list of changes
};

bool by_aspect_less(const ChangeByAspect& a, const ChangeByAspect& b) {
  return a.aspect < b.aspect;
}

// The changes of an alternative sorted by aspect, on the stack unless the alternative is long.
class SortedChanges {
 public:
  explicit SortedChanges(std::span<const Change> changes) {
    if (changes.size() > kShort) long_copy_.resize(changes.size());
    sorted_ = changes.size() > kShort
                  ? std::span<ChangeByAspect>(long_copy_)
                  : std::span<ChangeByAspect>(short_copy_.data(), changes.size());
    for (std::size_t i = 0; i < changes.size(); ++i) sorted_[i] = {changes[i].aspect, i};
    std::sort(sorted_.begin(), sorted_.end(), by_aspect_less);
  }
  std::span<const ChangeByAspect> get() const { return sorted_; }

 private:
  static constexpr std::size_t kShort = 16;
  std::array<ChangeByAspect, kShort> short_copy_;
  std::vector<ChangeByAspect> long_copy_;
  std::span<ChangeByAspect> sorted_;
};

// Whether `earlier` and the new alternative (`changes`, sorted by aspect in `by_aspect`) are
// exclusive forwards (first) and backwards (second): some aspect occurs in both with different
// `from`, respectively `to` values. Each earlier change is looked up by its aspect among the new
// ones.
std::pair<bool, bool> exclusive(const Alternative& earlier, std::span<const Change> changes,
                                std::span<const ChangeByAspect> by_aspect) {
  bool forwards = false;
  bool backwards = false;
  for (const Change& old : earlier) {
    auto found = std::lower_bound(
        by_aspect.begin(), by_aspect.end(), old.aspect,
        [](const ChangeByAspect& entry, Index aspect) { return entry.aspect < aspect; });
    if (found == by_aspect.end() || found->aspect != old.aspect) continue;
    const Change& added = changes[found->position];
    forwards = forwards || old.from != added.from;
    backwards = backwards || old.to != added.to;
    if (forwards && backwards) break;
  }
  return {forwards, backwards};
}

// Below this many earlier alternatives the new one is compared with each of them; from this many
// on, the buckets of ConflictIndex pick the few worth comparing.
constexpr std::size_t kBucketedFrom = 32;

}  // namespace

// The earlier alternatives of one event in buckets by their `from` values (ways[0]) and by their
// `to` values (ways[1]) on `common`, aspects that every one of them names. A new alternative that
// names every aspect of `common` too is exclusive forwards with each earlier one whose `from`
// values there differ from its own, so only those in its own bucket can fail the check forwards;
// backwards likewise. The buckets are keyed by a hash of the values: a bucket may hold some that
// differ, which the full comparison then passes.
struct EventSystem::ConflictIndex {
  Index event = 0;
  std::size_t indexed = 0;    // the event's first `indexed` alternatives are in the buckets
  std::vector<Index> common;  // ascending
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> ways[2];

  // The hashes of an alternative's `from` and `to` values on `common`, which it must name all of;
  // `by_aspect` is its changes sorted by aspect.
  std::array<std::uint64_t, 2> hashes(std::span<const Change> changes,
                                      std::span<const ChangeByAspect> by_aspect) const {
    values_[0].clear();
    values_[1].clear();
    auto it = by_aspect.begin();
    for (const Index aspect : common) {
      while (it->aspect != aspect) ++it;
      values_[0].push_back(changes[it->position].from);
      values_[1].push_back(changes[it->position].to);
    }
    std::array<std::uint64_t, 2> out;
    for (int way = 0; way < 2; ++way) {
      out[way] = std::hash<std::string_view>{}(std::string_view(
          reinterpret_cast<const char*>(values_[way].data()), values_[way].size() * sizeof(Index)));
    }
    return out;
  }

  void add(std::uint32_t position, std::span<const Change> changes,
           std::span<const ChangeByAspect> by_aspect) {
    const auto [forwards, backwards] = hashes(changes, by_aspect);
    ways[0][forwards].push_back(position);
    ways[1][backwards].push_back(position);
    indexed = position + 1;
  }

  // Puts every alternative of `alternatives` into buckets on `aspects`, which all of them name.
  void rebuild(Index for_event, const std::vector<Alternative>& alternatives,
               std::vector<Index> aspects) {
    event = for_event;
    common = std::move(aspects);
    ways[0].clear();
    ways[1].clear();
    for (std::size_t i = 0; i < alternatives.size(); ++i) {
      const SortedChanges sorted(alternatives[i]);
      add(static_cast<std::uint32_t>(i), alternatives[i], sorted.get());
    }
  }

 private:
  mutable std::vector<Index> values_[2];  // scratch of hashes()
};

EventSystem::ConflictScratch::ConflictScratch() = default;
EventSystem::ConflictScratch::ConflictScratch(const ConflictScratch&) {}
EventSystem::ConflictScratch::ConflictScratch(ConflictScratch&&) noexcept = default;
EventSystem::ConflictScratch& EventSystem::ConflictScratch::operator=(const ConflictScratch&) {
  index.reset();
  return *this;
}
EventSystem::ConflictScratch& EventSystem::ConflictScratch::operator=(ConflictScratch&&) noexcept =
    default;
EventSystem::ConflictScratch::~ConflictScratch() = default;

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
  reopen();
  return aspect_count_++;
}

Index EventSystem::add_event() {
  reopen();
  events_.emplace_back();
  return events_.size() - 1;
}

void EventSystem::reopen() {
  if (!complete_) return;
  complete_ = false;
  event_alternatives_ = {};
  alternative_events_ = {};
  alternative_changes_ = {};
  changers_ = {};
  change_keys_[0] = {};
  change_keys_[1] = {};
  aspect_keys_ = {};
  keys_ = {};
  requirers_[0] = {};
  requirers_[1] = {};
  crowded_keys_ = {};
  crowd_requirers_[0] = {};
  crowd_requirers_[1] = {};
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
  reopen();
  return std::exchange(events_[event].alternatives_, {});
}

Index EventSystem::add_checked_event(std::vector<Alternative>&& alternatives) {
  for (const Alternative& alternative : alternatives) {
    for (const Change& change : alternative) check_index("aspect", change.aspect, aspect_count_);
  }
  reopen();
  events_.emplace_back().alternatives_ = std::move(alternatives);
  return events_.size() - 1;
}

std::expected<void, AlternativeError> EventSystem::add_alternative(
    Index event, std::span<const Change> changes) {
  if (auto checked = check_alternative(event, changes); !checked) return checked;
  reopen();
  events_[event].alternatives_.emplace_back(changes.begin(), changes.end());
  return {};
}

std::expected<void, AlternativeError> EventSystem::add_alternative(Index event,
                                                                   Alternative&& changes) {
  if (auto checked = check_alternative(event, changes); !checked) return checked;
  reopen();
  events_[event].alternatives_.push_back(std::move(changes));
  return {};
}

std::expected<void, AlternativeError> EventSystem::check_alternative(
    Index event, std::span<const Change> changes) {
  check_index("event", event, events_.size());
  for (const Change& change : changes) check_index("aspect", change.aspect, aspect_count_);
  const std::vector<Alternative>& earlier = events_[event].alternatives_;

  // A repeated aspect shows as two neighbours in the changes sorted by aspect.
  const SortedChanges sorted(changes);
  const std::span<const ChangeByAspect> by_aspect = sorted.get();
  auto repeated = std::adjacent_find(
      by_aspect.begin(), by_aspect.end(),
      [](const ChangeByAspect& a, const ChangeByAspect& b) { return a.aspect == b.aspect; });
  if (repeated != by_aspect.end()) {
    return std::unexpected(AlternativeError::MultipleChangesPerAspect);
  }

  // Exclusivity against every earlier alternative. Few are compared with the new one each.
  if (earlier.size() < kBucketedFrom) {
    for (const Alternative& other : earlier) {
      const auto [forwards, backwards] = exclusive(other, changes, by_aspect);
      if (!forwards || !backwards) return std::unexpected(AlternativeError::ConflictingChanges);
    }
    return {};
  }

  // Many are put into buckets on the aspects that all of them and the new one name (see
  // ConflictIndex), and only the earlier alternatives in the new one's two buckets are compared
  // with it: the others differ from it on a common aspect in that direction. The buckets are kept
  // for the next alternative of the same event and made again, on fewer aspects, when a new
  // alternative lacks one of them.
  std::unique_ptr<ConflictIndex>& index = conflicts_.index;
  if (!index || index->event != event || index->indexed != earlier.size()) {
    if (!index) index = std::make_unique<ConflictIndex>();
    std::vector<Index> common;
    for (const Change& change : earlier.front()) common.push_back(change.aspect);
    std::sort(common.begin(), common.end());
    for (const Alternative& other : earlier) {
      std::erase_if(common, [&other](Index aspect) {
        return std::none_of(other.begin(), other.end(),
                            [aspect](const Change& change) { return change.aspect == aspect; });
      });
    }
    index->rebuild(event, earlier, std::move(common));
  }
  auto named = [by_aspect](Index aspect) {
    return std::binary_search(by_aspect.begin(), by_aspect.end(), ChangeByAspect{aspect, 0},
                              by_aspect_less);
  };
  if (!std::all_of(index->common.begin(), index->common.end(), named)) {
    std::vector<Index> common = index->common;
    std::erase_if(common, [&named](Index aspect) { return !named(aspect); });
    index->rebuild(event, earlier, std::move(common));
  }
  const std::array<std::uint64_t, 2> hashes = index->hashes(changes, by_aspect);
  for (int way = 0; way < 2; ++way) {
    const auto bucket = index->ways[way].find(hashes[way]);
    if (bucket == index->ways[way].end()) continue;
    for (const std::uint32_t position : bucket->second) {
      const auto both = exclusive(earlier[position], changes, by_aspect);
      if (!(way == 0 ? both.first : both.second)) {
        return std::unexpected(AlternativeError::ConflictingChanges);
      }
    }
  }
  index->add(static_cast<std::uint32_t>(earlier.size()), changes, by_aspect);
  return {};
}

void EventSystem::reserve_alternatives(Index event, std::size_t count) {
  check_index("event", event, events_.size());
  events_[event].alternatives_.reserve(count);
}

void EventSystem::require_complete() const {
  if (!complete_) [[unlikely]] {
    stop_index_out_of_range("the index of the event system is read before complete()");
  }
}

std::size_t EventSystem::alternative_count() const {
  require_complete();
  return alternative_events_.size();
}

std::uint32_t EventSystem::first_alternative(Index event) const {
  require_complete();
  check_index("event", event, event_alternatives_.size());
  return event_alternatives_[event];
}

std::uint32_t EventSystem::key(Index aspect, Index value) const {
  const Key* first = keys_.data() + aspect_keys_[aspect];
  const Key* last = keys_.data() + aspect_keys_[aspect + 1];
  // An aspect's named values are usually all of 0 to n - 1, and then value v is key v; the keys
  // are ascending and distinct, so a key holding v at that place is the one.
  const Key* found =
      value < static_cast<std::size_t>(last - first) && first[value].value == value
          ? first + value
          : std::lower_bound(
                first, last, value, [](const Key& key, Index v) { return key.value < v; });
  if (found == last || found->value != value) return kNoKey;
  return static_cast<std::uint32_t>(found - keys_.data());
}

std::uint32_t EventSystem::requirer_count(int way, std::uint32_t k) const {
  if (crowded(way, k)) return crowd_requirers_[way][crowd_number(k)];
  return keys_[k + 1].first[way] - keys_[k].first[way];
}

std::span<const std::uint32_t> EventSystem::requiring(int way, Index aspect, Index value) const {
  require_complete();
  check_index("aspect", aspect, aspect_count_);
  const std::uint32_t k = key(aspect, value);
  if (k == kNoKey) return {};
  if (crowded(way, k) && lists_ == Requirers::Uncrowded) [[unlikely]] {
    stop_index_out_of_range(
        "the lists of crowded values are read from a system completed without them");
  }
  return requirers(way, k);
}

std::vector<std::uint32_t> EventSystem::all_requirers(int way, std::uint32_t k) const {
  if (!crowded(way, k) || lists_ == Requirers::Every) {
    const std::span<const std::uint32_t> listed = requirers(way, k);
    return std::vector<std::uint32_t>(listed.begin(), listed.end());
  }
  std::vector<std::uint32_t> out;
  out.reserve(requirer_count(way, k));
  for (std::uint32_t number = 0; number + 1 < alternative_changes_.size(); ++number) {
    for (std::uint32_t c = alternative_changes_[number]; c < alternative_changes_[number + 1];
         ++c) {
      if (change_key(way, c) == k) out.push_back(number);
    }
  }
  return out;
}

std::vector<Index> EventSystem::events_mentioning(Index aspect, Index value) const {
  require_complete();
  check_index("aspect", aspect, aspect_count_);
  const std::uint32_t k = key(aspect, value);
  if (k == kNoKey) return {};
  // Both lists hold alternative numbers in ascending order, so their events come ascending too.
  const std::vector<std::uint32_t> from = all_requirers(0, k);
  const std::vector<std::uint32_t> to = all_requirers(1, k);
  std::vector<Index> out;
  out.reserve(from.size() + to.size());
  auto a = from.begin();
  auto b = to.begin();
  while (a != from.end() || b != to.end()) {
    const bool take_from = b == to.end() || (a != from.end() && *a <= *b);
    const std::uint32_t number = take_from ? *a++ : *b++;
    const Index event = alternative_events_[number];
    if (out.empty() || out.back() != event) out.push_back(event);
  }
  return out;
}

std::vector<Index> EventSystem::affected_events(Index event, std::size_t alternative) const {
  const std::vector<Alternative>& alternatives = this->alternatives(event);
  check_index("alternative", alternative, alternatives.size());
  std::vector<Index> out;
  std::size_t lists = 0;
  for (const Change& change : alternatives[alternative]) {
    if (change.from == change.to) continue;
    for (const Index value : {change.from, change.to}) {
      const std::vector<Index> events = events_mentioning(change.aspect, value);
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

// What the steps of complete() hand on to each other.
struct EventSystem::Indexing {
  // The events are read in parts, consecutive stretches of events, one per thread; each part's
  // alternatives and changes are numbered after those of the parts before it, from
  // first_numbers[part] and first_changes[part] on (the totals at [parts]).
  std::size_t parts = 1;
  std::vector<std::size_t> first_numbers;
  std::vector<std::size_t> first_changes;
  std::size_t alternatives = 0;
  std::size_t changes = 0;
  // By change number: its aspect. Whether every value fits in 32 bits, so that change_keys_
  // hold every change's values until they are made its keys.
  std::vector<std::uint32_t> change_aspects;
  bool flat = true;
  // By aspect: how often a change names one of its values, and the largest value named.
  std::vector<std::uint32_t> named;
  std::vector<Index> largest;

  std::pair<std::size_t, std::size_t> part_events(std::size_t part, std::size_t events) const {
    return {events * part / parts, events * (part + 1) / parts};
  }
};

void EventSystem::complete(Requirers lists, std::size_t threads) {
  if (complete_ && (lists_ == Requirers::Every || lists == Requirers::Uncrowded)) return;
  reopen();
  lists_ = lists;
  conflicts_.index.reset();
  Indexing indexing = count_parts(threads);
  number_alternatives(indexing);
  make_keys(indexing);
  key_changes(indexing);
  number_crowded_keys(lists);
  fill_requirers(lists, indexing.parts);
  complete_ = true;
}

EventSystem::Indexing EventSystem::count_parts(std::size_t threads) const {
  // The parts are made when there are enough alternatives for the threads to win back their start
  // (the events' own lists tell their number at once); each has at least kEventsPerPart events.
  Indexing indexing;
  std::size_t& parts = indexing.parts;
  if (threads > 1) {
    std::size_t alternatives = 0;
    for (const Event& event : events_) alternatives += event.alternatives_.size();
    if (alternatives >= kAlternativesForParts) {
      parts = std::clamp<std::size_t>(events_.size() / kEventsPerPart, 1, threads);
    }
  }
  // The numbers of alternatives and changes, from the lists' sizes alone, per part.
  indexing.first_numbers.assign(parts + 1, 0);
  indexing.first_changes.assign(parts + 1, 0);
  base::run_parts(parts, [&](std::size_t part) {
    const auto [begin, end] = indexing.part_events(part, events_.size());
    std::size_t alternatives = 0;
    std::size_t changes = 0;
    for (std::size_t e = begin; e < end; ++e) {
      alternatives += events_[e].alternatives_.size();
      for (const Alternative& alternative : events_[e].alternatives_) changes += alternative.size();
    }
    indexing.first_numbers[part + 1] = alternatives;
    indexing.first_changes[part + 1] = changes;
  });
  for (std::size_t part = 0; part < parts; ++part) {
    indexing.first_numbers[part + 1] += indexing.first_numbers[part];
    indexing.first_changes[part + 1] += indexing.first_changes[part];
  }
  indexing.alternatives = indexing.first_numbers[parts];
  indexing.changes = indexing.first_changes[parts];
  // There are at most two keys per change; a play-through keeps a key in 31 bits.
  if (aspect_count_ >= UINT32_MAX || events_.size() >= UINT32_MAX ||
      indexing.alternatives >= UINT32_MAX || indexing.changes >= kChangeLimit) {
    stop_index_out_of_range("the event system is too large to index");
  }
  return indexing;
}

template <typename Visit>
void EventSystem::for_each_change(const Indexing& indexing, Visit&& visit) const {
  if (indexing.flat) {
    for (std::uint32_t c = 0; c < indexing.changes; ++c) {
      visit(c, Index{indexing.change_aspects[c]}, Index{change_keys_[0][c]},
            Index{change_keys_[1][c]});
    }
    return;
  }
  std::uint32_t c = 0;
  for (const Event& event : events_) {
    for (const Alternative& alternative : event.alternatives_) {
      for (const Change& change : alternative) visit(c++, change.aspect, change.from, change.to);
    }
  }
}

void EventSystem::number_alternatives(Indexing& indexing) {
  // The alternatives numbered in event order, their changes after them, and per aspect how often
  // a change names one of its values and the largest value named. This is the one pass that
  // reads the changes where they are kept, one list per alternative all over the heap: each
  // change's aspect and values are copied into flat lists here (the values into change_keys_,
  // which become the changes' keys below), so that the passes after it read them in order.
  // Values too large for those lists are read again from the alternatives instead.
  const std::size_t parts = indexing.parts;
  const std::size_t alternatives = indexing.alternatives;
  const std::size_t changes = indexing.changes;
  event_alternatives_.resize(events_.size() + 1);
  alternative_events_.resize(alternatives);
  alternative_changes_.resize(alternatives + 1);
  changers_.assign(aspect_count_, 0);
  for (auto& list : change_keys_) list.resize(changes);
  std::vector<std::uint32_t>& named = indexing.named;
  std::vector<Index>& largest = indexing.largest;
  named.assign(aspect_count_, 0);
  largest.assign(aspect_count_, 0);
  std::vector<std::uint32_t>& change_aspects = indexing.change_aspects;
  change_aspects.resize(changes);
  // Per part: whether all its values fit. With one part, the counts per aspect are kept in the
  // same pass; with more, from the flat lists afterwards.
  std::vector<char> flat_parts(parts, 1);
  base::run_parts(parts, [&](std::size_t part) {
    const auto [begin, end] = indexing.part_events(part, events_.size());
    // The alternatives' lists and then their changes are asked for some events ahead, so that
    // their memory arrives while earlier events are read instead of being waited for each time.
    constexpr std::size_t kListsAhead = 16;
    constexpr std::size_t kChangesAhead = 8;
    auto number = static_cast<std::uint32_t>(indexing.first_numbers[part]);
    auto change_number = static_cast<std::uint32_t>(indexing.first_changes[part]);
    bool flat = true;
    for (std::size_t e = begin; e < end; ++e) {
      if (e + kListsAhead < end) __builtin_prefetch(events_[e + kListsAhead].alternatives_.data());
      if (e + kChangesAhead < end) {
        for (const Alternative& alternative : events_[e + kChangesAhead].alternatives_) {
          __builtin_prefetch(alternative.data());
        }
      }
      event_alternatives_[e] = number;
      for (const Alternative& alternative : events_[e].alternatives_) {
        alternative_changes_[number] = change_number;
        alternative_events_[number++] = static_cast<std::uint32_t>(e);
        for (const Change& change : alternative) {
          if (parts == 1) {
            named[change.aspect] += 2;
            largest[change.aspect] = std::max({largest[change.aspect], change.from, change.to});
            changers_[change.aspect] += change.from != change.to;
          }
          change_aspects[change_number] = static_cast<std::uint32_t>(change.aspect);
          if (change.from > UINT32_MAX || change.to > UINT32_MAX) flat = false;
          change_keys_[0][change_number] = static_cast<std::uint32_t>(change.from);
          change_keys_[1][change_number] = static_cast<std::uint32_t>(change.to);
          ++change_number;
        }
      }
    }
    flat_parts[part] = flat;
  });
  event_alternatives_[events_.size()] = static_cast<std::uint32_t>(alternatives);
  alternative_changes_[alternatives] = static_cast<std::uint32_t>(changes);
  indexing.flat = std::all_of(flat_parts.begin(), flat_parts.end(), [](char f) { return f; });
  if (parts > 1) {
    for_each_change(indexing, [&](std::uint32_t, Index aspect, Index from, Index to) {
      named[aspect] += 2;
      largest[aspect] = std::max({largest[aspect], from, to});
      changers_[aspect] += from != to;
    });
  }
}

void EventSystem::make_keys(Indexing& indexing) {
  std::vector<std::uint32_t>& named = indexing.named;
  const std::vector<Index>& largest = indexing.largest;
  // Where the values of each aspect are collected. Most aspects have few and small values, as
  // worlds number them: their values are marked in a stretch of words of their own from word
  // place[a] of `marks` on. The values of the others are gathered from place[a] of `sparse` on.
  std::vector<bool> dense(aspect_count_);
  std::vector<std::uint64_t> place(aspect_count_);
  std::uint64_t words = 0;
  std::uint64_t gathered = 0;
  auto words_of = [&](std::size_t a) { return named[a] == 0 ? 0 : largest[a] / 64 + 1; };
  for (std::size_t a = 0; a < aspect_count_; ++a) {
    dense[a] = largest[a] < 4 * static_cast<Index>(named[a]) + 64;
    place[a] = dense[a] ? words : gathered;
    if (dense[a]) {
      words += words_of(a);
    } else {
      gathered += named[a];
    }
  }
  std::vector<std::uint64_t> marks(words, 0);
  std::vector<Index> sparse(gathered);
  {
    std::vector<std::uint64_t> next;  // for the sparse aspects: their next free place
    if (gathered > 0) next = place;
    auto note = [&](Index aspect, Index value) {
      if (dense[aspect]) {
        marks[place[aspect] + value / 64] |= std::uint64_t{1} << (value % 64);
      } else {
        sparse[next[aspect]++] = value;
      }
    };
    for_each_change(indexing, [&](std::uint32_t, Index aspect, Index from, Index to) {
      note(aspect, from);
      note(aspect, to);
    });
  }

  // The keys, by aspect and then value, made at their exact number: the sparse aspects' values
  // are sorted and their repeats dropped (`named` becomes their number), the marks are counted.
  std::size_t key_total = 0;
  for (std::size_t a = 0; a < aspect_count_; ++a) {
    if (dense[a]) {
      for (std::uint64_t w = 0; w < words_of(a); ++w) {
        key_total += static_cast<std::size_t>(std::popcount(marks[place[a] + w]));
      }
      continue;
    }
    const auto first = sparse.begin() + static_cast<std::ptrdiff_t>(place[a]);
    std::sort(first, first + named[a]);
    named[a] = static_cast<std::uint32_t>(std::unique(first, first + named[a]) - first);
    key_total += named[a];
  }
  aspect_keys_.resize(aspect_count_ + 1);
  keys_.resize(key_total + 1);  // the last key only closes the lists of the one before it
  std::uint32_t k = 0;
  for (std::size_t a = 0; a < aspect_count_; ++a) {
    aspect_keys_[a] = k;
    const auto aspect = static_cast<std::uint32_t>(a);
    if (!dense[a]) {
      for (std::uint32_t i = 0; i < named[a]; ++i) {
        keys_[k++] = {sparse[place[a] + i], aspect, 0, {0, 0}};
      }
      continue;
    }
    for (std::uint64_t w = 0; w < words_of(a); ++w) {
      for (std::uint64_t bits = marks[place[a] + w]; bits != 0; bits &= bits - 1) {
        const Index value = w * 64 + static_cast<Index>(std::countr_zero(bits));
        keys_[k++] = {value, aspect, 0, {0, 0}};
      }
    }
  }
  aspect_keys_[aspect_count_] = k;
  keys_[k] = {0, 0, 0, {0, 0}};
  indexing.named = {};
  indexing.largest = {};
}

void EventSystem::key_changes(Indexing& indexing) {
  // Every change's keys forwards (its `from`) and backwards (its `to`), each counted at the key
  // after its own; a change's keys take the place of its values in change_keys_. From the flat
  // lists, with several parts, the keys are found in parts of the changes and counted after.
  const std::size_t parts = indexing.parts;
  const std::size_t changes = indexing.changes;
  if (!indexing.flat || parts == 1) {
    for_each_change(indexing, [&](std::uint32_t c, Index aspect, Index from_value, Index to_value) {
      const std::uint32_t from = key(aspect, from_value);
      const std::uint32_t to = to_value == from_value ? from : key(aspect, to_value);
      change_keys_[0][c] = from;
      change_keys_[1][c] = to;
      ++keys_[from + 1].first[0];
      ++keys_[to + 1].first[1];
    });
  } else {
    base::run_parts(parts, [&](std::size_t part) {
      const auto end = static_cast<std::uint32_t>(changes * (part + 1) / parts);
      for (auto c = static_cast<std::uint32_t>(changes * part / parts); c < end; ++c) {
        const Index aspect = indexing.change_aspects[c];
        const Index from_value = change_keys_[0][c];
        const Index to_value = change_keys_[1][c];
        const std::uint32_t from = key(aspect, from_value);
        change_keys_[0][c] = from;
        change_keys_[1][c] = to_value == from_value ? from : key(aspect, to_value);
      }
    });
    for (std::uint32_t c = 0; c < changes; ++c) {
      ++keys_[change_keys_[0][c] + 1].first[0];
      ++keys_[change_keys_[1][c] + 1].first[1];
    }
  }
  indexing.change_aspects = {};
}

void EventSystem::number_crowded_keys(Requirers lists) {
  // The crowded keys are numbered and keep their counts; they get no list. The counts of the
  // others become the starts of their lists.
  crowded_keys_.clear();
  for (auto& counts : crowd_requirers_) counts.clear();
  for (std::uint32_t k = 0; k + 1 < keys_.size(); ++k) {
    const std::uint32_t counts[2] = {keys_[k + 1].first[0], keys_[k + 1].first[1]};
    if (counts[0] <= kCrowded && counts[1] <= kCrowded) continue;
    keys_[k].crowd = static_cast<std::uint32_t>(crowded_keys_.size());
    crowded_keys_.push_back(k);
    for (int way = 0; way < 2; ++way) {
      crowd_requirers_[way].push_back(counts[way]);
      if (counts[way] <= kCrowded) continue;
      keys_[k].crowd |= kCrowdedWay[way];
      if (lists == Requirers::Uncrowded) keys_[k + 1].first[way] = 0;
    }
  }
  crowded_keys_.shrink_to_fit();
  for (auto& counts : crowd_requirers_) counts.shrink_to_fit();
  for (std::size_t k = 1; k < keys_.size(); ++k) {
    keys_[k].first[0] += keys_[k - 1].first[0];
    keys_[k].first[1] += keys_[k - 1].first[1];
  }
}

void EventSystem::fill_requirers(Requirers lists, std::size_t parts) {
  // The lists are filled in the order of the alternatives, each key's start serving as its next
  // free place until all are placed; then every start has moved to the next key's and is moved
  // back by one key. The two directions touch nothing of each other's (a key's start of one
  // direction is apart from that of the other), so with several parts each has a thread.
  const auto alternatives = static_cast<std::uint32_t>(alternative_events_.size());
  const auto fill_lists = [&](std::size_t direction) {
    const int way = static_cast<int>(direction);
    std::vector<std::uint32_t>& list = requirers_[way];
    list.resize(keys_.back().first[way]);
    std::vector<std::uint32_t>& keys = change_keys_[way];
    for (std::uint32_t number = 0; number < alternatives; ++number) {
      const std::uint32_t end = alternative_changes_[number + 1];
      for (std::uint32_t c = alternative_changes_[number]; c < end; ++c) {
        const bool crowded_key = crowded(way, keys[c]);
        if (crowded_key) keys[c] |= kCrowdedChange;
        if (!crowded_key || lists == Requirers::Every) {
          list[keys_[keys[c] & ~kCrowdedChange].first[way]++] = number;
        }
      }
    }
    for (std::size_t k = keys_.size() - 1; k > 0; --k)
      keys_[k].first[way] = keys_[k - 1].first[way];
    keys_[0].first[way] = 0;
  };
  if (parts > 1) {
    base::run_parts(2, fill_lists);
  } else {
    fill_lists(0);
    fill_lists(1);
  }
}

}  // namespace world

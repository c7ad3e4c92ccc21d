#include "world/event_system.h"

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "world/test_util.h"

namespace world {
namespace {

using test::changes;
using test::dump;

std::string outcome(const std::expected<void, AlternativeError>& result) {
  return result ? "ok" : "error: " + std::string(describe(result.error()));
}

TEST(EventSystem, CountsFromZeroInOrderOfCreation) {
  EventSystem system;
  EXPECT_EQ(0u, system.add_aspect());
  EXPECT_EQ(0u, system.add_event());
  EXPECT_EQ(1u, system.add_aspect());
  EXPECT_EQ(1u, system.add_event());
  EXPECT_EQ(2u, system.add_event());
  EXPECT_EQ(2u, system.aspect_count());
  EXPECT_EQ(3u, system.event_count());
  EXPECT_EQ("0:; 1:; 2:", dump(system));
}

// Each row adds its alternatives to one event of a fresh system over the aspects a, b, c, in
// order, and lists the outcome of every addition. A refused alternative leaves the system as it
// was.
TEST(AddAlternative, RefusesAlternativesThatAreNotExclusiveBothWays) {
  const struct {
    std::vector<std::string_view> alternatives;
    std::string_view outcomes;
  } rows[] = {
      {{"a:0>1", "a:1>0"}, "ok,ok"},  // a toggle: differs in from and in to
      {{"a:0>1", "a:2>1"}, "ok,error: Conflicting changes might cause ambiguous behavior"},
      {{"a:0>1", "a:0>2"}, "ok,error: Conflicting changes might cause ambiguous behavior"},
      {{"a:0>1", "b:0>1"}, "ok,error: Conflicting changes might cause ambiguous behavior"},
      {{"a:0>1", "a:0>1"}, "ok,error: Conflicting changes might cause ambiguous behavior"},
      {{"a:0>1 b:0>0", "a:0>1 b:1>1"}, "ok,ok"},
      {{"a:0>1 b:0>0", "b:0>1 a:1>1"}, "ok,ok"},  // from differs on a, to on b
      {{"a:0>0 b:0>1", "a:0>0 b:1>1"},
       "ok,error: Conflicting changes might cause ambiguous behavior"},
      {{"", "a:0>1"}, "ok,error: Conflicting changes might cause ambiguous behavior"},
      {{"a:0>1", ""}, "ok,error: Conflicting changes might cause ambiguous behavior"},
      {{"", ""}, "ok,error: Conflicting changes might cause ambiguous behavior"},
      {{""}, "ok"},
      // Checked against every earlier alternative: the third is exclusive with the first only.
      {{"a:0>1", "a:1>2", "a:1>0"},
       "ok,ok,error: Conflicting changes might cause ambiguous behavior"},
      {{"a:0>1", "a:1>2", "a:2>0"}, "ok,ok,ok"},
      {{"a:0>1 a:0>1"}, "error: Only one change per aspect is allowed for each event"},
      {{"a:0>1 b:0>0 a:1>2"}, "error: Only one change per aspect is allowed for each event"},
      // A repeated aspect is reported before a conflict with an earlier alternative.
      {{"a:0>1", "a:0>1 a:0>1"}, "ok,error: Only one change per aspect is allowed for each event"},
      {{"a:0>1", "c:0>1 b:0>0 c:0>1"},
       "ok,error: Only one change per aspect is allowed for each event"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.alternatives));
    EventSystem system;
    for (int i = 0; i < 3; ++i) system.add_aspect();
    const Index event = system.add_event();
    system.add_event();
    std::string outcomes;
    for (std::string_view text : row.alternatives) {
      const std::string before = dump(system);
      const auto result = system.add_alternative(event, changes(text));
      if (!result) {
        EXPECT_EQ(before, dump(system));
      }
      outcomes += (outcomes.empty() ? "" : ",") + outcome(result);
    }
    EXPECT_EQ(row.outcomes, outcomes);
  }
}

// The rule of add_alternative written out pair by pair: the from-pairs (aspect, from) that one
// alternative has and the other lacks, both ways; exclusive forwards when an aspect occurs in both
// remainders. Backwards the same with the to-pairs.
bool exclusive_both_ways(const Alternative& a, const Alternative& b) {
  auto exclusive = [&](auto value) {
    std::set<std::pair<Index, Index>> pairs_a, pairs_b;
    for (const Change& c : a) pairs_a.insert({c.aspect, value(c)});
    for (const Change& c : b) pairs_b.insert({c.aspect, value(c)});
    std::set<Index> only_a, only_b;
    for (const auto& pair : pairs_a) {
      if (!pairs_b.contains(pair)) only_a.insert(pair.first);
    }
    for (const auto& pair : pairs_b) {
      if (!pairs_a.contains(pair)) only_b.insert(pair.first);
    }
    return std::any_of(only_a.begin(), only_a.end(),
                       [&](Index aspect) { return only_b.contains(aspect); });
  };
  return exclusive([](const Change& c) { return c.from; }) &&
         exclusive([](const Change& c) { return c.to; });
}

// Events of many alternatives, where the check compares a new alternative only with the earlier
// ones that share its values on the aspects all of them name: every addition has the outcome of
// the pairwise rule against the alternatives accepted before it. Each row makes its candidates
// from a seed; some rows are mostly accepted, others mostly refused.
TEST(AddAlternative, ManyAlternativesAreCheckedAsPairByPair) {
  struct Row {
    std::string_view name;
    std::size_t aspects;     // the aspects of the world
    std::size_t candidates;  // alternatives tried on the event, in order
    Alternative (*make)(std::mt19937_64& rng, std::size_t i, std::size_t aspects);
  };
  const Row rows[] = {
      // Every aspect named, values from the bits of i and toggled: all distinct, all accepted;
      // now and then a repeat of an earlier one or one with only its `to` values changed.
      {"full assignments", 8, 200,
       [](std::mt19937_64& rng, std::size_t i, std::size_t aspects) {
         const std::size_t bits = rng() % 16 == 0 ? rng() % (i + 1) : i;
         Alternative out;
         for (Index a = 0; a < aspects; ++a) {
           const Index from = (bits >> a) & 1;
           out.push_back({from, a == 0 ? 1 - from : from, a});
         }
         if (rng() % 16 == 0) out[1 + rng() % (aspects - 1)].to ^= 1;
         return out;
       }},
      // One aspect stepped from i to i + 1, sometimes from a value already left.
      {"one stepped aspect", 2, 150,
       [](std::mt19937_64& rng, std::size_t i, std::size_t) {
         const Index from = rng() % 10 == 0 ? rng() % (i + 1) : i;
         return Alternative{{from, from + 1, 0}};
       }},
      // Random subsets of the aspects, in random order, over few values: the aspects all
      // alternatives name shrink as they come, and many pairs share none.
      {"random subsets", 6, 250,
       [](std::mt19937_64& rng, std::size_t, std::size_t aspects) {
         Alternative out;
         for (Index a = 0; a < aspects; ++a) {
           if (a == 0 || rng() % 4 != 0) out.push_back({rng() % 3, rng() % 3, a});
         }
         std::shuffle(out.begin(), out.end(), rng);
         return out;
       }},
      // Full assignments over three values that lose an aspect now and then.
      {"assignments losing aspects", 5, 250,
       [](std::mt19937_64& rng, std::size_t, std::size_t aspects) {
         Alternative out;
         for (Index a = 0; a < aspects; ++a) {
           if (rng() % 40 != 0) out.push_back({rng() % 3, rng() % 3, a});
         }
         return out;
       }},
  };
  for (const Row& row : rows) {
    for (unsigned seed = 0; seed < 2; ++seed) {
      SCOPED_TRACE(std::string(row.name) + " seed " + std::to_string(seed));
      std::mt19937_64 rng(seed);
      EventSystem system;
      for (std::size_t a = 0; a < row.aspects; ++a) system.add_aspect();
      const Index event = system.add_event();
      std::vector<Alternative> accepted;
      std::size_t refused = 0;
      for (std::size_t i = 0; i < row.candidates; ++i) {
        const Alternative candidate = row.make(rng, i, row.aspects);
        const bool expected = std::all_of(
            accepted.begin(), accepted.end(),
            [&](const Alternative& earlier) { return exclusive_both_ways(earlier, candidate); });
        const auto result = system.add_alternative(event, candidate);
        ASSERT_EQ(expected ? "ok" : "error: Conflicting changes might cause ambiguous behavior",
                  outcome(result))
            << "candidate " << i << " " << test::render(candidate);
        if (expected) {
          accepted.push_back(candidate);
        } else {
          ++refused;
        }
      }
      ASSERT_EQ(accepted, system.alternatives(event));
      EXPECT_GT(accepted.size(), 32u);  // enough to be put into buckets
      EXPECT_GT(refused, 0u);
    }
  }
}

TEST(AddAlternative, AlternativesOfDifferentEventsNeedNotBeExclusive) {
  EventSystem system;
  system.add_aspect();
  const Index first = system.add_event();
  const Index second = system.add_event();
  EXPECT_EQ("ok", outcome(system.add_alternative(first, changes("a:0>1"))));
  EXPECT_EQ("ok", outcome(system.add_alternative(second, changes("a:0>1"))));
  EXPECT_EQ("ok", outcome(system.add_alternative(first, changes("a:1>0"))));
}

// Events 0 and 3 change a, event 1 only requires a, event 2 requires a and changes b; each row
// adds their alternatives in another order, reading the index after every addition. Whatever the
// order, an event that moves an aspect from x to y affects exactly the events that mention x or y
// on it: event 3 (a from 1 to 2) leaves event 1, which requires a at 0, alone.
TEST(Mentions, SameForEveryOrderOfConstruction) {
  const std::string_view alternatives[] = {"a:0>1", "a:0>0", "b:0>1 a:1>1", "a:1>2"};
  const std::vector<Index> orders[] = {{0, 1, 2, 3}, {3, 2, 1, 0}, {1, 0, 3, 2}, {2, 0, 3, 1}};
  for (const auto& order : orders) {
    SCOPED_TRACE(testing::PrintToString(order));
    EventSystem system;
    system.add_aspect();
    for (int i = 0; i < 4; ++i) system.add_event();
    system.add_aspect();
    for (Index event : order) {
      ASSERT_TRUE(system.add_alternative(event, changes(alternatives[event])));
      (void)dump(system);
    }
    EXPECT_EQ(
        "0: {a:0>1} affects [0,1,2,3]; 1: {a:0>0} affects []; 2: {b:0>1 a:1>1} affects [2]; "
        "3: {a:1>2} affects [0,2,3]; a=0 [0,1]; a=1 [0,2,3]; a=2 [3]; b=0 [2]; b=1 [2]",
        dump(system));
  }
}

TEST(Mentions, EveryAlternativeOfAnEventCounts) {
  EventSystem system;
  system.add_aspect();
  system.add_aspect();
  for (int i = 0; i < 3; ++i) system.add_event();
  ASSERT_TRUE(system.add_alternative(2, changes("a:0>0 b:0>1")));
  ASSERT_TRUE(system.add_alternative(1, changes("a:0>1")));
  ASSERT_TRUE(system.add_alternative(2, changes("a:0>2 b:1>0")));
  ASSERT_TRUE(system.add_alternative(1, changes("a:1>0")));
  ASSERT_TRUE(system.add_alternative(2, changes("a:2>0 b:2>2")));
  ASSERT_TRUE(system.add_alternative(0, changes("b:0>0")));
  EXPECT_EQ(
      "0: {b:0>0} affects []; 1: {a:0>1} affects [1,2]|{a:1>0} affects [1,2]; "
      "2: {a:0>0 b:0>1} affects [0,2]|{a:0>2 b:1>0} affects [0,1,2]|{a:2>0 b:2>2} affects [1,2]; "
      "a=0 [1,2]; a=1 [1]; a=2 [2]; b=0 [0,2]; b=1 [2]; b=2 [2]",
      dump(system));
  system.complete();
  EXPECT_TRUE(system.events_mentioning(0, 3).empty());  // a value that no change names
}

// Values far apart are sorted another way than a few small ones, and values beyond 32 bits are
// kept in wider numbers; the index is the same.
TEST(Mentions, ValuesOfAnySizeAreIndexed) {
  for (const Index base : {Index{0}, Index{1'000'000}, Index{5'000'000'000}}) {
    SCOPED_TRACE(base);
    EventSystem system;
    system.add_aspect();
    for (int i = 0; i < 3; ++i) system.add_event();
    const Change changes[] = {{base + 7, base, 0}, {base, base, 0}, {base + 7, base + 9, 0}};
    for (Index e = 0; e < 3; ++e) ASSERT_TRUE(system.add_alternative(e, std::span(&changes[e], 1)));
    system.complete();
    EXPECT_EQ("[0,1]", test::render(system.events_mentioning(0, base)));
    EXPECT_EQ("[0,2]", test::render(system.events_mentioning(0, base + 7)));
    EXPECT_EQ("[2]", test::render(system.events_mentioning(0, base + 9)));
    EXPECT_EQ("[]", test::render(system.events_mentioning(0, base + 8)));
    EXPECT_EQ("[0,1,2]", test::render(system.affected_events(0, 0)));
  }
}

// More alternatives than kCrowded step aspect a from 0 to 1 and one fewer than that from 2 to 0:
// value 0 is crowded forwards only, value 1 backwards only. Whichever lists are built, every
// reader but the crowded lists themselves answers alike, and those are refused where they were
// not built.
TEST(Mentions, CrowdedValuesAreCountedAndListedOnlyWhenAskedFor) {
  const std::uint32_t many = EventSystem::kCrowded + 1;
  for (const auto lists : {EventSystem::Requirers::Every, EventSystem::Requirers::Uncrowded}) {
    EventSystem system;
    system.add_aspect();
    for (std::uint32_t e = 0; e < 2 * many - 1; ++e) {
      system.add_event();
      ASSERT_TRUE(system.add_alternative(e, changes(e < many ? "a:0>1" : "a:2>0")));
    }
    system.complete(lists);
    const std::uint32_t zero = system.key(0, 0);
    const std::uint32_t one = system.key(0, 1);
    const std::uint32_t two = system.key(0, 2);
    EXPECT_EQ((std::vector<bool>{true, false, false, true, false, false}),
              (std::vector<bool>{system.crowded(0, zero), system.crowded(1, zero),
                                 system.crowded(0, one), system.crowded(1, one),
                                 system.crowded(0, two), system.crowded(1, two)}));
    EXPECT_EQ(2u, system.crowd_count());
    EXPECT_EQ(zero, system.crowded_key(0));
    EXPECT_EQ(one, system.crowded_key(1));
    EXPECT_EQ(1u, system.crowd_number(one));
    EXPECT_EQ(
        (std::vector<std::uint32_t>{many, many - 1, 0, many, many - 1, 0}),
        (std::vector<std::uint32_t>{system.requirer_count(0, zero), system.requirer_count(1, zero),
                                    system.requirer_count(0, one), system.requirer_count(1, one),
                                    system.requirer_count(0, two), system.requirer_count(1, two)}));
    for (std::uint32_t c = 0; c < system.change_count(); ++c) {
      EXPECT_EQ(c < many, system.change_crowded(0, c));
      EXPECT_EQ(c < many, system.change_crowded(1, c));
    }
    EXPECT_EQ(many - 1, system.alternatives_from(0, 2).size());
    EXPECT_EQ(many - 1, system.alternatives_to(0, 0).size());
    EXPECT_EQ(2 * many - 1, system.events_mentioning(0, 0).size());
    EXPECT_EQ(many, system.events_mentioning(0, 1).size());
    EXPECT_EQ(2 * many - 1, system.affected_events(0, 0).size());
    if (lists == EventSystem::Requirers::Every) {
      EXPECT_EQ(many, system.alternatives_from(0, 0).size());
      system.complete(EventSystem::Requirers::Uncrowded);  // the lists are kept
      EXPECT_EQ(many, system.alternatives_to(0, 1).size());
    } else {
      EXPECT_DEATH(system.alternatives_from(0, 0),
                   "index out of range: the lists of crowded values are read from a system "
                   "completed without them");
      system.complete();  // built again with every list
      EXPECT_EQ(many, system.alternatives_to(0, 1).size());
    }
  }
}

// Everything the index tells of a complete system, as numbers.
std::vector<std::uint64_t> index_numbers(const EventSystem& system, EventSystem::Requirers lists) {
  std::vector<std::uint64_t> out{system.alternative_count(), system.change_count(),
                                 system.key_count(), system.crowd_count()};
  for (Index e = 0; e <= system.event_count(); ++e) out.push_back(system.first_alternative(e));
  for (std::uint32_t n = 0; n <= system.alternative_count(); ++n) {
    if (n < system.alternative_count()) out.push_back(system.event_of(n));
    out.push_back(system.first_change(n));
  }
  for (std::uint32_t c = 0; c < system.change_count(); ++c) {
    out.push_back(system.change_aspect(c));
    for (int way = 0; way < 2; ++way) {
      out.push_back(system.change_key(way, c));
      out.push_back(system.change_crowded(way, c));
    }
  }
  for (Index a = 0; a < system.aspect_count(); ++a) out.push_back(system.changers(a));
  for (std::uint32_t k = 0; k < system.key_count(); ++k) {
    out.push_back(system.key_value(k));
    out.push_back(system.key_aspect(k));
    for (int way = 0; way < 2; ++way) {
      out.push_back(system.crowded(way, k));
      out.push_back(system.requirer_count(way, k));
      if (system.crowded(way, k) && lists == EventSystem::Requirers::Uncrowded) continue;
      for (const std::uint32_t n : system.requirers(way, k)) out.push_back(n);
    }
  }
  for (std::uint32_t c = 0; c < system.crowd_count(); ++c) out.push_back(system.crowded_key(c));
  return out;
}

// Systems of a few parts' worth of events and enough alternatives to be read in parts, with values
// far apart, values beyond 32 bits (read again from the alternatives) and few small values, all
// with values that many alternatives require: the index built on several threads, in parts of
// the events, is the one built on one thread, with every list (on 3 threads, 4 parts) or the
// uncrowded ones (on 8, as many parts as the events allow).
TEST(Mentions, TheIndexIsTheSameOnAnyNumberOfThreads) {
  struct Case {
    Index base;    // added to every value
    Index spread;  // values are drawn below this
    int aspects;
    EventSystem::Requirers lists;
    std::size_t threads;
  };
  const Case cases[] = {{0, 5000, 300, EventSystem::Requirers::Every, 3},
                        {Index{5'000'000'000}, 6, 40, EventSystem::Requirers::Uncrowded, 8},
                        {0, 2, 7, EventSystem::Requirers::Uncrowded, 3}};
  for (const Case& shape : cases) {
    SCOPED_TRACE(testing::Message() << shape.base << " " << shape.spread << " " << shape.aspects);
    EventSystem system;
    for (int a = 0; a < shape.aspects; ++a) system.add_aspect();
    std::mt19937_64 rng(11);
    const std::size_t events = 5 * EventSystem::kEventsPerPart + 17;
    for (std::size_t e = 0; e < events; ++e) {
      const Index event = system.add_event();
      // Eight or nine alternatives, exclusive both ways on aspect 0; now and then none.
      const int alternatives = rng() % 16 == 0 ? 0 : 8 + static_cast<int>(rng() % 2);
      for (int i = 0; i < alternatives; ++i) {
        const Index value = shape.base + static_cast<Index>(i);
        Alternative alternative{{value, rng() % 2 ? value : value + 16, 0}};
        for (std::uint64_t extra = rng() % 3; extra > 0; --extra) {
          const Index aspect = 1 + rng() % static_cast<std::uint64_t>(shape.aspects - 1);
          if (std::any_of(alternative.begin(), alternative.end(),
                          [aspect](const Change& change) { return change.aspect == aspect; })) {
            continue;
          }
          alternative.push_back(
              Change{shape.base + rng() % shape.spread, shape.base + rng() % shape.spread, aspect});
        }
        ASSERT_TRUE(system.add_alternative(event, std::move(alternative)));
      }
    }
    EventSystem parallel = system;
    system.complete(shape.lists, 1);
    ASSERT_GT(system.crowd_count(), 0u);
    ASSERT_GE(system.alternative_count(), EventSystem::kAlternativesForParts);  // read in parts
    parallel.complete(shape.lists, shape.threads);
    EXPECT_EQ(index_numbers(system, shape.lists), index_numbers(parallel, shape.lists));
  }
}

TEST(Mentions, AnEventWithOnlyAnEmptyAlternativeIsInNoIndex) {
  EventSystem system;
  system.add_aspect();
  system.add_event();
  ASSERT_TRUE(system.add_alternative(0, changes("")));
  EXPECT_EQ("0: {} affects []", dump(system));
  system.complete();
  EXPECT_TRUE(system.events_mentioning(0, 0).empty());
}

TEST(EventSystemDeathTest, IndicesOutOfRangeStopTheProgram) {
  EventSystem system;
  system.add_aspect();
  system.add_event();
  EXPECT_DEATH(system.events_mentioning(0, 0),
               "index out of range: the index of the event system is read before complete\\(\\)");
  system.complete();
  EXPECT_DEATH(system.event(1), "index out of range: event 1 is not below 1");
  EXPECT_DEATH(system.events_mentioning(3, 0), "index out of range: aspect 3 is not below 1");
  EXPECT_DEATH(system.affected_events(1, 0), "index out of range: event 1 is not below 1");
  EXPECT_DEATH(system.affected_events(0, 0), "index out of range: alternative 0 is not below 0");
  EXPECT_DEATH(system.alternatives(1), "index out of range: event 1");
  EXPECT_DEATH((void)system.add_alternative(1, changes("a:0>1")),
               "index out of range: event 1 is not below 1");
  EXPECT_DEATH((void)system.add_alternative(0, changes("a:0>1 b:0>1")),
               "index out of range: aspect 1 is not below 1");
}

}  // namespace
}  // namespace world

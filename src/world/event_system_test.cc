#include "world/event_system.h"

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

#include "world/simulation_state.h"

#include <algorithm>
#include <random>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "world/test_util.h"

namespace world {
namespace {

using test::build;
using test::changes;
using test::dump;
using test::render;

// Over the aspects a, b, c: a toggle, an event that needs a = 1 and changes b, a pure
// requirement, an empty alternative, an event without alternatives and a change of c.
EventSystem sample_system() {
  return build(3, {{"a:0>1", "a:1>0"}, {"b:0>1 a:1>1"}, {"a:1>1"}, {""}, {}, {"c:0>2"}});
}

TEST(StateFromValues, FirstStateHasEveryAspectAtItsDefault) {
  const EventSystem system = sample_system();
  EXPECT_EQ("values [0,0,0] callable {0,3,5} revertable {0,3}",
            render(state_from_values(system, default_values(system))));
}

TEST(StateFromValues, AValueThatNoChangeNamesMatchesNothing) {
  const EventSystem system = sample_system();
  EXPECT_EQ("values [7,0,0] callable {3,5} revertable {3}",
            render(state_from_values(system, {7, 0, 0})));
}

// Each row calls or reverts one event on the state the rows before it left.
TEST(CallAndRevert, StepsOnTheSampleWorld) {
  const struct {
    std::string_view step;
    Index event;
    std::string_view state;
  } rows[] = {
      {"call", 0, "values [1,0,0] callable {0,1,2,3,5} revertable {0,2,3}"},
      {"call", 2, "values [1,0,0] callable {0,1,2,3,5} revertable {0,2,3}"},  // pure requirement
      {"call", 1, "values [1,1,0] callable {0,2,3,5} revertable {0,1,2,3}"},
      {"call", 0, "values [0,1,0] callable {0,3,5} revertable {0,3}"},  // the toggle's second way
      {"revert", 0, "values [1,1,0] callable {0,2,3,5} revertable {0,1,2,3}"},
      {"revert", 1, "values [1,0,0] callable {0,1,2,3,5} revertable {0,2,3}"},
      {"call", 3, "values [1,0,0] callable {0,1,2,3,5} revertable {0,2,3}"},  // empty alternative
      {"revert", 3, "values [1,0,0] callable {0,1,2,3,5} revertable {0,2,3}"},
      {"call", 5, "values [1,0,2] callable {0,1,2,3} revertable {0,2,3,5}"},
      {"revert", 0, "values [0,0,2] callable {0,3} revertable {0,3,5}"},
  };
  const EventSystem system = sample_system();
  SimulationState state = state_from_values(system, default_values(system));
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.step) + " " + std::to_string(row.event));
    if (row.step == "call") {
      call(system, state, row.event);
    } else {
      revert(system, state, row.event);
    }
    EXPECT_EQ(row.state, render(state));
    EXPECT_EQ(render(state_from_values(system, state.values)), render(state));
  }
  EXPECT_EQ((std::vector<Index>{0, 3}), callable_events(state));
  EXPECT_EQ((std::vector<Index>{0, 3, 5}), revertable_events(state));
}

TEST(CallAndRevertDeathTest, EventsOutsideTheirListStopTheProgram) {
  const EventSystem system = sample_system();
  SimulationState state = state_from_values(system, default_values(system));
  EXPECT_DEATH(call(system, state, 6), "index out of range: event 6 is not below 6");
  EXPECT_DEATH(revert(system, state, 6), "index out of range: event 6 is not below 6");
  EXPECT_DEATH(call(system, state, 1),
               "index out of range: no alternative of event 1 matches forwards");
  EXPECT_DEATH(revert(system, state, 5),
               "index out of range: no alternative of event 5 matches backwards");
  EXPECT_DEATH(call(system, state, 4),
               "index out of range: no alternative of event 4 matches forwards");
  EXPECT_DEATH(state_from_values(system, {0, 0}),
               "index out of range: aspect 2 is beyond the values of the state \\(2 values\\)");
}

// The index against its definition, recomputed from the alternatives, for every value below
// `value_limit`: events_mentioning(a, v) holds the events with a change on a from or to v, and
// (unless `only_values`) an alternative's affected_events the events mentioning the from or to
// value of a change it makes.
void expect_mentions(const EventSystem& system, Index value_limit, bool only_values = false) {
  const std::size_t events = system.event_count();
  auto mentions = [&](Index aspect, Index value) {
    std::vector<Index> out;
    for (Index e = 0; e < events; ++e) {
      bool found = false;
      for (const Alternative& alternative : system.alternatives(e)) {
        for (const Change& change : alternative) {
          found =
              found || (change.aspect == aspect && (change.from == value || change.to == value));
        }
      }
      if (found) out.push_back(e);
    }
    return out;
  };
  for (Index a = 0; a < system.aspect_count(); ++a) {
    for (Index v = 0; v < value_limit; ++v) {
      SCOPED_TRACE("aspect " + std::to_string(a) + " value " + std::to_string(v));
      EXPECT_EQ(render(mentions(a, v)), render(system.events_mentioning(a, v)));
    }
  }
  if (only_values) return;
  for (Index e = 0; e < events; ++e) {
    for (std::size_t i = 0; i < system.alternatives(e).size(); ++i) {
      SCOPED_TRACE("event " + std::to_string(e) + " alternative " + std::to_string(i));
      std::set<Index> affected;
      for (const Change& change : system.alternatives(e)[i]) {
        if (change.from == change.to) continue;
        for (Index f : mentions(change.aspect, change.from)) affected.insert(f);
        for (Index f : mentions(change.aspect, change.to)) affected.insert(f);
      }
      EXPECT_EQ(render(std::vector<Index>(affected.begin(), affected.end())),
                render(system.affected_events(e, i)));
    }
  }
}

// The state against one evaluated afresh from its values, and both sets against the events with
// an alternative whose every change holds in that direction. Behind the sets, in each direction,
// every alternative with unmet changes on uncrowded keys has their number as its status; one
// without them either matches, and stands in the list of every crowded key it requires, or
// watches one unmet change, and stands in the list of its key. Each list names only alternatives
// requiring its key, each once, and exactly those whose bit for that change is set; a key is
// crowded where more than kCrowded alternatives require it, and only there has it room.
void expect_full_evaluation(const EventSystem& system, const SimulationState& state) {
  const SimulationState fresh = state_from_values(system, state.values);
  ASSERT_EQ(render(fresh), render(state));
  for (int way = 0; way < 2; ++way) {
    const SimulationState::Matches& lists = state.ways[way];
    auto many = [&](std::uint32_t k) {
      return system.requirer_count(way, k) > EventSystem::kCrowded;
    };
    auto list_of = [&](std::uint32_t k) {
      const std::uint32_t c = system.crowd_number(k);
      return std::span<const std::uint32_t>(lists.lists.data() + lists.start[c], lists.size[c]);
    };
    std::set<std::pair<std::uint32_t, std::uint32_t>> listed;  // (key, alternative)
    std::uint32_t crowds = 0;
    for (std::uint32_t k = 0; k < system.key_count(); ++k) {
      ASSERT_EQ(many(k), system.crowded(way, k));
      if (!system.crowded(0, k) && !system.crowded(1, k)) continue;
      ASSERT_EQ(crowds, system.crowd_number(k));
      ASSERT_EQ(k, system.crowded_key(crowds++));
      ASSERT_EQ(many(k) ? system.requirer_count(way, k) : 0,
                lists.start[system.crowd_number(k) + 1] - lists.start[system.crowd_number(k)]);
      ASSERT_LE(list_of(k).size(), system.requirer_count(way, k));
      for (const std::uint32_t n : list_of(k)) ASSERT_TRUE(listed.insert({k, n}).second);
    }
    ASSERT_EQ(crowds, system.crowd_count());
    for (std::uint32_t n = 0; n < system.alternative_count(); ++n) {
      SCOPED_TRACE("way " + std::to_string(way) + " alternative " + std::to_string(n));
      std::uint32_t unmet_few = 0;
      std::vector<std::uint32_t> unmet_many;
      std::vector<std::uint32_t> keys;  // its crowded ones
      for (std::uint32_t c = system.first_change(n); c < system.first_change(n + 1); ++c) {
        const Change& change = system.alternative(n)[c - system.first_change(n)];
        const Index required = way == 0 ? change.from : change.to;
        const std::uint32_t k = system.key(change.aspect, required);
        ASSERT_EQ(k, system.change_key(way, c));
        const bool in_list = listed.erase({k, n}) == 1;
        ASSERT_EQ(in_list, ((lists.listed[c / 64] >> (c % 64)) & 1) == 1);
        if (many(k)) keys.push_back(k);
        if (state.values[change.aspect] == required) continue;
        if (many(k)) {
          unmet_many.push_back(k);
        } else {
          ++unmet_few;
        }
      }
      const std::uint32_t status = lists.status[n];
      if (unmet_few > 0) {
        ASSERT_EQ(unmet_few, status);
      } else if (unmet_many.empty()) {
        ASSERT_EQ(SimulationState::kMatching, status);
        for (const std::uint32_t k : keys) {
          ASSERT_NE(list_of(k).end(), std::find(list_of(k).begin(), list_of(k).end(), n));
        }
      } else {
        ASSERT_GE(status, SimulationState::kWatching);
        const std::uint32_t k = status - SimulationState::kWatching;
        ASSERT_NE(unmet_many.end(), std::find(unmet_many.begin(), unmet_many.end(), k));
        ASSERT_NE(list_of(k).end(), std::find(list_of(k).begin(), list_of(k).end(), n));
      }
    }
    ASSERT_TRUE(listed.empty()) << "a list names an alternative that does not require its key";
  }
  std::string callable;
  std::string revertable;
  for (Index e = 0; e < system.event_count(); ++e) {
    bool forwards = false;
    bool backwards = false;
    for (const Alternative& alternative : system.alternatives(e)) {
      forwards = forwards ||
                 std::all_of(alternative.begin(), alternative.end(),
                             [&](const Change& c) { return state.values[c.aspect] == c.from; });
      backwards =
          backwards || std::all_of(alternative.begin(), alternative.end(),
                                   [&](const Change& c) { return state.values[c.aspect] == c.to; });
    }
    if (forwards) callable += (callable.empty() ? "" : ",") + std::to_string(e);
    if (backwards) revertable += (revertable.empty() ? "" : ",") + std::to_string(e);
  }
  ASSERT_EQ("{" + callable + "}", render(state.callable));
  ASSERT_EQ("{" + revertable + "}", render(state.revertable));
}

// Random worlds, built from whatever random alternatives the checks accept, walked by random
// calls and reverts of events taken from the current lists. After every step both sets equal a
// full evaluation of the values, and undoing a step at once restores the values. The last worlds
// have many events over few aspects, so that many alternatives require the same value.
TEST(CallAndRevert, IncrementalSetsEqualAFullEvaluationOnRandomWorlds) {
  std::size_t moves = 0;
  std::size_t crowded_worlds = 0;  // with a key that many alternatives require
  for (unsigned seed = 0; seed < 315; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 rng(seed);
    const bool crowded = seed >= 300;
    // In a crowded world most changes are on the first aspect.
    const std::size_t aspect_count = crowded ? 20 + rng() % 10 : 1 + rng() % 5;
    const std::size_t event_count = crowded ? 200 + rng() % 100 : 1 + rng() % 10;
    const Index value_count = 2 + rng() % 2;
    EventSystem system;
    for (std::size_t i = 0; i < aspect_count; ++i) system.add_aspect();
    for (std::size_t i = 0; i < event_count; ++i) system.add_event();
    for (std::size_t attempt = 0; attempt < 6 * event_count; ++attempt) {
      const Index event = rng() % event_count;
      Alternative alternative(rng() % 8 == 0 ? 0 : 1 + rng() % 3);
      for (Change& change : alternative) {
        change.aspect = crowded && rng() % 4 != 0 ? 0 : rng() % aspect_count;
        change.from = rng() % value_count;
        change.to = rng() % 3 == 0 ? change.from : rng() % value_count;
      }
      // A refused alternative changes nothing (compared in the small worlds only, for speed).
      const std::string before = crowded ? "" : dump(system);
      if (!system.add_alternative(event, alternative)) {
        if (!crowded) {
          ASSERT_EQ(before, dump(system));
        }
        continue;
      }
      // Read now and then while the world grows, so that the index is built again.
      if (!crowded && rng() % 8 == 0) {
        system.complete();
        expect_mentions(system, value_count + 1);
      }
    }
    // Play-throughs read no lists of crowded values: half the crowded worlds have none.
    system.complete(crowded && seed % 2 == 1 ? EventSystem::Requirers::Uncrowded
                                             : EventSystem::Requirers::Every);
    if (crowded) {
      std::uint32_t most = 0;
      for (std::uint32_t k = 0; k < system.key_count(); ++k) {
        most = std::max(most, system.requirer_count(0, k));
      }
      crowded_worlds += most > EventSystem::kCrowded;
      expect_mentions(system, value_count + 1, /*only_values=*/true);  // crowded keys too
    } else {
      expect_mentions(system, value_count + 1);
    }

    std::vector<Index> start = default_values(system);
    if (rng() % 3 == 0) {
      for (Index& value : start) value = rng() % (value_count + 1);  // may name no value
    }
    SimulationState state = state_from_values(system, start);
    for (int step = 0; step < 60; ++step) {
      const bool forwards = rng() % 2 == 0;
      const std::vector<Index> choices =
          forwards ? callable_events(state) : revertable_events(state);
      if (choices.empty()) continue;
      const Index event = choices[rng() % choices.size()];
      SCOPED_TRACE((forwards ? "call " : "revert ") + std::to_string(event));
      const std::vector<Index> before = state.values;
      if (forwards) {
        call(system, state, event);
      } else {
        revert(system, state, event);
      }
      ++moves;
      expect_full_evaluation(system, state);
      if (rng() % 3 != 0) continue;
      if (forwards) {
        ASSERT_TRUE(state.revertable.contains(event));
        revert(system, state, event);
      } else {
        ASSERT_TRUE(state.callable.contains(event));
        call(system, state, event);
      }
      ASSERT_EQ(before, state.values);
      expect_full_evaluation(system, state);
    }
  }
  EXPECT_GT(moves, 5000u);  // the random worlds are not all stuck
  EXPECT_GT(crowded_worlds, 10u);
}

// A world large enough to be evaluated forwards and backwards on two threads, with values that
// many alternatives require: the first state is the one evaluated on one thread, to the last
// list.
TEST(StateFromValues, TheSameOnTwoThreads) {
  std::mt19937_64 rng(5);
  EventSystem system;
  for (int a = 0; a < 30; ++a) system.add_aspect();
  while (system.event_count() * 8 < EventSystem::kAlternativesForParts) {
    const Index event = system.add_event();
    // Eight alternatives, exclusive both ways on aspect 0, and up to two more changes each.
    for (Index i = 0; i < 8; ++i) {
      Alternative alternative{{i, rng() % 2 ? i : i + 8, 0}};
      for (std::uint64_t extra = rng() % 3; extra > 0; --extra) {
        const Index aspect = 1 + rng() % 29;
        if (aspect != alternative.back().aspect) {
          alternative.push_back(Change{rng() % 3, rng() % 3, aspect});
        }
      }
      ASSERT_TRUE(system.add_alternative(event, std::move(alternative)));
    }
  }
  system.complete(EventSystem::Requirers::Uncrowded, 4);
  ASSERT_GT(system.crowd_count(), 0u);
  std::vector<Index> values = default_values(system);
  for (Index& value : values) value = rng() % 3;
  const SimulationState one = state_from_values(system, values, 1);
  const SimulationState two = state_from_values(system, values, 2);
  EXPECT_EQ(render(one.callable), render(two.callable));
  EXPECT_EQ(render(one.revertable), render(two.revertable));
  for (int way = 0; way < 2; ++way) {
    EXPECT_EQ(one.ways[way].status, two.ways[way].status);
    EXPECT_EQ(one.ways[way].start, two.ways[way].start);
    EXPECT_EQ(one.ways[way].size, two.ways[way].size);
    EXPECT_EQ(one.ways[way].lists, two.ways[way].lists);
    EXPECT_EQ(one.ways[way].listed, two.ways[way].listed);
  }
}

}  // namespace
}  // namespace world

#include "check/explore.h"

#include <deque>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "check/state_set.h"
#include "check/state_space.h"
#include "world/simulation_state.h"
#include "world/test_util.h"

namespace check {
namespace {

using world::Index;

// "call 0, revert 2"
std::string render(const std::vector<Step>& path) {
  std::string out;
  for (const Step& step : path) {
    out += (out.empty() ? "" : ", ") +
           std::string(step.direction == Direction::Forwards ? "call " : "revert ") +
           std::to_string(step.event);
  }
  return out;
}

// The values of a state found by replaying its path on the world model itself.
std::vector<Index> replay(const world::EventSystem& system, std::vector<Index> start,
                          const std::vector<Step>& path) {
  world::SimulationState state = world::state_from_values(system, std::move(start));
  for (const Step& step : path) {
    if (step.direction == Direction::Forwards) {
      EXPECT_TRUE(state.callable.contains(step.event));
      world::call(system, state, step.event);
    } else {
      EXPECT_TRUE(state.revertable.contains(step.event));
      world::revert(system, state, step.event);
    }
  }
  return state.values;
}

// A summary of an exploration: "states 3, endings 1 [2: call 0, call 1], stuck 0 [], never
// callable [2]", with "bounded" when it was.
std::string summary(const world::EventSystem& system, const Exploration& exploration) {
  std::string out = "states " + std::to_string(exploration.state_count());
  if (exploration.bounded()) out += " bounded";
  auto list = [&](const std::vector<std::uint32_t>& states) {
    std::string text = " [";
    for (std::size_t i = 0; i < states.size(); ++i) {
      text += (i ? "; " : "") + std::to_string(states[i]) + ": " +
              render(exploration.path_to(states[i]));
    }
    return text + "]";
  };
  out += ", endings " + std::to_string(exploration.ending_count()) + list(exploration.endings());
  out += ", stuck " + std::to_string(exploration.stuck_count()) + list(exploration.stuck());
  out += ", never callable [";
  std::string never;
  for (Index event = 0; event < system.event_count(); ++event) {
    if (!exploration.callable_somewhere(event)) {
      if (!never.empty()) never += ",";
      never += std::to_string(event);
    }
  }
  return out + never + "]";
}

Exploration run(const world::EventSystem& system, std::uint64_t max_states = 1'000'000,
                std::vector<Index> start = {}) {
  if (start.empty()) start = world::default_values(system);
  StateSpace space(system, start);
  ExploreOptions options;
  options.max_states = max_states;
  return explore(space, options);
}

TEST(Explore, SmallWorldsCountedByHand) {
  const struct {
    const char* name;
    std::size_t aspects;
    std::vector<std::vector<std::string_view>> events;
    std::string summary;
  } cases[] = {
      // a runs 0 -> 1 -> 2; event 2 needs b at 1, which nothing writes.
      {"corridor",
       2,
       {{"a:0>1"}, {"a:1>2"}, {"a:2>2 b:1>1"}},
       "states 3, endings 1 [2: call 0, call 1], stuck 0 [], never callable [2]"},
      // Reverting an event that was never called is a move too: a = 2 is reached by reverting
      // event 1 at a = 1, where nothing can be called.
      {"reverting what was never called",
       1,
       {{"a:0>1"}, {"a:2>1"}},
       "states 3, endings 1 [1: call 0], stuck 0 [], never callable []"},
      // Two independent toggles: four states, each toggle callable in every one of them.
      {"two toggles",
       2,
       {{"a:0>1", "a:1>0"}, {"b:0>1", "b:1>0"}},
       "states 4, endings 0 [], stuck 0 [], never callable []"},
      // Nothing can happen at all: the start is stuck, with the empty path.
      {"stuck at the start",
       2,
       {{"a:1>0 b:1>1"}},
       "states 1, endings 1 [0: ], stuck 1 [0: ], never callable [0]"},
      // A lock: the key (a) must be taken before the door (b) opens, and it can only be put back
      // while the door is shut; with the door open nothing more can be called. Reverting the
      // taking of the key with the door open, though, reaches a fourth state: key back, door open.
      {"lock",
       2,
       {{"a:0>1"}, {"a:1>1 b:0>1"}, {"a:1>0 b:0>0"}},
       "states 4, endings 1 [2: call 0, call 1], stuck 0 [], never callable []"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const world::EventSystem system = world::test::build(c.aspects, c.events);
    EXPECT_EQ(c.summary, summary(system, run(system)));
  }
}

TEST(Explore, StopsAtTheBoundAndSaysSo) {
  // Four toggles: 16 states.
  const world::EventSystem system = world::test::build(
      4, {{"a:0>1", "a:1>0"}, {"b:0>1", "b:1>0"}, {"c:0>1", "c:1>0"}, {"d:0>1", "d:1>0"}});
  EXPECT_EQ("states 16, endings 0 [], stuck 0 [], never callable []", summary(system, run(system)));
  EXPECT_EQ("states 16, endings 0 [], stuck 0 [], never callable []",
            summary(system, run(system, 16)));
  const Exploration bounded = run(system, 10);
  EXPECT_EQ(10u, bounded.state_count());
  EXPECT_TRUE(bounded.bounded());
  // The stored states keep shortest paths: breadth first, the start and its four neighbours come
  // first, and state 5 is two toggles away.
  EXPECT_EQ(1u, bounded.path_to(4).size());
  EXPECT_EQ(2u, bounded.path_to(5).size());
  EXPECT_EQ(1u, run(system, 1).state_count());
}

TEST(Explore, StartsFromGivenValues) {
  // b never changes: started at 1, event 1 (which needs b at 0) can never be called, event 2 can.
  const world::EventSystem system =
      world::test::build(2, {{"a:0>1"}, {"a:1>2 b:0>0"}, {"a:1>0 b:1>1"}});
  EXPECT_EQ("states 2, endings 0 [], stuck 0 [], never callable [1]",
            summary(system, run(system, 100, {0, 1})));
  EXPECT_EQ("states 3, endings 1 [2: call 0, call 1], stuck 0 [], never callable [2]",
            summary(system, run(system, 100, {0, 0})));
}

TEST(StateSpace, PacksOnlyTheAspectsThatChangeInTheBitsTheirValuesNeed) {
  // a takes 0, 1 and 5 (2 bits); b is only required (fixed); c takes 0 and 3 (1 bit).
  const world::EventSystem system =
      world::test::build(3, {{"a:0>1 b:2>2", "a:1>5 b:0>0"}, {"c:0>3"}, {"a:7>7"}});
  const StateSpace space(system, std::vector<Index>{0, 0, 0});
  EXPECT_EQ(2u, space.changing_aspect_count());
  EXPECT_EQ(3u, space.key_bits());
  EXPECT_EQ(1u, space.words());
  std::vector<std::uint64_t> key(1);
  ASSERT_TRUE(space.pack(std::vector<Index>{5, 0, 3}, key));
  EXPECT_EQ((std::vector<Index>{5, 0, 3}), space.values(key));
  EXPECT_FALSE(space.pack(std::vector<Index>{2, 0, 0}, key));  // a never takes 2
  EXPECT_FALSE(space.pack(std::vector<Index>{0, 1, 0}, key));  // b stays at 0
  // The first alternative of event 0 needs b at 2 and is dropped; the second moves a from 1.
  space.start_key(key);
  EXPECT_FALSE(space.apply(key, {0, Direction::Forwards}));
  EXPECT_TRUE(space.apply(key, {1, Direction::Forwards}));
  EXPECT_FALSE(space.apply(key, {2, Direction::Forwards}));  // a is never 7
  EXPECT_EQ((std::vector<Index>{0, 0, 3}), space.values(key));
}

TEST(StateSpace, KeysLongerThanOneWord) {
  // A ladder of 70 two-valued aspects (and a few three-valued ones): rung i can be climbed, or
  // left again, while rung i - 1 is climbed and rung i + 1 is not, so there are 71 states, but the
  // key needs two words.
  world::EventSystem system;
  for (int i = 0; i < 70; ++i) system.add_aspect();
  for (Index i = 0; i < 70; ++i) {
    const Index event = system.add_event();
    std::vector<world::Change> changes{{0, 1, i}};
    if (i > 0) changes.push_back({1, 1, i - 1});
    if (i < 69) changes.push_back({0, 0, i + 1});
    ASSERT_TRUE(system.add_alternative(event, changes));
    if (i % 31 == 0 && i > 0) {  // a third value, which needs a rung below that never has it
      ASSERT_TRUE(
          system.add_alternative(event, std::vector<world::Change>{{0, 2, i}, {2, 2, i - 1}}));
    }
  }
  system.complete();
  const StateSpace space(system, world::default_values(system));
  EXPECT_EQ(2u, space.words());
  const Exploration exploration = run(system);
  EXPECT_EQ(71u, exploration.state_count());
  EXPECT_EQ(1u, exploration.ending_count());
  EXPECT_EQ(70u, exploration.path_to(exploration.endings().at(0)).size());
}

// Breadth first over the world model's own call and revert, with a map of value lists.
struct Reference {
  std::map<std::vector<Index>, std::size_t> depth;
  std::size_t endings = 0;
  std::size_t stuck = 0;
  std::vector<bool> callable;
};

Reference reference(const world::EventSystem& system, std::vector<Index> start) {
  Reference out;
  out.callable.assign(system.event_count(), false);
  std::deque<std::vector<Index>> queue{start};
  out.depth[start] = 0;
  while (!queue.empty()) {
    const std::vector<Index> values = queue.front();
    queue.pop_front();
    const world::SimulationState state = world::state_from_values(system, values);
    const auto callable = world::callable_events(state);
    const auto revertable = world::revertable_events(state);
    out.endings += callable.empty();
    out.stuck += callable.empty() && revertable.empty();
    auto visit = [&](Index event, bool forwards) {
      world::SimulationState next = state;
      forwards ? world::call(system, next, event) : world::revert(system, next, event);
      if (out.depth.emplace(next.values, out.depth[values] + 1).second) {
        queue.push_back(next.values);
      }
    };
    for (Index event : callable) {
      out.callable[event] = true;
      visit(event, true);
    }
    for (Index event : revertable) visit(event, false);
  }
  return out;
}

TEST(Explore, AgreesWithTheWorldModelOnRandomWorlds) {
  std::mt19937_64 random(20240611);
  auto below = [&](std::uint64_t n) { return static_cast<Index>(random() % n); };
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    world::EventSystem system;
    // Every fifth world starts with aspects that only dead events change: they take bits at the
    // front of the key and never move, so the live aspects sit in the second word or across the
    // edge between the words.
    const std::size_t padding = round % 5 == 0 ? 58 + below(6) : 0;
    const Index never = system.add_aspect();  // nothing changes it: it stays at its start
    for (std::size_t p = 0; p < padding; ++p) {
      const Index aspect = system.add_aspect();
      const std::vector<world::Change> dead{{0, 1, aspect}, {1, 1, never}};
      (void)system.add_alternative(system.add_event(), dead);
    }
    const std::size_t live = 1 + below(5);
    std::vector<Index> value_counts(system.aspect_count(), 2);
    for (std::size_t a = 0; a < live; ++a) {
      system.add_aspect();
      value_counts.push_back(2 + below(round % 7 == 0 ? 6 : 2));
    }
    const std::size_t aspects = system.aspect_count();
    const std::size_t events = 2 + below(9);
    for (std::size_t e = 0; e < events; ++e) {
      const Index event = system.add_event();
      const std::size_t tries = 1 + below(3);
      for (std::size_t t = 0; t < tries; ++t) {
        std::vector<world::Change> changes;
        for (Index a = aspects - live; a < aspects; ++a) {
          if (below(2) != 0) continue;
          const Index from = below(value_counts[a]);
          const Index to = below(4) == 0 ? from : below(value_counts[a]);
          changes.push_back({from, to, a});
        }
        (void)system.add_alternative(event, changes);  // refused ones are left out
      }
    }
    system.complete();
    std::vector<Index> start(aspects);
    for (std::size_t a = aspects - live; a < aspects; ++a) {
      start[a] = round % 2 ? below(value_counts[a]) : 0;
    }

    const Reference expected = reference(system, start);
    const StateSpace space(system, start);
    const Exploration exploration = explore(space, ExploreOptions{});
    ASSERT_FALSE(exploration.bounded());
    ASSERT_EQ(expected.depth.size(), exploration.state_count());
    std::map<std::vector<Index>, std::size_t> seen;
    for (std::uint32_t state = 0; state < exploration.state_count(); ++state) {
      const std::vector<Step> path = exploration.path_to(state);
      const std::vector<Index> values = replay(system, start, path);
      ASSERT_TRUE(expected.depth.contains(values));
      EXPECT_EQ(expected.depth.at(values), path.size());  // a shortest path
      EXPECT_TRUE(seen.emplace(values, state).second);    // each state once
    }
    EXPECT_EQ(expected.endings, exploration.ending_count());
    EXPECT_EQ(expected.stuck, exploration.stuck_count());
    for (Index event = 0; event < system.event_count(); ++event) {
      EXPECT_EQ(expected.callable[event], exploration.callable_somewhere(event));
    }
  }
}

TEST(StateSet, GrowsUpToTheBoundAndKeepsEveryKey) {
  StateSet set(2, 5000);
  std::vector<std::uint64_t> key(2);
  for (std::uint64_t i = 0; i < 5000; ++i) {
    key = {i * 7, i % 3};
    ASSERT_EQ(StateSet::Insert::Added, set.insert(key.data(), StateSet::hash(key.data(), 2)));
  }
  key = {7, 1};
  EXPECT_EQ(StateSet::Insert::Present, set.insert(key.data(), StateSet::hash(key.data(), 2)));
  key = {8, 1};
  EXPECT_EQ(StateSet::Insert::Full, set.insert(key.data(), StateSet::hash(key.data(), 2)));
  EXPECT_FALSE(set.contains(key.data()));
  for (std::uint64_t i = 0; i < 5000; ++i) {
    key = {i * 7, i % 3};
    ASSERT_TRUE(set.contains(key.data()));
  }
  // Never more than the capacity that keeps 5000 keys at most 70 % full.
  EXPECT_LE(set.capacity(), 5000u * 10 / 7 + 2);
  EXPECT_EQ(5000u, set.size());
}

}  // namespace
}  // namespace check

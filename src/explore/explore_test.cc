#include "explore/explore.h"

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/thread_start_seam.h"
#include "explore/analyses.h"
#include "explore/call_path.h"
#include "explore/state_bits.h"
#include "explore/state_set.h"
#include "explore/state_space.h"
#include "explore/tuning.h"
#include "world/simulation_state.h"
#include "world/test_util.h"

namespace explore {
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

// How an exploration is run: the results must not depend on any of it.
constexpr std::size_t kAnyStarts = ~std::size_t{0};
struct Setting {
  const char* name;
  unsigned threads;
  std::size_t packed_bits;  // 0 forces fingerprints
  std::size_t chunk_states;
  std::size_t scanned_alternatives;                      // 0 keeps offers with packed states too
  std::uint64_t bitmap_states = std::uint64_t{1} << 32;  // 0: packed states in the state set
  std::size_t starts = kAnyStarts;  // the threads that can start, as when the system has no more
  std::uint64_t first_set_states = 1'000'000;  // a smaller first state set grows more often
};
constexpr Setting kSettings[] = {
    {"one thread, packed", 1, StateSpace::kPackedBits, 256, 1024},
    {"one thread, fingerprints", 1, 0, 256, 1024},
    {"four threads, packed, offers kept, chunks of one state", 4, StateSpace::kPackedBits, 1, 0},
    {"three threads, fingerprints, chunks of two states", 3, 0, 2, 1024},
    {"five threads, packed, chunks of three states", 5, StateSpace::kPackedBits, 3, 1024},
    {"two threads, packed in the state set, chunks of four states", 2, StateSpace::kPackedBits, 4,
     1024, 0},
    {"fifteen threads, packed, chunks of 256 states", 15, StateSpace::kPackedBits, 256, 1024},
    {"eight threads of which two start, packed, chunks of three states", 8, StateSpace::kPackedBits,
     3, 1024, std::uint64_t{1} << 32, 2},
    {"four threads of which none starts, fingerprints, chunks of two states", 4, 0, 2, 1024,
     std::uint64_t{1} << 32, 0},
    {"three threads, fingerprints, a state set grown from two states", 3, 0, 2, 1024,
     std::uint64_t{1} << 32, kAnyStarts, 2},
    {"one thread, packed in a state set grown from five states", 1, StateSpace::kPackedBits, 256,
     1024, 0, kAnyStarts, 5},
    {"six threads, packed in a state set grown from three states, chunks of three states", 6,
     StateSpace::kPackedBits, 3, 0, 0, kAnyStarts, 3},
};

// A space and its exploration, which refers to it.
struct Explored {
  std::unique_ptr<StateSpace> space;
  Exploration exploration;
};

Explored run(const world::EventSystem& system, const Setting& setting, ExploreOptions options = {},
             std::vector<Index> start = {}) {
  if (start.empty()) start = world::default_values(system);
  auto space = std::make_unique<StateSpace>(system, start, setting.packed_bits);
  options.threads = setting.threads;
  std::optional<base::FailingThreadStarts> failing;
  if (setting.starts != kAnyStarts) failing.emplace(setting.starts);
  const Tuning tuning{.chunk_states = setting.chunk_states,
                      .parallel_from = 0,
                      .scanned_alternatives = setting.scanned_alternatives,
                      .bitmap_states = setting.bitmap_states,
                      .first_set_states = setting.first_set_states};
  Exploration exploration = explore(*space, options, tuning);
  return Explored{std::move(space), std::move(exploration)};
}

Explored run(const world::EventSystem& system, std::uint64_t max_states = 1'000'000,
             std::vector<Index> start = {}) {
  ExploreOptions options;
  options.max_states = max_states;
  return run(system, kSettings[0], options, std::move(start));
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
      // Two events with the same effect: the first one (by index) makes the path.
      {"two ways to one state",
       2,
       {{"a:0>0 b:0>0"}, {"a:0>1"}, {"a:0>1"}, {"a:1>2 b:0>0"}},
       "states 3, endings 1 [2: call 1, call 3], stuck 0 [], never callable []"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const world::EventSystem system = world::test::build(c.aspects, c.events);
    for (const Setting& setting : kSettings) {
      SCOPED_TRACE(setting.name);
      const Explored explored = run(system, setting);
      EXPECT_EQ(c.summary, summary(system, explored.exploration));
      EXPECT_EQ(setting.packed_bits == 0, explored.exploration.fingerprinted());
    }
  }
}

TEST(Explore, ByCallsAloneWhateverTheSetting) {
  // Reverting "a:2>1" at a = 1 reaches a = 2, which calls alone never do; and "b:1>2" needs b
  // at 1, which only reverting "b:1>0" at the start gives.
  const world::EventSystem system =
      world::test::build(2, {{"a:0>1"}, {"a:2>1"}, {"b:1>0"}, {"b:1>2"}});
  ExploreOptions options;
  options.forward_only = true;
  for (const Setting& setting : kSettings) {
    SCOPED_TRACE(setting.name);
    EXPECT_EQ("states 2, endings 1 [1: call 0], stuck 0 [], never callable [1,2,3]",
              summary(system, run(system, setting, options).exploration));
    EXPECT_EQ(9u, run(system, setting).exploration.state_count())
        << "with reverts, a and b take every value";
  }
}

TEST(Explore, CountsTheValuesOfEachAspectAmongTheStoredStates) {
  // a steps from 0 to 3, b toggles once: breadth first, the bound cuts a at 1 and then b at 0.
  const world::EventSystem system =
      world::test::build(3, {{"a:0>1"}, {"a:1>2"}, {"a:2>3"}, {"b:0>1"}});
  for (const Setting& setting : kSettings) {
    SCOPED_TRACE(setting.name);
    for (const auto& [bound, counts] : std::vector<std::pair<std::uint64_t, std::string>>{
             {kMaxStatesLimit, "4 2 1"}, {3, "2 2 1"}, {2, "2 1 1"}, {1, "1 1 1"}}) {
      SCOPED_TRACE(bound);
      ExploreOptions options;
      options.max_states = bound;
      std::string text;
      for (const std::uint64_t count : run(system, setting, options).exploration.value_counts()) {
        text += (text.empty() ? "" : " ") + std::to_string(count);
      }
      EXPECT_EQ(counts, text);
    }
  }
}

TEST(Explore, FindsAPathOfCallsAsShortAsTheShortestAmongTheStoredStates) {
  // Reverting event 0 at a = 0 gives a = 1 first, as calling event 1 does; event 2 goes on to
  // a = 2; event 3 counts b at a = 0. Bounded at four states, the third is a = 2.
  const world::EventSystem system =
      world::test::build(2, {{"a:1>0"}, {"a:0>1"}, {"a:1>2"}, {"a:0>0 b:0>1"}});
  // Reverting event 0 alone reaches a = 1.
  const world::EventSystem only_back = world::test::build(1, {{"a:1>0"}});
  for (const Setting& setting : kSettings) {
    SCOPED_TRACE(setting.name);
    ExploreOptions options;
    options.max_states = 4;
    options.kept_states = 4;
    const Explored bounded = run(system, setting, options);
    ASSERT_EQ(Bound::States, bounded.exploration.bound());
    const struct {
      std::uint32_t state;
      std::string shortest;
      std::optional<std::string> calls;
    } cases[] = {
        {0, "", ""},
        {1, "revert 0", "call 1"},
        {2, "call 3", "call 3"},
        {3, "revert 0, call 2", "call 1, call 2"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.state);
      EXPECT_EQ(c.shortest, render(bounded.exploration.path_to(c.state)));
      const std::optional<std::vector<Step>> calls = call_path(bounded.exploration, c.state);
      ASSERT_TRUE(calls.has_value());
      EXPECT_EQ(*c.calls, render(*calls));
    }
    // A search that may look at no move finds none beyond a path of calls already shortest.
    EXPECT_FALSE(call_path(bounded.exploration, 3, 0).has_value());
    EXPECT_EQ("call 3", render(*call_path(bounded.exploration, 2, 0)));

    options.max_states = kMaxStatesLimit;
    options.kept_states = 2;
    const Explored back = run(only_back, setting, options);
    ASSERT_EQ(2u, back.exploration.state_count());
    EXPECT_FALSE(call_path(back.exploration, 1).has_value());
  }
}

// Four toggles: 16 states.
world::EventSystem four_toggles() {
  return world::test::build(
      4, {{"a:0>1", "a:1>0"}, {"b:0>1", "b:1>0"}, {"c:0>1", "c:1>0"}, {"d:0>1", "d:1>0"}});
}

// A chain of 5,000 steps of one aspect: its frontier holds one state.
world::EventSystem long_chain() {
  world::EventSystem chain;
  chain.add_aspect();
  for (Index i = 0; i < 5000; ++i) {
    if (!chain.add_alternative(chain.add_event(), std::vector<world::Change>{{i, i + 1, 0}})) {
      ADD_FAILURE() << "step " << i << " of the chain";
    }
  }
  chain.complete();
  return chain;
}

TEST(Explore, StopsAtTheStateBoundAndSaysSo) {
  const world::EventSystem system = four_toggles();
  EXPECT_EQ("states 16, endings 0 [], stuck 0 [], never callable []",
            summary(system, run(system).exploration));
  EXPECT_EQ("states 16, endings 0 [], stuck 0 [], never callable []",
            summary(system, run(system, 16).exploration));
  for (const Setting& setting : kSettings) {
    SCOPED_TRACE(setting.name);
    ExploreOptions options;
    options.max_states = 10;
    options.kept_states = 10;
    const Explored bounded = run(system, setting, options);
    EXPECT_EQ(10u, bounded.exploration.state_count());
    EXPECT_EQ(Bound::States, bounded.exploration.bound());
    // The stored states keep shortest paths: breadth first, the start and its four neighbours
    // come first, then the states two toggles away, the lowest parent and event first.
    EXPECT_EQ("call 3", render(bounded.exploration.path_to(4)));
    EXPECT_EQ("call 0, call 1", render(bounded.exploration.path_to(5)));
    EXPECT_EQ("call 1, call 2", render(bounded.exploration.path_to(8)));
    EXPECT_EQ("call 1, call 3", render(bounded.exploration.path_to(9)));
  }
  EXPECT_EQ(1u, run(system, 1).exploration.state_count());
  EXPECT_EQ(Bound::States, run(system, 1).exploration.bound());
  EXPECT_EQ(Bound::None, run(system, 16).exploration.bound());
}

TEST(Explore, StopsAtTheMemoryBoundAndSaysSo) {
  // A chain of 5,000 steps keeps one state in its frontier: the state set is what fills the
  // memory. Half the bound goes to the set, about 15.4 bytes a state.
  const world::EventSystem chain = long_chain();
  // Twelve toggles: 4,096 states, and a frontier of up to 924 states.
  std::vector<std::vector<std::string_view>> events;
  static const std::string texts[12][2] = {
      {"a:0>1", "a:1>0"}, {"b:0>1", "b:1>0"}, {"c:0>1", "c:1>0"}, {"d:0>1", "d:1>0"},
      {"e:0>1", "e:1>0"}, {"f:0>1", "f:1>0"}, {"g:0>1", "g:1>0"}, {"h:0>1", "h:1>0"},
      {"i:0>1", "i:1>0"}, {"j:0>1", "j:1>0"}, {"k:0>1", "k:1>0"}, {"l:0>1", "l:1>0"}};
  for (const auto& text : texts) events.push_back({text[0], text[1]});
  const world::EventSystem toggles = world::test::build(12, events);

  std::map<std::size_t, std::uint64_t> reached;  // by packed_bits: the same for every thread count
  for (const Setting& setting : kSettings) {
    SCOPED_TRACE(setting.name);
    ExploreOptions options;
    options.max_states = 10'000;
    EXPECT_EQ(Bound::None, run(chain, setting, options).exploration.bound());
    const Explored whole = run(toggles, setting, options);
    EXPECT_EQ(4096u, whole.exploration.state_count());
    EXPECT_EQ(Bound::None, whole.exploration.bound());

    // Room in the set for about 1,000 states.
    options.max_memory = 2 * StateSet::bytes_for(1000);
    const std::uint64_t room = StateSet::states_in(StateSet::bytes_for(1000));
    ASSERT_GE(room, 1000u);
    ASSERT_LT(room, 1010u);
    options.kept_states = room;
    const Explored by_set = run(chain, setting, options);
    EXPECT_EQ(Bound::Memory, by_set.exploration.bound());
    EXPECT_EQ(room, by_set.exploration.state_count());
    EXPECT_EQ(room - 1, by_set.exploration.path_to(static_cast<std::uint32_t>(room - 1)).size());
    EXPECT_LE(by_set.exploration.peak_bytes(), options.max_memory);

    // A frontier that does not fit beside the set stops the toggles before the set is full.
    options.max_memory = 2 * 40'000;
    options.kept_states = 0;
    const Explored by_frontier = run(toggles, setting, options);
    EXPECT_EQ(Bound::Memory, by_frontier.exploration.bound());
    EXPECT_LT(by_frontier.exploration.state_count(), 4096u);
    EXPECT_GT(by_frontier.exploration.state_count(), 12u);
    EXPECT_LE(by_frontier.exploration.peak_bytes(), options.max_memory);
    // What was reached holds: no state of the toggles is an ending.
    EXPECT_EQ(0u, by_frontier.exploration.ending_count());
    // Where the frontier stops it depends on the room the set takes, not on the threads.
    if (setting.chunk_states == kSettings[0].chunk_states &&
        setting.scanned_alternatives == kSettings[0].scanned_alternatives &&
        setting.first_set_states == kSettings[0].first_set_states) {
      const auto [it, first] =
          reached.emplace(setting.packed_bits, by_frontier.exploration.state_count());
      if (!first) {
        EXPECT_EQ(it->second, by_frontier.exploration.state_count());
      }
    }
  }
}

// `count` events, each of which toggles an aspect of its own: 2^count states.
world::EventSystem toggles(Index count) {
  world::EventSystem system;
  for (Index a = 0; a < count; ++a) {
    system.add_aspect();
    const Index event = system.add_event();
    EXPECT_TRUE(system.add_alternative(event, std::vector<world::Change>{{0, 1, a}}));
    EXPECT_TRUE(system.add_alternative(event, std::vector<world::Change>{{1, 0, a}}));
  }
  system.complete();
  return system;
}

TEST(Explore, FortyTogglesWithoutAStateBoundStopAtTheMemoryBound) {
  // 2^40 states: without a bound on them, the memory bound ends the exploration with a report.
  const world::EventSystem system = toggles(40);
  ExploreOptions options;
  options.max_states = kMaxStatesLimit;
  options.max_memory = std::uint64_t{16} << 20;
  const Explored explored = run(system, kSettings[4], options);
  EXPECT_EQ(Bound::Memory, explored.exploration.bound());
  EXPECT_GT(explored.exploration.state_count(), 1000u);
  EXPECT_LE(explored.exploration.peak_bytes(), options.max_memory);
}

TEST(Explore, StopsWhenTheCallerAsks) {
  // 2^20 states, of which only those expanded before the caller asks are stored.
  const world::EventSystem system = toggles(20);
  for (const Setting& setting : {kSettings[0], kSettings[1], kSettings[4]}) {
    SCOPED_TRACE(setting.name);
    std::atomic<bool> stop{true};
    ExploreOptions options;
    options.stop = &stop;
    const Explored at_once = run(system, setting, options);
    EXPECT_EQ(Bound::Stopped, at_once.exploration.bound());
    EXPECT_EQ(1u, at_once.exploration.state_count());

    // Asked while it runs: it stops after the batch it is expanding.
    stop = false;
    std::uint64_t told = 0;
    options.progress = [&](std::uint64_t stored, std::uint64_t) {
      told = stored;
      stop = true;
    };
    const Explored stopped = run(system, setting, options);
    EXPECT_EQ(Bound::Stopped, stopped.exploration.bound());
    EXPECT_GE(stopped.exploration.state_count(), told);
    EXPECT_LT(stopped.exploration.state_count(), std::uint64_t{1} << 20);
  }
}

TEST(Explore, StatesKeptForTheAnalysesCountWithinTheMemoryBound) {
  // A chain of 5,000 steps, packed and by fingerprints: every state kept (a key, or the state
  // whole), and what the caller keeps beside them, count within the bound.
  const world::EventSystem chain = long_chain();
  for (const Setting& setting : {kSettings[0], kSettings[1]}) {
    SCOPED_TRACE(setting.name);
    ExploreOptions options;
    options.max_memory = 64 << 10;
    const std::uint64_t plain = run(chain, setting, options).exploration.state_count();
    ASSERT_LT(plain, 5001u);
    for (const std::size_t beside : {std::size_t{0}, std::size_t{32}}) {
      options.keep_all = true;
      options.bytes_beside = beside;
      const Explored explored = run(chain, setting, options);
      const Exploration& exploration = explored.exploration;
      EXPECT_EQ(Bound::Memory, exploration.bound());
      EXPECT_LE(exploration.peak_bytes(), options.max_memory);
      EXPECT_GE(exploration.bytes(), exploration.state_count() * (beside + sizeof(std::uint64_t)));
      if (beside == 0) {
        // A state kept whole takes more than its place in the set.
        EXPECT_LE(exploration.state_count(), explored.space->packed() ? plain : plain / 2);
      } else {
        EXPECT_LT(exploration.state_count(), plain / 2);
      }
    }
  }
}

TEST(Explore, BoundedExplorationsStoreTheSameStatesWhateverTheSetting) {
  // Twelve toggles, some of which need another one on: the bound cuts a wide level, which is
  // expanded in batches that may find more new states than there is room for.
  std::vector<std::vector<std::string_view>> events;
  static const std::string texts[12][2] = {
      {"a:0>1", "a:1>0"},       {"b:0>1 a:1>1", "b:1>0"}, {"c:0>1", "c:1>0"},
      {"d:0>1 c:1>1", "d:1>0"}, {"e:0>1", "e:1>0"},       {"f:0>1", "f:1>0 e:0>0"},
      {"g:0>1", "g:1>0"},       {"h:0>1", "h:1>0"},       {"i:0>1 h:0>0", "i:1>0"},
      {"j:0>1", "j:1>0"},       {"k:0>1", "k:1>0"},       {"l:0>1 k:1>1", "l:1>0"}};
  for (const auto& text : texts) events.push_back({text[0], text[1]});
  const world::EventSystem system = world::test::build(12, events);
  for (const std::uint64_t bound : {1000u, 1500u, 2900u}) {
    SCOPED_TRACE(bound);
    std::vector<std::string> first;
    for (const Setting& setting : kSettings) {
      SCOPED_TRACE(setting.name);
      ExploreOptions options;
      options.max_states = bound;
      options.kept_states = bound;
      const Explored explored = run(system, setting, options);
      ASSERT_EQ(Bound::States, explored.exploration.bound());
      ASSERT_EQ(bound, explored.exploration.state_count());
      std::vector<std::string> paths;
      for (std::uint32_t state = 0; state < bound; ++state) {
        const std::vector<Step> path = explored.exploration.path_to(state);
        EXPECT_EQ(explored.space->values(explored.exploration.state(state)),
                  replay(system, world::default_values(system), path));
        paths.push_back(render(path));
      }
      paths.push_back(summary(system, explored.exploration));
      // The nearest stored state where each event can be called.
      for (Index event = 0; event < system.event_count(); ++event) {
        std::optional<std::uint32_t> nearest;
        for (std::uint32_t state = 0; state < bound && !nearest; ++state) {
          const world::SimulationState at = world::state_from_values(
              system, explored.space->values(explored.exploration.state(state)));
          if (at.callable.contains(event)) nearest = explored.exploration.distance(state);
        }
        EXPECT_EQ(nearest, explored.exploration.callable_distance(event)) << event;
      }
      if (first.empty()) {
        first = paths;
      } else {
        EXPECT_EQ(first, paths);
      }
    }
  }
}

TEST(Explore, StartsFromGivenValues) {
  // b never changes: started at 1, event 1 (which needs b at 0) can never be called, event 2 can.
  const world::EventSystem system =
      world::test::build(2, {{"a:0>1"}, {"a:1>2 b:0>0"}, {"a:1>0 b:1>1"}});
  EXPECT_EQ("states 2, endings 0 [], stuck 0 [], never callable [1]",
            summary(system, run(system, 100, {0, 1}).exploration));
  EXPECT_EQ("states 3, endings 1 [2: call 0, call 1], stuck 0 [], never callable [2]",
            summary(system, run(system, 100, {0, 0}).exploration));
}

TEST(Explore, CollisionProbabilityOnlyWithFingerprints) {
  const world::EventSystem system = four_toggles();
  EXPECT_EQ(0.0, run(system, kSettings[0]).exploration.collision_probability());
  const Explored fingerprinted = run(system, kSettings[1]);
  ASSERT_TRUE(fingerprinted.exploration.fingerprinted());
  EXPECT_DOUBLE_EQ(256.0 / 36893488147419103232.0,
                   fingerprinted.exploration.collision_probability());  // 16^2 / 2^65
}

TEST(StateSpace, PacksOnlyTheAspectsThatChangeInTheBitsTheirValuesNeed) {
  // a takes 0, 1 and 5 (2 bits); b is only required (fixed); c takes 0 and 3 (1 bit).
  const world::EventSystem system =
      world::test::build(3, {{"a:0>1 b:2>2", "a:1>5 b:0>0"}, {"c:0>3"}, {"a:7>7"}});
  for (const std::size_t packed_bits : {StateSpace::kPackedBits, std::size_t{0}}) {
    SCOPED_TRACE(packed_bits);
    const StateSpace space(system, std::vector<Index>{0, 0, 0}, packed_bits);
    EXPECT_EQ(packed_bits != 0, space.packed());
    EXPECT_EQ(2u, space.changing_aspect_count());
    EXPECT_EQ(3u, space.key_bits());
    State state;
    ASSERT_TRUE(space.pack(std::vector<Index>{5, 0, 3}, state));
    EXPECT_EQ((std::vector<Index>{5, 0, 3}), space.values(state));
    EXPECT_EQ(5u, space.value(state, 0));
    EXPECT_EQ(0u, space.value(state, 1));
    EXPECT_EQ(3u, space.value(state, 2));
    EXPECT_FALSE(space.pack(std::vector<Index>{2, 0, 0}, state));  // a never takes 2
    EXPECT_FALSE(space.pack(std::vector<Index>{0, 1, 0}, state));  // b stays at 0
    // The first alternative of event 0 needs b at 2 and is dropped; the second moves a from 1.
    state = space.start();
    EXPECT_FALSE(space.apply(state, {0, Direction::Forwards}));
    EXPECT_TRUE(space.apply(state, {1, Direction::Forwards}));
    EXPECT_FALSE(space.apply(state, {2, Direction::Forwards}));  // a is never 7
    EXPECT_EQ((std::vector<Index>{0, 0, 3}), space.values(state));
    EXPECT_TRUE(space.apply(state, {1, Direction::Backwards}));
    EXPECT_EQ(space.start(), state);
  }
}

TEST(StateSpace, WorldsTooWideToPackAreExploredByTheirDifferences) {
  // A ladder of 70 two-valued aspects (and a few three-valued ones): rung i can be climbed, or
  // left again, while rung i - 1 is climbed and rung i + 1 is not, so there are 71 states, but
  // their codes need more than 63 bits.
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
  for (const Setting& setting : kSettings) {
    SCOPED_TRACE(setting.name);
    ExploreOptions options;
    options.kept_states = 100;
    const Explored explored = run(system, setting, options);
    EXPECT_FALSE(explored.space->packed());
    const Exploration& exploration = explored.exploration;
    EXPECT_EQ(71u, exploration.state_count());
    EXPECT_EQ(1u, exploration.ending_count());
    EXPECT_EQ(70u, exploration.path_to(exploration.endings().at(0)).size());
    EXPECT_EQ(70u, exploration.state(70).delta.size());
  }
}

// Breadth first over the world model's own call and revert, with a map of value lists.
struct Reference {
  std::map<std::vector<Index>, std::size_t> depth;
  // The values that each state's calls lead to.
  std::map<std::vector<Index>, std::vector<std::vector<Index>>> calls;
  std::size_t endings = 0;
  std::size_t stuck = 0;
  std::vector<bool> callable;
  std::vector<std::optional<std::uint32_t>> distance;  // of the nearest state calling each event
};

Reference reference(const world::EventSystem& system, std::vector<Index> start) {
  Reference out;
  out.callable.assign(system.event_count(), false);
  out.distance.assign(system.event_count(), std::nullopt);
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
      if (forwards) out.calls[values].push_back(next.values);
      if (out.depth.emplace(next.values, out.depth[values] + 1).second) {
        queue.push_back(next.values);
      }
    };
    for (Index event : callable) {
      out.callable[event] = true;
      if (!out.distance[event]) out.distance[event] = static_cast<std::uint32_t>(out.depth[values]);
      visit(event, true);
    }
    for (Index event : revertable) visit(event, false);
  }
  return out;
}

// The states that calls alone reach, in the order of a plain breadth-first search by calls: each
// with the call that first found it, its distance, and the events called on the way.
struct CallsReference {
  struct Reached {
    std::vector<Index> values;
    Index event = 0;
    std::uint32_t distance = 0;
  };
  std::vector<Reached> order;
  std::vector<bool> callable;
};

CallsReference calls_reference(const world::EventSystem& system, const std::vector<Index>& start) {
  CallsReference out;
  out.callable.assign(system.event_count(), false);
  std::set<std::vector<Index>> seen{start};
  out.order.push_back({start, 0, 0});
  for (std::size_t at = 0; at < out.order.size(); ++at) {
    const world::SimulationState state = world::state_from_values(system, out.order[at].values);
    for (const Index event : world::callable_events(state)) {
      out.callable[event] = true;
      world::SimulationState next = state;
      world::call(system, next, event);
      if (seen.insert(next.values).second) {
        out.order.push_back({next.values, event, out.order[at].distance + 1});
      }
    }
  }
  return out;
}

// A random small world and its start: round by round, some with aspects that only dead events
// change, some with wider aspects, some starting away from the defaults.
struct RandomWorld {
  world::EventSystem system;
  std::vector<Index> start;
};

RandomWorld random_world(std::mt19937_64& random, int round) {
  auto below = [&](std::uint64_t n) { return static_cast<Index>(random() % n); };
  world::EventSystem system;
  // Every fifth world starts with aspects that only dead events change: they take bits at the
  // front of the key and never move, and the world may not pack.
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
  std::vector<Index> start(aspects);
  for (std::size_t a = aspects - live; a < aspects; ++a) {
    start[a] = round % 2 ? below(value_counts[a]) : 0;
  }

  system.complete();
  return RandomWorld{std::move(system), std::move(start)};
}

TEST(Explore, AgreesWithTheWorldModelOnRandomWorldsWhateverTheSetting) {
  std::mt19937_64 random(20240611);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const RandomWorld made = random_world(random, round);
    const world::EventSystem& system = made.system;
    const std::vector<Index>& start = made.start;
    const Reference expected = reference(system, start);
    std::vector<std::string> first_paths;  // by state number, from the first setting
    for (const Setting& setting : kSettings) {
      SCOPED_TRACE(setting.name);
      ExploreOptions options;
      options.max_states = 20'000;  // more than any of these worlds has (7^5 states at most)
      options.kept_states = kMaxStatesLimit;
      const Explored explored = run(system, setting, options, start);
      const Exploration& exploration = explored.exploration;
      ASSERT_FALSE(exploration.bounded());
      ASSERT_EQ(expected.depth.size(), exploration.state_count());
      std::map<std::vector<Index>, std::size_t> seen;
      std::vector<std::string> paths;
      for (std::uint32_t state = 0; state < exploration.state_count(); ++state) {
        const std::vector<Step> path = exploration.path_to(state);
        const std::vector<Index> values = replay(system, start, path);
        ASSERT_EQ(values, explored.space->values(exploration.state(state)));
        ASSERT_TRUE(expected.depth.contains(values));
        EXPECT_EQ(expected.depth.at(values), path.size());  // a shortest path
        EXPECT_TRUE(seen.emplace(values, state).second);    // each state once
        paths.push_back(render(path));
      }
      EXPECT_EQ(expected.endings, exploration.ending_count());
      EXPECT_EQ(expected.stuck, exploration.stuck_count());
      for (Index event = 0; event < system.event_count(); ++event) {
        EXPECT_EQ(expected.callable[event], exploration.callable_somewhere(event));
        EXPECT_EQ(expected.distance[event], exploration.callable_distance(event));
      }
      // The same numbers and the same paths in every setting.
      if (first_paths.empty()) {
        first_paths = paths;
      } else {
        EXPECT_EQ(first_paths, paths);
      }
    }
  }
}

// The analyses of a complete exploration against a plain search on the world model: every state
// found again by its number, its last move and distance those of its path, its moves those of the
// world, and the states from which calls reach a random condition's states those a fixpoint over
// the calls finds, and the states that calls reach from the start those of a plain search by
// calls, in its order, in every setting (threads, stores, forms of the states).
TEST(Analyses, AgreeWithAPlainSearchOnRandomWorldsWhateverTheSetting) {
  std::mt19937_64 random(20270104);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const RandomWorld made = random_world(random, round);
    const world::EventSystem& system = made.system;
    const Reference expected = reference(system, made.start);
    const CallsReference by_calls_expected = calls_reference(system, made.start);
    // The targets: the states where a random aspect has a random value of those reached.
    const auto picked = std::next(expected.depth.begin(),
                                  static_cast<std::ptrdiff_t>(random() % expected.depth.size()));
    const Index aspect = random() % system.aspect_count();
    const Index value = picked->first[aspect];
    std::set<std::vector<Index>> reaching;
    for (const auto& [values, depth] : expected.depth) {
      if (values[aspect] == value) reaching.insert(values);
    }
    for (bool grew = true; grew;) {
      grew = false;
      for (const auto& [values, depth] : expected.depth) {
        if (reaching.contains(values)) continue;
        const auto calls = expected.calls.find(values);
        if (calls == expected.calls.end()) continue;
        for (const std::vector<Index>& next : calls->second) {
          if (!reaching.contains(next)) continue;
          reaching.insert(values);
          grew = true;
          break;
        }
      }
    }
    for (const Setting& setting : kSettings) {
      SCOPED_TRACE(setting.name);
      ExploreOptions options;
      options.max_states = 20'000;
      options.keep_all = true;
      const Explored explored = run(system, setting, options, made.start);
      const Exploration& exploration = explored.exploration;
      const StateSpace& space = *explored.space;
      ASSERT_TRUE(exploration.kept_all());
      // A packed space's keys count with the stored states.
      if (space.packed()) {
        EXPECT_GE(exploration.bytes(), exploration.state_count() * sizeof(std::uint64_t));
      }
      // Parts of 64 states, so that several threads share even a small world.
      Analyses analyses(space, exploration, setting.threads, 64);
      std::vector<std::uint32_t> targets;
      for (std::uint32_t s = 0; s < exploration.state_count(); ++s) {
        const State state = exploration.state_at(s);
        const std::vector<Index> values = space.values(state);
        ASSERT_EQ(std::optional<std::uint32_t>(s), exploration.number_of(state));
        const std::vector<Step> path = exploration.path_to(s);
        EXPECT_EQ(path.size(), exploration.distance(s));
        if (s != 0) {
          EXPECT_EQ(path.back(), exploration.last_step(s));
        }
        const auto calls = expected.calls.find(values);
        EXPECT_EQ(calls != expected.calls.end(), analyses.any_callable(s));
        std::vector<std::vector<Index>> by_calls;
        analyses.for_each_move(s, [&](Step step, std::uint32_t next) {
          State moved = state;
          ASSERT_TRUE(space.apply(moved, step));
          EXPECT_EQ(moved, exploration.state_at(next));
          if (step.direction == Direction::Forwards) by_calls.push_back(space.values(moved));
        });
        EXPECT_EQ(calls == expected.calls.end() ? std::vector<std::vector<Index>>{} : calls->second,
                  by_calls);
        if (values[aspect] == value) targets.push_back(s);
      }
      const StateMarks marks = analyses.reaching_by_calls(targets);
      for (std::uint32_t s = 0; s < exploration.state_count(); ++s) {
        EXPECT_EQ(reaching.contains(space.values(exploration.state_at(s))), marks.test(s));
      }
      // The states that calls reach from the start, in the order of a search by calls alone.
      const CallOrder order = analyses.by_calls_from_start();
      ASSERT_EQ(by_calls_expected.order.size(), order.state.size());
      EXPECT_EQ(order.state.size(), static_cast<std::size_t>(std::count_if(
                                        order.number.begin(), order.number.end(),
                                        [](std::uint32_t n) { return n != CallOrder::kNone; })));
      for (std::uint32_t c = 0; c < order.state.size(); ++c) {
        const CallsReference::Reached& reached = by_calls_expected.order[c];
        EXPECT_EQ(reached.values, space.values(exploration.state_at(order.state[c])));
        EXPECT_EQ(c, order.number[order.state[c]]);
        EXPECT_EQ(reached.distance, order.distance(c));
        if (c != 0) {
          EXPECT_EQ(reached.event, order.event[c]);
        }
      }
      for (Index event = 0; event < system.event_count(); ++event) {
        EXPECT_EQ(by_calls_expected.callable[event], order.callable_somewhere(event));
      }
    }
  }
}

TEST(StateSpace, RanksNumberThePackedStatesAndMovesAddToThem) {
  // Codes of 3, 2 and 5 values: 30 states, in 2 + 1 + 3 bits.
  const world::EventSystem system = world::test::build(
      3, {{"a:0>1", "a:1>2"}, {"b:0>1 a:2>2"}, {"c:0>1", "c:1>2", "c:2>3", "c:3>4 b:1>1"}});
  const StateSpace space(system, world::default_values(system));
  ASSERT_TRUE(space.packed());
  EXPECT_EQ(30u, space.rank_count());
  EXPECT_EQ(0u, space.rank(space.start().key));
  // Every state the codes can form has its own rank below the count; every move's rank is the
  // rank of the state it leads to.
  std::set<std::uint64_t> ranks;
  for (Index a = 0; a < 3; ++a) {
    for (Index b = 0; b < 2; ++b) {
      for (Index c = 0; c < 5; ++c) {
        State state;
        ASSERT_TRUE(space.pack(std::vector<Index>{a, b, c}, state));
        const std::uint64_t rank = space.rank(state.key);
        EXPECT_LT(rank, 30u);
        EXPECT_TRUE(ranks.insert(rank).second);
        space.scan(state.key, [&](std::uint32_t alternative, Direction direction) {
          EXPECT_EQ(space.rank(space.packed_successor(state.key, alternative, direction)),
                    space.successor_rank(rank, alternative, direction));
        });
      }
    }
  }
}

TEST(StateBits, FindsTheLinksOfTheStatesWhoseBitsAreSet) {
  StateBits bits(100'000);
  EXPECT_LE(StateBits::bytes_for(100'000), 100'000 / 8 + 64);
  const std::vector<std::uint32_t> ranks = {0, 63, 64, 511, 512, 4095, 4096, 77'777, 99'999};
  std::vector<std::uint32_t> links;
  for (const std::uint32_t rank : ranks) {
    EXPECT_TRUE(bits.set(rank));
    EXPECT_FALSE(bits.set(rank));
    links.push_back(rank * 3 + 1);
  }
  EXPECT_TRUE(bits.set(5));
  bits.clear(5);  // a state taken out again
  EXPECT_FALSE(bits.test(5));
  EXPECT_TRUE(bits.test(4096));
  bits.index(ranks.size());
  const std::span<const std::uint32_t> all_ranks(ranks);
  const std::span<const std::uint32_t> all_links(links);
  bits.place(all_ranks.first(4), all_links.first(4));
  bits.place(all_ranks.subspan(4), all_links.subspan(4));
  for (const std::uint32_t rank : ranks) {
    std::uint32_t link = 0;
    ASSERT_TRUE(bits.link(rank, link));
    EXPECT_EQ(rank * 3 + 1, link);
  }
  std::uint32_t link = 0;
  EXPECT_FALSE(bits.link(5, link));
  EXPECT_FALSE(bits.link(65, link));
  EXPECT_FALSE(bits.link(100'000, link));
}

TEST(StateSet, InsertsOnceAndKeepsTheLowestParent) {
  StateSet set(5000);
  EXPECT_GE(set.capacity(), 5000u * 6 / 5);
  EXPECT_LE(set.bytes(), 5000u * 16);
  for (std::uint64_t id = 1; id <= 5000; ++id) {
    ASSERT_TRUE(set.insert(id * 7919).added);
  }
  const StateSet::Insert again = set.insert(7919 * 10);
  EXPECT_FALSE(again.added);
  EXPECT_EQ(again.slot, set.find(7919 * 10));
  EXPECT_EQ(StateSet::kNone, set.find(3));
  for (std::uint64_t id = 1; id <= 5000; ++id) ASSERT_NE(StateSet::kNone, set.find(id * 7919));

  // A new slot is pending without a parent: each lower parent takes it, until it is finished.
  const std::uint64_t slot = again.slot;
  EXPECT_FALSE(set.is_final(slot));
  EXPECT_TRUE(set.lower(slot, 40));
  EXPECT_FALSE(set.lower(slot, 40));
  EXPECT_FALSE(set.lower(slot, 41));
  EXPECT_TRUE(set.lower(slot, 7));
  EXPECT_FALSE(set.finish(slot, 40, 12));  // not the lowest
  EXPECT_TRUE(set.finish(slot, 7, 12));
  EXPECT_FALSE(set.finish(slot, 7, 13));
  EXPECT_TRUE(set.is_final(slot));
  EXPECT_EQ(12u, set.final_link(slot));
  EXPECT_FALSE(set.lower(slot, 0));  // found in an earlier level
}

}  // namespace
}  // namespace explore

// Timings of the world model on generated worlds of 1,000, 100,000 and 1,000,000 events in which
// every event mentions a few of many aspects: one call followed by a revert of the same event
// (taking turns among few or many events), a full evaluation with state_from_values, building the
// world, and a driver turn forwards and one backwards, each listing its choices first; and the
// conflict check of one event at the bound of 4,096 alternatives.
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "simulation/simulation.h"
#include "world/event_system.h"
#include "world/simulation_state.h"

namespace {

using world::Index;

// A world of `event_count` events over event_count / 2 aspects (at least 8). Every event mentions
// two to four distinct aspects drawn at random; its first alternative changes the first one or two
// of them from 0 to 1 and requires the others at 0 (one requirement in four at 1). Every other
// event gets a second alternative that changes the same aspects back from 1 to 0. About 2 events
// in 3 are callable with every aspect at 0. The system is complete.
world::EventSystem generate_world(std::size_t event_count, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  world::EventSystem system;
  const std::size_t aspect_count = std::max<std::size_t>(8, event_count / 2);
  for (std::size_t i = 0; i < aspect_count; ++i) system.add_aspect();
  world::Alternative first;
  world::Alternative second;
  for (std::size_t i = 0; i < event_count; ++i) {
    const Index event = system.add_event();
    const std::size_t mentioned = 2 + rng() % 3;
    const std::size_t changed = 1 + rng() % 2;
    first.clear();
    second.clear();
    while (first.size() < mentioned) {
      const Index aspect = rng() % aspect_count;
      bool repeated = false;
      for (const world::Change& change : first) repeated = repeated || change.aspect == aspect;
      if (repeated) continue;
      if (first.size() < changed) {
        first.push_back({0, 1, aspect});
        second.push_back({1, 0, aspect});
      } else {
        const Index value = rng() % 4 == 0 ? 1 : 0;
        first.push_back({value, value, aspect});
        second.push_back({value, value, aspect});
      }
    }
    if (!system.add_alternative(event, first)) std::abort();
    if (i % 2 == 1 && !system.add_alternative(event, second)) std::abort();
  }
  system.complete();
  return system;
}

struct World {
  world::EventSystem system;
  world::SimulationState state;  // every aspect at 0
  std::vector<Index> spread;     // up to 4096 events callable in `state`, spread over the indices
};

// Each size is generated once and kept for every benchmark.
World& world_of(std::size_t event_count) {
  static std::map<std::size_t, std::unique_ptr<World>> worlds;
  auto& slot = worlds[event_count];
  if (!slot) {
    slot = std::make_unique<World>();
    slot->system = generate_world(event_count, 42);
    slot->state = world::state_from_values(slot->system, world::default_values(slot->system));
    const std::vector<Index> callable = world::callable_events(slot->state);
    const std::size_t step = std::max<std::size_t>(1, callable.size() / 4096);
    for (std::size_t i = 0; i < callable.size(); i += step) slot->spread.push_back(callable[i]);
  }
  return *slot;
}

// Calls and reverts `events` in turn; the mean size of the affected_events of their first
// alternatives (the one a call from the default values applies) is reported.
void call_revert_in_turn(benchmark::State& bench, World& world, const std::vector<Index>& events) {
  std::size_t next = 0;
  for (auto _ : bench) {
    const Index event = events[next];
    next = next + 1 == events.size() ? 0 : next + 1;
    world::call(world.system, world.state, event);
    world::revert(world.system, world.state, event);
    benchmark::DoNotOptimize(world.state.values.data());
  }
  double affected = 0;
  for (Index event : events) {
    affected += static_cast<double>(world.system.affected_events(event, 0).size());
  }
  bench.counters["affected"] = affected / static_cast<double>(events.size());
}

// Calls and reverts, in turn, a number of callable events (the second argument) spread over the
// indices. With few of them their data stay in the caches and the time is the work of one step;
// with many, each step also waits for memory that the model has not touched lately, which costs
// more the larger the world is.
void BM_CallRevert(benchmark::State& bench) {
  World& world = world_of(static_cast<std::size_t>(bench.range(0)));
  const std::size_t wanted = static_cast<std::size_t>(bench.range(1));
  std::vector<Index> events;
  const std::size_t step = std::max<std::size_t>(1, world.spread.size() / wanted);
  for (std::size_t i = 0; i < world.spread.size() && events.size() < wanted; i += step) {
    events.push_back(world.spread[i]);
  }
  call_revert_in_turn(bench, world, events);
}

void BM_StateFromValues(benchmark::State& bench) {
  World& world = world_of(static_cast<std::size_t>(bench.range(0)));
  for (auto _ : bench) {
    world::SimulationState state =
        world::state_from_values(world.system, world::default_values(world.system));
    benchmark::DoNotOptimize(state.callable.size());
  }
}

void BM_BuildWorld(benchmark::State& bench) {
  for (auto _ : bench) {
    world::EventSystem system = generate_world(static_cast<std::size_t>(bench.range(0)), 42);
    benchmark::DoNotOptimize(system.event_count());
  }
}

// One forward and one backward turn of the player for one event: each lists its choices first.
void BM_DriverTurn(benchmark::State& bench) {
  const std::size_t event_count = static_cast<std::size_t>(bench.range(0));
  World& world = world_of(event_count);
  const Index event = world.spread[world.spread.size() / 2];
  simulation::Simulation driver = simulation::create_simulation(generate_world(event_count, 42));
  auto position_of = [event](const simulation::ChoiceList& list) {
    std::size_t low = 0;
    std::size_t high = list.size();
    while (low < high) {
      const std::size_t middle = low + (high - low) / 2;
      if (list.event_at(middle) < event) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    return low;
  };
  for (auto _ : bench) {
    simulation::ChoiceList forwards = simulation::callable_choices(driver);
    const std::size_t at = position_of(forwards);
    simulation::call_choice(std::move(forwards), at);
    simulation::ChoiceList backwards = simulation::revertable_choices(driver);
    const std::size_t back_at = position_of(backwards);
    simulation::revert_choice(std::move(backwards), back_at);
  }
}

// Adding the alternatives of one event at the bound of 4,096, each checked against the ones
// before it. Shape 0: every alternative names the same 12 two-valued aspects, with the values of
// the bits of its position, and toggles the first (an event written as a product of twelve "|"
// pairs). Shape 1: one aspect stepped from i to i + 1 (a long chain of steps in one event).
void BM_ConflictCheckAtTheBound(benchmark::State& bench) {
  constexpr std::size_t kAlternatives = 4096;
  const bool product = bench.range(0) == 0;
  std::vector<world::Alternative> alternatives(kAlternatives);
  for (std::size_t i = 0; i < kAlternatives; ++i) {
    if (product) {
      for (Index a = 0; a < 12; ++a) {
        const Index from = (i >> a) & 1;
        alternatives[i].push_back({from, a == 0 ? 1 - from : from, a});
      }
    } else {
      alternatives[i].push_back({i, i + 1, 0});
    }
  }
  for (auto _ : bench) {
    world::EventSystem system;
    for (int a = 0; a < 12; ++a) system.add_aspect();
    const Index event = system.add_event();
    system.reserve_alternatives(event, kAlternatives);
    for (const world::Alternative& alternative : alternatives) {
      if (!system.add_alternative(event, alternative)) std::abort();
    }
    benchmark::DoNotOptimize(system.alternatives(event).size());
  }
}

constexpr std::int64_t kSizes[] = {1'000, 100'000, 1'000'000};

void sizes(benchmark::internal::Benchmark* bench) {
  for (std::int64_t size : kSizes) bench->Arg(size);
}

BENCHMARK(BM_CallRevert)->ArgsProduct({{std::begin(kSizes), std::end(kSizes)}, {8, 64, 4096}});
BENCHMARK(BM_StateFromValues)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildWorld)->Apply(sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DriverTurn)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConflictCheckAtTheBound)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Exploration speed and memory of the checker on a world built in memory: 20 aspects that change
// (sixteen with two values, four with three), each moved by its own events, most of which also
// require a value of another aspect, and a few events that only look. It reaches several million
// states, so the exploration runs into the bound. Run from a release build:
//   build/bench/check_bench --benchmark_counters_tabular=true
// Arguments: the bound, and the number of threads. Counters: states (stored), states_per_second
// (in real time), bytes_per_state (the state set, or the bits and the moves, at the end, over the
// states stored), store_peak_bytes_per_state (the most they held while exploring, over the same)
// and frontier_peak_bytes_per_state (the most that the frontier held beside them, over the same).
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/threads.h"
#include "explore/explore.h"
#include "explore/state_space.h"
#include "world/event_system.h"
#include "world/simulation_state.h"

namespace {

world::EventSystem build_world(std::uint64_t seed) {
  constexpr int kAspects = 20;
  std::mt19937_64 random(seed);
  world::EventSystem system;
  std::vector<world::Index> values;
  for (int a = 0; a < kAspects; ++a) {
    system.add_aspect();
    values.push_back(a < 16 ? 2 : 3);
  }
  for (world::Index a = 0; a < kAspects; ++a) {
    // One event per step up the aspect's values, and one back to the start: for two values a
    // switch on and a switch off, for three a round.
    for (world::Index v = 0; v < values[a]; ++v) {
      const world::Index to = (v + 1) % values[a];
      std::vector<world::Change> changes{{v, to, a}};
      // Most steps need a neighbour in a given value, as a door needs its key.
      if (random() % 4 != 0) {
        const world::Index other = (a + 1 + random() % (kAspects - 1)) % kAspects;
        changes.push_back({random() % values[other], 0, other});
        changes.back().to = changes.back().from;
      }
      if (!system.add_alternative(system.add_event(), changes)) std::abort();
    }
  }
  // Events that only look at a few aspects, as scenery does.
  for (int e = 0; e < 10; ++e) {
    std::vector<world::Change> changes;
    for (world::Index a = 0; a < kAspects; ++a) {
      if (random() % 6 == 0) {
        const world::Index value = random() % values[a];
        changes.push_back({value, value, a});
      }
    }
    if (!system.add_alternative(system.add_event(), changes)) std::abort();
  }
  system.complete();
  return system;
}

void BM_Explore(benchmark::State& state) {
  const world::EventSystem system = build_world(7);
  const explore::StateSpace space(system, world::default_values(system));
  explore::ExploreOptions options;
  options.max_states = static_cast<std::uint64_t>(state.range(0));
  options.threads = static_cast<unsigned>(state.range(1));
  std::uint64_t states = 0;
  std::size_t bytes = 0;
  std::size_t peak = 0;
  std::size_t store_peak = 0;
  bool bounded = false;
  for (auto _ : state) {
    const explore::Exploration exploration = explore::explore(space, options);
    states = exploration.state_count();
    bytes = exploration.bytes();
    peak = exploration.peak_bytes();
    store_peak = exploration.peak_store_bytes();
    bounded = exploration.bounded();
    benchmark::DoNotOptimize(states);
  }
  state.counters["states"] = static_cast<double>(states);
  state.counters["bounded"] = bounded ? 1 : 0;
  state.counters["changing_aspects"] = static_cast<double>(space.changing_aspect_count());
  state.counters["events"] = static_cast<double>(space.event_count());
  state.counters["states_per_second"] = benchmark::Counter(
      static_cast<double>(states), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["bytes_per_state"] = static_cast<double>(bytes) / static_cast<double>(states);
  state.counters["store_peak_bytes_per_state"] =
      static_cast<double>(store_peak) / static_cast<double>(states);
  state.counters["frontier_peak_bytes_per_state"] =
      static_cast<double>(peak - std::min(peak, store_peak)) / static_cast<double>(states);
}
// Arguments: the bound, and the threads: one, and one per processor this run may use.
BENCHMARK(BM_Explore)
    ->ArgsProduct({{1'000'000, 100'000},
                   {1,
                    std::max<std::int64_t>(2, static_cast<std::int64_t>(base::worker_threads()))}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

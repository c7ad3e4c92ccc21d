// One call followed by a revert of the same event on a world written by generate_world, loaded
// through the definition loader as the player loads it. ORVEL_BENCH_WORLD names the world's
// directory (the one holding definitions/ and aspects.txt):
//   ORVEL_BENCH_WORLD=worlds/mesh-100000 build-release/bench/generated_world_bench
// The events taken in turn are up to 64 of those callable at the start, spread over the indices.
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "definitions/load_definitions.h"
#include "world/simulation_state.h"

namespace {

void BM_GeneratedCallRevert(benchmark::State& bench) {
  const char* directory = std::getenv("ORVEL_BENCH_WORLD");
  if (directory == nullptr || *directory == '\0') {
    bench.SkipWithError("ORVEL_BENCH_WORLD names no world directory");
    return;
  }
  const std::string root(directory);
  auto loaded = definitions::load_definitions(root + "/definitions", root + "/aspects.txt");
  if (!loaded) {
    bench.SkipWithError(definitions::describe(loaded.error()).c_str());
    return;
  }
  loaded->system.complete();
  const world::EventSystem& system = loaded->system;
  world::SimulationState state = world::state_from_values(system, world::default_values(system));
  const std::vector<world::Index> callable = world::callable_events(state);
  if (callable.empty()) {
    bench.SkipWithError("nothing is callable at the start");
    return;
  }
  std::vector<world::Index> events;
  const std::size_t step = std::max<std::size_t>(1, callable.size() / 64);
  for (std::size_t i = 0; i < callable.size() && events.size() < 64; i += step) {
    events.push_back(callable[i]);
  }
  std::size_t next = 0;
  for (auto _ : bench) {
    const world::Index event = events[next];
    next = next + 1 == events.size() ? 0 : next + 1;
    world::call(system, state, event);
    world::revert(system, state, event);
    benchmark::DoNotOptimize(state.values.data());
  }
  double affected = 0;
  for (world::Index event : events) {
    affected += static_cast<double>(system.affected_events(event, 0).size());
  }
  bench.counters["events"] = static_cast<double>(system.event_count());
  bench.counters["affected"] = affected / static_cast<double>(events.size());
}
BENCHMARK(BM_GeneratedCallRevert)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();

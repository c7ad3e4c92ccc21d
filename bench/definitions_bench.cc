// Loading a definition tree: ORVEL_BENCH_DEFINITIONS names the definition path (a file or a
// directory) and ORVEL_BENCH_ASPECTS, if set, the aspect file. Run from a release build:
//   ORVEL_BENCH_DEFINITIONS=path/to/defs build/bench/definitions_bench
#include <cstdlib>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>

#include "definitions/load_definitions.h"

namespace {

void BM_LoadDefinitions(benchmark::State& state) {
  const char* path = std::getenv("ORVEL_BENCH_DEFINITIONS");
  if (path == nullptr || *path == '\0') {
    state.SkipWithError("ORVEL_BENCH_DEFINITIONS names no definition path");
    return;
  }
  const char* aspects = std::getenv("ORVEL_BENCH_ASPECTS");
  const std::optional<std::string> aspect_path =
      aspects && *aspects ? std::optional<std::string>(aspects) : std::nullopt;
  std::size_t events = 0;
  for (auto _ : state) {
    auto loaded = definitions::load_definitions(path, aspect_path);
    if (!loaded) {
      state.SkipWithError(definitions::describe(loaded.error()).c_str());
      return;
    }
    events = loaded->system.event_count();
    benchmark::DoNotOptimize(loaded);
  }
  state.counters["events"] = static_cast<double>(events);
  state.counters["events_per_second"] = benchmark::Counter(
      static_cast<double>(events), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LoadDefinitions)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

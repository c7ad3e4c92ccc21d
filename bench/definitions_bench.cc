// Loading a definition tree: ORVEL_BENCH_DEFINITIONS names the definition path (a file or a
// directory) and ORVEL_BENCH_ASPECTS, if set, the aspect file. The argument is the number of
// threads that read the files (0: as many as the machine offers, as the player does; 1: one file
// after another). Run from a release build:
//   ORVEL_BENCH_DEFINITIONS=path/to/defs build/bench/definitions_bench
#include <cstddef>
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
    auto loaded = definitions::load_definitions(
        path, aspect_path, {.threads = static_cast<std::size_t>(state.range(0))});
    if (!loaded) {
      state.SkipWithError(definitions::describe(loaded.error()).c_str());
      return;
    }
    events = loaded->system.event_count();
    benchmark::DoNotOptimize(loaded);
    // Dropping the world is not part of loading it (the player never does).
    state.PauseTiming();
    loaded = definitions::LoadedDefinitions();
    state.ResumeTiming();
  }
  state.counters["events"] = static_cast<double>(events);
  state.counters["events_per_second"] = benchmark::Counter(
      static_cast<double>(events), benchmark::Counter::kIsIterationInvariantRate);
}
// Wall time: the work of the threads counts, not the calling thread's alone.
BENCHMARK(BM_LoadDefinitions)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(0)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// The cost of a save in a world of many aspects: encoding the values with their names trailer,
// and the whole save (encoding, the write to a new file and its rename over the old one). The
// aspects are named as the generated mesh worlds name them ("torch 28891", values "v0" to "v3").
#include <cstdint>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "definitions/aspect_table.h"
#include "loading/save_file.h"
#include "loading/saved_state.h"

namespace {

loading::StateNames mesh_names(std::size_t aspects) {
  world::EventSystem system;
  definitions::AspectTable table;
  for (std::size_t a = 0; a < aspects; ++a) {
    const world::Index index =
        table.declare_aspect(system, "torch " + std::to_string(a), "v0").value();
    for (const char* value : {"v1", "v2", "v3"}) (void)table.value_index(index, value);
  }
  return loading::StateNames(table);
}

// Values that move a little from one save to the next, as play does.
std::vector<std::uint64_t> values_of_turn(std::size_t aspects, std::uint64_t turn) {
  std::vector<std::uint64_t> values(aspects);
  for (std::size_t a = 0; a < aspects; ++a) values[a] = (a * 7 + turn) % 4;
  return values;
}

void BM_EncodeSavedState(benchmark::State& state) {
  const auto aspects = static_cast<std::size_t>(state.range(0));
  const loading::StateNames names = mesh_names(aspects);
  const std::vector<std::uint64_t> values[2] = {values_of_turn(aspects, 0),
                                                values_of_turn(aspects, 1)};
  std::string out;
  std::uint64_t turn = 0;
  for (auto _ : state) {
    loading::encode_saved_state(values[turn++ % 2], names, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
  state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_EncodeSavedState)->Arg(1000)->Arg(30000);

void BM_Save(benchmark::State& state) {
  const auto aspects = static_cast<std::size_t>(state.range(0));
  const loading::StateNames names = mesh_names(aspects);
  const std::vector<std::uint64_t> values[2] = {values_of_turn(aspects, 0),
                                                values_of_turn(aspects, 1)};
  const std::string path =
      (std::filesystem::temp_directory_path() / ("saved_state_bench." + std::to_string(::getpid())))
          .string();
  std::string out;
  std::uint64_t turn = 0;
  for (auto _ : state) {
    loading::encode_saved_state(values[turn++ % 2], names, out);
    if (!loading::save_values(path, out)) state.SkipWithError("the save failed");
  }
  std::filesystem::remove(path);
  state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_Save)->Arg(30000)->Unit(benchmark::kMillisecond);

// The same saves without the trailer, as a reader of the values alone needs them: what the
// trailer adds to a save is the difference.
void BM_SaveWithoutTrailer(benchmark::State& state) {
  const auto aspects = static_cast<std::size_t>(state.range(0));
  const std::vector<std::uint64_t> values[2] = {values_of_turn(aspects, 0),
                                                values_of_turn(aspects, 1)};
  const std::string path =
      (std::filesystem::temp_directory_path() / ("saved_state_bench." + std::to_string(::getpid())))
          .string();
  std::uint64_t turn = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string out = loading::encode_saved_values(values[turn++ % 2]);
    bytes = out.size();
    if (!loading::save_values(path, out)) state.SkipWithError("the save failed");
  }
  std::filesystem::remove(path);
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SaveWithoutTrailer)->Arg(30000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

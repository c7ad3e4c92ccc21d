// The play loop over the small world, the input as standard input, saving after every turn.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fuzz_support.h"
#include "player/console.h"
#include "player/play_loop.h"
#include "simulation/simulation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::FILE* sink = std::fopen("/dev/null", "w");
  static const std::optional<std::string> save_path = fuzz::work_directory() + "/play.save";
  const fuzz::SmallWorld& world = fuzz::small_world();
  std::size_t offset = 0;
  // Each read hands over as much of the input as fits and moves `offset` past it. With 10 bytes of
  // input and room for 8, the reads return 8, then 2, then 0, as at the end of a file.
  player::Console console{[&](std::span<char> out) -> std::expected<std::size_t, int> {
                            const std::size_t n = std::min(out.size(), size - offset);
                            // An empty input may come with a null `data`, which memcpy must not be
                            // given.
                            if (n > 0) std::memcpy(out.data(), data + offset, n);
                            offset += n;
                            return n;
                          },
                          sink, sink, [](std::chrono::nanoseconds) {}};
  auto simulation = simulation::create_simulation(world.system);
  player::run_play_loop(simulation, world.dialogs, save_path, console);
  return 0;
}

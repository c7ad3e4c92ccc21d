// The saved state file: read as the player reads it; values that fit the small world are loaded
// into a simulation, and what was read must encode back to the bytes it came from.
#include <cstdint>
#include <cstring>

#include "base/file.h"
#include "fuzz_support.h"
#include "loading/saved_state.h"
#include "simulation/simulation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::write_input("state.bin", data, size);
  auto file = base::File::open_for_reading(path);
  if (!file) fuzz::broken("the input file does not open");
  auto values = loading::read_saved_values(file->fd());
  if (!values) {
    (void)base::describe(values.error());
    return 0;
  }
  const std::string bytes = loading::encode_saved_values(*values);
  if (bytes.size() > size || std::memcmp(bytes.data(), data, bytes.size()) != 0) {
    fuzz::broken("the values do not encode back to their bytes");
  }
  const fuzz::SmallWorld& world = fuzz::small_world();
  if (values->size() != world.system.aspect_count()) return 0;
  auto simulation = simulation::create_simulation(world.system);
  simulation::load_values(simulation, std::move(*values));
  (void)simulation::callable_choices(simulation).size();
  (void)simulation::revertable_choices(simulation).size();
  return 0;
}

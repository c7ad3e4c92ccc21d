// The saved state file: read as the player reads it, the names trailer included; what was read
// must encode back to the bytes it came from, a trailer is matched to the small world by name,
// values that fit the world are loaded into a simulation, and the world's own save of them must
// read back by name to the same values without a match to tell.
#include <cstdint>
#include <cstring>

#include "base/file.h"
#include "fuzz_support.h"
#include "loading/saved_state.h"
#include "simulation/simulation.h"

namespace {

// The file at `path` as read, or a broken target.
loading::SavedFile read_back(const std::string& path) {
  auto file = base::File::open_for_reading(path);
  if (!file) fuzz::broken("a written file does not open");
  auto saved = loading::read_saved_file(file->fd());
  if (!saved) fuzz::broken("a written file does not read");
  return std::move(*saved);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::write_input("state.bin", data, size);
  auto file = base::File::open_for_reading(path);
  if (!file) fuzz::broken("the input file does not open");
  auto saved = loading::read_saved_file(file->fd());
  if (!saved) {
    (void)base::describe(saved.error());
    return 0;
  }
  const std::string bytes = loading::encode_saved_values(saved->values);
  if (bytes.size() > size || std::memcmp(bytes.data(), data, bytes.size()) != 0) {
    fuzz::broken("the values do not encode back to their bytes");
  }
  const fuzz::SmallWorld& world = fuzz::small_world();
  std::vector<std::uint64_t> values;
  if (saved->names) {
    loading::RestoredState restored = loading::restore_by_name(*saved->names, world.names);
    if (restored.values.size() != world.system.aspect_count()) {
      fuzz::broken("a match by name gives a value to other aspects than the world's");
    }
    for (std::size_t a = 0; a < restored.values.size(); ++a) {
      if (restored.values[a] >= world.names.value_count(a)) {
        fuzz::broken("a match by name gives a value its aspect does not have");
      }
    }
    values = std::move(restored.values);
  } else {
    if (saved->values.size() != world.system.aspect_count()) return 0;
    values = std::move(saved->values);
  }

  std::string own;
  loading::encode_saved_state(values, world.names, own);
  const loading::SavedFile again = read_back(fuzz::write_input(
      "again.bin", reinterpret_cast<const std::uint8_t*>(own.data()), own.size()));
  if (again.values != values) fuzz::broken("a save does not read back to its values");
  bool named = true;
  for (std::size_t a = 0; a < values.size(); ++a)
    named = named && values[a] < world.names.value_count(a);
  if (named != again.names.has_value())
    fuzz::broken("a save has a trailer exactly when all values have names");
  if (again.names) {
    const loading::RestoredState restored = loading::restore_by_name(*again.names, world.names);
    if (restored.values != values || restored.kept_by_name) {
      fuzz::broken("the world's own save does not match it by name unchanged");
    }
  }

  auto simulation = simulation::create_simulation(world.system);
  simulation::load_values(simulation, std::move(values));
  (void)simulation::callable_choices(simulation).size();
  (void)simulation::revertable_choices(simulation).size();
  return 0;
}

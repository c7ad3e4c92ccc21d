// A definition file loaded on its own (so it may start with aspect default lines), and the name
// of every event it defines read back.
#include <cstdint>

#include "definitions/load_definitions.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::write_input("world.vrd", data, size);
  auto loaded = definitions::load_definitions(path, std::nullopt);
  if (!loaded) {
    (void)definitions::describe(loaded.error());
    return 0;
  }
  if (loaded->event_names.size() != loaded->system.event_count()) fuzz::broken("names and events");
  for (std::size_t event = 0; event < loaded->event_names.size(); ++event) {
    (void)loaded->event_names.at(event);
  }
  return 0;
}

// The aspect file, followed by a definition file that names an aspect, so that the declared
// aspects meet the loader's own.
#include <cstdint>

#include "definitions/load_definitions.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string definitions = [] {
    const std::string_view text = "# Light\nlamp: dark>lit\n";
    return fuzz::write_input("lamp.vrd", reinterpret_cast<const std::uint8_t*>(text.data()),
                             text.size());
  }();
  const std::string path = fuzz::write_input("aspects", data, size);
  auto loaded = definitions::load_definitions(definitions, path);
  if (!loaded) {
    (void)definitions::describe(loaded.error());
    return 0;
  }
  if (loaded->aspect_table.size() != loaded->system.aspect_count()) fuzz::broken("aspect count");
  return 0;
}

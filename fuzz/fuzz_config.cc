// The configuration file: read from a file, the player's keys taken out, every error reported.
#include <cstdint>
#include <cstdio>

#include "config/config_file.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::write_input("orvel", data, size);
  auto map = config::read_config_file(path);
  if (!map) {
    (void)config::describe(map.error());
    (void)config::config_error_report(map.error(), path);
    return 0;
  }
  for (const char* key : {"Path:vornet", "Path:story", "Path:aspects", "Path:save"}) {
    auto value = config::take_value(*map, key);
    if (value && config::take_value(*map, key)) fuzz::broken("a key taken twice");
  }
  return 0;
}

#include "loading/world_config.h"

#include <unistd.h>
#include <utility>

#include "base/fs.h"

namespace loading {

std::vector<std::string> known_keys() {
  return {"Path:vornet",
          "Path:story",
          "Path:aspects",
          "Path:save",
          std::string(kEndingKey),
          std::string(kFailureKey),
          std::string(kStopAtEndingsKey),
          std::string(kBypassKey),
          std::string(kAllowKey)};
}

config::RepeatedKeys repeatable_keys() {
  config::RepeatedKeys keys;
  keys[std::string(kEndingKey)];
  keys[std::string(kFailureKey)];
  keys[std::string(kBypassKey)];
  keys[std::string(kAllowKey)];
  return keys;
}

std::expected<WorldPaths, config::ConfigError> open_world_config(const std::string& config_path) {
  WorldPaths paths;
  auto map =
      config::read_config_file(config_path, &paths.key_lines, &paths.repeated, &paths.key_places);
  if (!map) return std::unexpected(std::move(map.error()));
  // From here on every configured path is relative to the configuration file's directory.
  const std::string directory(base::parent_of(config_path));
  if (!directory.empty() && ::chdir(directory.c_str()) == 0) paths.changed_to = directory;

  paths.vornet = config::take_value(*map, "Path:vornet").value_or(".");
  paths.story = config::take_value(*map, "Path:story").value_or(".");
  paths.aspects = config::take_value(*map, "Path:aspects");
  paths.save = config::take_value(*map, "Path:save");
  // An empty value names no file: there is nothing to restore and nothing to save to.
  if (paths.save && paths.save->empty()) paths.save.reset();
  paths.other_keys = std::move(*map);
  return paths;
}

}  // namespace loading

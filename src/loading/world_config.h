// The first steps of every program that runs on a world: read its configuration file, make the
// file's directory the working directory, and take the four paths out of it. The player and the
// checker both start here, so that they see the very same world.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_file.h"

namespace loading {

// The revert bypasses a world's author accepts ("bypass EVENT" under "# Check", which the checker
// reads and the player ignores): the one key that may be repeated, once for each event. Any other
// key read twice is an error.
inline constexpr std::string_view kBypassKey = "Check:bypass";
// Whether a full key of a world's configuration may be repeated (Repeats::allowed).
inline bool may_repeat(std::string_view full_key) { return full_key == kBypassKey; }

// Where a world's files are; relative paths are relative to the configuration file's directory,
// which is the working directory once open_world_config has returned.
struct WorldPaths {
  std::string vornet;                  // "Path:vornet", or "." when not configured
  std::string story;                   // "Path:story", or "."
  std::optional<std::string> aspects;  // "Path:aspects": the aspect file, if any
  std::optional<std::string> save;     // "Path:save": the saved state file, if any (not empty)
  // The directory the working directory was changed to; empty when the configuration path has
  // no directory part or the change failed (which is not an error: the paths are then relative to
  // the working directory as it was).
  std::string changed_to;
  // The keys of the configuration that none of the four is, in file order (the checker reads
  // some of them; the player ignores them).
  config::ConfigMap other_keys;
  // The line of every key of the configuration (from 1), of its first value when it repeats.
  config::KeyLines key_lines;
  // The values of repeated keys after their first (which other_keys holds), in file order.
  std::vector<config::RepeatedValue> repeated = {};
};

// Reads the configuration file at `config_path`, then makes its directory the working directory
// and takes the four keys. Returns the configuration reader's error, with the working directory
// unchanged, when the file cannot be read whole.
std::expected<WorldPaths, config::ConfigError> open_world_config(const std::string& config_path);

}  // namespace loading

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

// The keys that may stand on several lines of a configuration, each line one more value: the
// endings a story means to have ("ending place: home" under "# Check"), its failures, the revert
// bypasses its author accepts and the warnings the author means.
inline constexpr std::string_view kEndingKey = "Check:ending";
inline constexpr std::string_view kFailureKey = "Check:failure";
// "bypass EVENT" under "# Check": the checker reads it, the player ignores it.
inline constexpr std::string_view kBypassKey = "Check:bypass";
// "allow KIND NAME" under "# Check" (several on a line parted by "|"): warnings the author means,
// which the checker leaves out.
inline constexpr std::string_view kAllowKey = "Check:allow";

// With the value "yes", the player stops at the endings and failures: it says that the story
// has ended and offers to go back or to quit, rather than turning round by itself.
inline constexpr std::string_view kStopAtEndingsKey = "Play:stop-at-endings";

// Every full key that orvel reads, the paths first.
std::vector<std::string> known_keys();

// The keys above but kStopAtEndingsKey, with no lines yet, for read_config_file.
config::RepeatedKeys repeatable_keys();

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
  // The line of every key of the configuration (from 1), but the repeatable ones.
  config::KeyLines key_lines;
  // Where on its line each of those keys stands.
  config::KeyPlaces key_places = {};
  // Every line of the repeatable keys.
  config::RepeatedKeys repeated = repeatable_keys();
};

// Reads the configuration file at `config_path`, then makes its directory the working directory
// and takes the four keys. Returns the configuration reader's error, with the working directory
// unchanged, when the file cannot be read whole.
std::expected<WorldPaths, config::ConfigError> open_world_config(const std::string& config_path);

}  // namespace loading

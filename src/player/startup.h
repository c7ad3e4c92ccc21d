// The player's start-up: reads the configuration, makes its directory the working directory,
// loads the definitions and the story, gives every event its dialog, restores the saved state and
// plays. Every start-up failure is one line on standard error and exit status 1.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "player/console.h"

namespace player {

// Runs the player with the configuration at `config_path`; returns the exit status: 0 when the
// play loop ends, 1 after a start-up failure.
int run(const std::string& config_path, Console& console);

// What the player's load of a world read.
struct WorldFiles {
  // The definition files, the aspect file and the story files, each once, as the loaders opened
  // them: relative to the configuration file's directory unless configured absolute.
  std::vector<std::string> files;
  std::optional<std::string> save;  // the saved state file that the configuration names
};

// Loads the world of the configuration at `config_path` as run() does, and leaves the working
// directory at the configuration file's directory, but plays nothing and reads no saved state.
// None after a failure, which has been reported on `console` as run() reports it.
std::optional<WorldFiles> load_only(const std::string& config_path, Console& console);

}  // namespace player

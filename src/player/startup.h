// The player's start-up: reads the configuration, makes its directory the working directory,
// loads the definitions and the story, gives every event its dialog, restores the saved state and
// plays. Every start-up failure is one line on standard error and exit status 1.
#pragma once

#include <string>

#include "player/console.h"

namespace player {

// Runs the player with the configuration at `config_path`; returns the exit status: 0 when the
// play loop ends, 1 after a start-up failure.
int run(const std::string& config_path, Console& console);

}  // namespace player

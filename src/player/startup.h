// The player's start-up: reads the configuration, makes its directory the working directory,
// loads the definitions and the story, gives every event its dialog, restores the saved state and
// plays. Every start-up failure is one line on standard error and exit status 1.
#pragma once

#include <string>
#include <variant>

#include "definitions/load_definitions.h"
#include "player/console.h"
#include "story/story.h"

namespace player {

// A failure to load the world model or the story.
using SimulationLoadError = std::variant<definitions::LoadError, story::StoryError>;

// "Vornet parsing error: {}" or "Dialog parsing error: {}" with the loader's text.
std::string describe(const SimulationLoadError& error);

// Runs the player with the configuration at `config_path`; returns the exit status: 0 when the
// play loop ends, 1 after a start-up failure.
int run(const std::string& config_path, Console& console);

}  // namespace player

// A loaded world as story tests and random games play it: the simulation the player would run,
// the names of events and aspects, every event's dialog as the player shows it, and where each
// event and dialog was written, for messages that point at them.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "definitions/aspect_table.h"
#include "definitions/load_definitions.h"
#include "diagnostics/diagnostic.h"
#include "loading/load_world.h"
#include "presentation/dialog_table.h"
#include "simulation/simulation.h"
#include "story/story.h"

namespace playtest {

using diagnostics::Location;

struct World {
  // Its state is replaced by the default values before every script and every game.
  simulation::Simulation simulation;
  definitions::EventNameTable event_names;
  definitions::AspectTable aspects;
  presentation::DialogTable dialogs;
  std::vector<Location> event_headers;                  // by event: the header that names it
  std::vector<std::optional<Location>> dialog_headers;  // by event: its dialog's header, if any
};

// The events not marked in `marked` (by event), in the order of their headers: by file, then
// line, then event index.
std::vector<world::Index> unmarked_by_header(const World& world, const std::vector<bool>& marked);

// The world of definitions and a story loaded without errors, with `sources` the observer that
// saw them load; every aspect at its default. Takes the dialogs out of `story`. `shown` turns a
// path as the loaders opened it into the path that messages name.
World make_world(definitions::LoadedDefinitions definitions,
                 const loading::CollectingObserver& sources, story::Story& story,
                 const std::function<std::string(std::string_view)>& shown);

}  // namespace playtest

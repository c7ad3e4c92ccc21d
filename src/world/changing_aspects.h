// The aspects that events can move: those with a change whose `from` differs from its `to` in some
// alternative. Every other aspect is only ever required, so it keeps its starting value in every
// state that calling and reverting events can reach.
#pragma once

#include <vector>

#include "world/event_system.h"

namespace world {

// One flag per aspect, by aspect index: true when some change of some event moves it. One scan
// over the changes, in time linear in their number.
std::vector<bool> changing_aspects(const EventSystem& system);

}  // namespace world

// The summaries of a check: the world's counts, and what its exploration found, with the nearest
// endings listed by a shortest path and the values that differ from the start.
#pragma once

#include <vector>

#include "check/checked_world.h"
#include "check/findings.h"
#include "explore/explore.h"
#include "explore/state_space.h"
#include "world/event_system.h"

namespace check {

// The numbers of events, aspects (and of those some event changes), definition and story files
// and dialogs (one per name path).
WorldSummary summarize_world(const CheckedWorld& world);

// What the exploration of `space` from `start` found; never_callable is left unknown, for the
// lints to count.
ExplorationSummary summarize_exploration(const CheckedWorld& world, const StateSpace& space,
                                         const Exploration& exploration,
                                         const std::vector<world::Index>& start);

}  // namespace check

// The lints: what is likely wrong in a world that loads, or can never happen in it. Each is a
// function from the loaded world (and, for those that need it, its exploration) to warnings in a
// fixed order; placing them in text or JSON is the printers' business (report_output.h).
#pragma once

#include <vector>

#include "check/checked_world.h"
#include "check/findings.h"
#include "explore/explore.h"
#include "world/event_system.h"

namespace check {

// Events without a dialog (at their headers, in event order), then dialogs that belong to no
// event (at their headers, in the order read). The player gives a dialog to the first event of
// its name path only, so a later event of the same name path has none.
std::vector<CheckWarning> dialog_warnings(const CheckedWorld& world);

// Values that a condition requires but that no event writes, forwards or backwards, and that are
// neither the default nor the value at `start`: nothing that requires them can happen. One
// warning per aspect and value, at the first event that requires it, counting the events that do.
std::vector<CheckWarning> unwritten_value_warnings(const CheckedWorld& world,
                                                   const std::vector<world::Index>& start);

// Events that no explored state can call, in event order. Empty when the exploration was bounded:
// an event not called so far may still be callable beyond it.
std::vector<CheckWarning> never_callable_warnings(const CheckedWorld& world,
                                                  const Exploration& exploration);

// The stuck states the exploration lists, each with a shortest way to it, found where its last
// step led; the initial state belongs to the configuration at `config`, which chose the start.
std::vector<CheckWarning> stuck_state_warnings(const CheckedWorld& world,
                                               const Exploration& exploration,
                                               const Location& config);

}  // namespace check

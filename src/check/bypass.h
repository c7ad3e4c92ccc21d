// Reverts that bypass a puzzle. Reverting an event needs only that its changes hold now, not that
// it happened, so a revert can hand the player a value in company that calls never give it: the
// gate stands open while the guard still watches it, because "Close the gate" was reverted before
// the gate was ever opened.
//
// A bypass is found from a state P that calls alone reach, where reverting event R gives a state S
// that they do not reach, and an event F such that:
// - F can be called in some state that calls alone reach (else it is only callable after playing
//   backwards, which has a warning of its own);
// - in S, F can be called by an alternative that needs a value the revert wrote (a: x);
// - calling F there leads to a state that calls alone never reach, other than S itself (so F is
//   neither R called again nor an event that changes nothing);
// - no state that calls alone reach holds a: x, or holds it together with a second value b: y of
//   S. The combination named is a: x with that b: y, or a: x alone.
// Each reverted event gets at most one warning, for its most telling bypass: the nearest P
// (breadth first by calls, so the path is calls and then the revert), and within it a
// combination whose second value F needs as well, then F, a and b in the world's order. The
// warnings come nearest first, then in event order.
#pragma once

#include <vector>

#include "check/checked_world.h"
#include "check/findings.h"
#include "check/reach.h"

namespace check {

// The bypasses of an exploration that played backwards too; none when `reach` is not known. The
// events of `accepted` (by index) are left out. The states that calls reach are read on `threads`
// threads (as ExploreOptions::threads), in parts of `part_states`; the report is the same on any
// number.
// The states that calls reach are read in parts of this many: few enough that the first wave of
// parts ends soon where every event finds its bypass near the start.
inline constexpr std::uint32_t kBypassPartStates = 1024;

std::vector<RevertBypass> revert_bypasses(const CheckedWorld& world, const StateSpace& space,
                                          const CallReach& reach, const std::vector<bool>& accepted,
                                          unsigned threads = 0,
                                          std::uint32_t part_states = kBypassPartStates);

}  // namespace check

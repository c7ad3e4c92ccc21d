// A shortest path of calls alone to a stored state, found among the stored states themselves:
// for an exploration that played backwards too and that a bound stopped, where no exploration by
// calls alone stands beside it to take paths from.
//
// A path of calls as long as the shortest path passes only through stored states: each state on
// it is as near to the start as its place on the path, and a state was stored only after every
// nearer one. So the states that a call leads from, level by level back from the target (the
// states its revertable events give when reverted), and those alone, are searched back to the
// start; then the path is taken forwards from the start, the lowest event first at each step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "explore/explore.h"

namespace explore {

// The states a search of call_path() may hold, by default.
inline constexpr std::size_t kCallPathStates = std::size_t{1} << 16;

// A path of calls alone from the start to the state numbered `number` (a kept or listed state),
// as long as its shortest path; nothing when there is none, or when the search would hold more
// than `most` states.
std::optional<std::vector<Step>> call_path(const Exploration& exploration, std::uint32_t number,
                                           std::size_t most = kCallPathStates);

}  // namespace explore

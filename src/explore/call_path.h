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

// The moves a search of call_path() may look at, by default: a few milliseconds' work.
inline constexpr std::size_t kCallPathMoves = std::size_t{1} << 18;

// A path of calls alone from the start to the state numbered `number` (a kept or listed state),
// as long as its shortest path; nothing when there is none, or when the search would look at more
// than `most` moves back.
std::optional<std::vector<Step>> call_path(const Exploration& exploration, std::uint32_t number,
                                           std::size_t most = kCallPathMoves);

}  // namespace explore

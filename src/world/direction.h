// The direction of play and of a move: forwards an event is called (its changes go from their
// "from" values to their "to" values), backwards it is reverted.
#pragma once

#include <cstdint>

namespace world {

enum class Direction : std::uint8_t { Forwards, Backwards };

}  // namespace world

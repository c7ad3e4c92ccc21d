// The direction of play and of a move: forwards an event is called (its changes go from their
// "from" values to their "to" values), backwards it is reverted.
#pragma once

#include <cstdint>

namespace world {

enum class Direction : std::uint8_t { Forwards, Backwards };

// The other direction: a call is undone by a revert, and the other way round.
constexpr Direction opposite(Direction direction) {
  return direction == Direction::Forwards ? Direction::Backwards : Direction::Forwards;
}

}  // namespace world

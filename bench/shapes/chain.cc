// The chain: one aspect "step" with a value per event, which event i moves on to the next.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "shapes/shapes.h"

namespace shapes {

World build_chain(std::size_t events) {
  World world;
  std::vector<std::string> steps;
  steps.reserve(events);
  for (std::size_t i = 0; i < events; ++i) steps.push_back(fmt::format("s{}", i));
  const std::uint32_t step = add_aspect(world, "step", std::move(steps));
  world.events.reserve(events);
  for (std::size_t i = 0; i < events; ++i) {
    const auto from = static_cast<std::uint32_t>(i);
    const auto to = static_cast<std::uint32_t>((i + 1) % events);
    world.events.push_back({"", fmt::format("step {}", i), {{change(step, from, to)}}});
  }
  return world;
}

}  // namespace shapes

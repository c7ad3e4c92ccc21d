// The mesh: regions of about 100 events, each event requiring its region's gate and one to
// three more aspects and changing one or two of them.
#include <cstdint>
#include <vector>

#include "shapes/regions.h"
#include "shapes/shapes.h"

namespace shapes {

World build_mesh(std::size_t events, std::size_t aspect_count, std::size_t value_count,
                 Random& random) {
  World world;
  Regions regions;
  add_gates(world, regions, region_count(events, aspect_count));
  add_locals(world, regions, aspect_count, value_count);
  const std::vector<std::uint32_t>& gate = regions.gate;
  const std::vector<std::uint32_t>& open = regions.open;

  add_region_events(world, events, regions, random, [&](std::size_t r) {
    // The region's gate, one or two aspects changed and up to two more required; one in five
    // of the required aspects belongs to another region.
    const std::size_t changed = random.chance(30) ? 2 : 1;
    const std::size_t mentioned = random.between(changed + 1, 4);
    const std::vector<std::uint32_t> chosen =
        pick_locals(random, regions, r, changed, mentioned - 1);
    auto group_for = [&](std::size_t k, std::size_t count) {
      return Group{chosen[k], distinct_members(random, regions.values, k < changed, count),
                   random.chance(50)};
    };

    Event event{"", event_name(random, world), {}};
    if (random.chance(20)) {
      // Two blocks, told apart by the first changed aspect's step.
      for (const Member& key : distinct_members(random, regions.values, true, 2)) {
        Block block{require(gate[r], open[r]), {chosen[0], {key}, random.chance(50)}};
        for (std::size_t k = 1; k < chosen.size(); ++k) block.push_back(group_for(k, 1));
        event.blocks.push_back(std::move(block));
      }
    } else {
      Block block{require(gate[r], open[r])};
      for (std::size_t k = 0; k < chosen.size(); ++k) {
        block.push_back(group_for(k, random.chance(35) ? 2 : 1));
      }
      event.blocks.push_back(std::move(block));
    }
    return event;
  });
  return world;
}

}  // namespace shapes

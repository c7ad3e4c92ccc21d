// The hot world: the regions of the mesh, and three aspects that the whole story shares, a few of
// whose values most events require.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "shapes/regions.h"
#include "shapes/shapes.h"

namespace shapes {
namespace {

constexpr std::size_t kHotAspects = 3;  // time, weather, place

// An aspect that the whole story shares, with the weight of each value among the events that
// require one: a few values are far more often required than the others.
struct HotAspect {
  std::string_view name;
  std::vector<std::string_view> values;  // values[0] is the default
  std::vector<std::size_t> weights;      // per value, summing to 100
};

const std::vector<HotAspect> kHot = {
    // Time passes round the values in order.
    {"time",
     {"morning", "noon", "afternoon", "evening", "night", "dawn"},
     {15, 15, 15, 20, 25, 10}},
    {"weather", {"clear", "rain", "fog", "storm"}, {50, 25, 15, 10}},
    {"place",
     {"harbour", "market", "square", "inn", "chapel", "mill", "docks", "town gate", "lighthouse",
      "old quarter"},
     {25, 15, 10, 8, 7, 7, 7, 7, 7, 7}},
};
// Of the ordinary events of one block, the percentage that require a value of each hot aspect;
// those of two blocks (one in ten) require a time of day in each.
constexpr std::size_t kHotRequired[] = {30, 20, 40};

std::uint32_t pick_weighted(Random& random, const HotAspect& hot) {
  std::size_t roll = random.below(100);
  std::uint32_t value = 0;
  while (roll >= hot.weights[value]) roll -= hot.weights[value++];
  return value;
}

// One or two distinct values of a hot aspect, each drawn by its weight, to require.
std::vector<Member> hot_requirement(Random& random, const HotAspect& hot, std::size_t count) {
  std::vector<Member> out;
  while (out.size() < count) {
    const std::uint32_t value = pick_weighted(random, hot);
    if (std::none_of(out.begin(), out.end(), [&](const Member& x) { return x.from == value; })) {
      out.push_back({value, value});
    }
  }
  return out;
}

}  // namespace

World build_hot(std::size_t events, std::size_t aspect_count, std::size_t value_count,
                Random& random) {
  World world;
  Regions regions;
  add_gates(world, regions, region_count(events, aspect_count - kHotAspects));
  std::vector<std::uint32_t> hot;
  for (const HotAspect& aspect : kHot) {
    hot.push_back(add_aspect(world, std::string(aspect.name),
                             std::vector<std::string>(aspect.values.begin(), aspect.values.end())));
  }
  add_locals(world, regions, aspect_count, value_count);
  const std::uint32_t time = hot[0], place = hot[2];

  add_region_events(world, events, regions, random, [&](std::size_t r) {
    Block block{require(regions.gate[r], regions.open[r])};
    if (random.chance(8)) {
      // Time passes (one or two hours of the day to go on from), the weather turns, or the
      // player moves from one place to another, sometimes only at some time of day.
      const std::size_t which = random.chance(50) ? 0 : random.chance(50) ? 1 : 2;
      const HotAspect& aspect = kHot[which];
      const auto m = static_cast<std::uint32_t>(aspect.values.size());
      std::string name;
      if (which == 2) {
        const std::uint32_t from = pick_weighted(random, aspect);
        const auto to = static_cast<std::uint32_t>((from + 1 + random.below(m - 1)) % m);
        block.push_back(change(place, from, to, random.chance(50)));
        if (random.chance(30)) block.push_back({time, hot_requirement(random, kHot[0], 1), true});
        name = fmt::format("walk to the {} {}", aspect.values[to], world.events.size());
      } else {
        block.push_back({hot[which], distinct_members(random, m, true, random.chance(30) ? 2 : 1),
                         random.chance(50)});
        name = fmt::format("{} {}", which == 0 ? "the hours pass" : "the weather turns",
                           world.events.size());
      }
      return Event{"", std::move(name), {std::move(block)}};
    }

    // Ordinary: some hot values, one or two of the region's aspects changed and perhaps one more
    // required.
    const std::size_t changed = random.chance(30) ? 2 : 1;
    const std::size_t mentioned = changed + (random.chance(40) ? 1 : 0);
    const std::vector<std::uint32_t> chosen = pick_locals(random, regions, r, changed, mentioned);
    std::vector<Group> hot_groups;
    for (std::size_t h = 0; h < kHotAspects; ++h) {
      if (random.chance(kHotRequired[h])) {
        hot_groups.push_back({hot[h], hot_requirement(random, kHot[h], random.chance(25) ? 2 : 1),
                              random.chance(50)});
      }
    }
    Event event{"", event_name(random, world), {}};
    const bool two_blocks = random.chance(10);
    // Two blocks are told apart by the time of day each requires.
    const std::vector<Member> keys =
        two_blocks ? hot_requirement(random, kHot[0], 2) : std::vector<Member>{};
    for (std::size_t b = 0; b < (two_blocks ? 2 : 1); ++b) {
      Block full = block;
      if (two_blocks) full.push_back({time, {keys[b]}, random.chance(50)});
      for (const Group& group : hot_groups) {
        if (!two_blocks || group.aspect != time) full.push_back(group);
      }
      for (std::size_t k = 0; k < chosen.size(); ++k) {
        full.push_back({chosen[k],
                        distinct_members(random, regions.values, k < changed,
                                         !two_blocks && random.chance(35) ? 2 : 1),
                        random.chance(50)});
      }
      event.blocks.push_back(std::move(full));
    }
    return event;
  });
  return world;
}

}  // namespace shapes

// The regions that the mesh and the hot worlds are made of: each region has a gate aspect, open
// for exactly one region at a time, and aspects of its own; an event of a region requires its
// gate open, and one event per region closes it and opens the next region's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "shapes/shapes.h"

namespace shapes {

// The number of regions: about 100 events each, and at least four aspects of their
// own.
std::size_t region_count(std::size_t events, std::size_t local_aspects);

// The regions of a mesh or hot world. Exactly one gate is open at any time: region 0's at first,
// and each gate event closes its own region's gate and opens the next one's.
struct Regions {
  std::vector<std::uint32_t> gate, open, closed;
  std::vector<std::vector<std::uint32_t>> local;  // each region's own aspects
  std::uint32_t values = 0;                       // of every local aspect, "v0" to "v<values-1>"
};

void add_gates(World& world, Regions& regions, std::size_t count);

// Adds the local aspects up to `aspect_count` aspects in all, dealt round the regions.
void add_locals(World& world, Regions& regions, std::size_t aspect_count, std::size_t value_count);

// `count` members on one aspect of `m` values with distinct from values (and so, stepping by one,
// distinct to values too): the alternatives they give are exclusive both ways. Changed members
// step their value by one, the others only require it.
std::vector<Member> distinct_members(Random& random, std::uint32_t m, bool changed,
                                     std::size_t count);

// The local aspects an ordinary event mentions: `changed` of its own region's, then up to
// `mentioned` in all, one in five of the further ones from another region.
std::vector<std::uint32_t> pick_locals(Random& random, const Regions& regions, std::size_t r,
                                       std::size_t changed, std::size_t mentioned);

// "<verb> the <adjective> <noun> <number of events so far>"
std::string event_name(Random& random, const World& world);

// The events of every region in order, about events / regions each: one gate event at a random
// place in the region and `make_event(r)` for the others. Runs of three to eight events share a
// level-1 header "thread <n>" half of the time.
template <typename MakeEvent>
void add_region_events(World& world, std::size_t events, const Regions& regions, Random& random,
                       MakeEvent make_event) {
  const std::size_t count = regions.gate.size();
  std::string thread;
  std::size_t thread_left = 0, thread_count = 0;
  for (std::size_t r = 0; r < count; ++r) {
    const std::size_t size = events / count + (r < events % count ? 1 : 0);
    const std::size_t gate_at = random.below(size);
    for (std::size_t i = 0; i < size; ++i) {
      if (thread_left == 0) {
        thread_left = random.between(3, 8);
        thread = random.chance(50) ? fmt::format("thread {}", ++thread_count) : "";
      }
      --thread_left;

      if (i == gate_at) {
        const std::size_t next = (r + 1) % count;
        world.events.push_back(
            {thread,
             fmt::format("open region {}", next),
             {{change(regions.gate[r], regions.open[r], regions.closed[r]),
               change(regions.gate[next], regions.closed[next], regions.open[next], false)}}});
        continue;
      }
      Event event = make_event(r);
      event.group = thread;
      world.events.push_back(std::move(event));
    }
  }
}

}  // namespace shapes

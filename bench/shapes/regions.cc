/*
 * Builds the aspects of a world split into regions and makes the random choices that fill its
 * events. The gates come first, since their number sets how many regions the local aspects are
 * dealt to; the pickers then read the filled regions.
 */
#include "shapes/regions.h"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/core.h>

namespace shapes {
namespace {

constexpr std::size_t kEventsPerRegion = 100;  // about

}  // namespace

std::size_t region_count(std::size_t events, std::size_t local_aspects) {
  // The upper bound leaves each region a gate and four local aspects: 1000 events and 30 aspects
  // give 10, cut to 6 regions. Requires local_aspects >= 10, or the clamp's bounds cross.
  return std::clamp<std::size_t>(events / kEventsPerRegion, 2, local_aspects / 5);
}

void add_gates(World& world, Regions& regions, std::size_t count) {
  regions.gate.resize(count);
  regions.open.resize(count);
  regions.closed.resize(count);
  regions.local.resize(count);
  for (std::size_t r = 0; r < count; ++r) {
    // Value 0 is an aspect's default, so swapping the names for region 0 alone starts it open and
    // the others closed.
    const bool first = r == 0;
    regions.gate[r] = add_aspect(world, fmt::format("region {}", r),
                                 first ? std::vector<std::string>{"open", "closed"}
                                       : std::vector<std::string>{"closed", "open"});
    regions.open[r] = first ? 0 : 1;
    regions.closed[r] = first ? 1 : 0;
  }
}

void add_locals(World& world, Regions& regions, std::size_t aspect_count, std::size_t value_count) {
  std::vector<std::string> values;
  for (std::size_t v = 0; v < value_count; ++v) values.push_back(fmt::format("v{}", v));
  regions.values = static_cast<std::uint32_t>(value_count);
  // Gates already added count towards aspect_count.
  for (std::size_t a = world.aspects.size(); a < aspect_count; ++a) {
    regions.local[a % regions.local.size()].push_back(
        add_aspect(world, fmt::format("{} {}", kNouns[a % kNouns.size()], a), values));
  }
}

std::vector<Member> distinct_members(Random& random, std::uint32_t m, bool changed,
                                     std::size_t count) {
  std::vector<Member> out;
  while (out.size() < count) {
    const auto from = static_cast<std::uint32_t>(random.below(m));
    // Redraws a repeated start value, so count must not exceed m or the loop never ends.
    if (std::any_of(out.begin(), out.end(), [&](const Member& x) { return x.from == from; })) {
      continue;
    }
    // The step wraps: with m = 4, 3 goes to 0.
    out.push_back(changed ? Member{from, (from + 1) % m} : Member{from, from});
  }
  return out;
}

std::vector<std::uint32_t> pick_locals(Random& random, const Regions& regions, std::size_t r,
                                       std::size_t changed, std::size_t mentioned) {
  std::vector<std::uint32_t> chosen;
  while (chosen.size() < mentioned) {
    // The first `changed` picks stay in region r, as callers change those by position.
    const bool elsewhere = chosen.size() >= changed && random.chance(20);
    const std::uint32_t a = elsewhere
                                ? random.pick(regions.local[random.below(regions.local.size())])
                                : random.pick(regions.local[r]);
    if (std::find(chosen.begin(), chosen.end(), a) == chosen.end()) chosen.push_back(a);
  }
  return chosen;
}

std::string event_name(Random& random, const World& world) {
  // The event count keeps names distinct if each event is added before the next is named.
  return fmt::format("{} the {} {} {}", random.pick(kVerbs), random.pick(kAdjectives),
                     random.pick(kNouns), world.events.size());
}

}  // namespace shapes

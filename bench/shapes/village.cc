// The village: a world the size of a short story as an author writes it. A few places (the inn,
// the square, the fen, ...) that the player walks between again and again, and many small puzzles
// that do not depend on each other: each is one aspect of four values stepped by three events,
// each step done at a place of its own. Two puzzles in three run straight through (untouched,
// begun, nearly, solved); every third can be spoilt halfway (untouched, begun, solved, spoilt).
// Telling the tale at the inn once every puzzle is solved is the intended ending (then the
// player may rest by the fire); a spoilt puzzle makes every state after it a soft lock.
//
// The reachable states are the places times four values of every puzzle, twice (reverts undo
// puzzles after the tale is told), so the number of puzzles sizes the world: 10 puzzles (34
// events) give 6,291,456 states, 12 puzzles (40 events) 100,663,296.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "shapes/shapes.h"

namespace shapes {

namespace {

const std::vector<std::string> kPlaces = {"inn", "square", "fen"};

}  // namespace

std::size_t village_events(std::size_t puzzles) { return kPlaces.size() + 2 + 3 * puzzles; }

World build_village(std::size_t events, Random& random) {
  World world;
  const std::uint32_t place = add_aspect(world, "place", kPlaces);
  const auto places = static_cast<std::uint32_t>(kPlaces.size());
  const std::size_t puzzles =
      std::max<std::size_t>(1, (std::max(events, village_events(1)) - village_events(0)) / 3);
  // The walks: round the places, which reverts walk the other way.
  for (std::uint32_t p = 0; p < places; ++p) {
    const std::uint32_t to = (p + 1) % places;
    world.events.push_back({"walks",
                            fmt::format("walk from the {} to the {}", kPlaces[p], kPlaces[to]),
                            {{change(place, p, to)}}});
  }
  // Shortcuts, so that the world has exactly `events` events.
  const std::size_t shortcuts =
      events > village_events(puzzles) ? events - village_events(puzzles) : 0;
  for (std::size_t extra = 0; extra < shortcuts; ++extra) {
    // Against the way round: from the inn to the fen, from the square to the inn.
    const auto from = static_cast<std::uint32_t>(extra);
    const auto to = static_cast<std::uint32_t>((extra + 2) % places);
    world.events.push_back(
        {"walks",
         fmt::format("take the shortcut from the {} to the {}", kPlaces[from], kPlaces[to]),
         {{change(place, from, to)}}});
  }
  const std::uint32_t story = add_aspect(world, "tale", {"untold", "told"});
  Block tell{require(place, 0), change(story, 0, 1)};
  for (std::size_t q = 0; q < puzzles; ++q) {
    const std::string noun = fmt::format("{} {}", kNouns[q % kNouns.size()], q / kNouns.size() + 1);
    const bool spoilable = q % 3 == 2;
    const std::vector<std::string> values =
        spoilable ? std::vector<std::string>{"untouched", "begun", "solved", "spoilt"}
                  : std::vector<std::string>{"untouched", "begun", "nearly", "solved"};
    const std::uint32_t aspect = add_aspect(world, noun, values);
    const auto at = [&] { return static_cast<std::uint32_t>(random.below(places)); };
    const std::string group = fmt::format("the {}", noun);
    const auto step = [&](std::string verb, std::uint32_t from, std::uint32_t to) {
      world.events.push_back({group,
                              fmt::format("{} the {}", verb, noun),
                              {{require(place, at()), change(aspect, from, to)}}});
    };
    step(random.pick(kVerbs), 0, 1);
    if (spoilable) {
      step("finish", 1, 2);
      step("spoil", 1, 3);
      tell.push_back(require(aspect, 2));
    } else {
      step("work on", 1, 2);
      step("finish", 2, 3);
      tell.push_back(require(aspect, 3));
    }
  }
  world.events.push_back({"", "tell the tale at the inn", {std::move(tell)}});
  world.events.push_back({"", "rest by the fire", {{require(place, 0), require(story, 1)}}});
  world.endings.push_back("tale: told");
  return world;
}

}  // namespace shapes

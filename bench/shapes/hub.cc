// The hub: a "location" of many rooms that every event mentions, a ring of passages through
// them and more at random, and items taken and dropped in the rooms where they may lie.
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "shapes/shapes.h"

namespace shapes {

World build_hub(std::size_t events, Random& random) {
  World world;
  const std::size_t rooms = std::max<std::size_t>(2, events / 12);
  std::vector<std::string> room_names;
  for (std::size_t r = 0; r < rooms; ++r) room_names.push_back(fmt::format("room {}", r));
  const std::uint32_t location = add_aspect(world, "location", room_names);

  // Every room has its own events; they are written room by room.
  std::vector<std::vector<Event>> per_room(rooms);
  std::vector<std::set<std::string>> names(rooms);
  auto add = [&](std::size_t room, std::string name, Block block) {
    std::string unique = name;
    for (int n = 2; !names[room].insert(unique).second; ++n) unique = fmt::format("{} {}", name, n);
    per_room[room].push_back({room_names[room], std::move(unique), {std::move(block)}});
  };
  auto move = [&](std::size_t from, std::size_t to) {
    add(from, fmt::format("go to room {}", to),
        {change(location, static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to))});
  };

  // The ring keeps a way out of every room, so some event is callable in every state.
  for (std::size_t r = 0; r < rooms; ++r) move(r, (r + 1) % rooms);
  std::size_t left = events - rooms;
  const std::size_t passages = std::min(left, rooms / 2);
  for (std::size_t i = 0; i < passages; ++i) {
    const std::size_t from = random.below(rooms);
    std::size_t to = random.below(rooms - 1);
    if (to >= from) ++to;
    move(from, to);
  }
  left -= passages;

  // Items: each may lie in two or three rooms (its default is the first) or be carried; it is
  // taken and dropped only in those rooms.
  for (std::size_t item = 0; left >= 4; ++item) {
    const std::size_t places = left >= 6 && rooms >= 3 && random.chance(50) ? 3 : 2;
    std::vector<std::size_t> where;
    while (where.size() < places) {
      const std::size_t room = random.below(rooms);
      if (std::find(where.begin(), where.end(), room) == where.end()) where.push_back(room);
    }
    std::vector<std::string> values;
    for (std::size_t room : where) values.push_back(room_names[room]);
    values.push_back("carried");
    const std::string item_name = fmt::format("{} {}", random.pick(kNouns), item);
    const std::uint32_t aspect = add_aspect(world, item_name, values);
    const auto carried = static_cast<std::uint32_t>(places);
    for (std::size_t p = 0; p < places; ++p) {
      const auto here = static_cast<std::uint32_t>(where[p]);
      const auto lying = static_cast<std::uint32_t>(p);
      const bool one_line = random.chance(50);
      add(where[p], fmt::format("take {}", item_name),
          {require(location, here), change(aspect, lying, carried, !one_line)});
      add(where[p], fmt::format("drop {}", item_name),
          {require(location, here), change(aspect, carried, lying, !one_line)});
    }
    left -= 2 * places;
  }
  // What is left (at most three events) becomes more passages.
  for (; left > 0; --left) {
    const std::size_t from = random.below(rooms);
    move(from, (from + 1 + random.below(rooms - 1)) % rooms);
  }

  for (auto& room_events : per_room) {
    for (Event& event : room_events) world.events.push_back(std::move(event));
  }
  return world;
}

}  // namespace shapes

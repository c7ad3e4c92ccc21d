// The worlds that generate_world writes, as it builds them before writing, and the shapes it
// builds them in: each shape is built by its own file (chain.cc, hub.cc, mesh.cc, hot.cc,
// village.cc; the regions that mesh and hot share by regions.cc). generate_world.cc's opening
// comment tells what each shape is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/hash.h"

namespace shapes {

// ----------------------------------------------------------------------------------------------
// Seeded choices (splitmix64: the same sequence on every platform)

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() { return base::mix_hash(state_ += 0x9e3779b97f4a7c15ULL); }
  // Uniform enough in [0, n). Requires: n > 0.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  std::size_t between(std::size_t low, std::size_t high) { return low + below(high - low + 1); }
  bool chance(std::size_t percent) { return below(100) < percent; }
  template <typename T>
  const T& pick(const std::vector<T>& items) {
    return items[below(items.size())];
  }

 private:
  std::uint64_t state_;
};

// ----------------------------------------------------------------------------------------------
// The world as the generator builds it: value numbers are the generator's own (value 0 is each
// aspect's default), names are written only into the files.

struct Member {
  std::uint32_t from, to;  // equal for a pure requirement
};
// The changes one aspect may take in an event: "a: x" or "(a: x>y | a: z>w)".
struct Group {
  std::uint32_t aspect;
  std::vector<Member> members;
  bool own_line;  // starts a new condition line instead of joining the previous one with "&"
};
using Block = std::vector<Group>;
struct Event {
  std::string group;  // level-1 header that holds the event, or empty for a level-1 event
  std::string name;
  std::vector<Block> blocks;  // joined by "|" (blank lines between them)
};
struct Aspect {
  std::string name;
  std::vector<std::string> values;  // values[0] is the default
};
struct World {
  std::vector<Aspect> aspects;
  std::vector<Event> events;
  std::vector<std::string> endings;  // intended endings, written to the configuration
};

inline std::uint32_t add_aspect(World& world, std::string name, std::vector<std::string> values) {
  world.aspects.push_back({std::move(name), std::move(values)});
  return static_cast<std::uint32_t>(world.aspects.size() - 1);
}

inline Group require(std::uint32_t aspect, std::uint32_t value, bool own_line = true) {
  return {aspect, {{value, value}}, own_line};
}
inline Group change(std::uint32_t aspect, std::uint32_t from, std::uint32_t to,
                    bool own_line = true) {
  return {aspect, {{from, to}}, own_line};
}

inline const std::vector<std::string> kNouns = {
    "bridge", "torch",   "gate",  "well",   "lantern", "mill",   "tower",  "barge",  "chapel",
    "forge",  "orchard", "vault", "harbor", "beacon",  "garden", "cellar", "market", "archive"};
inline const std::vector<std::string> kVerbs = {"open",  "mend",  "light", "search",
                                                "climb", "cross", "ring",  "guard",
                                                "trade", "study", "clear", "watch"};
inline const std::vector<std::string> kAdjectives = {
    "old", "quiet", "broken", "narrow", "bright", "damp", "empty", "hidden", "silver", "crooked"};

// ----------------------------------------------------------------------------------------------
// The shapes

World build_chain(std::size_t events);
World build_hub(std::size_t events, Random& random);
World build_mesh(std::size_t events, std::size_t aspect_count, std::size_t value_count,
                 Random& random);
World build_hot(std::size_t events, std::size_t aspect_count, std::size_t value_count,
                Random& random);
World build_village(std::size_t events, Random& random);
// The events of a village of `puzzles` puzzles.
std::size_t village_events(std::size_t puzzles);

}  // namespace shapes

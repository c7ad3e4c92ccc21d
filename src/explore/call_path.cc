#include "explore/call_path.h"

#include <algorithm>
#include <span>
#include <unordered_set>

namespace explore {
namespace {

// A state with its offer, as the search holds it.
struct Held {
  State state;
  std::vector<std::uint32_t> offer;
};

// The state that the move by `alternative` in `direction` leads to from `from`, with its offer.
Held successor(const StateSpace& space, const Held& from, std::uint32_t alternative,
               Direction direction, std::vector<world::Index>& scratch) {
  Held out;
  const StateView view = view_of(from.state);
  if (space.packed()) {
    out.state.key = space.packed_successor(from.state.key, alternative, direction);
  } else {
    space.delta_successor(view, alternative, direction, out.state.delta);
  }
  space.child_offer(from.offer, view_of(out.state), alternative, scratch, out.offer);
  return out;
}

}  // namespace

std::optional<std::vector<Step>> call_path(const Exploration& exploration, std::uint32_t number,
                                           std::size_t most) {
  std::vector<Step> shortest = exploration.path_to(number);
  if (std::all_of(shortest.begin(), shortest.end(),
                  [](const Step& step) { return step.direction == Direction::Forwards; })) {
    return shortest;
  }
  const StateSpace& space = exploration.space();
  const std::size_t length = shortest.size();
  std::vector<world::Index> scratch;
  // By distance from the start: the fingerprints of the stored states from which calls reach the
  // target in the steps left.
  std::vector<std::unordered_set<std::uint64_t>> reaching(length + 1);
  Held target{exploration.state(number), {}};
  space.full_offer(view_of(target.state), target.offer);
  std::vector<Held> level;
  level.push_back(std::move(target));
  reaching[length].insert(space.fingerprint(view_of(level[0].state)));
  std::size_t moves = 0;
  for (std::size_t k = length; k > 0; --k) {
    std::vector<Held> before;
    for (const Held& at : level) {
      for (const std::uint32_t entry : at.offer) {
        if (!(entry & kRevertable)) continue;
        if (++moves > most) return std::nullopt;
        const std::uint32_t alternative =
            space.alternative_of(view_of(at.state), offer_event(entry), Direction::Backwards);
        Held parent = successor(space, at, alternative, Direction::Backwards, scratch);
        if (!exploration.stored(parent.state)) continue;
        if (!reaching[k - 1].insert(space.fingerprint(view_of(parent.state))).second) continue;
        before.push_back(std::move(parent));
      }
    }
    if (before.empty()) return std::nullopt;
    level = std::move(before);
  }
  if (!reaching[0].contains(space.fingerprint(StateView{}))) return std::nullopt;
  // Forwards from the start, the lowest event that stays on such a path at each step.
  std::vector<Step> path;
  Held at{space.start(), {}};
  space.full_offer(StateView{}, at.offer);
  for (std::size_t k = 1; k <= length; ++k) {
    bool found = false;
    for (const std::uint32_t entry : at.offer) {
      if (!(entry & kCallable)) continue;
      const world::Index event = offer_event(entry);
      const std::uint32_t alternative =
          space.alternative_of(view_of(at.state), event, Direction::Forwards);
      Held next = successor(space, at, alternative, Direction::Forwards, scratch);
      if (!reaching[k].contains(space.fingerprint(view_of(next.state)))) continue;
      path.push_back(Step{event, Direction::Forwards});
      at = std::move(next);
      found = true;
      break;
    }
    if (!found) return std::nullopt;  // only where fingerprints were shared
  }
  return path;
}

}  // namespace explore

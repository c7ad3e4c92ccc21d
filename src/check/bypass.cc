#include "check/bypass.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "base/hash.h"
#include "check/graph.h"
#include "explore/analyses.h"
#include "world/changing_aspects.h"

namespace check {
namespace {

constexpr world::Index kNone = ~world::Index{0};

bool matches(const world::Alternative& alternative, const std::vector<world::Index>& values,
             Direction direction) {
  return std::all_of(alternative.begin(), alternative.end(), [&](const world::Change& change) {
    return values[change.aspect] == (direction == Direction::Forwards ? change.from : change.to);
  });
}

// The first change of the alternative that moves its aspect, or nothing for pure requirements.
const world::Change* first_move(const world::Alternative& alternative) {
  const auto moving =
      std::find_if(alternative.begin(), alternative.end(),
                   [](const world::Change& change) { return change.from != change.to; });
  return moving == alternative.end() ? nullptr : &*moving;
}

// Which values the states that calls alone reach hold, alone and in pairs: for each value asked
// about, a bit for every such state that holds it, found once.
// Asked from several threads at once, it answers one at a time.
class Together {
 public:
  Together(const StateSpace& space, const CallReach& calls) : space_(space), calls_(calls) {}

  bool held(world::Index aspect, world::Index value) {
    const std::lock_guard lock(mutex_);
    const std::vector<std::uint64_t>& bits = holding(aspect, value);
    return std::any_of(bits.begin(), bits.end(), [](std::uint64_t word) { return word != 0; });
  }
  bool held(world::Index aspect, world::Index value, world::Index other, world::Index other_value) {
    const std::lock_guard lock(mutex_);
    const auto [found, added] = pairs_.try_emplace(Pair{aspect, value, other, other_value}, false);
    if (!added) return found->second;
    const std::vector<std::uint64_t>& first = holding(aspect, value);
    const std::vector<std::uint64_t>& second = holding(other, other_value);
    for (std::size_t w = 0; w < first.size() && !found->second; ++w) {
      found->second = (first[w] & second[w]) != 0;
    }
    return found->second;
  }

 private:
  const std::vector<std::uint64_t>& holding(world::Index aspect, world::Index value) {
    const auto [found, added] = bits_.try_emplace({aspect, value});
    std::vector<std::uint64_t>& bits = found->second;
    if (!added) return bits;
    bits.assign((calls_.reached_count() + 63) / 64, 0);
    for (std::uint32_t s = 0; s < calls_.reached_count(); ++s) {
      if (space_.value(calls_.state_at(s), aspect) == value)
        bits[s / 64] |= std::uint64_t{1} << (s % 64);
    }
    return bits;
  }

  const StateSpace& space_;
  const CallReach& calls_;
  std::mutex mutex_;
  std::map<std::pair<world::Index, world::Index>, std::vector<std::uint64_t>> bits_;
  using Pair = std::array<world::Index, 4>;  // aspect, value, other aspect, other value
  struct PairHash {
    std::size_t operator()(const Pair& pair) const {
      std::uint64_t hash = 0;
      for (const world::Index index : pair) hash = base::combine_hash(hash, index);
      return hash;
    }
  };
  std::unordered_map<Pair, bool, PairHash> pairs_;
};

// Whether calls alone reach a state. A small packed space keeps a bit for every state its codes
// can form, which costs less to test than a look-up in the index of the states.
class ByCalls {
 public:
  ByCalls(const StateSpace& space, const CallReach& reach) : space_(space), reach_(reach) {
    const std::uint64_t ranks = space.packed() ? space.rank_count() : 0;
    const std::uint64_t states = reach.reached_count();
    if (ranks == 0 || ranks > std::max<std::uint64_t>(std::uint64_t{1} << 20, 64 * states)) {
      return;
    }
    bits_.assign((ranks + 63) / 64, 0);
    for (std::uint32_t s = 0; s < states; ++s) {
      const std::uint64_t rank = space.rank(reach.state_at(s).key);
      bits_[rank / 64] |= std::uint64_t{1} << (rank % 64);
    }
  }
  bool reached(const explore::State& state) const {
    if (bits_.empty()) return reach_.reached_by_calls(state);
    const std::uint64_t rank = space_.rank(state.key);
    return (bits_[rank / 64] >> (rank % 64)) & 1;
  }

 private:
  const StateSpace& space_;
  const CallReach& reach_;
  std::vector<std::uint64_t> bits_;
};

// A bypass of one reverted event, from state `from` of those calls reach (by their numbering).
struct Found {
  std::uint32_t from;
  world::Index relying;
  world::Index aspect;  // the value the revert wrote and the relying event needs
  world::Index value;
  world::Index other_aspect = kNone;  // the value beside it, if one is needed
  world::Index other_value = kNone;
  bool whole = false;  // the relying event needs the whole combination

  // The most telling first: a combination needed whole, then the world's order.
  auto rank() const { return std::make_tuple(!whole, relying, aspect, other_aspect); }
};

// What revert_bypasses() reads for every state that calls reach.
struct Context {
  const StateSpace& space;
  const CallReach& reach;
  Together& together;
  const ByCalls& by_calls;
  const std::vector<world::Index>& first_moved;  // by alternative
  const std::vector<world::Index>& changing;
};

// The bypasses from calls' state `p` of the events not `done`, into `best` by event, adding the
// events found to `found_here`.
void bypasses_from(const Context& context, std::uint32_t p, const std::vector<bool>& done,
                   std::vector<std::optional<Found>>& best, std::vector<world::Index>& found_here) {
  const auto& [space, reach, together, by_calls, first_moved, changing] = context;
  const world::EventSystem& system = space.system();
  const explore::State state = reach.state_at(p);
  const std::vector<world::Index> before = space.values(state);
  explore::State reverted;
  explore::State relied;
  std::vector<world::Index> after;
  // The reverts from here, each found at the first aspect that it moves.
  for (const world::Index a : changing) {
    for (const std::uint32_t number : system.alternatives_to(a, before[a])) {
      const world::Index event = system.event_of(number);
      const world::Alternative& revert = system.alternative(number);
      if (done[event] || first_moved[number] != a ||
          !matches(revert, before, Direction::Backwards)) {
        continue;
      }
      after = before;
      for (const world::Change& change : revert) after[change.aspect] = change.from;
      // Whether the revert leaves the states that calls reach, looked up once something relies
      // on it (the event itself, called again, goes back).
      std::optional<bool> leaves;
      for (const world::Change& written : revert) {
        if (written.from == written.to || leaves == false) continue;
        for (const std::uint32_t needing : system.alternatives_from(written.aspect, written.from)) {
          const world::Index relying = system.event_of(needing);
          const world::Alternative& needs = system.alternative(needing);
          if (relying == event || !reach.callable(relying) || first_moved[needing] == kNone ||
              !matches(needs, after, Direction::Forwards)) {
            continue;
          }
          if (!leaves) {
            reverted = state;
            space.apply(reverted, Step{event, Direction::Backwards});
            leaves = !by_calls.reached(reverted);
          }
          if (!*leaves) break;
          relied = reverted;
          space.apply(relied, Step{relying, Direction::Forwards});
          if (by_calls.reached(relied)) continue;
          Found found{p, relying, written.aspect, written.from};
          if (together.held(written.aspect, written.from)) {
            // A second value never held with the first: one the relying event needs too,
            // else the first in the world's order.
            for (const bool needed : {true, false}) {
              for (const world::Index b : changing) {
                if (found.other_aspect != kNone) break;
                const bool named =
                    std::any_of(needs.begin(), needs.end(),
                                [&](const world::Change& change) { return change.aspect == b; });
                if (b == written.aspect || named != needed ||
                    together.held(written.aspect, written.from, b, after[b])) {
                  continue;
                }
                found.other_aspect = b;
                found.other_value = after[b];
                found.whole = needed;
              }
            }
            if (found.other_aspect == kNone) continue;  // only a larger combination is new
          } else {
            found.whole = true;
          }
          if (!best[event] || found.rank() < best[event]->rank()) {
            if (!best[event]) found_here.push_back(event);
            best[event] = found;
          }
        }
      }
    }
  }
}

}  // namespace

std::vector<RevertBypass> revert_bypasses(const CheckedWorld& world, const StateSpace& space,
                                          const CallReach& reach, const std::vector<bool>& accepted,
                                          unsigned threads, std::uint32_t part_states) {
  std::vector<RevertBypass> out;
  if (!reach.known()) return out;
  const world::EventSystem& system = space.system();
  const world::Index events = system.event_count();
  std::vector<std::optional<Found>> best(events);
  // An event is done once its nearest bypass is found, or when it is accepted.
  std::vector<bool> done(events, false);
  for (world::Index e = 0; e < events && e < accepted.size(); ++e) done[e] = accepted[e];
  std::size_t left = static_cast<std::size_t>(std::count(done.begin(), done.end(), false));
  Together together(space, reach);
  const ByCalls by_calls(space, reach);
  // The aspect that each alternative moves first, or kNone for pure requirements.
  std::vector<world::Index> first_moved(system.alternative_count(), kNone);
  for (std::uint32_t number = 0; number < first_moved.size(); ++number) {
    if (const world::Change* moved = first_move(system.alternative(number))) {
      first_moved[number] = moved->aspect;
    }
  }
  // Only the aspects that change can hold a value apart from another.
  std::vector<world::Index> changing;
  const std::vector<bool> changes = world::changing_aspects(system);
  for (world::Index a = 0; a < changes.size(); ++a) {
    if (changes[a]) changing.push_back(a);
  }
  const Context context{space, reach, together, by_calls, first_moved, changing};
  // The states that calls reach in parts, a wave of parts side by side at a time, until every
  // event is done: each part finds the nearest bypass of each event within it (of those not done
  // before its wave), and the waves' parts are taken in order, so that each event gets the
  // bypass from the nearest state as one pass in order would find it.
  explore::Analyses analyses(space, reach.exploration(), threads, part_states,
                             reach.reached_count());
  const std::size_t wave = 2 * analyses.thread_count();
  struct Part {
    std::vector<std::optional<Found>> best;
    std::vector<world::Index> found;  // in the order found
  };
  std::vector<Part> parts(wave);
  for (std::size_t first = 0; first < analyses.part_count() && left > 0; first += wave) {
    const std::size_t last = std::min(analyses.part_count(), first + wave);
    analyses.for_parts(first, last, [&](std::size_t p, unsigned) {
      Part& part = parts[p - first];
      part.best.assign(events, std::nullopt);
      part.found.clear();
      std::vector<bool> part_done = done;
      std::vector<world::Index> found_here;
      for (std::uint32_t s = analyses.begin(p); s < analyses.end(p); ++s) {
        found_here.clear();
        bypasses_from(context, s, part_done, part.best, found_here);
        for (const world::Index event : found_here) {
          part_done[event] = true;
          part.found.push_back(event);
        }
        if (part.found.size() == left) break;
      }
    });
    for (std::size_t p = first; p < last; ++p) {
      for (const world::Index event : parts[p - first].found) {
        if (done[event]) continue;
        best[event] = parts[p - first].best[event];
        done[event] = true;
        --left;
      }
    }
  }

  const definitions::AspectTable& aspects = world.definitions.aspect_table;
  const auto named_value = [&](world::Index aspect, world::Index value) {
    return std::make_pair(aspects.at(aspect).name, value_name(aspects, aspect, value));
  };
  // The nearest first, then in event order.
  std::vector<std::pair<std::vector<Step>, world::Index>> paths;
  for (world::Index event = 0; event < events; ++event) {
    if (!best[event]) continue;
    std::vector<Step> path = reach.path_to(best[event]->from);
    path.push_back(Step{event, Direction::Backwards});
    paths.emplace_back(std::move(path), event);
  }
  std::sort(paths.begin(), paths.end(), [](const auto& x, const auto& y) {
    return std::make_pair(x.first.size(), x.second) < std::make_pair(y.first.size(), y.second);
  });
  for (const auto& [path, event] : paths) {
    const Found& found = *best[event];
    std::vector<std::pair<std::string, std::string>> values{named_value(found.aspect, found.value)};
    if (found.other_aspect != kNone) {
      values.push_back(named_value(found.other_aspect, found.other_value));
    }
    out.push_back(RevertBypass{.where = world.event_location(event),
                               .event = world.event_name(event),
                               .path = world.named(path),
                               .values = std::move(values),
                               .relying = world.event_name(found.relying),
                               .relying_where = world.event_location(found.relying)});
  }
  return out;
}

}  // namespace check

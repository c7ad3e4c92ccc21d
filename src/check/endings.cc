#include "check/endings.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "check/graph.h"

namespace check {
namespace {

// Endings that the same last move reached.
struct Group {
  std::uint32_t nearest;
  std::uint64_t count = 0;
  std::vector<world::Index> shared;  // the values all members have; kNotShared where they differ
};

constexpr world::Index kNotShared = ~world::Index{0};

// What a declared ending makes of a state: an intended ending holds there, or else a failure, or
// neither.
enum class Meant : std::uint8_t { None, Intended, Failure };

// The values of `shared` that differ from the start, by name.
std::vector<std::pair<std::string, std::string>> named_values(
    const CheckedWorld& world, const std::vector<world::Index>& values,
    const std::vector<world::Index>& start) {
  const definitions::AspectTable& aspects = world.definitions.aspect_table;
  std::vector<std::pair<std::string, std::string>> out;
  for (world::Index a = 0; a < values.size(); ++a) {
    if (values[a] == kNotShared || values[a] == start[a]) continue;
    out.emplace_back(aspects.at(a).name, value_name(aspects, a, values[a]));
  }
  return out;
}

// Where a finding about a state reached by `path` is placed: the header of its last event.
Location at_last_step(const CheckedWorld& world, const std::vector<Step>& path,
                      const Location& config) {
  return path.empty() ? config : world.event_location(path.back().event);
}

}  // namespace

EndingFindings ending_findings(const EndingQuery& query) {
  const auto& [world, space, exploration, reach, intended, start, listed, config] = query;
  EndingFindings out;
  const bool declared = !intended.empty();
  const std::uint32_t count = static_cast<std::uint32_t>(exploration.state_count());
  // By declared ending: the states where it holds and the first of them, the nearest (states are
  // numbered in order of their distance).
  std::vector<std::uint64_t> holding(intended.size(), 0);
  std::vector<std::uint32_t> nearest(intended.size(), 0);
  // What state `s` with `values` is, marking the declared endings that hold there.
  const auto classify = [&](std::uint32_t s, const std::vector<world::Index>& values) {
    Meant meant = Meant::None;
    for (std::size_t i = 0; i < intended.size(); ++i) {
      if (!intended[i].condition.holding(values)) continue;
      if (holding[i]++ == 0) nearest[i] = s;
      if (!intended[i].failure) {
        meant = Meant::Intended;
      } else if (meant == Meant::None) {
        meant = Meant::Failure;
      }
    }
    return meant;
  };
  // Where an intended ending holds, among every state when the exploration was complete (then
  // it kept them all), and where a failure does (and none that is intended).
  std::vector<std::uint32_t> targets;
  std::vector<Meant> meant_at;  // by state
  const bool every_state = declared && !exploration.bounded();
  if (every_state) {
    meant_at.reserve(count);
    for (std::uint32_t s = 0; s < count; ++s) {
      meant_at.push_back(classify(s, space.values(exploration.state(s))));
      if (meant_at.back() == Meant::Intended) targets.push_back(s);
    }
  }

  // The endings the exploration lists, grouped by the last move of the path it found, in order
  // of the nearest member.
  std::map<std::uint32_t, std::size_t> group_of_move;
  std::vector<Group> groups;
  for (const std::uint32_t s : exploration.endings()) {
    const std::vector<world::Index> values = space.values(exploration.state(s));
    if (declared) {
      // Within a bound only the endings are at hand: what holds is marked there.
      const Meant meant = every_state ? meant_at[s] : classify(s, values);
      if (meant == Meant::Intended) {
        ++out.intended;
        continue;
      }
      if (meant == Meant::Failure) {
        ++out.failures;
        continue;
      }
    }
    const std::uint32_t move = s == 0 ? 0xffffffffU : [&] {
      const Step step = last_move(exploration, s);
      return explore::move_code(step.event, step.direction);
    }();
    auto [found, added] = group_of_move.try_emplace(move, groups.size());
    if (added) groups.push_back(Group{s, 0, values});
    Group& group = groups[found->second];
    ++group.count;
    for (world::Index a = 0; a < values.size(); ++a) {
      if (group.shared[a] != values[a]) group.shared[a] = kNotShared;
    }
  }

  out.groups_total = groups.size();
  for (const Group& group : groups) {
    // With intended endings, one group at least is warned about whatever the listing shows.
    if (declared ? out.warnings.size() >= std::max<std::size_t>(listed, 1)
                 : out.groups.size() >= listed) {
      break;
    }
    const std::vector<Step> path = reach.best_path(group.nearest);
    ListedState listed_state{world.named(path), named_values(world, group.shared, start),
                             group.count};
    if (!declared) {
      out.groups.push_back(std::move(listed_state));
      continue;
    }
    out.warnings.push_back(UnintendedEnding{.where = at_last_step(world, path, config),
                                            .endings = group.count,
                                            .path = std::move(listed_state.path),
                                            .values = std::move(listed_state.values)});
  }
  for (std::size_t i = 0; i < intended.size(); ++i) {
    if (!intended[i].failure || holding[i] == 0) continue;
    out.reached_failures.push_back(
        ReachedFailure{.failure = intended[i].text,
                       .states = holding[i],
                       .path = world.named(reach.best_path(nearest[i]))});
  }
  if (!declared || exploration.bounded()) return out;

  for (std::size_t i = 0; i < intended.size(); ++i) {
    if (holding[i] > 0) continue;
    out.warnings.push_back(UnreachedEnding{
        .where = intended[i].where, .ending = intended[i].text, .failure = intended[i].failure});
  }
  // With no intended ending reachable every state would be a soft lock; the unreached endings
  // say it already.
  if (targets.empty()) return out;

  // The states from which calls reach a target are those that reverts reach from a target.
  const StateIndex index(space, exploration);
  std::vector<bool> good(count, false);
  for (std::uint32_t target : targets) good[target] = true;
  // The reverts of a state are gathered first, so that their slots are fetched together.
  std::vector<explore::State> reverted;
  for (std::size_t at = 0; at < targets.size(); ++at) {
    reverted.clear();
    space.for_each_move(exploration.state(targets[at]),
                        [&](world::Index, Direction direction, const explore::State& next) {
                          if (direction != Direction::Backwards) return;
                          index.prefetch(next);
                          reverted.push_back(next);
                        });
    for (const explore::State& next : reverted) {
      const auto found = index.find(next);
      if (!found || good[*found]) continue;
      good[*found] = true;
      targets.push_back(*found);
    }
  }
  std::uint64_t locked = 0;
  // The nearest states where play got locked, one for each move that locks it.
  std::vector<std::vector<Step>> entries;
  std::set<std::pair<world::Index, Direction>> locking_moves;
  explore::State parent;
  for (std::uint32_t s = 0; s < count; ++s) {
    // Where a failure holds the story has ended as it means to.
    if (good[s] || meant_at[s] == Meant::Failure) continue;
    ++locked;
    if (entries.size() >= std::max<std::size_t>(listed, 1)) continue;
    // An entry is a soft lock whose parent on its path is none.
    bool entry = s == 0;
    if (!entry) {
      const Step step = last_move(exploration, s);
      parent = exploration.state(s);
      space.apply(parent, Step{step.event, world::opposite(step.direction)});
      const auto found = index.find(parent);
      entry = found && (good[*found] || meant_at[*found] == Meant::Failure);
    }
    if (!entry) continue;
    std::vector<Step> path = reach.best_path(s);
    if (!path.empty() && !locking_moves.emplace(path.back().event, path.back().direction).second) {
      continue;
    }
    entries.push_back(std::move(path));
  }
  out.soft_locks = locked;
  if (locked == 0) return out;
  SoftLock warning{.where = at_last_step(world, entries.front(), config), .states = locked};
  if (listed > 0) {
    for (const std::vector<Step>& path : entries) {
      warning.paths.push_back(world.named(path));
      warning.path_places.push_back(at_last_step(world, path, config));
    }
  }
  out.warnings.push_back(std::move(warning));
  return out;
}

}  // namespace check

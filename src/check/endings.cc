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
  std::vector<bool> held(intended.size(), false);
  const auto intended_at = [&](const std::vector<world::Index>& values) {
    bool any = false;
    for (std::size_t i = 0; i < intended.size(); ++i) {
      if (!intended[i].condition.intended(values)) continue;
      held[i] = true;
      any = true;
    }
    return any;
  };
  // Where an intended ending holds, among every state when the exploration was complete (then
  // it kept them all).
  std::vector<std::uint32_t> targets;
  const bool every_state = declared && !exploration.bounded();
  if (every_state) {
    for (std::uint32_t s = 0; s < count; ++s) {
      if (intended_at(space.values(exploration.state(s)))) targets.push_back(s);
    }
  }

  // The endings the exploration lists, grouped by the last move of the path it found, in order
  // of the nearest member.
  std::map<std::uint32_t, std::size_t> group_of_move;
  std::vector<Group> groups;
  for (const std::uint32_t s : exploration.endings()) {
    const std::vector<world::Index> values = space.values(exploration.state(s));
    if (declared && intended_at(values)) {
      ++out.intended;
      continue;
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
  if (!declared || exploration.bounded()) return out;

  for (std::size_t i = 0; i < intended.size(); ++i) {
    if (held[i]) continue;
    out.warnings.push_back(UnreachedEnding{.where = intended[i].where, .ending = intended[i].text});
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
    if (good[s]) continue;
    ++locked;
    if (entries.size() >= std::max<std::size_t>(listed, 1)) continue;
    // An entry is a soft lock whose parent on its path is none.
    bool entry = s == 0;
    if (!entry) {
      const Step step = last_move(exploration, s);
      parent = exploration.state(s);
      space.apply(parent, Step{step.event, world::opposite(step.direction)});
      const auto found = index.find(parent);
      entry = found && good[*found];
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

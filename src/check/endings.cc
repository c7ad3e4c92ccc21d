#include "check/endings.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "check/graph.h"
#include "explore/analyses.h"

namespace check {
namespace {

// Endings that the same last move reached.
struct Group {
  std::uint32_t move;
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

// What a declared ending makes of the values of a state, marking the declared endings that hold
// there: their count, and the first state where each holds (states are numbered in order of their
// distance, so the nearest).
struct Holding {
  std::vector<std::uint64_t> count;
  std::vector<std::uint32_t> nearest;

  explicit Holding(std::size_t declared) : count(declared, 0), nearest(declared, 0) {}
  Meant classify(const std::vector<IntendedEnding>& intended, std::uint32_t s,
                 const std::vector<world::Index>& values) {
    Meant meant = Meant::None;
    for (std::size_t i = 0; i < intended.size(); ++i) {
      if (!intended[i].condition.holding(values)) continue;
      if (count[i]++ == 0) nearest[i] = s;
      if (!intended[i].failure) {
        meant = Meant::Intended;
      } else if (meant == Meant::None) {
        meant = Meant::Failure;
      }
    }
    return meant;
  }
  // Those of states numbered after all of this one's.
  void add(const Holding& later) {
    for (std::size_t i = 0; i < count.size(); ++i) {
      if (count[i] == 0) nearest[i] = later.nearest[i];
      count[i] += later.count[i];
    }
  }
};

// Endings grouped by the last move of their paths, in order of their nearest members.
struct Groups {
  std::map<std::uint32_t, std::size_t> of_move;
  std::vector<Group> list;

  void add(std::uint32_t move, std::uint32_t s, const std::vector<world::Index>& values,
           std::uint64_t count = 1) {
    auto [found, added] = of_move.try_emplace(move, list.size());
    if (added) list.push_back(Group{move, s, 0, values});
    Group& group = list[found->second];
    group.count += count;
    for (world::Index a = 0; a < values.size(); ++a) {
      if (group.shared[a] != values[a]) group.shared[a] = kNotShared;
    }
  }
};

constexpr std::uint32_t kStartMove = 0xffffffffU;

// The endings seen so far: those where an intended ending holds and those where a failure does
// (and none that is intended) counted, the others grouped.
struct EndingTally {
  std::uint64_t intended = 0;
  std::uint64_t failures = 0;
  Groups groups;

  void add(const Exploration& exploration, std::uint32_t s, Meant meant,
           const std::vector<world::Index>& values) {
    if (meant == Meant::Intended) {
      ++intended;
      return;
    }
    if (meant == Meant::Failure) {
      ++failures;
      return;
    }
    const std::uint32_t move = s == 0 ? kStartMove : [&] {
      const Step step = last_move(exploration, s);
      return explore::move_code(step.event, step.direction);
    }();
    groups.add(move, s, values);
  }
};

// The warnings and listings of the groups and of the failures reached.
void list_groups(const EndingQuery& query, const std::vector<Group>& groups, const Holding& holding,
                 EndingFindings& out) {
  const auto& [world, space, exploration, reach, intended, start, listed, config, threads,
               part_states] = query;
  const bool declared = !intended.empty();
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
    if (!intended[i].failure || holding.count[i] == 0) continue;
    out.reached_failures.push_back(
        ReachedFailure{.failure = intended[i].text,
                       .states = holding.count[i],
                       .path = world.named(reach.best_path(holding.nearest[i]))});
  }
}

// Within a bound only the endings the exploration lists are at hand: what holds is marked there,
// and nothing is said of soft locks or of endings not reached.
EndingFindings bounded_findings(const EndingQuery& query) {
  const auto& [world, space, exploration, reach, intended, start, listed, config, threads,
               part_states] = query;
  EndingFindings out;
  Holding holding(intended.size());
  EndingTally endings;
  for (const std::uint32_t s : exploration.endings()) {
    const std::vector<world::Index> values = space.values(exploration.state(s));
    endings.add(exploration, s, holding.classify(intended, s, values), values);
  }
  out.intended = endings.intended;
  out.failures = endings.failures;
  list_groups(query, endings.groups.list, holding, out);
  return out;
}

// What one part of the states of a complete exploration found.
struct PartFindings {
  Holding holding;
  EndingTally endings;
  std::vector<std::uint32_t> targets;  // where an intended ending holds
  // Soft locks: their count, and the entries (soft locks whose parent on their path is none),
  // each the first of the part with its last move (the start has none).
  std::uint64_t locked = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;
  explicit PartFindings(std::size_t declared) : holding(declared) {}
};

// A complete exploration that kept every state: each state is read in parts side by side, and
// the soft locks are found by a search backwards over the reverts from the intended endings.
EndingFindings complete_findings(const EndingQuery& query) {
  const auto& [world, space, exploration, reach, intended, start, listed, config, threads,
               part_states] = query;
  EndingFindings out;
  const bool declared = !intended.empty();
  explore::Analyses analyses(space, exploration, threads, part_states);
  std::vector<PartFindings> parts(analyses.part_count(), PartFindings(intended.size()));
  // By state: where a failure holds and no intended ending does.
  explore::StateMarks failure_at(exploration.state_count());
  std::vector<std::vector<world::Index>> values_of(analyses.thread_count());
  // The endings: those the exploration lists when it lists them all, else found state by state.
  const bool all_listed = exploration.endings().size() == exploration.ending_count();
  explore::StateMarks listed_endings(all_listed ? exploration.state_count() : 0);
  if (all_listed) {
    for (const std::uint32_t s : exploration.endings()) listed_endings.set(s);
  }
  analyses.for_each_part([&](std::size_t p, unsigned thread) {
    PartFindings& part = parts[p];
    std::vector<world::Index>& values = values_of[thread];
    for (std::uint32_t s = analyses.begin(p); s < analyses.end(p); ++s) {
      const bool ending = all_listed ? listed_endings.test(s) : !analyses.any_callable(s);
      if (!declared && !ending) continue;
      const explore::State state = exploration.state_at(s);
      space.values(explore::view_of(state), values);
      const Meant meant = part.holding.classify(intended, s, values);
      if (meant == Meant::Intended) {
        part.targets.push_back(s);
      } else if (meant == Meant::Failure) {
        failure_at.set(s);
      }
      if (ending) part.endings.add(exploration, s, meant, values);
    }
  });
  Holding holding(intended.size());
  Groups groups;
  std::vector<std::uint32_t> targets;
  for (const PartFindings& part : parts) {
    holding.add(part.holding);
    out.intended += part.endings.intended;
    out.failures += part.endings.failures;
    for (const Group& group : part.endings.groups.list) {
      groups.add(group.move, group.nearest, group.shared, group.count);
    }
    targets.insert(targets.end(), part.targets.begin(), part.targets.end());
  }
  list_groups(query, groups.list, holding, out);
  if (!declared) return out;

  for (std::size_t i = 0; i < intended.size(); ++i) {
    if (holding.count[i] > 0) continue;
    out.warnings.push_back(UnreachedEnding{
        .where = intended[i].where, .ending = intended[i].text, .failure = intended[i].failure});
  }
  // With no intended ending reachable every state would be a soft lock; the unreached endings
  // say it already.
  if (targets.empty()) return out;

  // The states from which calls reach a target are those that reverts reach from a target.
  const explore::StateMarks good = analyses.reaching_by_calls(targets);
  // Where a failure holds the story has ended as it means to.
  const auto settled = [&](std::uint32_t s) { return good.test(s) || failure_at.test(s); };
  analyses.for_each_part([&](std::size_t p, unsigned) {
    PartFindings& part = parts[p];
    std::set<std::uint32_t> moves;  // the locking moves of the part's entries
    for (std::uint32_t s = analyses.begin(p); s < analyses.end(p); ++s) {
      if (settled(s)) continue;
      ++part.locked;
      if (s == 0) {
        part.entries.emplace_back(s, kStartMove);
        continue;
      }
      // An entry is a soft lock whose parent on its path is none.
      const Step step = exploration.last_step(s);
      explore::State parent = exploration.state_at(s);
      space.apply(parent, Step{step.event, world::opposite(step.direction)});
      const std::optional<std::uint32_t> found = exploration.number_of(parent);
      if (!found || !settled(*found)) continue;
      // Only the first entry of each locking move can be listed.
      const Step last = reach.best_last_step(s);
      const std::uint32_t move = explore::move_code(last.event, last.direction);
      if (moves.insert(move).second) part.entries.emplace_back(s, move);
    }
  });
  std::uint64_t locked = 0;
  // The nearest states where play got locked, one for each move that locks it.
  std::vector<std::vector<Step>> entries;
  std::set<std::uint32_t> locking_moves;
  for (const PartFindings& part : parts) {
    locked += part.locked;
    for (const auto& [s, move] : part.entries) {
      if (entries.size() >= std::max<std::size_t>(listed, 1)) break;
      if (move != kStartMove && !locking_moves.insert(move).second) continue;
      entries.push_back(reach.best_path(s));
    }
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

}  // namespace

EndingFindings ending_findings(const EndingQuery& query) {
  if (query.exploration.bounded() || !query.exploration.kept_all()) return bounded_findings(query);
  return complete_findings(query);
}

}  // namespace check

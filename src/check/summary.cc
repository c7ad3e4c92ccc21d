/*
 * Boils a loaded world and a finished exploration down to the plain counts that the report
 * carries. Both functions only read their arguments, so the world's counts can be taken before
 * anything is explored. The exploration's summary is a partial one: the caller in WorldCheck goes
 * on to fill in the endings' groups, soft locks and uncallable events.
 */
#include "check/summary.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "base/name_path.h"
#include "check/graph.h"
#include "world/changing_aspects.h"

namespace check {

WorldSummary summarize_world(const CheckedWorld& world) {
  const world::EventSystem& system = world.definitions.system;
  const std::vector<bool> changes = world::changing_aspects(system);
  const auto changing = static_cast<std::size_t>(std::count(changes.begin(), changes.end(), true));
  // A node that several sources share counts once: ids 4, 4 and 7 make two dialogs.
  std::unordered_set<base::NameTree::Id> dialogs;  // nodes of the dialogs' names
  for (const loading::DialogSource& dialog : world.sources.dialogs) dialogs.insert(dialog.path);
  return WorldSummary{.events = system.event_count(),
                      .aspects = system.aspect_count(),
                      .changing_aspects = changing,
                      .definition_files = world.sources.definition_files.size(),
                      .story_files = world.sources.story_files.size(),
                      .dialogs = dialogs.size()};
}

ExplorationSummary summarize_exploration(const CheckedWorld& world,
                                         const Exploration& exploration) {
  ExplorationSummary summary;
  summary.states = exploration.state_count();
  summary.bounded = exploration.bounded();
  summary.bound = exploration.bound();
  summary.fingerprinted = exploration.fingerprinted();
  summary.collision_probability = exploration.collision_probability();
  summary.events = world.definitions.system.event_count();
  summary.endings = exploration.ending_count();
  summary.stuck = exploration.stuck_count();
  // After a complete exploration the varying fields keep their initial values.
  if (!exploration.bounded()) return summary;
  const std::vector<std::uint64_t> counts = exploration.value_counts();
  std::vector<world::Index> varying;
  for (world::Index a = 0; a < counts.size(); ++a) {
    if (counts[a] > 1) varying.push_back(a);
  }
  // Taken before the list is cut, so it also counts the aspects that are not listed.
  summary.varying_total = varying.size();
  // The most values first, then in the world's order (std::sort with the order as a tie-break:
  // clang-19 refuses std::stable_sort's temporary buffer of libstdc++ 12 under -Werror).
  std::sort(varying.begin(), varying.end(), [&](world::Index x, world::Index y) {
    // Counts {3, 1, 5, 3} leave aspects 0, 2 and 3, sorted as 2, 0, 3.
    return counts[x] != counts[y] ? counts[x] > counts[y] : x < y;
  });
  // Without the minimum, a shorter list would grow, padded with index 0.
  varying.resize(std::min(varying.size(), kVaryingAspects));
  for (const world::Index a : varying) {
    summary.varying_aspects.emplace_back(world.definitions.aspect_table.at(a).name, counts[a]);
  }
  return summary;
}

}  // namespace check

/*
 * Condenses a loaded world and its exploration into the plain numbers and lists that a report
 * prints. Both functions only read their arguments. Most figures are copied from the world or the
 * exploration; the work lies in counting distinct dialogs and changing aspects, and in turning
 * each listed ending from a state number into named steps and values.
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
  // Sources that share a name path have the same node and count once: three sources on two paths
  // give 2.
  std::unordered_set<base::NameTree::Id> dialogs;  // nodes of the dialogs' names
  for (const loading::DialogSource& dialog : world.sources.dialogs) dialogs.insert(dialog.path);
  return WorldSummary{.events = system.event_count(),
                      .aspects = system.aspect_count(),
                      .changing_aspects = changing,
                      .definition_files = world.sources.definition_files.size(),
                      .story_files = world.sources.story_files.size(),
                      .dialogs = dialogs.size()};
}

ExplorationSummary summarize_exploration(const CheckedWorld& world, const StateSpace& space,
                                         const Exploration& exploration,
                                         const std::vector<world::Index>& start) {
  const definitions::AspectTable& aspects = world.definitions.aspect_table;
  ExplorationSummary summary;
  summary.states = exploration.state_count();
  summary.bounded = exploration.bounded();
  summary.bound = exploration.bound();
  summary.fingerprinted = exploration.fingerprinted();
  summary.collision_probability = exploration.collision_probability();
  summary.events = world.definitions.system.event_count();
  summary.endings = exploration.ending_count();
  summary.stuck = exploration.stuck_count();
  // Only endings are spelled out here; stuck states are merely counted.
  for (std::uint32_t state : exploration.endings()) {
    const std::vector<Step> path = exploration.path_to(state);
    const std::vector<world::Index> values = space.values(exploration.state(state));
    ListedState listed{world.named(path), {}};
    // An aspect's index is its position in both `values` and `start`, so `start` needs a value for
    // every aspect. With start {0, 1, 2} and values {0, 3, 2}, only aspect 1 is listed; an ending
    // equal to the start lists none.
    for (world::Index a = 0; a < values.size(); ++a) {
      if (values[a] == start[a]) continue;
      listed.values.emplace_back(aspects.at(a).name, value_name(aspects, a, values[a]));
    }
    summary.listed_endings.push_back(std::move(listed));
  }
  return summary;
}

}  // namespace check

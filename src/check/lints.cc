/*
 * Derives warnings from a loaded world by comparing what its parts say of each other: events with
 * dialogs, required values with written ones, and events and states with what an exploration
 * found. The functions share no state and only read their arguments, so a caller may run them in
 * any order or leave some out. Each walks events, aspects, dialogs or states in a fixed sequence
 * and uses hash containers for membership and lookup alone, which keeps the order of the warnings
 * the same from run to run.
 */
#include "check/lints.h"

#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/name_path.h"
#include "check/graph.h"

namespace check {

std::vector<CheckWarning> dialog_warnings(const CheckedWorld& world) {
  const definitions::LoadedDefinitions& definitions = world.definitions;
  std::vector<CheckWarning> warnings;
  // The player gives a dialog to the first event of its name path; later events of the same
  // name path get the default.
  // Names are compared as nodes of the two name trees, each node looked up once.
  const base::NameTree& event_tree = definitions.event_names.tree();
  const base::NameTree& dialog_tree = world.sources.dialog_names;
  std::unordered_map<base::NameTree::Id, world::Index> first_event;  // by event name node
  for (world::Index e = 0; e < definitions.event_names.size(); ++e) {
    // emplace leaves an existing entry as it is, so the lowest event index wins: with events 0 and
    // 3 on the same name node the map keeps 0, and event 3 is later seen as a repeat.
    first_event.emplace(definitions.event_names.node(e), e);
  }
  std::unordered_set<base::NameTree::Id> dialogs;  // by dialog name node
  for (const loading::DialogSource& dialog : world.sources.dialogs) dialogs.insert(dialog.path);
  // A node id has a meaning within its own tree only, so an event's node has to be translated
  // before it can be looked up among the dialog nodes; the second pass below needs the opposite
  // direction and its own lookup.
  base::NameTreeLookup in_dialogs(event_tree, dialog_tree);
  for (world::Index e = 0; e < definitions.event_names.size(); ++e) {
    const base::NameTree::Id name = definitions.event_names.node(e);
    const world::Index first = first_event.at(name);
    const auto dialog = in_dialogs.find(name);
    const bool has_dialog = dialog && dialogs.contains(*dialog);
    // Both conditions are needed: a repeated event gets a warning even though a dialog of its name
    // exists, because the first event has taken it.
    if (first == e && has_dialog) continue;
    CheckWarning warning{.kind = WarningKind::EventWithoutDialog,
                         .where = world.event_location(e),
                         .name = world.event_name(e)};
    // The other location is given only when a dialog exists and went to the first event. Without a
    // dialog, each event of the name gets the plain warning.
    if (first != e && has_dialog) warning.other = world.event_location(first);
    warnings.push_back(std::move(warning));
  }
  base::NameTreeLookup in_events(dialog_tree, event_tree);
  for (const loading::DialogSource& dialog : world.sources.dialogs) {
    const auto event = in_events.find(dialog.path);
    // Finding the name in the event tree is not enough; the node must also be the name of an
    // event, which first_event tells.
    if (event && first_event.contains(*event)) continue;
    warnings.push_back(CheckWarning{
        .kind = WarningKind::DialogWithoutEvent,
        .where = Location{world.shown(world.sources.story_files.at(dialog.source.file)),
                          dialog.source.header_line},
        .name = name_text(dialog_tree.path(dialog.path))});
  }
  return warnings;
}

std::vector<CheckWarning> unwritten_value_warnings(const CheckedWorld& world,
                                                   const std::vector<world::Index>& start) {
  const definitions::LoadedDefinitions& definitions = world.definitions;
  const world::EventSystem& system = definitions.system;
  // Per aspect: the values some change writes (its to when called, its from when reverted), and
  // the values pure requirements need, with the first event needing each and their number.
  struct Need {
    world::Index first_event;
    std::uint64_t events;
  };
  std::vector<std::set<world::Index>> written(system.aspect_count());
  std::vector<std::map<world::Index, Need>> needed(system.aspect_count());
  for (world::Index e = 0; e < system.event_count(); ++e) {
    // An event that needs the same value in several alternatives counts once: three alternatives
    // requiring value 2 of an aspect add 1 to its number of events, not 3.
    std::set<std::pair<world::Index, world::Index>> counted;  // (aspect, value) for this event
    for (const world::Alternative& alternative : system.alternatives(e)) {
      for (const world::Change& change : alternative) {
        // A change with equal ends only requires its value. With different ends it writes both,
        // since reverting puts the from value back: a change from 1 to 2 marks 1 and 2 as written.
        if (change.from != change.to) {
          written[change.aspect].insert(change.from);
          written[change.aspect].insert(change.to);
          continue;
        }
        if (!counted.emplace(change.aspect, change.from).second) continue;
        // The entry is made with a count of 0 only when the value is first needed, and then
        // incremented in either case. If events 2 and 5 need it, the entry goes from {2, 0} to {2,
        // 1} and then {2, 2}, so first_event stays 2.
        ++needed[change.aspect].try_emplace(change.from, Need{e, 0}).first->second.events;
      }
    }
  }
  std::vector<CheckWarning> warnings;
  for (world::Index a = 0; a < needed.size(); ++a) {
    for (const auto& [value, need] : needed[a]) {
      // Value index 0 is the default. `start` needs an entry for every aspect that some event
      // requires, as at() throws otherwise.
      if (value == start.at(a) || value == 0 || written[a].contains(value)) continue;
      warnings.push_back(CheckWarning{.kind = WarningKind::UnwrittenValue,
                                      .where = world.event_location(need.first_event),
                                      .name = definitions.aspect_table.at(a).name,
                                      .value = value_name(definitions.aspect_table, a, value),
                                      .count = need.events});
    }
  }
  return warnings;
}

std::vector<CheckWarning> never_callable_warnings(const CheckedWorld& world,
                                                  const Exploration& exploration) {
  std::vector<CheckWarning> warnings;
  if (exploration.bounded()) return warnings;
  for (world::Index e = 0; e < world.definitions.system.event_count(); ++e) {
    if (exploration.callable_somewhere(e)) continue;
    warnings.push_back(CheckWarning{.kind = WarningKind::NeverCallable,
                                    .where = world.event_location(e),
                                    .name = world.event_name(e)});
  }
  return warnings;
}

std::vector<CheckWarning> stuck_state_warnings(const CheckedWorld& world,
                                               const Exploration& exploration,
                                               const Location& config) {
  std::vector<CheckWarning> warnings;
  for (std::uint32_t state : exploration.stuck()) {
    const std::vector<Step> path = exploration.path_to(state);
    // The start state has an empty path, on which back() would be undefined, so the emptiness test
    // has to come first.
    const Location where = path.empty() ? config : world.event_location(path.back().event);
    warnings.push_back(
        CheckWarning{.kind = WarningKind::StuckState, .where = where, .path = world.named(path)});
  }
  return warnings;
}

}  // namespace check

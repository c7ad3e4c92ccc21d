#include "check/lints.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/name_path.h"
#include "check/graph.h"
#include "diagnostics/names.h"

namespace check {

namespace {

// Per aspect: the values some change writes (its to when called, its from when reverted), and
// the values pure requirements need, with the first event needing each and their number.
struct ValueUse {
  struct Need {
    world::Index first_event;
    std::uint64_t events;
  };
  std::vector<std::set<world::Index>> written;
  std::vector<std::map<world::Index, Need>> needed;
};

ValueUse value_use(const world::EventSystem& system) {
  ValueUse use{std::vector<std::set<world::Index>>(system.aspect_count()),
               std::vector<std::map<world::Index, ValueUse::Need>>(system.aspect_count())};
  for (world::Index e = 0; e < system.event_count(); ++e) {
    std::set<std::pair<world::Index, world::Index>> counted;  // (aspect, value) for this event
    for (const world::Alternative& alternative : system.alternatives(e)) {
      for (const world::Change& change : alternative) {
        if (change.from != change.to) {
          use.written[change.aspect].insert(change.from);
          use.written[change.aspect].insert(change.to);
          continue;
        }
        if (!counted.emplace(change.aspect, change.from).second) continue;
        ++use.needed[change.aspect]
              .try_emplace(change.from, ValueUse::Need{e, 0})
              .first->second.events;
      }
    }
  }
  return use;
}

// The values that a requirement needs but that nothing writes and the start does not hold, in
// order of aspect and value.
std::vector<std::pair<world::Index, world::Index>> unwritten_values(
    const ValueUse& use, const std::vector<world::Index>& start) {
  std::vector<std::pair<world::Index, world::Index>> out;
  for (world::Index a = 0; a < use.needed.size(); ++a) {
    for (const auto& [value, need] : use.needed[a]) {
      if (value == start.at(a) || value == 0 || use.written[a].contains(value)) continue;
      out.emplace_back(a, value);
    }
  }
  return out;
}

}  // namespace

std::vector<CheckWarning> dialog_warnings(const CheckedWorld& world,
                                          const std::vector<base::NamePath>& unread_story) {
  const definitions::LoadedDefinitions& definitions = world.definitions;
  std::vector<CheckWarning> warnings;
  // The player gives a dialog to the first event of its name path; a later event of the same
  // name path is a second event that gets the default.
  // Names are compared as nodes of the two name trees, each node looked up once.
  const base::NameTree& event_tree = definitions.event_names.tree();
  const base::NameTree& dialog_tree = world.sources.dialog_names;
  std::unordered_map<base::NameTree::Id, world::Index> first_event;  // by event name node
  for (world::Index e = 0; e < definitions.event_names.size(); ++e) {
    first_event.emplace(definitions.event_names.node(e), e);
  }
  std::unordered_set<base::NameTree::Id> dialogs;  // by dialog name node
  for (const loading::DialogSource& dialog : world.sources.dialogs) dialogs.insert(dialog.path);
  // The event name nodes below which the dialogs are unknown: a story file there failed.
  std::unordered_set<base::NameTree::Id> unread;
  for (const base::NamePath& prefix : unread_story) {
    if (const auto node = event_tree.find_path(prefix)) unread.insert(*node);
  }
  const auto below_unread = [&](base::NameTree::Id node) {
    if (unread.empty()) return false;
    for (;; node = event_tree.parent(node)) {
      if (unread.contains(node)) return true;
      if (node == base::NameTree::kEmpty) return false;
    }
  };
  base::NameTreeLookup in_dialogs(event_tree, dialog_tree);
  for (world::Index e = 0; e < definitions.event_names.size(); ++e) {
    const base::NameTree::Id name = definitions.event_names.node(e);
    const world::Index first = first_event.at(name);
    if (first != e) {
      warnings.push_back(DuplicateEvent{.where = world.event_location(e),
                                        .event = world.event_name(e),
                                        .first = world.event_location(first)});
      continue;
    }
    const auto dialog = in_dialogs.find(name);
    if (dialog && dialogs.contains(*dialog)) continue;
    if (below_unread(name)) continue;
    warnings.push_back(
        EventWithoutDialog{.where = world.event_location(e), .event = world.event_name(e)});
  }
  base::NameTreeLookup in_events(dialog_tree, event_tree);
  for (const loading::DialogSource& dialog : world.sources.dialogs) {
    const auto event = in_events.find(dialog.path);
    if (event && first_event.contains(*event)) continue;
    const std::string& file = world.sources.story_files.at(dialog.source.file);
    const std::string name = diagnostics::name_text(dialog_tree.path(dialog.path));
    if (dialog.source.header_line == 0) {
      const std::size_t line = first_text_line(file);
      warnings.push_back(
          TextBeforeHeader{.where = Location{world.shown(file), line},
                           .dialog = name,
                           .byte_order_mark = line == 1 && starts_with_byte_order_mark(file)});
      continue;
    }
    warnings.push_back(DialogWithoutEvent{
        .where = Location{world.shown(file), dialog.source.header_line}, .dialog = name});
  }
  return warnings;
}

std::vector<bool> events_without_dialog(const CheckedWorld& world) {
  const definitions::EventNameTable& names = world.definitions.event_names;
  std::unordered_set<base::NameTree::Id> dialogs;  // by dialog name node
  for (const loading::DialogSource& dialog : world.sources.dialogs) dialogs.insert(dialog.path);
  base::NameTreeLookup in_dialogs(names.tree(), world.sources.dialog_names);
  std::unordered_set<base::NameTree::Id> seen;
  std::vector<bool> out(names.size());
  for (world::Index e = 0; e < names.size(); ++e) {
    const base::NameTree::Id name = names.node(e);
    const auto dialog = in_dialogs.find(name);
    out[e] = !seen.insert(name).second || !dialog || !dialogs.contains(*dialog);
  }
  return out;
}

std::set<std::pair<world::Index, world::Index>> unwritten_value_set(
    const CheckedWorld& world, const std::vector<world::Index>& start) {
  const auto values = unwritten_values(value_use(world.definitions.system), start);
  return {values.begin(), values.end()};
}

std::vector<UnwrittenValue> unwritten_value_warnings(const CheckedWorld& world,
                                                     const std::vector<world::Index>& start) {
  const definitions::LoadedDefinitions& definitions = world.definitions;
  const ValueUse use = value_use(definitions.system);
  std::vector<UnwrittenValue> warnings;
  for (const auto& [a, value] : unwritten_values(use, start)) {
    const ValueUse::Need& need = use.needed[a].at(value);
    // What the value may have been meant to be: a value the aspect can take.
    std::vector<std::string> known;
    const definitions::AspectEntry& aspect = definitions.aspect_table.at(a);
    for (world::Index v = 0; v < aspect.value_names.size(); ++v) {
      if (v == 0 || v == start.at(a) || use.written[a].contains(v)) {
        known.push_back(aspect.value_names[v]);
      }
    }
    const std::string name = value_name(definitions.aspect_table, a, value);
    warnings.push_back(UnwrittenValue{
        .where =
            world.value_location(a, value, true).value_or(world.event_location(need.first_event)),
        .aspect = aspect.name,
        .value = name,
        .events = need.events,
        .suggestions = similar_names(name, known)});
  }
  return warnings;
}

void list_consequences(const CheckedWorld& world, const std::vector<world::Index>& start,
                       const Exploration& exploration, std::vector<UnwrittenValue>& values,
                       std::vector<NeverCallable>& never) {
  // The value alone settles that such an event can never be called, so a bounded run lists it
  // too, although it has no warning of its own then.
  const bool bounded = exploration.bounded();
  const world::EventSystem& system = world.definitions.system;
  const std::vector<std::pair<world::Index, world::Index>> unwritten =
      unwritten_values(value_use(system), start);
  std::map<std::pair<world::Index, world::Index>, std::size_t> warning_of;
  for (std::size_t i = 0; i < unwritten.size(); ++i) warning_of.emplace(unwritten[i], i);
  std::vector<NeverCallable> rest;
  std::size_t next = 0;  // never[next] is the warning of the next event that can never be called
  for (world::Index e = 0; e < system.event_count(); ++e) {
    if (!bounded && exploration.callable_somewhere(e)) continue;
    // The value that blocks each alternative, if one does.
    std::optional<std::size_t> cause;
    bool every_alternative = !system.alternatives(e).empty();
    for (const world::Alternative& alternative : system.alternatives(e)) {
      std::optional<std::size_t> blocked;
      for (const world::Change& change : alternative) {
        if (change.from != change.to) continue;
        const auto found = warning_of.find({change.aspect, change.from});
        if (found != warning_of.end()) {
          blocked = found->second;
          break;
        }
      }
      if (!blocked) {
        every_alternative = false;
        break;
      }
      if (!cause) cause = blocked;
    }
    if (bounded) {
      if (every_alternative) {
        values.at(*cause).consequences.push_back(
            NeverCallable{.where = world.event_location(e), .event = world.event_name(e)});
      }
      continue;
    }
    NeverCallable& warning = never.at(next++);
    if (!every_alternative) {
      rest.push_back(std::move(warning));
      continue;
    }
    values.at(*cause).consequences.push_back(std::move(warning));
  }
  if (!bounded) never = std::move(rest);
}

std::vector<CheckWarning> name_warnings(const CheckedWorld& world) {
  const definitions::AspectTable& aspects = world.definitions.aspect_table;
  std::vector<std::string> declared;
  for (world::Index a = 0; a < aspects.size(); ++a) {
    if (world.declaration_location(a)) declared.push_back(aspects.at(a).name);
  }
  std::vector<CheckWarning> warnings;
  for (world::Index a = 0; a < aspects.size(); ++a) {
    const definitions::AspectEntry& aspect = aspects.at(a);
    const std::optional<Location> declaration = world.declaration_location(a);
    if (!declaration) {
      // Only an aspect file makes an aspect that it lacks a mistake.
      const std::optional<Location> named = world.aspect_location(a);
      if (world.aspect_file && named) {
        warnings.push_back(UndeclaredAspect{.where = *named,
                                            .aspect = aspect.name,
                                            .suggestions = similar_names(aspect.name, declared)});
      }
      continue;
    }
    if (!world.aspect_location(a)) {
      warnings.push_back(UnusedAspect{.where = *declaration, .aspect = aspect.name});
      continue;
    }
    if (world.value_location(a, 0, false)) continue;
    std::vector<std::string> others(aspect.value_names.begin() + 1, aspect.value_names.end());
    warnings.push_back(
        UnusedDefault{.where = *declaration,
                      .aspect = aspect.name,
                      .value = aspect.value_names.at(0),
                      .suggestions = similar_names(aspect.value_names.at(0), others)});
  }
  return warnings;
}

std::vector<NeverCallable> never_callable_warnings(const CheckedWorld& world,
                                                   const Exploration& exploration) {
  std::vector<NeverCallable> warnings;
  if (exploration.bounded()) return warnings;
  for (world::Index e = 0; e < world.definitions.system.event_count(); ++e) {
    if (exploration.callable_somewhere(e)) continue;
    warnings.push_back(
        NeverCallable{.where = world.event_location(e), .event = world.event_name(e)});
  }
  return warnings;
}

std::vector<CheckWarning> only_backwards_warnings(const CheckedWorld& world,
                                                  const StateSpace& space,
                                                  const Exploration& exploration,
                                                  const CallReach& reach) {
  std::vector<CheckWarning> warnings;
  if (exploration.bounded() || !reach.known()) return warnings;
  const world::Index events = world.definitions.system.event_count();
  // The nearest state where each such event can be called: each state tried with those events
  // alone, so that a state costs what the few events cost, not what the world's many do.
  constexpr std::uint32_t kNone = 0xffffffffU;
  std::vector<std::uint32_t> nearest(events, kNone);
  std::vector<world::Index> wanted;
  for (world::Index e = 0; e < events; ++e) {
    if (exploration.callable_somewhere(e) && !reach.callable(e)) wanted.push_back(e);
  }
  explore::State moved;
  for (std::uint32_t s = 0; !wanted.empty() && s < exploration.state_count(); ++s) {
    for (std::size_t i = 0; i < wanted.size();) {
      moved = exploration.state(s);
      if (space.apply(moved, Step{wanted[i], Direction::Forwards})) {
        nearest[wanted[i]] = s;
        wanted.erase(wanted.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
  }
  for (world::Index e = 0; e < events; ++e) {
    if (nearest[e] == kNone) continue;
    std::vector<Step> path = reach.best_path(nearest[e]);
    path.push_back(Step{e, Direction::Forwards});
    warnings.push_back(OnlyBackwards{
        .where = world.event_location(e), .event = world.event_name(e), .path = world.named(path)});
  }
  return warnings;
}

std::vector<CheckWarning> stuck_state_warnings(const CheckedWorld& world,
                                               const Exploration& exploration,
                                               const Location& config, std::size_t listed) {
  std::vector<CheckWarning> warnings;
  for (std::uint32_t state : exploration.stuck()) {
    if (warnings.size() == listed) break;
    const std::vector<Step> path = exploration.path_to(state);
    const Location where = path.empty() ? config : world.event_location(path.back().event);
    warnings.push_back(StuckState{.where = where, .path = world.named(path)});
  }
  return warnings;
}

}  // namespace check

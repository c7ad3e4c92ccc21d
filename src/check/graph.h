// Pictures of a world as Graphviz graphs (the DOT language), for `dot -Tsvg`.
//
// The world graph has a box per event and an ellipse per aspect (with its default value). A
// dashed edge from an aspect to an event says what the event requires of it, labelled with the
// value names (" | " between the alternatives); a solid edge from an event to an aspect says what
// the event changes, labelled "from > to" per alternative.
//
// The state graph has a box per state in columns by distance from the start: the initial state,
// drawn bold and twice framed, labelled with the values of the aspects that differ among the
// states shown, every other state with those of its values that differ from the start's. The
// endings (nothing can be called) are filled grey, and an edge per call is labelled with the
// last part of the event's name, cut when long; reverting an event follows its edge backwards.
//
// The aspect map (aspect_graph) has an ellipse per value of one aspect and an edge per change of
// it, labelled with the event that makes it.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "definitions/load_definitions.h"
#include "explore/explore.h"
#include "explore/state_space.h"

namespace check {

// What the world graph marks, and how it groups the events. Each mark that holds for something
// is explained in a legend.
struct WorldGraphMarks {
  std::vector<bool> never_callable;                           // by event; empty when unknown
  std::vector<bool> without_dialog;                           // by event; empty when unknown
  std::set<std::pair<world::Index, world::Index>> unwritten;  // (aspect, value) nothing writes
  // By event: the group (the directory of its definition file) it is drawn in; empty for none.
  std::vector<std::string> groups;
};

// Events that can never be called are filled red, events without dialog have a dashed orange
// frame, and requirements of values that nothing writes are drawn red.
std::string world_graph(const definitions::LoadedDefinitions& world,
                        const WorldGraphMarks& marks = {});

// The map of `aspect`: its values, its default framed twice, and for each event that changes it
// an edge per change, from the value it needs to the value it writes.
std::string aspect_graph(const definitions::LoadedDefinitions& world, world::Index aspect);

// The states numbered below `states` and the calls between them. Requires: the exploration kept
// them (ExploreOptions::kept_states) and states <= its state count. When the exploration
// found more states, the graph's label says that it shows only the nearest ones.
std::string state_graph(const definitions::LoadedDefinitions& world,
                        const explore::StateSpace& space, const explore::Exploration& exploration,
                        std::uint64_t states);

// The name of a value for messages: its name, or "#N" for a value index that no name has (a
// saved state may hold one).
std::string value_name(const definitions::AspectTable& aspects, world::Index aspect,
                       world::Index value);

// A value name as graphs and summaries show it: the empty name as "" (two double quotes), so that
// it is seen.
std::string value_label(std::string_view name);

// `text` between double quotes with backslash and double quote escaped, as DOT wants it.
std::string dot_string(std::string_view text);

}  // namespace check

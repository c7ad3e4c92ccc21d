/*
 * Writes three kinds of graph as Graphviz DOT text: events and aspects of a whole world, the
 * values of one aspect, and the explored states. Each function builds its text in a string and
 * returns it, leaving its inputs unchanged. Node names are a letter and an index, such as e3 or
 * v0, while names from the definitions appear only in quoted strings made by dot_string, so no
 * name can clash with a node or break the syntax. Edges refer to nodes by the same indexes, so
 * nodes and edges have to be numbered alike.
 */
#include "check/graph.h"

#include <map>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/name_path.h"
#include "base/text.h"
#include "check/findings.h"
#include "world/changing_aspects.h"
#include "world/index_check.h"

namespace check {
namespace {

// Written before any node or edge, since DOT defaults apply only to what is declared after them.
constexpr std::string_view kHead =
    "  node [fontname=\"Helvetica\", fontsize=10];\n"
    "  edge [fontname=\"Helvetica\", fontsize=9];\n";

// What one event says about one aspect, over all its alternatives.
struct Mentions {
  // Both sets drop what several alternatives repeat and keep their entries sorted by index, so the
  // labels come out the same on each run.
  std::set<world::Index> required;                        // pure requirements
  std::set<std::pair<world::Index, world::Index>> moved;  // from, to
};

// Labels longer than this are cut, so that a graph of many states stays readable.
constexpr std::size_t kLabelLength = 24;

// `text` cut after kLabelLength characters, with "…".
std::string cut_label(std::string_view text) {
  // The position moves by whole characters through decode_next, so the cut never splits a
  // multi-byte one.
  std::size_t pos = 0;
  for (std::size_t characters = 0; pos < text.size() && characters < kLabelLength; ++characters) {
    base::decode_next(text, pos);
  }
  // Tests the position and not the count: a text of exactly 24 characters has been read to its end
  // and is returned whole, while one of 25 keeps 24 and gets the "…".
  if (pos >= text.size()) return std::string(text);
  return std::string(text.substr(0, pos)) + "\u2026";
}

}  // namespace

// Makes a complete quoted DOT string, with the quotes included. Callers pass plain text with real
// line breaks and must not escape it first, or the backslashes would be doubled.
std::string dot_string(std::string_view text) {
  std::string out = "\"";
  for (char c : base::to_display(text)) {
    // Handled before the general escape, so that the backslash written here isn't doubled and
    // Graphviz reads a line break.
    if (c == '\n') {
      out += "\\n";  // a line break of a label
      continue;
    }
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// A value index beyond the named ones gives its number, such as "#7", instead of reading past the
// end. The aspect index gets no such fallback and has to be a valid one.
std::string value_name(const definitions::AspectTable& aspects, world::Index aspect,
                       world::Index value) {
  const auto& names = aspects.at(aspect).value_names;
  return value < names.size() ? names[value] : fmt::format("#{}", value);
}

// An empty name is shown as a pair of quotes, so that a label never has an invisible value;
// dot_string escapes them later.
std::string value_label(std::string_view name) {
  return name.empty() ? std::string("\"\"") : std::string(name);
}

// Writes the aspects first, then the events in their clusters, then the edges, then the legend.
// Edges stay outside the clusters because a node named inside a subgraph becomes part of it, which
// would pull aspects into the box of a group.
std::string world_graph(const definitions::LoadedDefinitions& world, const WorldGraphMarks& marks) {
  // The vectors of marks may be shorter than the list of events, or empty: an event beyond the end
  // counts as unmarked.
  const auto marked = [](const std::vector<bool>& marks, world::Index event) {
    return event < marks.size() && marks[event];
  };
  std::string out = "digraph world {\n  rankdir=LR;\n";
  out += kHead;
  for (world::Index a = 0; a < world.aspect_table.size(); ++a) {
    const definitions::AspectEntry& aspect = world.aspect_table.at(a);
    // The value at index 0 stands in parentheses under the name, so each aspect needs at least one
    // value.
    out +=
        fmt::format("  a{} [shape=ellipse, label={}];\n", a,
                    dot_string(aspect.name + "\n(" + value_label(aspect.value_names.at(0)) + ")"));
  }
  // The events of each group in a cluster of their own, in the order the groups first appear.
  std::map<std::string, std::vector<world::Index>> grouped;
  // The map sorts by name, so the order of first appearance has to be remembered beside it.
  std::vector<std::string> group_order;
  bool any_never = false;
  bool any_without_dialog = false;
  bool any_unwritten = false;
  // Lines are made in event order but written group by group, so they wait here until all groups
  // are known.
  std::vector<std::string> event_lines(world.event_names.size());
  for (world::Index e = 0; e < world.event_names.size(); ++e) {
    std::string attributes = "shape=box";
    // Both marks share one style attribute, "filled,dashed", because a second style on the same
    // node would replace the first. The border colour is a separate attribute and can be added
    // afterwards in either case.
    if (marked(marks.never_callable, e)) {
      attributes += ", style=\"filled" +
                    std::string(marked(marks.without_dialog, e) ? ",dashed" : "") +
                    "\", fillcolor=\"#f4b6b6\"";
      any_never = true;
    } else if (marked(marks.without_dialog, e)) {
      attributes += ", style=dashed";
    }
    if (marked(marks.without_dialog, e)) {
      attributes += ", color=darkorange";
      any_without_dialog = true;
    }
    event_lines[e] = fmt::format("e{} [{}, label={}];\n", e, attributes,
                                 dot_string(diagnostics::name_text(world.event_names[e])));
    // An event without a group falls under the empty name, whose events are drawn without a box.
    const std::string group = e < marks.groups.size() ? marks.groups[e] : std::string();
    auto [at, added] = grouped.try_emplace(group);
    if (added) group_order.push_back(group);
    at->second.push_back(e);
  }
  std::size_t cluster = 0;
  for (const std::string& group : group_order) {
    const bool boxed = !group.empty();
    if (boxed) {
      // Graphviz draws a box only for subgraphs whose name starts with "cluster". The number goes
      // up only for boxed groups and can't clash with cluster_legend.
      out += fmt::format("  subgraph cluster_{} {{\n    label={};\n    style=rounded;\n", cluster++,
                         dot_string(group));
    }
    for (world::Index e : grouped.at(group)) out += (boxed ? "    " : "  ") + event_lines[e];
    if (boxed) out += "  }\n";
  }
  for (world::Index e = 0; e < world.event_names.size(); ++e) {
    // Gathers all alternatives of the event before anything is written, so that an aspect gets at
    // most two edges per event: a dashed one into the event for what it requires and a solid one
    // out of it for what it changes.
    std::map<world::Index, Mentions> mentions;  // by aspect
    for (const world::Alternative& alternative : world.system.alternatives(e)) {
      for (const world::Change& change : alternative) {
        Mentions& m = mentions[change.aspect];
        // A change from a value to itself writes nothing new: it only demands that the aspect has
        // that value.
        if (change.from == change.to) {
          m.required.insert(change.from);
        } else {
          m.moved.emplace(change.from, change.to);
        }
      }
    }
    for (const auto& [aspect, m] : mentions) {
      if (!m.required.empty()) {
        std::string label;
        bool unwritten = false;
        for (world::Index value : m.required) {
          label += (label.empty() ? "" : " | ") +
                   value_label(value_name(world.aspect_table, aspect, value));
          // One unwritten value turns the whole edge red, even if the label also names values that
          // some event writes.
          unwritten = unwritten || marks.unwritten.contains({aspect, value});
        }
        any_unwritten = any_unwritten || unwritten;
        out += fmt::format("  a{} -> e{} [style=dashed, {}label={}];\n", aspect, e,
                           unwritten ? "color=red, fontcolor=red, " : "", dot_string(label));
      }
      if (!m.moved.empty()) {
        std::string label;
        // Two moves of one aspect share a label, for example "off > lit, lit > off".
        for (const auto& [from, to] : m.moved) {
          label += (label.empty() ? "" : ", ") +
                   value_label(value_name(world.aspect_table, aspect, from)) + " > " +
                   value_label(value_name(world.aspect_table, aspect, to));
        }
        out += fmt::format("  e{} -> a{} [label={}];\n", e, aspect, dot_string(label));
      }
    }
  }
  // The legend explains only the marks that were really drawn; a graph without marks has none.
  if (any_never || any_without_dialog || any_unwritten) {
    out += "  subgraph cluster_legend {\n    label=\"legend\";\n    style=rounded;\n";
    if (any_never) {
      out +=
          "    legend_never [shape=box, style=filled, fillcolor=\"#f4b6b6\", "
          "label=\"can never be called\"];\n";
    }
    if (any_without_dialog) {
      out +=
          "    legend_dialog [shape=box, style=dashed, color=darkorange, "
          "label=\"has no dialog\"];\n";
    }
    if (any_unwritten) {
      out +=
          "    legend_value [shape=plaintext, fontcolor=red, "
          "label=\"red: requires a value nothing writes\"];\n";
    }
    out += "  }\n";
  }
  return out + "}\n";
}

namespace {

// An edge labelled with the last part of the event's name, cut; the whole name is its tooltip.
std::string event_edge(const definitions::LoadedDefinitions& world, std::string_view from,
                       std::string_view to, world::Index event) {
  // The last part is asked for only when the name has parts, since an empty path has no last one;
  // the edge then gets an empty label.
  const base::NamePath& name = world.event_names[event];
  return fmt::format("  {} -> {} [label={}, tooltip={}];\n", from, to,
                     dot_string(cut_label(name.empty() ? std::string() : name.back())),
                     dot_string(diagnostics::name_text(name)));
}

}  // namespace

// Draws each value as a node and each change of this aspect as an edge between two values. Events
// that merely require a value leave no trace here, and values that no event touches still appear
// as lone nodes.
std::string aspect_graph(const definitions::LoadedDefinitions& world, world::Index aspect) {
  const definitions::AspectEntry& entry = world.aspect_table.at(aspect);
  std::string out = "digraph aspect {\n  rankdir=LR;\n";
  out += kHead;
  out += fmt::format("  label={};\n  labelloc=t;\n  fontname=\"Helvetica\";\n",
                     dot_string(entry.name));
  for (world::Index v = 0; v < entry.value_names.size(); ++v) {
    // Value 0 stands out with a bold double outline, the same value that world_graph puts in
    // parentheses.
    out += fmt::format("  v{} [shape=ellipse, {}label={}];\n", v,
                       v == 0 ? "style=bold, peripheries=2, " : "",
                       dot_string(cut_label(value_label(entry.value_names[v]))));
  }
  for (world::Index e = 0; e < world.event_names.size(); ++e) {
    // Starts afresh for each event: alternatives making the same move give one edge, while
    // different events making it keep an edge each.
    std::set<std::pair<world::Index, world::Index>> drawn;  // (from, to) of this event
    for (const world::Alternative& alternative : world.system.alternatives(e)) {
      for (const world::Change& change : alternative) {
        if (change.aspect != aspect || change.from == change.to) continue;
        if (!drawn.emplace(change.from, change.to).second) continue;
        out += event_edge(world, fmt::format("v{}", change.from), fmt::format("v{}", change.to), e);
      }
    }
  }
  return out + "}\n";
}

// Draws the first `states` states of the exploration, with state 0 as the start. It works in
// passes: read all values, find which aspects matter, write the nodes, line them up by distance,
// and write the edges last, when each drawn state has its number.
std::string state_graph(const definitions::LoadedDefinitions& world,
                        const explore::StateSpace& space, const explore::Exploration& exploration,
                        std::uint64_t states) {
  // The added one lets `states` equal the full count, which means drawing them all.
  world::check_index("state graph states", states, exploration.state_count() + 1);
  // Only the aspects whose values differ among the states shown tell them apart; a graph of one
  // state shows the aspects that change.
  std::vector<std::vector<world::Index>> values_of;
  values_of.reserve(states);
  for (std::uint32_t s = 0; s < states; ++s)
    values_of.push_back(space.values(exploration.state(s)));
  std::vector<bool> changing(space.aspect_count(), false);
  bool any = false;
  for (const std::vector<world::Index>& values : values_of) {
    for (world::Index a = 0; a < values.size(); ++a) {
      // Comparing with the first state is enough: if any two states differ in an aspect, at least
      // one of them differs from the first. With lamp values 0, 1, 0 and door values 0, 0, 0, only
      // the lamp is marked.
      if (values[a] != values_of.front()[a]) changing[a] = any = true;
    }
  }
  if (!any) changing = world::changing_aspects(world.system);
  std::string out = "digraph states {\n";
  out += kHead;
  // Only a partial graph gets this heading, for example "the 50 states nearest to the start of
  // more than 1000" when the exploration was itself bounded.
  if (states < exploration.state_count() || exploration.bounded()) {
    out += fmt::format("  label={};\n  labelloc=t;\n",
                       dot_string(fmt::format("the {} states nearest to the start of {}{}", states,
                                              exploration.bounded() ? "more than " : "",
                                              exploration.state_count())));
  }
  // One rank per distance from the start, left to right; the states are numbered in order of
  // their distance.
  out += "  rankdir=LR;\n";
  // Finds the node number of a state again when a move leads to it.
  std::map<explore::State, std::uint32_t> numbers;
  std::vector<std::vector<std::uint32_t>> by_distance;
  for (std::uint32_t s = 0; s < states; ++s) {
    const explore::State& state = exploration.state(s);
    numbers.emplace(state, s);
    // The distance is the length of the path from the start, which is 0 for the start itself.
    const std::size_t distance = s == 0 ? 0 : exploration.path_to(s).size();
    if (by_distance.size() <= distance) by_distance.resize(distance + 1);
    by_distance[distance].push_back(s);
    // The start shows every aspect that tells the states apart; the others only those whose
    // values differ from the start, so that a label says what happened.
    std::string label;
    const std::vector<world::Index>& values = values_of[s];
    for (world::Index a = 0; a < values.size(); ++a) {
      // If the start shows "door: shut" and "lamp: off", a state where only the lamp differs shows
      // just "lamp: lit". An aspect that has returned to its first value is left out again.
      if (!changing[a] || (s != 0 && values[a] == values_of.front()[a])) continue;
      if (!label.empty()) label += '\n';
      // The cut applies to the aspect's name and value together, so a long name can push the value
      // out of the label.
      label += cut_label(world.aspect_table.at(a).name + ": " +
                         value_label(value_name(world.aspect_table, a, values[a])));
    }
    // A state is an ending unless the space offers at least one event in it. The space is asked,
    // not the edges drawn, so a state whose moves all lead outside a partial graph isn't shaded as
    // an ending.
    bool ending = true;
    space.offer(state, [&](world::Index) { ending = false; });
    // A start that is also an ending needs both words in one style attribute; the grey fill below
    // shows only together with "filled".
    std::string style = s == 0 ? (ending ? "bold,filled" : "bold") : (ending ? "filled" : "");
    std::string attributes = "shape=box";
    if (!style.empty()) attributes += ", style=\"" + style + "\"";
    if (s == 0) attributes += ", peripheries=2";
    if (ending) attributes += ", fillcolor=lightgrey";
    out += fmt::format("  s{} [{}, label={}];\n", s, attributes, dot_string(label));
  }
  // Names nodes that are already declared, so this only places them: with rankdir=LR each distance
  // becomes a column.
  for (const std::vector<std::uint32_t>& rank : by_distance) {
    out += "  { rank=same;";
    for (std::uint32_t s : rank) out += fmt::format(" s{};", s);
    out += " }\n";
  }
  // Needs the finished map, because a move may lead to a state with a higher number as well as a
  // lower one.
  for (std::uint32_t s = 0; s < states; ++s) {
    space.for_each_move(exploration.state(s), [&](world::Index event, explore::Direction direction,
                                                  const explore::State& next) {
      // Other directions are skipped, so the arrows show only events going forwards.
      if (direction != explore::Direction::Forwards) return;
      auto found = numbers.find(next);
      // The move leads to a state outside the part drawn. Writing the edge anyway would need a
      // node that has no number here.
      if (found == numbers.end()) return;
      out += event_edge(world, fmt::format("s{}", s), fmt::format("s{}", found->second), event);
    });
  }
  return out + "}\n";
}

}  // namespace check

/*
 * Builds two graphs as Graphviz DOT text: how events require and change aspects, and which states
 * calls lead to. Both return the text and leave writing it to the caller. Nodes are identified by
 * index (a0, e0, s0), so names appear in labels only and may repeat or hold any character. A value
 * reaches a label through value_name(), then value_label(), and dot_string() escapes the finished
 * label once, at the end.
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

// These defaults apply to nodes and edges declared after them, so both graphs add them right after
// the opening brace.
constexpr std::string_view kHead =
    "  node [fontname=\"Helvetica\", fontsize=10];\n"
    "  edge [fontname=\"Helvetica\", fontsize=9];\n";

// What one event says about one aspect, over all its alternatives.
struct Mentions {
  // Sets, because several alternatives may say the same thing: it is then shown once, and in the
  // order of the value indexes.
  std::set<world::Index> required;                        // pure requirements
  std::set<std::pair<world::Index, world::Index>> moved;  // from, to
};

}  // namespace

// Takes raw text with real line breaks. A backslash is doubled, so "\n" or "\N" already written
// out by a caller would show literally instead of acting as a DOT escape. The text a"b becomes
// "a\"b", with the outer quotes included.
std::string dot_string(std::string_view text) {
  std::string out = "\"";
  for (char c : base::to_display(text)) {
    if (c == '\n') {
      out += "\\n";  // a line break of a label
      continue;
    }
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string value_name(const definitions::AspectTable& aspects, world::Index aspect,
                       world::Index value) {
  const auto& names = aspects.at(aspect).value_names;
  // A state may hold a value past the named ones, for instance from a saved state. With three
  // names, 2 gives the last of them and 3 gives "#3".
  return value < names.size() ? names[value] : fmt::format("#{}", value);
}

std::string value_label(std::string_view name) {
  // An empty name would leave a gap in the label that looks like a mistake, so it is shown as a
  // pair of quotes.
  return name.empty() ? std::string("\"\"") : std::string(name);
}

std::string world_graph(const definitions::LoadedDefinitions& world) {
  std::string out = "digraph world {\n  rankdir=LR;\n";
  out += kHead;
  for (world::Index a = 0; a < world.aspect_table.size(); ++a) {
    const definitions::AspectEntry& aspect = world.aspect_table.at(a);
    out +=
        fmt::format("  a{} [shape=ellipse, label={}];\n", a,
                    dot_string(aspect.name + "\n(" + value_label(aspect.value_names.at(0)) + ")"));
  }
  for (world::Index e = 0; e < world.event_names.size(); ++e) {
    out += fmt::format("  e{} [shape=box, label={}];\n", e,
                       dot_string(name_text(world.event_names[e])));
    // Gathered over all alternatives before anything is written, so an event and an aspect share
    // at most two edges, one for each direction.
    std::map<world::Index, Mentions> mentions;  // by aspect
    for (const world::Alternative& alternative : world.system.alternatives(e)) {
      for (const world::Change& change : alternative) {
        Mentions& m = mentions[change.aspect];
        // A change that keeps the value only requires it. A real change also needs its `from`
        // value, but that shows in the label of the move and is not listed as a requirement.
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
        for (world::Index value : m.required) {
          label += (label.empty() ? "" : " | ") +
                   value_label(value_name(world.aspect_table, aspect, value));
        }
        out +=
            fmt::format("  a{} -> e{} [style=dashed, label={}];\n", aspect, e, dot_string(label));
      }
      if (!m.moved.empty()) {
        std::string label;
        // With the value names off, on and broken, the moves 0 to 1 and 2 to 1 read "off > on,
        // broken > on".
        for (const auto& [from, to] : m.moved) {
          label += (label.empty() ? "" : ", ") +
                   value_label(value_name(world.aspect_table, aspect, from)) + " > " +
                   value_label(value_name(world.aspect_table, aspect, to));
        }
        out += fmt::format("  e{} -> a{} [label={}];\n", e, aspect, dot_string(label));
      }
    }
  }
  return out + "}\n";
}

std::string state_graph(const definitions::LoadedDefinitions& world,
                        const explore::StateSpace& space, const explore::Exploration& exploration,
                        std::uint64_t states) {
  // The limit is one past the count because drawing all the states is allowed.
  world::check_index("state graph states", states, exploration.state_count() + 1);
  // Only the aspects that change tell states apart.
  const std::vector<bool> changing = world::changing_aspects(world.system);
  std::string out = "digraph states {\n";
  out += kHead;
  // A caption is needed when the picture is not the whole: some states are left out, or the
  // exploration stopped early and its count is only a lower limit. For 100 of 5000 it reads "the
  // 100 states nearest to the start of 5000", or "of more than 5000" when bounded.
  if (states < exploration.state_count() || exploration.bounded()) {
    out += fmt::format("  label={};\n  labelloc=t;\n",
                       dot_string(fmt::format("the {} states nearest to the start of {}{}", states,
                                              exploration.bounded() ? "more than " : "",
                                              exploration.state_count())));
  }
  // Filled completely before the edges are written, since a move may lead to a state with a higher
  // number.
  std::map<explore::State, std::uint32_t> numbers;
  for (std::uint32_t s = 0; s < states; ++s) {
    const explore::State& state = exploration.state(s);
    numbers.emplace(state, s);
    std::string label;
    const std::vector<world::Index> values = space.values(state);
    for (world::Index a = 0; a < values.size(); ++a) {
      if (!changing[a]) continue;
      label += (label.empty() ? "" : "\n") + world.aspect_table.at(a).name + ": " +
               value_label(value_name(world.aspect_table, a, values[a]));
    }
    // One offered event is enough to clear this. Moves backwards do not count, so an ending may
    // still have something to revert.
    bool ending = true;
    space.offer(state, [&](world::Index) { ending = false; });
    // State 0 is the start, drawn bold with a double border. Endings are grey, which needs
    // "filled" as well, because fillcolor has no effect without it. A start that is also an ending
    // gets both.
    std::string style = s == 0 ? (ending ? "bold,filled" : "bold") : (ending ? "filled" : "");
    std::string attributes = "shape=box";
    if (!style.empty()) attributes += ", style=\"" + style + "\"";
    if (s == 0) attributes += ", peripheries=2";
    if (ending) attributes += ", fillcolor=lightgrey";
    out += fmt::format("  s{} [{}, label={}];\n", s, attributes, dot_string(label));
  }
  for (std::uint32_t s = 0; s < states; ++s) {
    space.for_each_move(exploration.state(s), [&](world::Index event, explore::Direction direction,
                                                  const explore::State& next) {
      // Only calls become arrows, so an arrow always reads as calling the event.
      if (direction != explore::Direction::Forwards) return;
      auto found = numbers.find(next);
      // The move leads to a state that is not drawn, so there is no node for the arrow to end at.
      if (found == numbers.end()) return;
      out += fmt::format("  s{} -> s{} [label={}];\n", s, found->second,
                         dot_string(name_text(world.event_names[event])));
    });
  }
  return out + "}\n";
}

}  // namespace check

// Test-only helpers for worlds written by hand: alternatives in a short notation and whole systems
// and states rendered as one line, so that a test compares a structure with a single string.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "world/bit_set.h"
#include "world/event_system.h"
#include "world/simulation_state.h"

namespace world::test {

// "a:0>1 c:2>2" is the alternative {aspect 0 from 0 to 1, aspect 2 from 2 to 2}; aspects are the
// letters a to z, values are decimal; "" is the empty alternative. Aborts on a malformed text.
inline Alternative changes(std::string_view text) {
  Alternative out;
  std::size_t pos = 0;
  auto number = [&] {
    std::size_t start = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    if (start == pos) std::abort();
    return static_cast<Index>(std::stoull(std::string(text.substr(start, pos - start))));
  };
  while (pos < text.size()) {
    if (text[pos] == ' ') {
      ++pos;
      continue;
    }
    Change change{};
    if (text[pos] < 'a' || text[pos] > 'z' || pos + 1 >= text.size() || text[pos + 1] != ':') {
      std::abort();
    }
    change.aspect = static_cast<Index>(text[pos] - 'a');
    pos += 2;
    change.from = number();
    if (pos >= text.size() || text[pos] != '>') std::abort();
    ++pos;
    change.to = number();
    out.push_back(change);
  }
  return out;
}

inline std::string render(const Change& change) {
  return std::string(1, static_cast<char>('a' + change.aspect)) + ":" +
         std::to_string(change.from) + ">" + std::to_string(change.to);
}

inline std::string render(const Alternative& alternative) {
  std::string out = "{";
  for (const Change& change : alternative) {
    out += (out.size() > 1 ? " " : "") + render(change);
  }
  return out + "}";
}

// "{0,5,64}"
inline std::string render(const BitSet& set) {
  std::string out = "{";
  for (Index index : set) out += (out.size() > 1 ? "," : "") + std::to_string(index);
  return out + "}";
}

// "[0,2,1]"
inline std::string render(const std::vector<Index>& list) {
  std::string out = "[";
  for (Index index : list) out += (out.size() > 1 ? "," : "") + std::to_string(index);
  return out + "]";
}

// Every event with its alternatives and affected_events, then every aspect with its
// changing_events and referencing_events:
// "0: {a:0>1}|{a:1>0} affects {0}; a changed by [0] referenced by {0}"
inline std::string dump(const EventSystem& system) {
  std::string out;
  auto separate = [&] {
    if (!out.empty()) out += "; ";
  };
  for (Index index = 0; index < system.event_count(); ++index) {
    separate();
    const Event& event = system.event(index);
    out += std::to_string(index) + ":";
    for (std::size_t i = 0; i < event.alternatives().size(); ++i) {
      out += (i ? "|" : " ") + render(event.alternatives()[i]);
    }
    out += " affects " + render(event.affected_events());
  }
  for (Index index = 0; index < system.aspect_count(); ++index) {
    separate();
    const Aspect& aspect = system.aspect(index);
    out += std::string(1, static_cast<char>('a' + index)) + " changed by " +
           render(aspect.changing_events()) + " referenced by " +
           render(aspect.referencing_events());
  }
  return out;
}

// "values [0,1] callable {0} revertable {0,1}"
inline std::string render(const SimulationState& state) {
  return "values " + render(state.values) + " callable " + render(state.callable) + " revertable " +
         render(state.revertable);
}

// A system of `aspects` aspects and one event per alternative list, each alternative in the
// notation of changes(); aborts when an alternative is refused.
inline EventSystem build(std::size_t aspects,
                         const std::vector<std::vector<std::string_view>>& events) {
  EventSystem system;
  for (std::size_t i = 0; i < aspects; ++i) system.add_aspect();
  for (const auto& alternatives : events) {
    const Index event = system.add_event();
    for (std::string_view text : alternatives) {
      if (!system.add_alternative(event, changes(text))) std::abort();
    }
  }
  return system;
}

}  // namespace world::test

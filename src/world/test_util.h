// Test-only helpers for worlds written by hand: alternatives in a short notation and whole systems
// and states rendered as one line, so that a test compares a structure with a single string.
#pragma once

#include <cstdlib>
#include <set>
#include <span>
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
inline std::string render(std::span<const Index> list) {
  std::string out = "[";
  for (Index index : list) out += (out.size() > 1 ? "," : "") + std::to_string(index);
  return out + "]";
}

// Every event with its alternatives, each followed by its affected_events, then every value that
// some change names, by aspect, with its events_mentioning:
// "0: {a:0>1} affects [0]|{a:1>0} affects [0]; a=0 [0]; a=1 [0]". The index is read from a
// completed copy when `given` is not complete.
inline std::string dump(const EventSystem& given) {
  EventSystem copy;
  if (!given.is_complete()) {
    copy = given;
    copy.complete();
  }
  const EventSystem& system = given.is_complete() ? given : copy;
  std::string out;
  auto separate = [&] {
    if (!out.empty()) out += "; ";
  };
  std::vector<std::set<Index>> named(system.aspect_count());
  for (Index index = 0; index < system.event_count(); ++index) {
    separate();
    const Event& event = system.event(index);
    out += std::to_string(index) + ":";
    for (std::size_t i = 0; i < event.alternatives().size(); ++i) {
      out += (i ? "|" : " ") + render(event.alternatives()[i]) + " affects " +
             render(system.affected_events(index, i));
      for (const Change& change : event.alternatives()[i]) {
        named[change.aspect].insert(change.from);
        named[change.aspect].insert(change.to);
      }
    }
  }
  for (Index aspect = 0; aspect < system.aspect_count(); ++aspect) {
    for (Index value : named[aspect]) {
      separate();
      out += std::string(1, static_cast<char>('a' + aspect)) + "=" + std::to_string(value) + " " +
             render(system.events_mentioning(aspect, value));
    }
  }
  return out;
}

// "values [0,1] callable {0} revertable {0,1}"
inline std::string render(const SimulationState& state) {
  return "values " + render(state.values) + " callable " + render(state.callable) + " revertable " +
         render(state.revertable);
}

// A complete system of `aspects` aspects and one event per alternative list, each alternative in
// the notation of changes(); aborts when an alternative is refused.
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
  system.complete();
  return system;
}

}  // namespace world::test

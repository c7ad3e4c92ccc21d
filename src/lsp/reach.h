// What the last exploration of a world told of its events, for the features that show it (hover,
// code lenses): the fewest calls after which each event can be called, or that it never can.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace lsp {

struct EventReach {
  // The fewest calls from the start after which the event can be called; nothing when no
  // explored state lets it be called. For an event that only playing backwards lets be called
  // (`after_reverts`), and after a bounded exploration, the fewest moves, calls and reverts.
  std::optional<std::size_t> calls;
  // Whether the exploration saw every state, so that "never" is a proof rather than a bound.
  bool complete = true;
  // Only a path that reverts events lets it be called (which the checker warns of).
  bool after_reverts = false;
};

// By the event's full name, as the loaders name it.
using Reachability = std::map<std::string, EventReach, std::less<>>;

// What is known of an event's reach, in words: "reachable in 4 calls", "never callable", and for
// what a bounded exploration or only playing backwards found, its moves and why.
std::string reach_words(const EventReach& reach);

}  // namespace lsp

// The symbols of a whole world that match what the author types: its events by their full
// names and its aspects, for the editor's search over the workspace.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/occurrences.h"

namespace lsp {

struct WorldSymbol {
  std::string name;  // an event's full name, an aspect's name
  bool event;        // else an aspect
  Place place;       // the event's header (or its dialog's), the aspect's declaration (or the
                     // first place that names it)
};

// How well `name` matches `query`, case folded: 0 when `query` is a part of it, 1 when its
// characters stand in it in their order with others between, nothing otherwise. Every name
// matches an empty query.
std::optional<int> match_rank(std::string_view name, std::string_view query);

// The events and aspects of `world` that match `query`, the better matches first, then by name.
std::vector<WorldSymbol> world_symbols(const WorldNames& world, std::string_view query);

// The best `limit` of the symbols of several worlds, as world_symbols orders each.
std::vector<WorldSymbol> best_symbols(std::vector<WorldSymbol> symbols, std::string_view query,
                                      std::size_t limit);

}  // namespace lsp

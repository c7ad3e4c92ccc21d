#include "lsp/workspace_symbols.h"

#include <algorithm>
#include <tuple>

#include "base/text.h"

namespace lsp {

std::optional<int> match_rank(std::string_view name, std::string_view query) {
  if (query.empty()) return 0;
  const std::string folded = base::fold_case(name);
  const std::string wanted = base::fold_case(query);
  if (folded.find(wanted) != std::string::npos) return 0;
  // Character by character: a byte of one character must not match inside another.
  std::size_t at = 0;
  std::size_t pos = 0;
  while (pos < wanted.size()) {
    const std::size_t start = pos;
    (void)base::decode_next(wanted, pos);
    const std::string_view character = std::string_view(wanted).substr(start, pos - start);
    for (;;) {
      if (at >= folded.size()) return std::nullopt;
      const std::size_t from = at;
      (void)base::decode_next(folded, at);
      if (std::string_view(folded).substr(from, at - from) == character) break;
    }
  }
  return 1;
}

std::vector<WorldSymbol> world_symbols(const WorldNames& world, std::string_view query) {
  std::vector<WorldSymbol> out;
  const auto add = [&](std::string name, bool event, const Subject& subject) {
    if (!match_rank(name, query)) return;
    if (const auto place = declaration_place(world, subject)) {
      out.push_back(WorldSymbol{std::move(name), event, *place});
    }
  };
  for (std::size_t e = 0; e < world.event_names.size(); ++e) {
    add(world.event_names[e], true, EventName{static_cast<world::Index>(e)});
  }
  const definitions::AspectTable& aspects = world.sources.definitions->aspect_table;
  for (std::size_t a = 0; a < aspects.size(); ++a) {
    add(aspects.at(a).name, false, Name{static_cast<world::Index>(a), definitions::kAspectName});
  }
  return out;
}

std::vector<WorldSymbol> best_symbols(std::vector<WorldSymbol> symbols, std::string_view query,
                                      std::size_t limit) {
  const auto key = [query](const WorldSymbol& symbol) {
    return std::tuple(match_rank(symbol.name, query).value_or(2), symbol.name, symbol.place);
  };
  std::sort(symbols.begin(), symbols.end(),
            [&key](const WorldSymbol& a, const WorldSymbol& b) { return key(a) < key(b); });
  if (symbols.size() > limit) symbols.resize(limit);
  return symbols;
}

}  // namespace lsp

/*
 * Collects a world's events and aspects whose names match a query, and ranks and cuts such lists.
 * world_symbols() filters with match_rank() and attaches a place to each name; best_symbols()
 * calls match_rank() again to sort, so both need the same query. The world's definitions must have
 * been loaded, since their aspect table is read unchecked.
 */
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
  // Each query character takes its earliest place after the previous match, which leaves the most
  // of the name for the rest. "hcl" finds h, c and l in "hall/close"; "clh" finds c and l, then
  // runs out of name looking for h.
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
  // Where each event and aspect is declared, as declaration_place finds it, in one pass.
  std::vector<const Occurrence*> events(world.event_names.size(), nullptr);
  const definitions::AspectTable& aspects = world.sources->definitions->aspect_table;
  std::vector<const Occurrence*> declared(aspects.size(), nullptr);
  for (const Occurrence& occurrence : world.occurrences) {
    if (const auto* event = std::get_if<EventName>(&occurrence.subject)) {
      const Occurrence*& known = events.at(event->event);
      // The first declaration wins and replaces a dialog seen earlier; a dialog is taken only
      // while nothing is known. Other uses never give an event a place, and an event without one
      // is left out below.
      const bool better = occurrence.use == Use::Declaration
                              ? !known || known->use != Use::Declaration
                              : occurrence.use == Use::Dialog && !known;
      if (better) known = &occurrence;
    } else if (const Name& name = std::get<Name>(occurrence.subject);
               name.value == definitions::kAspectName && occurrence.use == Use::Declaration &&
               !declared.at(name.aspect)) {
      declared.at(name.aspect) = &occurrence;
    }
  }
  std::vector<WorldSymbol> out;
  for (std::size_t e = 0; e < events.size(); ++e) {
    // This tests whether there is a rank at all: the best rank, 0, counts as a match.
    if (events[e] && match_rank(world.event_names[e], query)) {
      out.push_back(WorldSymbol{world.event_names[e], true, events[e]->place});
    }
  }
  for (std::size_t a = 0; a < aspects.size(); ++a) {
    const std::string& name = aspects.at(a).name;
    if (!match_rank(name, query)) continue;
    std::optional<Place> place;
    if (declared[a]) {
      place = declared[a]->place;
    } else {
      // Aspects without a declaration in the pass above are looked up singly, and only after their
      // name matched.
      place =
          declaration_place(world, Name{static_cast<world::Index>(a), definitions::kAspectName});
    }
    if (place) out.push_back(WorldSymbol{name, false, *place});
  }
  // Events stand in index order, then aspects in table order; the ranking is left to
  // best_symbols().
  return out;
}

std::vector<WorldSymbol> best_symbols(std::vector<WorldSymbol> symbols, std::string_view query,
                                      std::size_t limit) {
  const auto key = [query](const WorldSymbol& symbol) {
    // Names that do not match sort last with 2. Equal names are ordered by place, so the cut at
    // the limit does not depend on the input's order.
    return std::tuple(match_rank(symbol.name, query).value_or(2), symbol.name, symbol.place);
  };
  std::sort(symbols.begin(), symbols.end(),
            [&key](const WorldSymbol& a, const WorldSymbol& b) { return key(a) < key(b); });
  // Only ever shortens: resize() on a shorter list would pad it with empty symbols.
  if (symbols.size() > limit) symbols.resize(limit);
  return symbols;
}

}  // namespace lsp

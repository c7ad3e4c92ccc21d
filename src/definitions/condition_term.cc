/*
 * Turns the text of one condition into a change expression, and finds which name an incomplete
 * condition ends with. Parsing resolves the aspect first and then the value names from left to
 * right through AspectTable, which creates unknown names as it meets them, so the order of the
 * lookups decides the indices of new names. term_name_at_end only cuts the text and touches no
 * table.
 */
#include "definitions/condition_term.h"

#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "base/text.h"

namespace definitions {

std::string describe(const ConditionTermError& error) {
  switch (error.kind) {
    case ConditionTermErrorKind::InvalidFormat:
      return "Invalid condition format";
    case ConditionTermErrorKind::InvalidCharacter:
      return fmt::format("Invalid character '{}' for condition names",
                         base::encode_utf8(error.character));
  }
  std::abort();  // not reached: every kind returns above
}

std::expected<ChangeExpr, ConditionTermError> parse_condition_term(std::string_view term,
                                                                   world::EventSystem& system,
                                                                   AspectTable& aspects) {
  // Aspect and value lookups both fail with just the refused character; this wraps it in the error
  // type of the term.
  const auto invalid = [](char32_t c) {
    return std::unexpected(
        ConditionTermError{.kind = ConditionTermErrorKind::InvalidCharacter, .character = c});
  };
  const auto colon = term.find(':');
  if (colon == std::string_view::npos) {
    return std::unexpected(ConditionTermError{ConditionTermErrorKind::InvalidFormat});
  }
  auto aspect = aspects.aspect_for_condition(system, term.substr(0, colon));
  if (!aspect) return invalid(aspect.error());

  std::vector<ChangeExpr> pieces;
  std::string_view rest = term.substr(colon + 1);
  // Most terms are a single piece: it needs no list.
  if (rest.find(';') == std::string_view::npos) {
    const auto arrow = rest.find('>');
    // Without an arrow, substr(0, npos) takes the whole rest. The from name must be looked up
    // before the to name: if "closed>open" names two new values of an aspect that has only its
    // default, closed becomes 1 and open 2.
    auto from = aspects.value_index(*aspect, rest.substr(0, arrow));
    if (!from) return invalid(from.error());
    // Equal from and to values express a value that must hold rather than a move, so "door:closed"
    // gives the same index twice.
    world::Index to = *from;
    if (arrow != std::string_view::npos) {
      auto moved_to = aspects.value_index(*aspect, rest.substr(arrow + 1));
      if (!moved_to) return invalid(moved_to.error());
      to = *moved_to;
    }
    return ChangeExpr::condition(world::Change{*from, to, *aspect});
  }
  for (;;) {
    const auto semicolon = rest.find(';');
    const std::string_view piece = rest.substr(0, semicolon);
    const auto arrow = piece.find('>');
    auto from = aspects.value_index(*aspect, piece.substr(0, arrow));
    if (!from) return invalid(from.error());
    world::Index to = *from;
    if (arrow != std::string_view::npos) {
      auto moved_to = aspects.value_index(*aspect, piece.substr(arrow + 1));
      if (!moved_to) return invalid(moved_to.error());
      to = *moved_to;
    }
    pieces.push_back(ChangeExpr::condition(world::Change{*from, to, *aspect}));
    // The end is tested after the piece is stored, so a trailing semicolon still yields an empty
    // piece: "door:a;" gives two pieces, the second naming the empty value.
    if (semicolon == std::string_view::npos) break;
    rest = rest.substr(semicolon + 1);
  }
  if (pieces.size() == 1) return std::move(pieces.front());
  return ChangeExpr::any_of(std::move(pieces));
}

// The returned views point into text, which must outlive them. For "door:closed>op" the aspect is
// "door" and typed is "op"; for " do" there is no colon, so typed is "do" and value is false.
TermName term_name_at_end(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return TermName{false, {}, base::trim_start(text)};
  const std::string_view rest = text.substr(colon + 1);
  // Only the name still being written matters, so the last separator of either sort ends whatever
  // came before it.
  const std::size_t cut = rest.find_last_of(";>");
  return TermName{true, base::trim(text.substr(0, colon)),
                  base::trim_start(cut == std::string_view::npos ? rest : rest.substr(cut + 1))};
}

}  // namespace definitions

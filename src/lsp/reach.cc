/*
 * Words what an exploration found of one event; the first case that holds picks the phrase.
 */
#include "lsp/reach.h"

#include <fmt/format.h>

namespace lsp {

std::string reach_words(const EventReach& reach) {
  if (!reach.calls) return reach.complete ? "never callable" : "not reached within the bound";
  const std::size_t n = *reach.calls;
  if (n == 0) return "callable at the start";
  // The moves of such a path count the reverts too.
  if (reach.after_reverts) {
    return fmt::format("reachable in {} move{}, only by playing backwards", n, n == 1 ? "" : "s");
  }
  // Reaches that need reverts have returned above, so for them a bounded exploration goes
  // unmentioned.
  if (!reach.complete) {
    return fmt::format("reachable in {} move{} (the exploration was bounded)", n,
                       n == 1 ? "" : "s");
  }
  return fmt::format("reachable in {} call{}", n, n == 1 ? "" : "s");
}

}  // namespace lsp

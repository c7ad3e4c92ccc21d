// Condition expressions with the definition files' condition terms: parsed, counted, and expanded
// when the count is within what the definition loader accepts; the expansion must have as many
// alternatives as were counted.
#include <cstdint>

#include "base/text.h"
#include "conditions/condition_parser.h"
#include "conditions/expand.h"
#include "definitions/aspect_table.h"
#include "definitions/condition_term.h"
#include "definitions/load_definitions.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  if (!base::is_valid_utf8(text)) return 0;  // the line reader refuses such lines first
  world::EventSystem system;
  definitions::AspectTable aspects;
  auto expr = conditions::parse_condition_expr(text, [&](std::string_view term) {
    return definitions::parse_condition_term(term, system, aspects);
  });
  if (!expr) {
    (void)conditions::describe(expr.error());
    return 0;
  }
  const std::uint64_t count = conditions::count_alternatives(*expr);
  if (count > definitions::kMaxAlternativesPerEvent) return 0;
  if (conditions::expand_alternatives(*expr).size() != count) fuzz::broken("count and expansion");
  return 0;
}

/*
 * Prints the given and the expected index to stderr, then aborts, so no caller continues with
 * misnumbered entries.
 */
#include "definitions/index_table.h"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

namespace definitions {

void fail_wrong_insertion_order(std::uint64_t index, std::size_t expected) {
  fmt::print(stderr, "Internal error: Wrong insertion order: index {} given, {} expected\n", index,
             expected);
  std::abort();
}

}  // namespace definitions

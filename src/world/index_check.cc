/*
 * Reports a failed index check and ends the process through abort, so no destructors or atexit
 * handlers run.
 */
#include "world/index_check.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace world {

void stop_index_out_of_range(std::string_view detail) {
  // A string_view need not end in a null character, so the precision limits what is read.
  std::fprintf(stderr, "index out of range: %.*s\n", static_cast<int>(detail.size()),
               detail.data());
  std::fflush(stderr);
  std::abort();
}

void stop_index_out_of_range(std::string_view what, std::uint64_t index, std::uint64_t count) {
  std::fprintf(stderr, "index out of range: %.*s %" PRIu64 " is not below %" PRIu64 "\n",
               static_cast<int>(what.size()), what.data(), index, count);
  std::fflush(stderr);
  std::abort();
}

}  // namespace world

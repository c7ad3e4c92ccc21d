/*
 * Picks thread counts from the processors reported and those the affinity mask allows, taking the
 * smaller.
 */
#include "base/in_order.h"

#include <algorithm>
#include <sched.h>

namespace base {

std::size_t worker_threads() {
  std::size_t count = std::thread::hardware_concurrency();
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const auto usable = static_cast<std::size_t>(CPU_COUNT(&allowed));
    // hardware_concurrency may return 0 when it cannot tell; the affinity count then stands alone.
    if (usable > 0) count = count == 0 ? usable : std::min(count, usable);
  }
  return std::max<std::size_t>(count, 1);
}

std::size_t load_threads() {
  const std::size_t threads = worker_threads();
  return threads < 3 ? 1 : threads;
}

}  // namespace base

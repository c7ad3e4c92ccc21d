#include "base/threads.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>
#include <system_error>

#include "base/thread_start_seam.h"

#ifdef __linux__
#include <sched.h>
#endif

namespace base {
namespace {

// The starts that FailingThreadStarts still lets through; negative for any number.
std::atomic<long long> starts_left{-1};

#ifndef ORVEL_NO_THREADS
// Whether FailingThreadStarts lets one more thread start, which it then counts.
bool start_allowed() {
  long long left = starts_left.load();
  while (left > 0 && !starts_left.compare_exchange_weak(left, left - 1)) {
  }
  return left != 0;
}

// The processors of the affinity mask, or 0 when it cannot be read. A machine with more of them
// than a cpu_set_t holds has its mask read into a larger set.
std::size_t affinity_count() {
#ifdef __linux__
  for (std::size_t cpus = CPU_SETSIZE; cpus <= (std::size_t{1} << 20); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) return 0;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    const bool read = ::sched_getaffinity(0, size, set) == 0;
    const int error = errno;
    const auto count = read ? static_cast<std::size_t>(CPU_COUNT_S(size, set)) : 0;
    CPU_FREE(set);
    if (read || error != EINVAL) return count;
  }
#endif
  return 0;
}
#endif

}  // namespace

std::size_t worker_threads() {
#ifdef ORVEL_NO_THREADS
  return 1;
#else
  std::size_t count = affinity_count();
  if (count == 0) count = std::thread::hardware_concurrency();
  return std::max<std::size_t>(count, 1);
#endif
}

std::size_t worker_threads(std::size_t asked) {
  const std::size_t usable = worker_threads();
  return asked == 0 || asked > usable ? usable : asked;
}

std::size_t load_threads() {
  const std::size_t threads = worker_threads();
  return threads < 3 ? 1 : threads;
}

bool ThreadGroup::start(std::function<void()> work) {
#ifdef ORVEL_NO_THREADS
  (void)work;
  return false;
#else
  try {
    if (!start_allowed()) {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    // The room first, so that a thread once started always has its place.
    if (threads_.size() == threads_.capacity()) threads_.reserve(2 * threads_.size() + 1);
    threads_.emplace_back(std::move(work));
    return true;
  } catch (const std::system_error&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
#endif
}

void ThreadGroup::join() {
  for (sync::Thread& thread : threads_) thread.join();
  threads_.clear();
}

FailingThreadStarts::FailingThreadStarts(std::size_t allowed) {
  starts_left.store(static_cast<long long>(allowed));
}

FailingThreadStarts::~FailingThreadStarts() { starts_left.store(-1); }

}  // namespace base

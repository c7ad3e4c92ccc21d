// The one way this program starts threads. How many the work should use (the processors this
// process may run on), a group of threads that starts what the system lets it start, parts run
// side by side, and a pool of workers for many short batches of tasks.
//
// A thread that cannot be started is never an error: the work it would have done is done by the
// thread that asked, so every result is the same with fewer threads, with one, and in a build
// without threads (ORVEL_NO_THREADS, for platforms that have none), where nothing is started.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace base {

#ifdef ORVEL_NO_THREADS
inline constexpr bool kHaveThreads = false;
#else
inline constexpr bool kHaveThreads = true;
#endif

// The locks, waits and threads that the code below and the work spread over threads are written
// with. A build without threads, whose standard library may have none of them, has stand-ins that
// do nothing: no other thread ever holds a lock, and no wait there can find its condition false,
// as only the calling thread works.
namespace sync {
#ifdef ORVEL_NO_THREADS
struct Mutex {};
struct Lock {
  explicit Lock(Mutex&) {}
  void lock() {}
  void unlock() {}
};
using Guard = Lock;
struct ConditionVariable {
  void notify_one() {}
  void notify_all() {}
  template <typename Ready>
  void wait(Lock&, Ready&& ready) {
    if (!ready()) std::abort();  // nothing could ever make it true
  }
};
struct Thread {
  void join() {}
};
inline void yield() {}
#else
using Mutex = std::mutex;
using Lock = std::unique_lock<std::mutex>;
using Guard = std::lock_guard<std::mutex>;
using ConditionVariable = std::condition_variable;
using Thread = std::thread;
inline void yield() { std::this_thread::yield(); }
#endif
}  // namespace sync

// The processors this process may run on (its affinity mask, so that a run confined to two cores
// uses two), at least 1; 1 in a build without threads.
std::size_t worker_threads();

// `asked` threads within what can run: worker_threads() for 0 or for more than that.
std::size_t worker_threads(std::size_t asked);

// The threads for a load spread by produce_in_order (in_order.h): worker_threads(), or 1 (no
// worker at all) where that is less than 3. Spread over threads, a load costs about a third more
// processor time than on one (the results are handed over and added to the world apart from their
// reading), so on two processors that others use too it is slower than on one.
std::size_t load_threads();

// Threads started one by one and joined together, at the latest when the group is dropped.
class ThreadGroup {
 public:
  ThreadGroup() = default;
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;
  ~ThreadGroup() { join(); }

  // Starts a thread that runs `work`. False, with nothing started, when the system cannot start
  // one (it is out of threads or memory) or the build has no threads: the caller does the work
  // itself then.
  bool start(std::function<void()> work);
  // The threads started and not yet joined.
  std::size_t size() const { return threads_.size(); }
  // Waits for every thread started.
  void join();

 private:
  std::vector<sync::Thread> threads_;
};

// Runs work(part) for every part in [0, parts): part 0 on the calling thread, each other on a
// thread of its own where one can be started (else on the calling thread after part 0), and
// returns when all are done.
template <typename Work>
void run_parts(std::size_t parts, Work&& work) {
  ThreadGroup threads;
  std::size_t part = 1;
  for (; part < parts; ++part) {
    if (!threads.start([&work, part] { work(part); })) break;
  }
  work(std::size_t{0});
  for (; part < parts; ++part) work(part);
}

// Threads that run the tasks of a batch with the calling thread: run() hands out the indices 0 to
// n - 1 and returns when every task is done. Batches come one shortly after the other: waiting
// threads look for the next one for a while before they sleep, as waking a sleeping thread costs
// more than a small batch. A run waits for its tasks, not for every thread: a thread that the
// system has not run for a while, as other programs keep the machine busy, holds up nothing; when
// it comes round, the tasks it was woken for are gone.
class Workers {
 public:
  // The calling thread and count - 1 threads, as many of them as can be started.
  explicit Workers(std::size_t count) {
    for (std::size_t w = 1; w < count; ++w) {
      if (!threads_.start([this, w] { loop(static_cast<unsigned>(w)); })) break;
    }
  }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
  ~Workers() {
    {
      sync::Guard lock(mutex_);
      stop_.store(true);
    }
    wake_.notify_all();
    threads_.join();
  }
  // The threads that run tasks, the calling one included: a task is told its thread as a number
  // below this.
  unsigned count() const { return static_cast<unsigned>(threads_.size()) + 1; }

  // Calls task(i, thread) for every i in [0, n); on the calling thread alone (thread 0) unless
  // `parallel`. Requires: n < 2^32 - 1, or the program stops.
  template <typename Task>
  void run(std::size_t n, bool parallel, Task&& task) {
    if (!parallel || threads_.size() == 0 || n <= 1) {
      for (std::size_t i = 0; i < n; ++i) task(i, 0u);
      return;
    }
    if (n >= kClosed) std::abort();
    const std::function<void(std::size_t, unsigned)> function = task;
    // Closed first, so that a thread that read the last run's state takes nothing of this one.
    const std::uint64_t generation = (state_.load(std::memory_order_relaxed) >> 32) + 1;
    state_.store(generation << 32 | kClosed);
    task_.store(&function, std::memory_order_relaxed);
    n_.store(n, std::memory_order_relaxed);
    done_.store(0, std::memory_order_relaxed);
    state_.store(generation << 32);  // publishes the run
    if (sleepers_.load() != 0) {
      sync::Guard lock(mutex_);
      wake_.notify_all();
    }
    work(0, generation);
    wait_a_while([&] { return done_.load(std::memory_order_acquire) == n; });
    if (done_.load(std::memory_order_acquire) != n) {
      sync::Lock lock(mutex_);
      finished_.wait(lock, [&] { return done_.load(std::memory_order_acquire) == n; });
    }
  }

 private:
  // The index of a closed run: no task is handed out.
  static constexpr std::uint64_t kClosed = 0xffffffffULL;
  // A thread waits by looking, then by letting other threads run, then by sleeping: a machine
  // that other programs keep busy needs the cores for the threads still working.
  static constexpr auto kLook = std::chrono::microseconds(20);
  static constexpr auto kYield = std::chrono::microseconds(200);
  template <typename Done>
  static void wait_a_while(Done&& done) {
    const auto start = std::chrono::steady_clock::now();
    bool yielding = false;
    for (unsigned round = 1; !done(); ++round) {
      if (round % 64 == 0) {
        const auto waited = std::chrono::steady_clock::now() - start;
        if (waited > kYield) return;
        yielding = waited > kLook;
      }
      if (yielding) {
        sync::yield();
      } else {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
      }
    }
  }
  // Takes the tasks of run `generation` until none is left.
  void work(unsigned worker, std::uint64_t generation) {
    std::uint64_t state = state_.load(std::memory_order_acquire);
    while (state >> 32 == generation) {
      const std::uint64_t index = state & kClosed;
      const std::size_t n = n_.load(std::memory_order_relaxed);
      if (index >= n) return;  // closed, or every task taken
      // Taken only while the run is still the same: its task and count are those read.
      if (!state_.compare_exchange_weak(state, state + 1, std::memory_order_acq_rel,
                                        std::memory_order_acquire)) {
        continue;
      }
      (*task_.load(std::memory_order_relaxed))(static_cast<std::size_t>(index), worker);
      if (done_.fetch_add(1, std::memory_order_acq_rel) + 1 == n) {
        sync::Guard lock(mutex_);
        finished_.notify_one();
      }
      state = state_.load(std::memory_order_acquire);
    }
  }
  void loop(unsigned worker) {
    std::uint64_t seen = 0;
    auto generation = [&] { return state_.load() >> 32; };
    while (true) {
      wait_a_while([&] { return generation() != seen || stop_.load(); });
      if (generation() == seen && !stop_.load()) {
        sync::Lock lock(mutex_);
        sleepers_.fetch_add(1);
        wake_.wait(lock, [&] { return stop_.load() || generation() != seen; });
        sleepers_.fetch_sub(1);
      }
      if (stop_.load()) return;
      seen = generation();
      work(worker, seen);
    }
  }

  sync::Mutex mutex_;
  sync::ConditionVariable wake_;
  sync::ConditionVariable finished_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> sleepers_{0};
  // The run's generation (high 32 bits) and the next task to hand out (low 32 bits).
  std::atomic<std::uint64_t> state_{0};
  std::atomic<const std::function<void(std::size_t, unsigned)>*> task_{nullptr};
  std::atomic<std::size_t> n_{0};
  std::atomic<std::size_t> done_{0};
  // Last, so that the threads start once everything they read is made.
  ThreadGroup threads_;
};

}  // namespace base

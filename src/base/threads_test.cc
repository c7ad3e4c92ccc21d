/*
 * Checks the thread counts, the group, the parts and the worker pool, with starts made to fail
 * after a chosen number. The work must come out the same however many threads start, so the tests
 * count how often each piece ran and expect exactly one. Expected thread numbers go through one
 * helper that gives 0 in a build without threads, which lets the same tests hold there.
 */
#include "base/threads.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "base/thread_start_seam.h"

#ifdef __linux__
#include <sched.h>
#endif

namespace base {
namespace {

TEST(WorkerThreads, AskedCountsAreKeptWithinWhatCanRun) {
  const std::size_t usable = worker_threads();
  EXPECT_GE(usable, 1u);
  if (!kHaveThreads) {
    EXPECT_EQ(1u, usable);
  }
  EXPECT_EQ(usable, worker_threads(0));
  EXPECT_EQ(1u, worker_threads(1));
  EXPECT_EQ(usable, worker_threads(usable));
  EXPECT_EQ(usable, worker_threads(usable + 1));
  EXPECT_EQ(usable, worker_threads(100'000));
  EXPECT_EQ(usable < 3 ? 1 : usable, load_threads());
}

#if defined(__linux__) && !defined(ORVEL_NO_THREADS)
TEST(WorkerThreads, FollowTheAffinityMask) {
  cpu_set_t before;
  ASSERT_EQ(0, ::sched_getaffinity(0, sizeof before, &before));
  // The one processor is picked from the current mask, as processor 0 need not be in it.
  int first = 0;
  while (!CPU_ISSET(first, &before)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(0, ::sched_setaffinity(0, sizeof one, &one));
  const std::size_t confined = worker_threads();
  // Put back before the results are compared, since the narrowed mask would otherwise stay on this
  // thread for later tests.
  ASSERT_EQ(0, ::sched_setaffinity(0, sizeof before, &before));
  EXPECT_EQ(1u, confined);
  EXPECT_EQ(static_cast<std::size_t>(CPU_COUNT(&before)), worker_threads());
}
#endif

// The threads that can start, `allowed` of them at most; none without threads.
std::size_t startable(std::size_t allowed) { return kHaveThreads ? allowed : 0; }

TEST(ThreadGroup, StartsWhatTheSystemLetsItAndRunsIt) {
  for (const std::size_t allowed : {0, 1, 3}) {
    SCOPED_TRACE(allowed);
    std::atomic<int> ran = 0;
    ThreadGroup group;
    std::size_t started = 0;
    {
      // Lives only for the starts: its destructor lifts the limit. With 1 allowed, the first of
      // the five starts succeeds and the other four return false.
      const FailingThreadStarts failing(allowed);
      for (int t = 0; t < 5; ++t) started += group.start([&ran] { ++ran; }) ? 1 : 0;
    }
    EXPECT_EQ(startable(allowed), started);
    EXPECT_EQ(started, group.size());
    // Joining first makes the count final; before it, started threads may not have run yet.
    group.join();
    EXPECT_EQ(0u, group.size());
    EXPECT_EQ(static_cast<int>(started), ran.load());
  }
}

TEST(RunParts, RunsEveryPartOnceWhateverThreadsStart) {
  // With 5 parts and 1 thread allowed, part 1 gets the thread, the start for part 2 fails, and the
  // calling thread runs parts 0, 2, 3 and 4.
  for (const std::size_t allowed : {0, 1, 3, 100}) {
    for (const std::size_t parts : {1, 2, 5}) {
      SCOPED_TRACE(::testing::Message() << parts << " parts, " << allowed << " threads can start");
      const FailingThreadStarts failing(allowed);
      std::vector<std::atomic<int>> runs(parts);
      run_parts(parts, [&](std::size_t part) { ++runs[part]; });
      for (std::size_t part = 0; part < parts; ++part) EXPECT_EQ(1, runs[part].load()) << part;
    }
  }
}

TEST(Workers, RunEveryTaskOnceOnTheThreadsThatStarted) {
  for (const std::size_t allowed : {0, 2, 100}) {
    SCOPED_TRACE(allowed);
    const FailingThreadStarts failing(allowed);
    Workers workers(8);
    // A pool of 8 asks for 7 threads besides the caller: 2 allowed give a count of 3, 100 allowed
    // give 8.
    EXPECT_EQ(1 + std::min<std::size_t>(7, startable(allowed)), workers.count());
    for (const bool parallel : {false, true}) {
      // Batches of 0 and 1 stay on the calling thread even when parallel; 2 and 1000 are shared
      // out if a thread started. The same pool runs them all, so a later batch must take nothing
      // from an earlier one.
      for (const std::size_t n : {0, 1, 2, 1000}) {
        std::vector<std::atomic<int>> runs(n);
        std::atomic<bool> numbered = true;
        workers.run(n, parallel, [&](std::size_t i, unsigned thread) {
          ++runs[i];
          if (thread >= workers.count() || (!parallel && thread != 0)) numbered = false;
        });
        for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(1, runs[i].load()) << i;
        EXPECT_TRUE(numbered.load());
      }
    }
  }
}

}  // namespace
}  // namespace base

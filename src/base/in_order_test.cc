/*
 * Checks that produce_in_order gives results to the consumer in ascending item order, over several
 * thread counts and windows, after an early stop and when threads fail to start. The consumer runs
 * on the calling thread, so its lambdas fill a plain vector without a lock; producers may run on
 * several threads at once and touch only locals or an atomic.
 */
#include "base/in_order.h"

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/thread_start_seam.h"

namespace base {
namespace {

TEST(ProduceInOrder, ConsumesEveryResultInItemOrder) {
  // Items of very different cost finish out of order on the workers; the consumer still sees
  // them in order, whatever the threads and the window.
  const struct {
    // Zero items, one item or one thread take the path without workers. Windows below twice the
    // threads are raised: 1 becomes 4 for 2 threads, and 3 becomes 16 for 8.
    std::size_t count, threads, window;
  } cases[] = {{0, 4, 8},   {1, 4, 8},   {2, 2, 1},   {100, 1, 8},
               {100, 2, 2}, {500, 8, 3}, {500, 8, 64}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.count << " items, " << c.threads << " threads, window " << c.window);
    std::vector<std::size_t> seen;
    produce_in_order(
        c.count, c.threads, c.window,
        [](std::size_t i) {
          std::string text;
          for (std::size_t k = 0; k < (i % 7) * 1000; ++k) text += static_cast<char>('a' + k % 26);
          return std::to_string(i) + ":" + std::to_string(text.size());
        },
        [&](std::size_t i, std::string result) {
          EXPECT_EQ(std::to_string(i) + ":" + std::to_string((i % 7) * 1000), result);
          seen.push_back(i);
          return true;
        });
    ASSERT_EQ(c.count, seen.size());
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(i, seen[i]);
  }
}

TEST(ProduceInOrder, StopsWhereTheConsumerStops) {
  for (const std::size_t threads : {1, 2, 8}) {
    SCOPED_TRACE(threads);
    std::atomic<std::size_t> produced = 0;
    std::vector<std::size_t> seen;
    const std::size_t window = 16;  // at least twice the threads, which it is raised to
    produce_in_order(
        1000, threads, window,
        [&](std::size_t i) {
          ++produced;
          return i;
        },
        [&](std::size_t i, std::size_t result) {
          EXPECT_EQ(i, result);
          seen.push_back(i);
          // False comes only after item 10 was recorded, so eleven items are seen. The window then
          // reaches to item 26 at most, which bounds the items produced at 11 + 16 = 27.
          return i < 10;
        });
    EXPECT_EQ((std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), seen);
    // Nothing is produced further ahead than the window allows.
    EXPECT_LE(produced.load(), 11 + window);
  }
}

TEST(ProduceInOrder, ConsumesInOrderWhenWorkersCannotStart) {
  // With 0 no worker runs and the items are handled one after another; with 1 a single worker
  // shares the work with the calling thread.
  for (const std::size_t allowed : {0, 1}) {
    SCOPED_TRACE(allowed);
    const FailingThreadStarts failing(allowed);
    std::vector<std::size_t> seen;
    produce_in_order(
        200, 8, 16, [](std::size_t i) { return i * i; },
        [&](std::size_t i, std::size_t result) {
          EXPECT_EQ(i * i, result);
          seen.push_back(i);
          return true;
        });
    ASSERT_EQ(200u, seen.size());
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(i, seen[i]);
  }
}

}  // namespace
}  // namespace base

// Work on many independent items spread over threads, with the results taken in item order: the
// loaders read and parse their files on worker threads while the calling thread adds each file's
// result to the world, one file after another, exactly as a load on one thread would.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "base/threads.h"

namespace base {

namespace in_order_detail {

// produce_in_order on `threads` threads, which falls back on `one_after_another` when no worker
// starts. Requires: threads >= 2 and count >= 2.
template <typename Produce, typename Consume, typename Fallback>
void produce_with_workers(std::size_t count, std::size_t threads, std::size_t window,
                          Produce& produce, Consume& consume, const Fallback& one_after_another) {
  using Result = decltype(produce(std::size_t{0}));
  if (window < 2 * threads) window = 2 * threads;
  const std::size_t half_window = window / 2;
  struct Slot {
    std::optional<Result> result;
    bool ready = false;  // result holds the item's result, not yet consumed
  };
  std::vector<Slot> slots(window);  // item i goes to slots[i % window]
  sync::Mutex mutex;
  sync::ConditionVariable produced;  // a slot became ready
  sync::ConditionVariable room;      // items were consumed, or the work stops
  std::size_t next = 0;              // the next item to produce
  std::size_t consumed = 0;          // the items the consumer is done with
  bool stop = false;

  // Produces the item `next` into its slot. Requires: the lock is held, and next < count and
  // next < consumed + window.
  const auto produce_next = [&](sync::Lock& lock) {
    const std::size_t item = next++;
    lock.unlock();
    std::optional<Result> result(produce(item));
    lock.lock();
    Slot& slot = slots[item % window];
    // What the consumer left of the item before in this slot is dropped here, unlocked.
    result.swap(slot.result);
    slot.ready = true;
    if (item == consumed) produced.notify_one();
    lock.unlock();
    result.reset();
    lock.lock();
  };
  const auto work = [&] {
    sync::Lock lock(mutex);
    for (;;) {
      room.wait(lock, [&] { return stop || next >= count || next < consumed + window; });
      if (stop || next >= count) return;
      produce_next(lock);
    }
  };
  // The workers are joined when the group is dropped, before the slots.
  ThreadGroup workers;
  for (std::size_t t = 1; t < threads; ++t) {
    if (!workers.start(work)) break;
  }
  if (workers.size() == 0) return one_after_another();

  for (std::size_t i = 0; i < count; ++i) {
    Slot& slot = slots[i % window];
    {
      sync::Lock lock(mutex);
      while (!slot.ready) {
        // An item that no worker has started is produced here instead of waiting; only the
        // consumer makes room for more, so once none is left, waiting is all there is to do.
        if (next < count && next < consumed + window) {
          produce_next(lock);
        } else {
          produced.wait(lock, [&] { return slot.ready; });
        }
      }
    }
    // No worker touches the slot until `consumed` has passed this item.
    const bool go_on = consume(i, *slot.result);
    {
      sync::Guard lock(mutex);
      slot.ready = false;
      consumed = i + 1;
    }
    // Workers that found the window full are woken once half of it is free again, not for every
    // item: waking a thread costs more than many items do.
    if (consumed % half_window == 0) room.notify_all();
    if (!go_on) break;
  }
  {
    sync::Guard lock(mutex);
    stop = true;
  }
  room.notify_all();
  // The workers join here; the slots, with the last results, are dropped after them.
}

}  // namespace in_order_detail

// Calls produce(i) for every i in [0, count) and consume(i, result) with its result, a Result&,
// on the calling thread, in ascending i; consume returns whether to go on, and after a false no
// further item is consumed and the items not yet started are not produced. consume may take
// parts of the result; what it leaves is dropped later, mostly on the thread that produced it.
// With `threads` of 2 or more, threads - 1 worker threads (as many as can be started) produce
// items, at most `window` items ahead of the item being consumed, so that the results waiting take
// bounded memory; the calling thread, rather than wait for the result it needs next, produces
// items too. With fewer threads, fewer than two items or no worker started, everything runs on the
// calling thread, each item consumed right after it is produced. produce must be safe to call from
// several threads at once.
template <typename Produce, typename Consume>
void produce_in_order(std::size_t count, std::size_t threads, std::size_t window, Produce&& produce,
                      Consume&& consume) {
  using Result = decltype(produce(std::size_t{0}));
  const auto one_after_another = [&] {
    for (std::size_t i = 0; i < count; ++i) {
      Result result = produce(i);
      if (!consume(i, result)) return;
    }
  };
  if (threads < 2 || count < 2) return one_after_another();
  if constexpr (kHaveThreads) {
    in_order_detail::produce_with_workers(count, threads, window, produce, consume,
                                          one_after_another);
  } else {
    one_after_another();  // no worker could start
  }
}

}  // namespace base

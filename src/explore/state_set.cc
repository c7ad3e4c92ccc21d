/*
 * Keeps identities and links in one anonymous mapping that threads share without locks. An
 * identity claims its slot by a compare-and-swap from 0, and its link then moves from pending,
 * through ever lower positions in lower(), to final in finish() or set_final(). Searches rest on
 * slots never being emptied: the first empty slot proves that an identity is absent, and at least
 * one must remain for a search to end.
 */
#include "explore/state_set.h"

#include <bit>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <utility>

#include "world/index_check.h"

namespace explore {
namespace {

// Set in a link while it is pending, with the position in the low 31 bits. Links are stored
// inverted, so zeroed memory reads as 0xffffffff: pending at 0x7fffffff, above every real
// position.
constexpr std::uint32_t kPending = 0x80000000U;

}  // namespace

StateSet::StateSet(std::uint64_t max_states) : groups_(groups_for(max_states)) {
  if (max_states == 0) world::stop_index_out_of_range("state set size", 0, 1);
  void* memory = ::mmap(nullptr, bytes(), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (memory == MAP_FAILED) {
    world::stop_index_out_of_range("the memory for a state set of " + std::to_string(max_states) +
                                   " states is not available");
  }
  memory_ = static_cast<unsigned char*>(memory);
}

void StateSet::touch(std::size_t part, std::size_t parts) {
  constexpr std::size_t kPage = 4096;
  const std::size_t pages = (bytes() + kPage - 1) / kPage;
  // Neighbouring parts meet exactly whatever the remainder: 10 pages in 3 parts give 0-2, 3-5 and
  // 6-9.
  for (std::size_t page = pages * part / parts; page < pages * (part + 1) / parts; ++page) {
    // This byte belongs to the first identity of a group, so touching after an insert would damage
    // that identity.
    memory_[page * kPage] = 0;
  }
}

void StateSet::copy_part(StateSet& to, std::size_t part, std::size_t parts) const {
  for (std::uint64_t g = groups_ * part / parts; g < groups_ * (part + 1) / parts; ++g) {
    const Group* slots = group(g);
    for (std::size_t k = 0; k < kGroupSlots && slots->ids[k] != 0; ++k) {
      // The stored link is inverted back here because set_final() inverts it again.
      to.set_final(to.insert(slots->ids[k]).slot, ~slots->links[k]);
    }
  }
}

StateSet::~StateSet() {
  if (memory_ != nullptr) ::munmap(memory_, bytes());
}

// The null pointer left in `other` keeps its destructor from unmapping the memory that this set
// now owns.
StateSet::StateSet(StateSet&& other) noexcept
    : groups_(other.groups_), memory_(std::exchange(other.memory_, nullptr)) {}

// The slots of a group that hold `id`, and those that are empty, as bits: without branches, as
// which slot it is cannot be foreseen. A group fills from its first slot on (an insert takes the
// first empty slot it finds, and slots are never emptied again), so a state is never in a slot
// after an empty one.
struct StateSet::Scan {
  unsigned same = 0;
  unsigned empty = 0;
};

StateSet::Scan StateSet::scan(const Group* slots, std::uint64_t id) {
  auto load = [&](std::size_t k) {
    return std::atomic_ref<std::uint64_t>(const_cast<std::uint64_t&>(slots->ids[k]))
        .load(std::memory_order_acquire);
  };
  static_assert(kGroupSlots == 5);
  const std::uint64_t ids[kGroupSlots] = {load(0), load(1), load(2), load(3), load(4)};
  Scan out;
  // With identities {7, 9, 0, 0, 0}, a scan for 9 gives same = 2 and empty = 28.
  out.same = static_cast<unsigned>(ids[0] == id) | static_cast<unsigned>(ids[1] == id) << 1 |
             static_cast<unsigned>(ids[2] == id) << 2 | static_cast<unsigned>(ids[3] == id) << 3 |
             static_cast<unsigned>(ids[4] == id) << 4;
  out.empty = static_cast<unsigned>(ids[0] == 0) | static_cast<unsigned>(ids[1] == 0) << 1 |
              static_cast<unsigned>(ids[2] == 0) << 2 | static_cast<unsigned>(ids[3] == 0) << 3 |
              static_cast<unsigned>(ids[4] == 0) << 4;
  return out;
}

StateSet::Insert StateSet::insert(std::uint64_t id, std::uint64_t home) {
  for (std::uint64_t g = home;; g = g + 1 == groups_ ? 0 : g + 1) {
    Group* slots = group(g);
    Scan found = scan(slots, id);
    if (found.same != 0) return Insert{g * kGroupSlots + std::countr_zero(found.same), false};
    // The scan is only a snapshot, so another thread may take an empty slot first. The failed
    // exchange leaves the winner's identity in `current`: if it differs from `id`, the next empty
    // slot is tried, then the next group.
    for (; found.empty != 0; found.empty &= found.empty - 1) {
      const auto k = static_cast<std::size_t>(std::countr_zero(found.empty));
      std::uint64_t current = 0;
      if (std::atomic_ref<std::uint64_t>(slots->ids[k])
              .compare_exchange_strong(current, id, std::memory_order_acq_rel)) {
        return Insert{g * kGroupSlots + k, true};
      }
      if (current == id) return Insert{g * kGroupSlots + k, false};  // another thread's insert
    }
  }
}

std::uint64_t StateSet::find(std::uint64_t id, std::uint64_t home) const {
  for (std::uint64_t g = home;; g = g + 1 == groups_ ? 0 : g + 1) {
    const Scan found = scan(group(g), id);
    if (found.same != 0) return g * kGroupSlots + std::countr_zero(found.same);
    if (found.empty != 0) return kNone;
  }
}

void StateSet::set_final(std::uint64_t slot, std::uint32_t link) {
  std::atomic_ref<std::uint32_t>(link_of(slot)).store(~link, std::memory_order_release);
}

bool StateSet::lower(std::uint64_t slot, std::uint32_t position) {
  std::atomic_ref<std::uint32_t> stored(link_of(slot));
  std::uint32_t current = stored.load(std::memory_order_acquire);
  while (true) {
    const std::uint32_t link = ~current;
    // Final links are below kPending and stay as they are. From pending at 12, position 5 is
    // stored, and a later 9 returns false. A failed exchange reloads `current`, so both tests run
    // again on the new value.
    if (link < kPending || (link & ~kPending) <= position) return false;
    if (stored.compare_exchange_weak(current, ~(kPending | position), std::memory_order_acq_rel)) {
      return true;
    }
  }
}

bool StateSet::finish(std::uint64_t slot, std::uint32_t position, std::uint32_t link) {
  std::atomic_ref<std::uint32_t> stored(link_of(slot));
  // Only the parent whose position is still stored matches, so one parent at most finishes the
  // link.
  std::uint32_t expected = ~(kPending | position);
  return stored.compare_exchange_strong(expected, ~link, std::memory_order_acq_rel);
}

}  // namespace explore

#include "explore/state_set.h"

#include <cstdlib>
#include <utility>

#include "world/index_check.h"

namespace explore {
namespace {

constexpr std::uint32_t kPending = 0x80000000U;

}  // namespace

StateSet::StateSet(std::uint64_t max_states) : capacity_(slots_for(max_states)) {
  if (max_states == 0) world::stop_index_out_of_range("state set size", 0, 1);
  ids_ = static_cast<std::uint64_t*>(std::calloc(capacity_, sizeof(std::uint64_t)));
  links_ = static_cast<std::uint32_t*>(std::calloc(capacity_, sizeof(std::uint32_t)));
  if (ids_ == nullptr || links_ == nullptr) {
    world::stop_index_out_of_range("the memory for a state set of " + std::to_string(max_states) +
                                   " states is not available");
  }
}

StateSet::~StateSet() {
  std::free(ids_);
  std::free(links_);
}

StateSet::StateSet(StateSet&& other) noexcept
    : capacity_(other.capacity_),
      ids_(std::exchange(other.ids_, nullptr)),
      links_(std::exchange(other.links_, nullptr)) {}

StateSet::Insert StateSet::insert(std::uint64_t id) {
  for (std::uint64_t slot = home(id);; slot = slot + 1 == capacity_ ? 0 : slot + 1) {
    std::atomic_ref<std::uint64_t> stored(ids_[slot]);
    std::uint64_t current = stored.load(std::memory_order_acquire);
    if (current == 0 && stored.compare_exchange_strong(current, id, std::memory_order_acq_rel)) {
      return Insert{slot, true};
    }
    if (current == id) return Insert{slot, false};
  }
}

std::uint64_t StateSet::find(std::uint64_t id) const {
  for (std::uint64_t slot = home(id);; slot = slot + 1 == capacity_ ? 0 : slot + 1) {
    const std::uint64_t current =
        std::atomic_ref<std::uint64_t>(ids_[slot]).load(std::memory_order_acquire);
    if (current == id) return slot;
    if (current == 0) return kNone;
  }
}

void StateSet::set_final(std::uint64_t slot, std::uint32_t link) {
  std::atomic_ref<std::uint32_t>(links_[slot]).store(~link, std::memory_order_release);
}

bool StateSet::lower(std::uint64_t slot, std::uint32_t position) {
  std::atomic_ref<std::uint32_t> stored(links_[slot]);
  std::uint32_t current = stored.load(std::memory_order_acquire);
  while (true) {
    const std::uint32_t link = ~current;
    if (link < kPending || (link & ~kPending) <= position) return false;
    if (stored.compare_exchange_weak(current, ~(kPending | position),
                                     std::memory_order_acq_rel)) {
      return true;
    }
  }
}

bool StateSet::finish(std::uint64_t slot, std::uint32_t position, std::uint32_t link) {
  std::atomic_ref<std::uint32_t> stored(links_[slot]);
  std::uint32_t expected = ~(kPending | position);
  return stored.compare_exchange_strong(expected, ~link, std::memory_order_acq_rel);
}

}  // namespace explore

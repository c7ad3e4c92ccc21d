// The set of the states an exploration has seen, for several threads at once: one open-addressing
// table with linear probing whose slot is a 64-bit identity (a packed state, or a fingerprint; 0
// marks an empty slot) and a 32-bit link. The table is made once for the largest number of states
// allowed, at most 80 % full then: 12 bytes a slot, 15 bytes a state at the bound. Its memory is
// taken zeroed from the system, which maps its pages only when a state lands in them.
//
// The link of a slot tells how its state was found, for the shortest paths:
// - a final link: the move from the state's parent (event * 2, plus 1 for a revert), or kStartLink
//   for the start;
// - a pending link, while the level of the breadth-first search that found the state is being
//   expanded: the lowest position, in that level, of a parent that found it so far. Every slot
//   starts pending without a parent.
// Inserting and lowering a pending link are safe from several threads at once; so is finishing a
// link, by the one thread that expanded its lowest parent.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace explore {

class StateSet {
 public:
  static constexpr std::uint32_t kStartLink = 0x7fffffffU;
  static constexpr std::uint32_t kMaxPosition = 0x7ffffffeU;  // parent positions are below it
  static constexpr std::size_t kSlotBytes = sizeof(std::uint64_t) + sizeof(std::uint32_t);
  static constexpr std::uint64_t kNone = ~std::uint64_t{0};

  // The slots for `states` states at most 80 % full, with at least one empty slot.
  static std::uint64_t slots_for(std::uint64_t states) { return states + states / 4 + 1; }

  // Room for `max_states` states. Requires: max_states >= 1. Stops the program when the system
  // has not the memory (the caller bounds max_states by its memory bound first).
  explicit StateSet(std::uint64_t max_states);
  ~StateSet();
  StateSet(StateSet&& other) noexcept;
  StateSet& operator=(StateSet&&) = delete;
  StateSet(const StateSet&) = delete;

  struct Insert {
    std::uint64_t slot;
    bool added;  // false when the identity was there already
  };
  // Requires: id != 0, and fewer than max_states identities inserted before.
  Insert insert(std::uint64_t id);
  // The slot of `id`, or kNone.
  std::uint64_t find(std::uint64_t id) const;

  // The final link of a slot, or an empty optional while it is pending.
  bool is_final(std::uint64_t slot) const { return link(slot) < 0x80000000U; }
  std::uint32_t final_link(std::uint64_t slot) const { return link(slot); }
  void set_final(std::uint64_t slot, std::uint32_t link);
  // Lowers a pending link to `position`; true when it was higher (or had no parent yet), false
  // when it is final or as low already.
  bool lower(std::uint64_t slot, std::uint32_t position);
  // Makes the pending link `position` the final link `link`; false when the link is not pending at
  // `position` (another parent is lower, or it is final already).
  bool finish(std::uint64_t slot, std::uint32_t position, std::uint32_t link);

  std::uint64_t capacity() const { return capacity_; }
  std::size_t bytes() const { return static_cast<std::size_t>(capacity_) * kSlotBytes; }

  static std::uint64_t hash(std::uint64_t id) {
    id ^= id >> 33;
    id *= 0xff51afd7ed558ccdULL;
    id ^= id >> 33;
    id *= 0xc4ceb9fe1a85ec53ULL;
    id ^= id >> 33;
    return id;
  }
  // Starts loading the slot where `id` is probed first.
  void prefetch(std::uint64_t id) const { __builtin_prefetch(ids_ + home(id)); }

 private:
  std::uint64_t home(std::uint64_t id) const {
    __extension__ using Wide = unsigned __int128;
    return static_cast<std::uint64_t>((static_cast<Wide>(hash(id)) * capacity_) >> 64);
  }
  // Links are stored inverted, so that zeroed memory reads as pending without a parent.
  std::uint32_t link(std::uint64_t slot) const {
    return ~std::atomic_ref<std::uint32_t>(links_[slot]).load(std::memory_order_acquire);
  }

  std::uint64_t capacity_;
  std::uint64_t* ids_;
  std::uint32_t* links_;
};

}  // namespace explore

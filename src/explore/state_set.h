// The set of the states an exploration has seen, for several threads at once: an open-addressing
// table whose slot is a 64-bit identity (a packed state, or a fingerprint; 0 marks an empty slot)
// and a 32-bit link. Slots come in groups of five that share one 64-byte cache line (five
// identities, then five links), probed group after group from the group a hash gives, so that
// finding a state and its link costs one cache line in most cases. The table is made once for the
// number of states it may take, at most 5/6 full then: 12.8 bytes a slot, 15.4 bytes a state at
// that number. Its memory is mapped zeroed from the system and written once up front (touch()),
// so a set costs its whole size from the start; a set grows by being copied into a larger one
// (copy_part()).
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

#include "base/hash.h"

namespace explore {

class StateSet {
 public:
  static constexpr std::uint32_t kStartLink = 0x7fffffffU;
  static constexpr std::uint32_t kRemovedLink = 0x7ffffffeU;
  static constexpr std::uint32_t kMaxPosition = 0x7ffffffeU;  // parent positions are below it
  static constexpr std::uint64_t kNone = ~std::uint64_t{0};
  static constexpr std::size_t kGroupSlots = 5;
  static constexpr std::size_t kGroupBytes = 64;

  // The groups for `states` states at most 5/6 full, with at least one empty slot.
  static std::uint64_t groups_for(std::uint64_t states) {
    return (states + states / 5 + 1 + kGroupSlots - 1) / kGroupSlots;
  }
  // The bytes of a set for `states` states, and the most states that a set of `bytes` can take
  // (at least 1).
  static std::uint64_t bytes_for(std::uint64_t states) { return groups_for(states) * kGroupBytes; }
  static std::uint64_t states_in(std::uint64_t bytes) {
    const std::uint64_t slots = bytes / kGroupBytes * kGroupSlots;
    return slots < 2 ? 1 : (slots - 1) * 5 / 6;
  }

  // Room for `max_states` states. Requires: max_states >= 1. Stops the program when the system
  // has not the memory (the caller bounds max_states by its memory bound first).
  explicit StateSet(std::uint64_t max_states);
  // Inserts the identities of part `part` of `parts` of the slots into `to`, with their links,
  // which several threads may do at once, each a part. Requires: every link final, and room in
  // `to` for every identity.
  void copy_part(StateSet& to, std::size_t part, std::size_t parts) const;
  // Writes every page of part `part` of `parts` once, which several threads may do at once, each
  // a part, before the set is used: a page that is first read maps the shared zero page, and the
  // write that follows would have to flush the address translations of every thread. (Asking for
  // huge pages made the kernel stall on compaction, for no gain.) Untouched pages work too.
  void touch(std::size_t part, std::size_t parts);
  ~StateSet();
  StateSet(StateSet&& other) noexcept;
  StateSet& operator=(StateSet&&) = delete;
  StateSet(const StateSet&) = delete;

  struct Insert {
    std::uint64_t slot;
    bool added;  // false when the identity was there already
  };
  // Requires: id != 0, and fewer than max_states identities inserted before.
  Insert insert(std::uint64_t id) { return insert(id, home(id)); }
  // The slot of `id`, or kNone.
  std::uint64_t find(std::uint64_t id) const { return find(id, home(id)); }
  // The same from the group where `id` is probed first, home(id), when the caller has it already.
  Insert insert(std::uint64_t id, std::uint64_t home);
  std::uint64_t find(std::uint64_t id, std::uint64_t home) const;
  std::uint64_t home(std::uint64_t id) const {
    __extension__ using Wide = unsigned __int128;
    return static_cast<std::uint64_t>((static_cast<Wide>(hash(id)) * groups_) >> 64);
  }

  // Whether a slot's link is final, and the final link.
  bool is_final(std::uint64_t slot) const { return link(slot) < 0x80000000U; }
  std::uint32_t final_link(std::uint64_t slot) const { return link(slot); }
  void set_final(std::uint64_t slot, std::uint32_t link);
  // Takes a state out again after it was inserted in the level being expanded: its slot stays
  // taken, with a final link that no path follows (no further states are inserted afterwards).
  void remove(std::uint64_t slot) { set_final(slot, kRemovedLink); }
  // Lowers a pending link to `position`; true when it was higher (or had no parent yet), false
  // when it is final or as low already.
  bool lower(std::uint64_t slot, std::uint32_t position);
  // Makes the pending link `position` the final link `link`; false when the link is not pending at
  // `position` (another parent is lower, or it is final already).
  bool finish(std::uint64_t slot, std::uint32_t position, std::uint32_t link);

  std::uint64_t capacity() const { return groups_ * kGroupSlots; }
  std::size_t bytes() const { return static_cast<std::size_t>(groups_ * kGroupBytes); }

  static std::uint64_t hash(std::uint64_t id) { return base::mix_hash(id); }
  // Starts loading the group where `id` is probed first.
  void prefetch(std::uint64_t id) const { prefetch_home(home(id)); }
  void prefetch_home(std::uint64_t home) const { __builtin_prefetch(group(home)); }
  void prefetch_slot(std::uint64_t slot) const { __builtin_prefetch(group(slot / kGroupSlots)); }

 private:
  struct Group {
    std::uint64_t ids[kGroupSlots];
    std::uint32_t links[kGroupSlots];  // stored inverted: zeroed memory reads as pending
  };
  static_assert(sizeof(Group) <= kGroupBytes);
  struct Scan;
  static Scan scan(const Group* slots, std::uint64_t id);

  Group* group(std::uint64_t g) const {
    return reinterpret_cast<Group*>(memory_ + g * kGroupBytes);
  }
  std::uint32_t& link_of(std::uint64_t slot) const {
    return group(slot / kGroupSlots)->links[slot % kGroupSlots];
  }
  std::uint32_t link(std::uint64_t slot) const {
    return ~std::atomic_ref<std::uint32_t>(link_of(slot)).load(std::memory_order_acquire);
  }

  std::uint64_t groups_;
  unsigned char* memory_;
};

}  // namespace explore

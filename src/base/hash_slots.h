// A hash index that keeps no keys: an open-addressing table of (hash, id) pairs, where the id
// names an entry that the owner keeps elsewhere (a position in a list of names), and lookups
// compare keys through a function that the caller gives. A slot keeps 32 bits of the hash (its
// two halves folded together, which also place it) beside a 32-bit id, so an index over many
// names costs 8 bytes a slot instead of a second copy of every name; entries whose hashes fold
// alike are told apart by the key function. Entries are only inserted, never removed; the table
// doubles when it is three quarters full. Not safe for concurrent writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "base/hash.h"  // hash_bytes, for the hashes of byte keys

namespace base {

class HashSlots {
 public:
  // The id of the entry with this hash for which `is_key(id)` holds, if any.
  template <typename IsKey>
  std::optional<std::uint64_t> find(std::uint64_t hash, IsKey is_key) const {
    if (slots_.empty()) return std::nullopt;
    const std::uint32_t tag = tag_of(hash);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = tag & mask;; at = (at + 1) & mask) {
      const Slot& slot = slots_[at];
      if (slot.id == kEmpty) return std::nullopt;
      if (slot.tag == tag && is_key(slot.id)) return std::uint64_t{slot.id};
    }
  }

  // Adds an entry. Requires: no entry with the same key is present; id < 2^32 - 1, or the
  // program stops (the ids number entries held in memory, far fewer).
  void insert(std::uint64_t hash, std::uint64_t id) {
    if (id >= kEmpty) std::abort();
    if (4 * (count_ + 1) > 3 * slots_.size()) grow();
    place(Slot{tag_of(hash), static_cast<std::uint32_t>(id)});
    ++count_;
  }

  // Makes room for `count` entries in all, so that inserting them never grows the table.
  void reserve(std::size_t count) {
    std::size_t slots = 4;
    while (4 * count > 3 * slots) slots *= 2;
    if (slots > slots_.size()) {
      std::vector<Slot> old = std::move(slots_);
      slots_.assign(slots, Slot{0, kEmpty});
      for (const Slot& slot : old) {
        if (slot.id != kEmpty) place(slot);
      }
    }
  }

  // Starts loading the slot where find(hash) begins, for a caller with several lookups at hand.
  void prefetch(std::uint64_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[tag_of(hash) & (slots_.size() - 1)]);
  }

  std::size_t size() const { return count_; }

 private:
  static constexpr std::uint32_t kEmpty = ~std::uint32_t{0};
  struct Slot {
    std::uint32_t tag;
    std::uint32_t id;
  };

  static std::uint32_t tag_of(std::uint64_t hash) {
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
  }

  void place(Slot slot) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = slot.tag & mask;
    while (slots_[at].id != kEmpty) at = (at + 1) & mask;
    slots_[at] = slot;
  }

  void grow() { reserve(slots_.empty() ? 1 : slots_.size()); }

  std::vector<Slot> slots_;  // a power of two in size, or empty
  std::size_t count_ = 0;
};

}  // namespace base

// The set of the states an exploration has seen: packed keys (state_space.h) of a fixed number of
// words, stored in one open-addressing table with linear probing. A slot is just a key; a slot
// whose word 0 has all bits set is empty, which no key is. The table is sized by multiplying the
// hash into the capacity, so it can stop growing at exactly what the largest allowed size needs:
// it grows by doubling while at most 70 % full and never beyond the capacity that keeps
// `max_size` keys at that load.
//
// Costs: an insert or a lookup hashes the key once and probes on average a few neighbouring
// slots; prefetch() lets a caller with several keys at hand start their memory loads together.
// Not safe for concurrent use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace explore {

class StateSet {
 public:
  // Requires: words >= 1, max_size >= 1.
  StateSet(std::size_t words, std::uint64_t max_size);

  static std::uint64_t hash(const std::uint64_t* key, std::size_t words) {
    std::uint64_t h = mix(key[0]);
    for (std::size_t w = 1; w < words; ++w) h = mix(h ^ (key[w] + 0x9e3779b97f4a7c15ULL));
    return h;
  }

  enum class Insert { Added, Present, Full };
  // Adds `key` (of words() words) whose hash() is `hash`. Full, adding nothing, when the key is
  // new but the set holds max_size keys already.
  Insert insert(const std::uint64_t* key, std::uint64_t hash);
  bool contains(const std::uint64_t* key) const;

  // Starts loading the slot where a key of this hash would be probed first.
  void prefetch(std::uint64_t hash) const {
    __builtin_prefetch(slots_.data() + slot_of(hash) * words_);
  }

  std::size_t words() const { return words_; }
  std::uint64_t size() const { return size_; }
  std::uint64_t capacity() const { return capacity_; }
  // The bytes the table holds now, and the most it held at once (while growing, the old and the
  // new table together).
  std::size_t bytes() const { return slots_.capacity() * sizeof(std::uint64_t); }
  std::size_t peak_bytes() const { return peak_bytes_; }

 private:
  // The finaliser of MurmurHash3: every input bit reaches every output bit.
  static std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
  }
  std::uint64_t slot_of(std::uint64_t hash) const {
    __extension__ using Wide = unsigned __int128;
    return static_cast<std::uint64_t>((static_cast<Wide>(hash) * capacity_) >> 64);
  }
  bool is_empty(std::uint64_t slot) const { return slots_[slot * words_] == kEmpty; }
  bool equal(std::uint64_t slot, const std::uint64_t* key) const;
  void grow();
  void place(const std::uint64_t* key, std::uint64_t hash);

  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};

  std::size_t words_;
  std::uint64_t max_size_;
  std::uint64_t max_capacity_;
  std::uint64_t capacity_ = 0;
  std::uint64_t size_ = 0;
  std::uint64_t grow_at_ = 0;  // the size at which the next insert grows the table
  std::vector<std::uint64_t> slots_;
  std::size_t peak_bytes_ = 0;
};

}  // namespace explore

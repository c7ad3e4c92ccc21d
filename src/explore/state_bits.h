// The states an exploration has seen in a packed space small enough to give every possible state
// a bit, by its rank (StateSpace::rank): a bit test finds a state, in a map small enough to stay
// in the caches where a table of the states themselves would not.
//
// The bits are split into regions of kRegionRanks ranks, whole cache lines, so that several
// threads may set bits at once, each in regions of its own; within a region no atomics are needed.
//
// Once the exploration is over, index() keeps the final link of each stored state (as StateSet
// does) in the order of the ranks, where a count of the set bits below a rank finds it: 4 bytes a
// state beside the bits and a count for every 64 of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace explore {

class StateBits {
 public:
  static constexpr std::uint64_t kRegionRanks = 4096;

  // The bytes of the bits for `ranks` ranks, and those of the index of `states` states besides.
  static std::uint64_t bytes_for(std::uint64_t ranks) { return (ranks + 511) / 512 * 64; }
  static std::uint64_t index_bytes_for(std::uint64_t ranks, std::uint64_t states) {
    return (ranks + 511) / 512 * 8 * sizeof(std::uint32_t) + states * sizeof(std::uint32_t);
  }

  // Every bit clear. Requires: 1 <= ranks <= 2^40.
  explicit StateBits(std::uint64_t ranks);

  bool test(std::uint64_t rank) const { return (words_[rank / 64] >> (rank % 64)) & 1; }
  // Sets the bit; true when it was clear. Only one thread at a time in a region.
  bool set(std::uint64_t rank) {
    std::uint64_t& word = words_[rank / 64];
    const std::uint64_t bit = std::uint64_t{1} << (rank % 64);
    const bool clear = (word & bit) == 0;
    word |= bit;
    return clear;
  }
  void clear(std::uint64_t rank) { words_[rank / 64] &= ~(std::uint64_t{1} << (rank % 64)); }
  void prefetch(std::uint64_t rank) const { __builtin_prefetch(&words_[rank / 64]); }

  // Keeps the link of every stored state, the `states` states whose bits are exactly those set:
  // index() counts the bits and makes room, then place() puts `links[i]` as the link of the state
  // of rank `ranks[i]`, for the states of a part, which several threads may do at once, each with
  // parts of their own. Requires: the ranks of parts of the stored states, both spans of the same
  // length.
  void index(std::size_t states);
  void place(std::span<const std::uint32_t> ranks, std::span<const std::uint32_t> links);
  // The link of the state of rank `rank` after place(); false when its bit is clear.
  bool link(std::uint64_t rank, std::uint32_t& out) const;
  // Where place() puts the link of the state of rank `rank` (the bits set below it, from 0 to the
  // number of states - 1), after index(); false when its bit is clear.
  bool position(std::uint64_t rank, std::uint64_t& out) const;

  std::size_t bytes() const {
    return words_.capacity() * sizeof(std::uint64_t) +
           (counts_.capacity() + link_count_) * sizeof(std::uint32_t);
  }

 private:
  // The bits set below `rank`, after place().
  std::uint32_t below(std::uint64_t rank) const;

  std::uint64_t ranks_;
  std::vector<std::uint64_t> words_;
  std::vector<std::uint32_t> counts_;  // after index(): the bits set before each word
  // After place(): by the count of bits set below the rank. Not written before place() writes it,
  // so that the threads placing the links take its pages from the system, not the calling thread.
  std::unique_ptr<std::uint32_t[]> links_;
  std::size_t link_count_ = 0;
};

}  // namespace explore

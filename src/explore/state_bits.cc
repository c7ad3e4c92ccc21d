/*
 * Turns a set of bits into a map from rank to link: a running count for each word, plus a popcount
 * inside the word, gives the position of a rank among the set bits. The bits must be final before
 * index() takes the counts, since a later change would shift the positions that place(), link()
 * and position() share through below().
 */
#include "explore/state_bits.h"

#include <bit>

#include "base/bit_instructions.h"
#include "world/index_check.h"

namespace explore {

// Rounded up to whole groups of eight words, a cache line of 512 bits: 513 ranks take 16 words.
StateBits::StateBits(std::uint64_t ranks) : ranks_(ranks), words_((ranks + 511) / 512 * 8, 0) {
  if (ranks == 0 || ranks > (std::uint64_t{1} << 40)) {
    world::stop_index_out_of_range("state bits", ranks, (std::uint64_t{1} << 40) + 1);
  }
}

ORVEL_BIT_INSTRUCTIONS void StateBits::index(std::size_t states) {
  counts_.assign(words_.size(), 0);
  std::uint32_t count = 0;
  for (std::size_t w = 0; w < words_.size(); ++w) {
    counts_[w] = count;
    count += static_cast<std::uint32_t>(std::popcount(words_[w]));
  }
  if (count != states)
    world::stop_index_out_of_range("states of the state bits", states, count + 1);
  links_.reset(new std::uint32_t[count]);  // each written by place() before it is read
  link_count_ = count;
}

ORVEL_BIT_INSTRUCTIONS void StateBits::place(std::span<const std::uint32_t> ranks,
                                             std::span<const std::uint32_t> links) {
  if (ranks.size() != links.size()) {
    world::stop_index_out_of_range("links of the state bits", links.size(), ranks.size() + 1);
  }
  for (std::size_t i = 0; i < ranks.size(); ++i) {
    if (ranks[i] >= ranks_ || !test(ranks[i])) {
      world::stop_index_out_of_range("a stored state without its bit");
    }
    links_[below(ranks[i])] = links[i];
  }
}

ORVEL_INLINE_BITS std::uint32_t StateBits::below(std::uint64_t rank) const {
  const std::uint64_t word = rank / 64;
  // For rank 70 this is counts_[1] plus the bits 0 to 5 of word 1; at a multiple of 64 the mask is
  // 0.
  return counts_[word] + static_cast<std::uint32_t>(
                             std::popcount(words_[word] & ((std::uint64_t{1} << (rank % 64)) - 1)));
}

ORVEL_BIT_INSTRUCTIONS bool StateBits::link(std::uint64_t rank, std::uint32_t& out) const {
  if (rank >= ranks_ || !test(rank) || links_ == nullptr) return false;
  out = links_[below(rank)];
  return true;
}

ORVEL_BIT_INSTRUCTIONS bool StateBits::position(std::uint64_t rank, std::uint64_t& out) const {
  if (rank >= ranks_ || !test(rank) || counts_.empty()) return false;
  out = below(rank);
  return true;
}

}  // namespace explore

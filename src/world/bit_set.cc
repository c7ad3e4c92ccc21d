/*
 * Keeps the set as a vector of 64-bit words in strictly ascending position. Testing, inserting and
 * removing go through find_word, uniting merges two such vectors, and reserve fills the gaps at
 * the low end so that lookups there become direct. A stored word may be 0, so its presence alone
 * does not mean a member.
 */
#include "world/bit_set.h"

#include <algorithm>
#include <iterator>

namespace world {
namespace {

constexpr std::uint64_t kWordBits = 64;

// Index 130 is bit 2 of word 2. The one must be 64 bits wide, as a shift of 32 or more would be
// undefined for a 32-bit int.
std::uint64_t bit_of(std::uint64_t index) { return std::uint64_t{1} << (index % kWordBits); }

}  // namespace

bool BitSet::empty() const {
  return std::none_of(words_.begin(), words_.end(), [](const Word& word) { return word.bits; });
}

std::size_t BitSet::count() const {
  std::size_t total = 0;
  for (const Word& word : words_) total += static_cast<std::size_t>(std::popcount(word.bits));
  return total;
}

const BitSet::Word* BitSet::find_word(std::uint64_t position) const {
  // Positions are distinct and ascending, so a word at its own position means that every word
  // before it is stored too.
  if (position < words_.size() && words_[position].position == position) {
    return &words_[position];
  }
  // With words at positions 0, 5 and 9, position 5 is past the last slot and is found here in slot
  // 1.
  auto it = std::lower_bound(words_.begin(), words_.end(), position,
                             [](const Word& word, std::uint64_t p) { return word.position < p; });
  // The search may stop at a higher position, so equality is still checked. The pointer lasts only
  // until words_ changes its storage.
  return it != words_.end() && it->position == position ? &*it : nullptr;
}

bool BitSet::contains(std::uint64_t index) const {
  if (index >= size_) return false;
  const Word* word = find_word(index / kWordBits);
  return word != nullptr && (word->bits & bit_of(index)) != 0;
}

void BitSet::insert(std::uint64_t index) {
  // The highest 64-bit index would wrap to 0 here, hence the precondition.
  size_ = std::max(size_, index + 1);
  const std::uint64_t position = index / kWordBits;
  if (words_.empty() || words_.back().position < position) {
    words_.push_back(Word{position, bit_of(index)});
    return;
  }
  if (Word* word = find_word(position)) {
    word->bits |= bit_of(index);
    return;
  }
  // The last word lies above the new position, so this finds a word to insert before, which keeps
  // the order ascending.
  auto it = std::lower_bound(words_.begin(), words_.end(), position,
                             [](const Word& word, std::uint64_t p) { return word.position < p; });
  words_.insert(it, Word{position, bit_of(index)});
}

void BitSet::remove(std::uint64_t index) {
  if (index >= size_) return;
  // The word stays stored even at 0, so no words move and direct indexing keeps working.
  if (Word* word = find_word(index / kWordBits)) word->bits &= ~bit_of(index);
}

void BitSet::unite(const BitSet& other) {
  size_ = std::max(size_, other.size_);
  // Count the words of `other` with members that have no stored word here.
  std::size_t missing = 0;
  auto mine = words_.begin();
  for (const Word& word : other.words_) {
    // The merge below skips empty words too; counting one here would leave a slot that is never
    // filled.
    if (word.bits == 0) continue;
    while (mine != words_.end() && mine->position < word.position) ++mine;
    if (mine == words_.end() || mine->position != word.position) ++missing;
  }
  if (missing == 0) {
    // Nothing is missing, so a word with the same position is certain to be met and the inner loop
    // needs no end check. A set united with itself also ends up here, without a resize.
    mine = words_.begin();
    for (const Word& word : other.words_) {
      if (word.bits == 0) continue;
      while (mine->position < word.position) ++mine;
      mine->bits |= word.bits;
    }
    return;
  }
  // Merge from the back into the grown vector: every word moves once, and the only allocation is
  // the vector's own growth.
  const std::size_t old_size = words_.size();
  words_.resize(old_size + missing);
  auto out = words_.end();
  auto kept = words_.begin() + static_cast<std::ptrdiff_t>(old_size);  // past the last old word
  // out stays ahead of kept by the number of missing words not yet placed, so no unread word is
  // overwritten. With 1 and 4 here and 2 and 4 there, the merged 4 goes to slot 2, then 2 to slot
  // 1, and 1 is already in place.
  for (auto theirs = other.words_.rbegin(); theirs != other.words_.rend(); ++theirs) {
    if (theirs->bits == 0) continue;
    while (kept != words_.begin() && std::prev(kept)->position > theirs->position) {
      *--out = *--kept;
    }
    if (kept != words_.begin() && std::prev(kept)->position == theirs->position) {
      --kept;
      *--out = Word{kept->position, kept->bits | theirs->bits};
    } else {
      *--out = *theirs;
    }
  }
}

void BitSet::reserve(std::uint64_t bits) {
  // Rounds up: 64 bits need one word, 65 need two.
  const std::uint64_t needed = (bits + kWordBits - 1) / kWordBits;
  if (needed == 0) return;
  if (words_.size() >= needed && words_[needed - 1].position == needed - 1) return;
  std::vector<Word> dense;
  dense.reserve(needed + words_.size());
  for (std::uint64_t position = 0; position < needed; ++position) dense.push_back({position, 0});
  // For 130 bits, three words are needed; stored words 1 and 7 give the positions 0, 1, 2, 7,
  // still ascending.
  for (const Word& word : words_) {
    if (word.position < needed) {
      dense[word.position].bits = word.bits;
    } else {
      dense.push_back(word);
    }
  }
  words_ = std::move(dense);
}

std::vector<std::uint64_t> BitSet::members() const {
  std::vector<std::uint64_t> out;
  for (std::uint64_t index : *this) out.push_back(index);
  return out;
}

}  // namespace world

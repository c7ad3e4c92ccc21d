// A growable set of event indices with a size in bits. Inserting an index at or beyond the size
// grows the set to exactly that index plus one; testing an index beyond the size finds nothing,
// and removing one does nothing; uniting first grows the receiver to the other set's size;
// iteration yields the members in ascending order, one 64-bit word at a time.
//
// The words are kept sparse: only the words that ever held a member are stored, as (position,
// bits) pairs in ascending position, so a set with a few members far apart costs a few words,
// not its whole size. A set whose stored words start at 0 without gaps (see reserve()) is read
// by direct indexing. Testing is a direct index or a binary search, inserting into a stored word
// is the same, inserting a new word moves the words after it, uniting merges the two word lists.
// Not safe for concurrent writes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

namespace world {

class BitSet {
 public:
  class Iterator;

  BitSet() = default;

  // The size in bits: one more than the highest index ever inserted, or the largest size of a
  // set united into this one; 0 for a new set. Removing members does not shrink it.
  std::uint64_t size() const { return size_; }
  // True when the set has no members (its size may still be above 0).
  bool empty() const;
  // The number of members.
  std::size_t count() const;

  bool contains(std::uint64_t index) const;
  // Requires: index < 2^64 - 1.
  void insert(std::uint64_t index);
  void remove(std::uint64_t index);
  // Adds every member of `other`; the size becomes the larger of the two sizes.
  void unite(const BitSet& other);

  // Stores every word below `bits` now, so that later tests and inserts below it index directly
  // and never move words. Changes neither the members nor the size.
  void reserve(std::uint64_t bits);

  Iterator begin() const;
  Iterator end() const;
  // The members in ascending order.
  std::vector<std::uint64_t> members() const;

 private:
  struct Word {
    std::uint64_t position;  // the word holds the indices position * 64 to position * 64 + 63
    std::uint64_t bits;      // may be 0 after removals
  };

  const Word* find_word(std::uint64_t position) const;
  Word* find_word(std::uint64_t position) {
    return const_cast<Word*>(static_cast<const BitSet*>(this)->find_word(position));
  }

  std::vector<Word> words_;  // strictly ascending positions
  std::uint64_t size_ = 0;
};

// Walks the members in ascending order, skipping words that are 0.
class BitSet::Iterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = std::uint64_t;
  using difference_type = std::ptrdiff_t;
  using pointer = const std::uint64_t*;
  using reference = std::uint64_t;

  Iterator() = default;

  std::uint64_t operator*() const {
    return word_->position * 64 + static_cast<std::uint64_t>(std::countr_zero(bits_));
  }
  Iterator& operator++() {
    bits_ &= bits_ - 1;
    if (bits_ == 0) {
      ++word_;
      skip_empty_words();
    }
    return *this;
  }
  Iterator operator++(int) {
    Iterator old = *this;
    ++*this;
    return old;
  }
  bool operator==(const Iterator& other) const {
    return word_ == other.word_ && bits_ == other.bits_;
  }

 private:
  friend class BitSet;
  Iterator(const Word* word, const Word* end) : word_(word), end_(end) { skip_empty_words(); }
  void skip_empty_words() {
    while (word_ != end_ && word_->bits == 0) ++word_;
    bits_ = word_ != end_ ? word_->bits : 0;
  }

  const Word* word_ = nullptr;
  const Word* end_ = nullptr;
  std::uint64_t bits_ = 0;  // the bits of *word_ not visited yet
};

inline BitSet::Iterator BitSet::begin() const {
  return Iterator(words_.data(), words_.data() + words_.size());
}

inline BitSet::Iterator BitSet::end() const {
  return Iterator(words_.data() + words_.size(), words_.data() + words_.size());
}

}  // namespace world

#include "explore/state_set.h"

#include <algorithm>
#include <cstdlib>

namespace explore {
namespace {

constexpr std::uint64_t kInitialCapacity = 1024;

// The capacity that holds `size` keys at most 70 % full, with at least one empty slot.
std::uint64_t capacity_for(std::uint64_t size) { return size + size * 3 / 7 + 1; }

}  // namespace

StateSet::StateSet(std::size_t words, std::uint64_t max_size)
    : words_(words), max_size_(max_size), max_capacity_(capacity_for(max_size)) {
  if (words == 0 || max_size == 0) std::abort();  // a programming error: see the header
  capacity_ = std::min(kInitialCapacity, max_capacity_);
  slots_.assign(capacity_ * words_, kEmpty);
  grow_at_ = capacity_ == max_capacity_ ? max_size_ : capacity_ * 7 / 10;
  peak_bytes_ = bytes();
}

bool StateSet::equal(std::uint64_t slot, const std::uint64_t* key) const {
  const std::uint64_t* stored = slots_.data() + slot * words_;
  for (std::size_t w = 0; w < words_; ++w) {
    if (stored[w] != key[w]) return false;
  }
  return true;
}

StateSet::Insert StateSet::insert(const std::uint64_t* key, std::uint64_t hash) {
  std::uint64_t slot = slot_of(hash);
  while (!is_empty(slot)) {
    if (equal(slot, key)) return Insert::Present;
    if (++slot == capacity_) slot = 0;
  }
  if (size_ == max_size_) return Insert::Full;
  if (size_ >= grow_at_) {
    grow();
    place(key, hash);
  } else {
    std::copy(key, key + words_, slots_.begin() + static_cast<std::ptrdiff_t>(slot * words_));
  }
  ++size_;
  return Insert::Added;
}

bool StateSet::contains(const std::uint64_t* key) const {
  std::uint64_t slot = slot_of(hash(key, words_));
  while (!is_empty(slot)) {
    if (equal(slot, key)) return true;
    if (++slot == capacity_) slot = 0;
  }
  return false;
}

// Puts a key that is known to be absent into the first empty slot of its probe sequence.
void StateSet::place(const std::uint64_t* key, std::uint64_t hash) {
  std::uint64_t slot = slot_of(hash);
  while (!is_empty(slot)) {
    if (++slot == capacity_) slot = 0;
  }
  std::copy(key, key + words_, slots_.begin() + static_cast<std::ptrdiff_t>(slot * words_));
}

void StateSet::grow() {
  std::vector<std::uint64_t> old;
  old.swap(slots_);
  const std::uint64_t old_capacity = capacity_;
  capacity_ = std::min(capacity_ * 2, max_capacity_);
  grow_at_ = capacity_ == max_capacity_ ? max_size_ : capacity_ * 7 / 10;
  slots_.assign(capacity_ * words_, kEmpty);
  peak_bytes_ = std::max(peak_bytes_, bytes() + old.capacity() * sizeof(std::uint64_t));
  for (std::uint64_t slot = 0; slot < old_capacity; ++slot) {
    const std::uint64_t* key = old.data() + slot * words_;
    if (key[0] != kEmpty) place(key, hash(key, words_));
  }
}

}  // namespace explore

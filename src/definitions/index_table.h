// The table under every name table of the loader: entries whose positions are the indices that
// the event system hands out. Entries are only appended, and only at the next free index, so a
// table cannot drift out of step with the system it names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace definitions {

// Stops the program: an entry was inserted at `index` while `expected` was the next free index.
[[noreturn]] void fail_wrong_insertion_order(std::uint64_t index, std::size_t expected);

template <typename Entry>
class IndexTable {
 public:
  using const_iterator = typename std::vector<Entry>::const_iterator;

  // Appends `entry` as the entry for `index`. Requires: index == size(); any other index stops
  // the program ("Wrong insertion order").
  void insert_at(std::uint64_t index, Entry entry) {
    if (index != entries_.size()) fail_wrong_insertion_order(index, entries_.size());
    entries_.push_back(std::move(entry));
  }

  // The entry at `index`; an index at or past size() stops the program (std::out_of_range).
  const Entry& at(std::uint64_t index) const { return entries_.at(index); }
  Entry& at(std::uint64_t index) { return entries_.at(index); }
  // Unchecked, for inner loops. Requires: index < size().
  const Entry& operator[](std::uint64_t index) const { return entries_[index]; }

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
};

}  // namespace definitions

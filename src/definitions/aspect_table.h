// The names beside the event system: for every aspect its name and the names of its values, at the
// positions of the aspect and value indices. Names are looked up through hash indexes kept beside
// the entries, so a world with many names loads in time that grows with the names, not their
// square; a lookup finds exactly what a scan in index order would, since names are unique. The
// indexes keep hashes and positions only, not second copies of the names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_arena.h"
#include "base/hash_slots.h"
#include "base/name_path.h"
#include "definitions/index_table.h"
#include "world/event_system.h"

namespace definitions {

// The name path of every event, by event index. Name paths need not be unique. They are kept as
// nodes of one NameTree, so events under a long chain of headers share it instead of each holding
// a copy; reading one as a list of parts gives a copy.
class EventNameTable {
 public:
  class Iterator;

  // Appends the name of event `index`. Requires: index == size(); any other index stops the
  // program ("Wrong insertion order").
  void insert_at(std::uint64_t index, const base::NamePath& name) {
    insert_node_at(index, tree_.add_path(name));
  }
  // The same with the name already a node of tree().
  void insert_node_at(std::uint64_t index, base::NameTree::Id node);

  // The name of event `index`; an index at or past size() stops the program (std::out_of_range).
  base::NamePath at(std::uint64_t index) const { return tree_.path(node(index)); }
  base::NamePath operator[](std::uint64_t index) const { return at(index); }
  // The node of the name of event `index` in tree(), checked as at().
  base::NameTree::Id node(std::uint64_t index) const { return names_.at(index); }
  const base::NameTree& tree() const { return tree_; }
  base::NameTree& tree() { return tree_; }

  std::size_t size() const { return names_.size(); }
  bool empty() const { return names_.empty(); }
  Iterator begin() const;
  Iterator end() const;

 private:
  base::NameTree tree_;
  std::vector<base::NameTree::Id> names_;  // by event index
};

// Yields the names in event order, each as a copy.
class EventNameTable::Iterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = base::NamePath;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = base::NamePath;

  Iterator(const EventNameTable* table, std::uint64_t index) : table_(table), index_(index) {}
  base::NamePath operator*() const { return table_->at(index_); }
  Iterator& operator++() {
    ++index_;
    return *this;
  }
  Iterator operator++(int) {
    Iterator old = *this;
    ++index_;
    return old;
  }
  bool operator==(const Iterator& other) const { return index_ == other.index_; }

 private:
  const EventNameTable* table_;
  std::uint64_t index_;
};

inline EventNameTable::Iterator EventNameTable::begin() const { return Iterator(this, 0); }
inline EventNameTable::Iterator EventNameTable::end() const { return Iterator(this, size()); }

struct AspectEntry {
  std::string name;                      // trimmed
  std::vector<std::string> value_names;  // value 0 is the default; never empty but in a table
                                         // for one file (AspectTable::for_one_file)
};

enum class AddAspectErrorKind {
  AlreadyExists,     // an aspect of the same name exists
  InvalidCharacter,  // the aspect or the default name breaks the name rule
};

struct AddAspectError {
  AddAspectErrorKind kind;
  char32_t character = 0;  // InvalidCharacter only: the refused character
};

std::string describe(const AddAspectError& error);

// Aspect entries at the aspect indices of one event system. Every operation that adds an aspect
// adds it to the system and to the table together, and an operation that fails changes neither.
class AspectTable {
 public:
  using const_iterator = IndexTable<AspectEntry>::const_iterator;

  AspectTable() = default;

  // A table for the names one definition file mentions, read apart from the world's table and
  // added to it afterwards: an aspect that a condition creates gets no implicit empty default, so
  // that the values of every aspect are numbered in the order the file first named them (an
  // entry may then have no value at all). Adding the names to the world's table in that order
  // gives every aspect and value the index a reading into that table itself would have given.
  static AspectTable for_one_file() {
    AspectTable table;
    table.implicit_defaults_ = false;
    return table;
  }

  // Declares an aspect with its default value (value 0). Both names are trimmed and tested
  // against the name rule (the aspect name first), then the aspect name must be new (compared
  // byte for byte). Returns the new aspect index.
  std::expected<world::Index, AddAspectError> declare_aspect(world::EventSystem& system,
                                                             std::string_view name,
                                                             std::string_view default_name);

  // The aspect of that name (trimmed), created when it is new, with the empty name as its value 0
  // and so its default. Fails with the character the name rule refuses.
  std::expected<world::Index, char32_t> aspect_for_condition(world::EventSystem& system,
                                                             std::string_view name);

  // The index of the value of that name (trimmed) of `aspect`, appended when it is new. Fails with
  // the character the name rule refuses. Requires: aspect < size().
  std::expected<world::Index, char32_t> value_index(world::Index aspect,
                                                    std::string_view value_name);

  // The entry at `index`; an index at or past size() stops the program.
  const AspectEntry& at(world::Index index) const { return entries_.at(index); }
  std::size_t size() const { return entries_.size(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

 private:
  std::optional<world::Index> find_aspect(std::string_view name) const;
  // With no default name, the entry starts without values.
  world::Index add_entry(world::EventSystem& system, std::string_view name,
                         std::optional<std::string_view> default_name);

  IndexTable<AspectEntry> entries_;
  // The names themselves are only in the entries; the indexes hold their hashes.
  base::HashSlots aspect_index_;  // aspect name -> aspect index
  // Per aspect: value name -> value index, for aspects with more than kScannedValues values.
  static constexpr std::size_t kScannedValues = 8;
  std::vector<base::HashSlots> value_indexes_;
  world::Index last_found_ = 0;    // the aspect aspect_for_condition found last
  bool implicit_defaults_ = true;  // false for the table of one file (for_one_file)
};

}  // namespace definitions

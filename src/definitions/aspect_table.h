// The names beside the event system: for every aspect its name and the names of its values, at the
// positions of the aspect and value indices. Names are looked up through hash indexes kept beside
// the entries, so a world with many names loads in time that grows with the names, not their
// square; a lookup finds exactly what a scan in index order would, since names are unique.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/name_path.h"
#include "definitions/index_table.h"
#include "world/event_system.h"

namespace definitions {

// The names of one event per event index. Name paths need not be unique.
using EventNameTable = IndexTable<base::NamePath>;

struct AspectEntry {
  std::string name;                      // trimmed
  std::vector<std::string> value_names;  // never empty; value 0 is the default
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
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept {
      return std::hash<std::string_view>{}(name);
    }
  };
  using NameIndex = std::unordered_map<std::string, world::Index, NameHash, std::equal_to<>>;

  world::Index add_entry(world::EventSystem& system, std::string_view name,
                         std::string_view default_name);

  IndexTable<AspectEntry> entries_;
  NameIndex aspect_index_;                // aspect name -> aspect index
  std::vector<NameIndex> value_indexes_;  // per aspect: value name -> value index
};

}  // namespace definitions

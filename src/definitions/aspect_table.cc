#include "definitions/aspect_table.h"

#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "base/text.h"
#include "definitions/name_rule.h"

namespace definitions {

std::string describe(const AddAspectError& error) {
  switch (error.kind) {
    case AddAspectErrorKind::AlreadyExists:
      return "An aspect of this name already exists";
    case AddAspectErrorKind::InvalidCharacter:
      return fmt::format("Invalid character '{}' for condition names",
                         base::encode_utf8(error.character));
  }
  std::abort();  // not reached: every kind returns above
}

void EventNameTable::insert_node_at(std::uint64_t index, base::NameTree::Id node) {
  if (index != names_.size()) fail_wrong_insertion_order(index, names_.size());
  names_.push_back(node);
}

std::optional<world::Index> AspectTable::find_aspect(std::string_view name) const {
  return aspect_index_.find(base::hash_bytes(name),
                            [&](std::uint64_t aspect) { return entries_[aspect].name == name; });
}

world::Index AspectTable::add_entry(world::EventSystem& system, std::string_view name,
                                    std::optional<std::string_view> default_name) {
  const world::Index index = system.add_aspect();
  AspectEntry entry{std::string(name), {}};
  if (default_name) entry.value_names.emplace_back(*default_name);
  entries_.insert_at(index, std::move(entry));
  aspect_index_.insert(base::hash_bytes(name), index);
  value_indexes_.emplace_back();  // filled once the aspect has more than kScannedValues values
  return index;
}

std::expected<world::Index, AddAspectError> AspectTable::declare_aspect(
    world::EventSystem& system, std::string_view name, std::string_view default_name) {
  name = base::trim(name);
  if (auto bad = first_invalid_name_char(name)) {
    return std::unexpected(
        AddAspectError{.kind = AddAspectErrorKind::InvalidCharacter, .character = *bad});
  }
  default_name = base::trim(default_name);
  if (auto bad = first_invalid_name_char(default_name)) {
    return std::unexpected(
        AddAspectError{.kind = AddAspectErrorKind::InvalidCharacter, .character = *bad});
  }
  if (find_aspect(name)) {
    return std::unexpected(AddAspectError{AddAspectErrorKind::AlreadyExists});
  }
  return add_entry(system, name, default_name);
}

std::expected<world::Index, char32_t> AspectTable::aspect_for_condition(world::EventSystem& system,
                                                                        std::string_view name) {
  name = base::trim(name);
  // Every stored name passed the name rule, so a name that is found needs no test; only a new
  // one is tested before it is stored. Conditions name the same aspect many times in a row (every
  // event of a region requires its gate), so the aspect found last is tried before the index.
  if (last_found_ < entries_.size() && entries_[last_found_].name == name) return last_found_;
  if (auto found = find_aspect(name)) {
    last_found_ = *found;
    return *found;
  }
  if (auto bad = first_invalid_name_char(name)) return std::unexpected(*bad);
  return add_entry(system, name,
                   implicit_defaults_ ? std::optional<std::string_view>("") : std::nullopt);
}

std::expected<world::Index, char32_t> AspectTable::value_index(world::Index aspect,
                                                               std::string_view value_name) {
  AspectEntry& entry = entries_.at(aspect);
  value_name = base::trim(value_name);
  // As in aspect_for_condition, only a new name is tested against the name rule.
  const auto refused = [value_name] { return first_invalid_name_char(value_name); };
  std::vector<std::string>& names = entry.value_names;
  base::HashSlots& values = value_indexes_[aspect];
  const world::Index index = names.size();
  // Most aspects have a handful of values, which a scan compares faster than a hash finds them
  // (they sit side by side); the hash index is kept only for aspects with more.
  if (names.size() <= kScannedValues) {
    for (std::size_t v = 0; v < names.size(); ++v) {
      if (names[v] == value_name) return v;
    }
    if (auto bad = refused()) return std::unexpected(*bad);
    names.emplace_back(value_name);
    if (names.size() > kScannedValues) {
      for (std::size_t v = 0; v < names.size(); ++v) values.insert(base::hash_bytes(names[v]), v);
    }
    return index;
  }
  const std::uint64_t hash = base::hash_bytes(value_name);
  if (auto found =
          values.find(hash, [&](std::uint64_t value) { return names[value] == value_name; })) {
    return *found;
  }
  if (auto bad = refused()) return std::unexpected(*bad);
  names.emplace_back(value_name);
  values.insert(hash, index);
  return index;
}

}  // namespace definitions

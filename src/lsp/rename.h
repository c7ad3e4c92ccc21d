// Renaming an event, an aspect or a value in every file of its world: the edits that give each
// place that names it (occurrences.h) the new name, or the reason the new name cannot be taken.
// A new name is taken only when the readers would read every edited place back as the same
// single name: it passes the name rule of definition files, has no blanks at its ends (the
// readers trim them), is no other aspect's, value's or event's, and every test script step
// keeps naming exactly the events it named.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/occurrences.h"

namespace lsp {

// Replaces the columns `place` spans in its line with `text`.
struct TextEdit {
  Place place;
  std::string text;
  auto operator<=>(const TextEdit&) const = default;
};

// The part of the name at `column` (from 1, in characters) of `line` (from 0) of `path` that a
// rename replaces: the whole name, or an event's last part; on a header line of an event or its
// dialog, its header's name.
std::optional<Place> rename_range(const WorldNames& world, const std::string& path,
                                  std::size_t line, std::size_t column);

// The edits that rename `subject` to `new_name`, in the order of the occurrences; none when the
// name is already its own. Otherwise the reason, as a sentence for the author.
std::expected<std::vector<TextEdit>, std::string> rename(const WorldNames& world,
                                                         const Subject& subject,
                                                         std::string_view new_name);

}  // namespace lsp

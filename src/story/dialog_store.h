// Many dialogs packed into one buffer, for a story of tens of thousands of events: a dialog costs
// its text and a few bytes of lengths instead of a string and a list per block and per line.
// Dialogs are only appended; each is named by the id that adding it returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/byte_arena.h"
#include "story/story_file.h"

namespace story {

class DialogStore {
 public:
  using Id = std::uint64_t;

  // Appends a copy of `dialog`; returns its id.
  Id add(const Dialog& dialog);
  // Appends `dialog` as encode() wrote it; returns its id.
  Id add_encoded(std::string_view encoded) { return bytes_.append(encoded); }
  // Appends the record of `dialog` to `out`, as add stores it, so that dialogs can be encoded
  // apart from the store (on another thread) and added later.
  static void encode(const Dialog& dialog, std::string& out);

  // A copy of the dialog. Requires: `id` came from add on this store.
  Dialog get(Id id) const;

  // The speaker (possibly empty) and the first line of the dialog's first block; nothing when the
  // dialog has no block or its first block no line. Requires as for get.
  struct FirstLine {
    std::string_view speaker;
    std::string_view line;
  };
  std::optional<FirstLine> first_line(Id id) const;

  // The bytes held.
  std::size_t bytes() const { return bytes_.capacity(); }

 private:
  // Per dialog one record: the block count, then per block the speaker, the line count and the
  // lines; every count and every text's length in 7-bit groups, low first (see
  // base::append_name_part).
  base::ByteArena bytes_;
  std::string scratch_;  // the record being encoded
};

}  // namespace story

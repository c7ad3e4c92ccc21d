// The story: one dialog for each name path that the story files define. A story is read from a
// single story file or from a directory tree of them, where every subdirectory and file adds its
// stem to the name paths below it, so a story tree that mirrors the definition tree names each
// dialog exactly as its event.
#pragma once

#include <cstddef>
#include <cstdio>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/byte_arena.h"
#include "base/hash_slots.h"
#include "base/name_path.h"
#include "story/dialog_store.h"
#include "story/story_file.h"

namespace story {

// Dialogs keyed by name path. The dialogs are packed into one DialogStore and found through a
// hash index over the packed name paths, so a story of many dialogs costs little more than its
// text; a dialog replaced or taken out stays in the store (unreachable) until the story is
// dropped.
class Story {
 public:
  // Stores `dialog` under `path`, replacing any dialog already stored there.
  void add(const base::NamePath& path, const Dialog& dialog);

  // Removes the dialog stored under `path` and returns it; nothing when there is none.
  std::optional<Dialog> take_dialog(const base::NamePath& path);

  // As take_dialog, for a name path packed by base::pack_name_path, returning the dialog's id in
  // store() instead of a copy.
  std::optional<DialogStore::Id> take_dialog_id(std::string_view packed_path);

  // The number of dialogs stored and not taken.
  std::size_t size() const { return size_; }

  // Every stored dialog not taken, with its name path, in no particular order.
  std::vector<std::pair<base::NamePath, Dialog>> dialogs() const;

  // Where the ids of take_dialog_id point; moving it out leaves the story unusable.
  DialogStore& store() { return store_; }

 private:
  struct Entry {
    std::uint64_t key;  // the packed name path in keys_
    std::size_t key_size;
    DialogStore::Id dialog;
    bool taken;
  };

  std::optional<std::size_t> find(std::string_view packed_path, std::uint64_t hash) const;
  std::string_view key_of(const Entry& entry) const {
    return keys_.view(entry.key, entry.key_size);
  }

  DialogStore store_;
  base::ByteArena keys_;
  std::vector<Entry> entries_;
  base::HashSlots index_;  // packed name path -> position in entries_
  std::size_t size_ = 0;
  std::string scratch_key_;  // reused by add
};

// Loads the story at `path`. A path that can be listed is walked as a directory, entries in the
// order the file system lists them; anything else is a story file when its extension is exactly
// "dlg" and contributes nothing otherwise (so a missing path gives an empty story). When two files
// or two headers give the same name path, the one read last wins. An entry that cannot be read is
// reported on `warnings` as "Warning: failed to read entry in <directory>" and passed over;
// entries whose stem is not UTF-8, and directories already on the walk's own path (links back to
// an ancestor), are passed over silently. Returns the first StoryError of any story file.
std::expected<Story, StoryError> load_story(const std::string& path, std::FILE* warnings = stderr);

}  // namespace story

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

// Dialogs keyed by name path. The dialogs are packed into one DialogStore and the name paths are
// nodes of one NameTree, which shares their prefixes, so a story of many dialogs costs little more
// than its text; a dialog replaced or taken out stays in the store (unreachable) until the story
// is dropped.
class Story {
 public:
  // Stores `dialog` under `path`, replacing any dialog already stored there.
  void add(const base::NamePath& path, const Dialog& dialog) { add(names_.add_path(path), dialog); }
  // The same for a node of names().
  void add(base::NameTree::Id path, const Dialog& dialog);

  // Removes the dialog stored under `path` and returns it; nothing when there is none.
  std::optional<Dialog> take_dialog(const base::NamePath& path);

  // As take_dialog, for a node of names(), returning the dialog's id in store() instead of a copy.
  std::optional<DialogStore::Id> take_dialog_id(base::NameTree::Id path);

  // Whether a dialog is stored under the node `path` of names() and not taken.
  bool contains(base::NameTree::Id path) const;

  // The name paths of the dialogs; parsers add the paths they read here.
  const base::NameTree& names() const { return names_; }
  base::NameTree& names() { return names_; }

  // The number of dialogs stored and not taken.
  std::size_t size() const { return size_; }

  // Every stored dialog not taken, with its name path, in no particular order.
  std::vector<std::pair<base::NamePath, Dialog>> dialogs() const;

  // Where the ids of take_dialog_id point; moving it out leaves the story unusable.
  DialogStore& store() { return store_; }

 private:
  struct Entry {
    base::NameTree::Id path;
    DialogStore::Id dialog;
    bool taken;
  };

  // The entry stored under `path`, if any.
  Entry* find(base::NameTree::Id path);
  const Entry* find(base::NameTree::Id path) const;

  DialogStore store_;
  base::NameTree names_;
  std::vector<Entry> entries_;                // in the order first added
  std::vector<std::uint32_t> entry_of_node_;  // by node: position in entries_ plus one, 0 for none
  std::size_t size_ = 0;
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

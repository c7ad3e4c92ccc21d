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
#include <unordered_map>

#include "base/name_path.h"
#include "story/story_file.h"

namespace story {

// Dialogs keyed by name path; the map has no meaningful order.
class Story {
 public:
  // Stores `dialog` under `path`, replacing any dialog already stored there.
  void add(base::NamePath path, Dialog dialog);

  // Removes the dialog stored under `path` and returns it; nothing when there is none.
  std::optional<Dialog> take_dialog(const base::NamePath& path);

  std::size_t size() const { return dialogs_.size(); }

  // Every stored dialog, in no particular order.
  const std::unordered_map<base::NamePath, Dialog, base::NamePathHash>& dialogs() const {
    return dialogs_;
  }

 private:
  std::unordered_map<base::NamePath, Dialog, base::NamePathHash> dialogs_;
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

// The story: one dialog for each name path that the story files define. A story is read from a
// single story file or from a directory tree of them, where every subdirectory and file adds its
// stem to the name paths below it, so a story tree that mirrors the definition tree names each
// dialog exactly as its event.
#pragma once

#include <cstddef>
#include <cstdio>
#include <expected>
#include <map>
#include <memory>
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
  // The same for a dialog encoded by DialogStore::encode.
  void add_encoded(base::NameTree::Id path, std::string_view encoded_dialog);

  // Removes the dialog stored under `path` and returns it; nothing when there is none.
  std::optional<Dialog> take_dialog(const base::NamePath& path);

  // As take_dialog, for a node of names(), returning the dialog's id in store() instead of a copy.
  std::optional<DialogStore::Id> take_dialog_id(base::NameTree::Id path);

  // Whether a dialog is stored under the node `path` of names() and not taken.
  bool contains(base::NameTree::Id path) const;
  // The speaker and first line of the dialog stored under the node `path` of names() and not
  // taken, as DialogStore::first_line has them; nothing without one.
  std::optional<DialogStore::FirstLine> first_line(base::NameTree::Id path) const;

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
    DialogStore::Id dialog;
    base::NameTree::Id path;
    bool taken;
  };

  // The entry stored under `path`, if any.
  Entry* find(base::NameTree::Id path);
  const Entry* find(base::NameTree::Id path) const;
  // Stores the dialog `id` of store_ under `path`.
  void add_id(base::NameTree::Id path, DialogStore::Id id);

  DialogStore store_;
  base::NameTree names_;
  std::vector<Entry> entries_;                // in the order first added
  std::vector<std::uint32_t> entry_of_node_;  // by node: position in entries_ plus one, 0 for none
  std::size_t size_ = 0;
};

// What the story loader tells its caller while it reads, besides the result.
class StoryReporter {
 public:
  virtual ~StoryReporter() = default;
  // A story file failed with `error`, its first error (with its path and line). Returns whether
  // the load goes on with the next file; the load fails with its first error either way.
  virtual bool story_failed(const StoryError& error) = 0;
  // An entry of `directory` could not be read; it is passed over.
  virtual void unreadable_entry(const std::string& directory) = 0;
  // A story file was opened; the dialogs told from here on stand in it.
  virtual void story_file(const std::string& path) { (void)path; }
  // A dialog of the story file last opened, named by the node `path` of `names` (the story's
  // names(), one tree for the whole load), under the header at `header_line` (from 1; 0 before
  // the first header). Told only for a file that was read whole, in the order its dialogs were
  // completed; the dialogs of a failing file are dropped.
  virtual void dialog_defined(const base::NameTree& names, base::NameTree::Id path,
                              std::size_t header_line) {
    (void)names;
    (void)path;
    (void)header_line;
  }
  // Whether the reporter wants story_file and dialog_defined at all; a load whose telling is
  // kept to be told later keeps them only then.
  virtual bool wants_dialogs() const { return true; }
};

// Loads the story at `path`. A path that can be listed is walked as a directory, entries in
// byte order of their names; anything else is a story file when its extension is exactly
// "dlg" and contributes nothing otherwise (so a missing path gives an empty story). When two files
// or two headers give the same name path, the one read last wins. An entry that cannot be read is
// told to the reporter and passed over; entries whose stem is not UTF-8, and directories already
// on the walk's own path (links back to an ancestor), are passed over silently. Every failing
// file is told to the reporter, which decides whether the load goes on; the result is the first
// StoryError of any story file.
//
// The files of a tree are read and parsed on `options.threads` threads and added to the story on
// the calling thread in the order of the walk; the reporter is told only from the calling thread,
// and everything it is told, and the result, is that of a load on one thread.
//
// A load given a cache reads again only the files whose text changed (base::text_stamp), reusing
// what earlier loads made of the others, and its result and everything it tells are those of a
// load that reads every file. It keeps the files it read and drops the others.
struct StoryFileCache {
  struct File;  // what one file made, with the stamp of the text it was read from
  std::map<std::string, std::shared_ptr<const File>> files;  // by the path the walk gave it
};
struct LoadOptions {
  // The threads that read and parse story files: 0 for base::load_threads(), 1 to read one file
  // after another on the calling thread.
  std::size_t threads = 0;
  // What earlier loads kept; none for a load that reads every file and keeps nothing.
  StoryFileCache* cache = nullptr;
};
std::expected<Story, StoryError> load_story(const std::string& path, StoryReporter& reporter,
                                            const LoadOptions& options = {});

// Writes "Warning: failed to read entry in <directory>" and a line break to `warnings`.
void warn_unreadable_entry(std::FILE* warnings, const std::string& directory);

// As above, stopping at the first failing file; an unreadable entry is warned about on
// `warnings`.
std::expected<Story, StoryError> load_story(const std::string& path, std::FILE* warnings = stderr);

}  // namespace story

// File-system helpers for the loaders: joining paths with "/", file stems and extensions,
// directory listings in byte order of the entry names, and the one walk over a file tree.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "base/name_path.h"
#include "base/text.h"

namespace base {

// `dir` and `name` joined by "/" (no second "/" when `dir` already ends with one).
std::string join_path(std::string_view dir, std::string_view name);

// The last component of a path ("hall.vrd" for "defs/rooms/hall.vrd").
std::string_view file_name_of(std::string_view path);

// The directory part of a path, empty when it has none ("stories/one" for "stories/one/orvel",
// "/" for "/orvel").
std::string_view parent_of(std::string_view path);

// A file name split at its last ".": the stem before it and the extension after it. A name
// without ".", or whose only "." is its first character, is its own stem and has no extension.
struct FileNameParts {
  std::string_view stem;
  std::optional<std::string_view> extension;
};
FileNameParts split_file_name(std::string_view name);

// One entry of a listing; no name when the listing reported the entry as unreadable.
using ListedEntry = std::optional<std::string>;

// The entries of a directory without "." and "..", in byte order of their names as `LC_ALL=C ls`
// gives them ("B" < "Z" < "_" < "a" < "é"), files and directories in one order, whatever order the
// file system returns them in; an unreadable entry comes last. The errno when the directory
// cannot be opened for listing.
std::expected<std::vector<ListedEntry>, int> list_directory(const std::string& path);

// An entry of a listing with what the listing itself tells of it: whether the entry is a
// regular file (not a link to one), so that a walk can take such files without asking the file
// system about each again. False when the listing does not tell.
struct ListedKind {
  ListedEntry name;  // none when the listing reported the entry as unreadable
  bool regular_file = false;
};

// As list_directory, with the kind of each entry.
std::expected<std::vector<ListedKind>, int> list_directory_kinds(const std::string& path);

// What a path is, following links.
struct PathInfo {
  bool is_regular_file = false;
  bool is_directory = false;
  dev_t device = 0;
  ino_t inode = 0;
};
std::expected<PathInfo, int> path_info(const std::string& path);

// Creates the directory `path` and any missing directory above it; nothing when it is one already.
// The errno of the first step that failed (EEXIST when something else than a directory is there).
std::expected<void, int> make_directories(const std::string& path);

// The directories on the current path of a walk, by device and inode.
class WalkPath {
 public:
  bool contains(const PathInfo& info) const;
  void push(const PathInfo& info) { ids_.push_back({info.device, info.inode}); }
  void pop() { ids_.pop_back(); }

 private:
  struct Id {
    dev_t device;
    ino_t inode;
  };
  std::vector<Id> ids_;
};

namespace detail {

template <typename Rules>
auto walk_tree(const std::string& path, NamePath& prefix, WalkPath& walk_path, Rules& rules)
    -> decltype(rules.file(path)) {
  auto listing = list_directory_kinds(path);
  if (!listing) return rules.not_listed(path);
  // Recursion follows the directory nesting; the walk path keeps links from making it endless.
  const auto info = path_info(path);
  if (info) {
    if (walk_path.contains(*info)) return {};
    walk_path.push(*info);
  }
  decltype(rules.file(path)) result{};
  for (const ListedKind& entry : *listing) {
    if (!entry.name) {
      rules.unreadable_entry(path);
      continue;
    }
    const std::string_view stem = split_file_name(*entry.name).stem;
    if (!is_valid_utf8(stem)) continue;
    prefix.emplace_back(stem);
    const std::string entry_path = join_path(path, *entry.name);
    // An entry that the listing tells is a regular file cannot be listed as a directory.
    result = entry.regular_file ? rules.file(entry_path)
                                : walk_tree(entry_path, prefix, walk_path, rules);
    prefix.pop_back();
    if (!result) break;
  }
  if (info) walk_path.pop();
  return result;
}

}  // namespace detail

// The walk over a file tree that the loaders share. A path that can be listed is a directory:
// its entries are walked in the order of list_directory_kinds, each with its stem on top of
// `prefix` while it is walked. An entry whose stem is not UTF-8 cannot be named (a name path is
// text) and is passed over silently, as is a directory already on the walk's own path (a link
// back to an ancestor). The walk tells `rules` what it meets, each loader deciding what it is:
//   rules.file(path)                   an entry that the listing tells is a regular file
//   rules.not_listed(path)             a path that cannot be listed as a directory
//   rules.unreadable_entry(directory)  an entry of `directory` that the listing reports as
//                                      unreadable; it is passed over
// Their results are of a type whose default value is a success (as std::expected<void, E>); the
// first that converts to false ends the walk and is returned, otherwise a success is.
template <typename Rules>
auto walk_tree(const std::string& path, NamePath& prefix, Rules& rules)
    -> decltype(rules.file(path)) {
  WalkPath walk_path;
  return detail::walk_tree(path, prefix, walk_path, rules);
}

}  // namespace base

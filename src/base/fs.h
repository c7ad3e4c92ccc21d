// File-system helpers for the tree walks of the loaders: joining paths with "/", file stems and
// extensions, directory listings in byte order of the entry names, and the identity of a directory
// so that a walk can skip a directory already on its own path.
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

// The loop over the entries of a listed directory that the tree walks of the loaders share; each
// walk passes its own rules as `visit`. Every entry is visited as visit(entry_path, regular_file)
// with its stem on top of `prefix`; an entry that the listing reports as unreadable is told to
// `on_unreadable` and passed over; an entry whose stem is not UTF-8 cannot be named (a name path
// is text) and is passed over silently. The first visit that fails (its result converts to false)
// ends the loop; its result, or the last one's, or a default one, is returned.
template <typename Visit, typename OnUnreadable>
auto visit_entries(std::string_view directory, const std::vector<ListedKind>& listing,
                   NamePath& prefix, Visit&& visit, OnUnreadable&& on_unreadable)
    -> decltype(visit(std::string(), false)) {
  decltype(visit(std::string(), false)) result{};
  for (const ListedKind& entry : listing) {
    if (!entry.name) {
      on_unreadable();
      continue;
    }
    const std::string_view stem = split_file_name(*entry.name).stem;
    if (!is_valid_utf8(stem)) continue;
    prefix.emplace_back(stem);
    result = visit(join_path(directory, *entry.name), entry.regular_file);
    prefix.pop_back();
    if (!result) break;
  }
  return result;
}

}  // namespace base

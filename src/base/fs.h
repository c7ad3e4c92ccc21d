// File-system helpers for the tree walks of the loaders: joining paths with "/", file stems and
// extensions, directory listings in the order the file system returns them, and the identity of a
// directory so that a walk can skip a directory already on its own path.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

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

// The entries of a directory in the order the file system returns them, without "." and "..";
// the errno when the directory cannot be opened for listing.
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

}  // namespace base

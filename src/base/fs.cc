#include "base/fs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <utility>

#include "base/file.h"

namespace base {

std::string join_path(std::string_view dir, std::string_view name) {
  std::string path(dir);
  // An empty `dir` gets no "/", which would turn a relative name into an absolute path.
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

// Trailing slashes are ignored, so "a/b/" gives "b"; the root "/" keeps its only slash and gives
// an empty name.
std::string_view file_name_of(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view parent_of(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  if (slash == 0) return path.substr(0, 1);
  return path.substr(0, slash);
}

FileNameParts split_file_name(std::string_view name) {
  // Without this case the last dot, at index 1, would split ".." into the stem "." and an empty
  // extension.
  if (name == "..") return {name, std::nullopt};
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

std::expected<std::vector<ListedKind>, int> list_directory_kinds(const std::string& path) {
  auto name = c_path(path);
  if (!name) return std::unexpected(name.error());
  DIR* dir = ::opendir(*name);
  if (dir == nullptr) return std::unexpected(errno);
  std::vector<ListedKind> entries;
  for (;;) {
    // readdir returns null both at the end and on failure, and leaves errno alone at the end, so
    // it must be cleared before each call.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      // A failing readdir ends the listing; it is reported as one unreadable entry.
      if (errno != 0) entries.push_back(ListedKind{std::nullopt});
      break;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    // The name is copied because a later readdir may overwrite the entry. A link, or a type the
    // file system does not report, counts as not regular.
    entries.push_back(ListedKind{std::string(name), entry->d_type == DT_REG});
  }
  ::closedir(dir);
  // Byte order of the names, as std::string compares them (bytes as unsigned values), so that a
  // world reads the same on every file system. Names in a directory are unique; the unreadable
  // entry that may end a listing stays last.
  std::sort(entries.begin(), entries.end(), [](const ListedKind& a, const ListedKind& b) {
    // A nameless entry is never less than another, itself included, which keeps the ordering
    // strict as std::sort requires.
    return a.name && (!b.name || *a.name < *b.name);
  });
  return entries;
}

std::expected<std::vector<ListedEntry>, int> list_directory(const std::string& path) {
  auto listed = list_directory_kinds(path);
  if (!listed) return std::unexpected(listed.error());
  std::vector<ListedEntry> entries;
  entries.reserve(listed->size());
  for (ListedKind& entry : *listed) entries.push_back(std::move(entry.name));
  return entries;
}

std::expected<PathInfo, int> path_info(const std::string& path) {
  auto name = c_path(path);
  if (!name) return std::unexpected(name.error());
  struct stat st;
  // stat follows links, so a link to a directory yields the target's device and inode, and
  // WalkPath recognises it.
  if (::stat(*name, &st) != 0) return std::unexpected(errno);
  return PathInfo{S_ISREG(st.st_mode), S_ISDIR(st.st_mode), st.st_dev, st.st_ino};
}

// Both numbers must match, since an inode number is unique only within its device.
bool WalkPath::contains(const PathInfo& info) const {
  for (const Id& id : ids_) {
    if (id.device == info.device && id.inode == info.inode) return true;
  }
  return false;
}

std::expected<void, int> make_directories(const std::string& path) {
  if (path.empty()) return std::unexpected(ENOENT);
  // Each directory from the top down: up to every "/" past the first character, then the whole.
  // Something in the way above the last one makes the next step fail with ENOTDIR.
  for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string at = path.substr(0, end);
    if (!at.ends_with('/') && ::mkdir(at.c_str(), 0777) != 0 && errno != EEXIST) {
      return std::unexpected(errno);
    }
    if (end != std::string::npos) continue;
    struct stat st;
    if (::stat(at.c_str(), &st) != 0) return std::unexpected(errno);
    if (!S_ISDIR(st.st_mode)) return std::unexpected(EEXIST);
    return {};
  }
}

}  // namespace base

#include "story/story.h"

#include <utility>

#include <fmt/core.h>

#include "base/fs.h"
#include "base/text.h"

namespace story {

std::optional<std::size_t> Story::find(std::string_view packed_path, std::uint64_t hash) const {
  return index_.find(hash, [&](std::uint64_t at) { return key_of(entries_[at]) == packed_path; });
}

void Story::add(const base::NamePath& path, const Dialog& dialog) {
  std::string& packed = scratch_key_;
  packed.clear();
  for (const std::string& part : path) base::append_name_part(packed, part);
  const std::uint64_t hash = base::hash_bytes(packed);
  const DialogStore::Id id = store_.add(dialog);
  if (auto at = find(packed, hash)) {
    Entry& entry = entries_[*at];
    if (entry.taken) ++size_;
    entry.dialog = id;
    entry.taken = false;
    return;
  }
  entries_.push_back(Entry{keys_.append(packed), packed.size(), id, false});
  index_.insert(hash, entries_.size() - 1);
  ++size_;
}

std::optional<DialogStore::Id> Story::take_dialog_id(std::string_view packed_path) {
  auto at = find(packed_path, base::hash_bytes(packed_path));
  if (!at || entries_[*at].taken) return std::nullopt;
  entries_[*at].taken = true;
  --size_;
  return entries_[*at].dialog;
}

std::optional<Dialog> Story::take_dialog(const base::NamePath& path) {
  auto id = take_dialog_id(base::pack_name_path(path));
  if (!id) return std::nullopt;
  return store_.get(*id);
}

std::vector<std::pair<base::NamePath, Dialog>> Story::dialogs() const {
  std::vector<std::pair<base::NamePath, Dialog>> out;
  for (const Entry& entry : entries_) {
    if (!entry.taken)
      out.emplace_back(base::unpack_name_path(key_of(entry)), store_.get(entry.dialog));
  }
  return out;
}

namespace {

constexpr std::string_view kStoryExtension = "dlg";

class StoryWalk {
 public:
  explicit StoryWalk(std::FILE* warnings) : warnings_(warnings) {}

  // Recursion follows the directory nesting; the walk path keeps links from making it endless.
  std::expected<void, StoryError> visit(const std::string& path, base::NamePath& prefix) {
    auto entries = base::list_directory_kinds(path);
    if (!entries) return visit_file(path, prefix);

    const auto info = base::path_info(path);
    if (info) {
      if (walk_.contains(*info)) return {};
      walk_.push(*info);
    }
    for (const base::ListedKind& entry : *entries) {
      if (!entry.name) {
        fmt::print(warnings_, "Warning: failed to read entry in {}\n", base::to_display(path));
        continue;
      }
      const std::string_view stem = base::split_file_name(*entry.name).stem;
      if (!base::is_valid_utf8(stem)) continue;
      prefix.emplace_back(stem);
      // An entry that the listing tells is a regular file cannot be listed as a directory; it
      // is taken as a file at once.
      const std::string entry_path = base::join_path(path, *entry.name);
      auto visited =
          entry.regular_file ? visit_file(entry_path, prefix) : visit(entry_path, prefix);
      prefix.pop_back();
      if (!visited) return visited;
    }
    if (info) walk_.pop();
    return {};
  }

  Story take_story() { return std::move(story_); }

 private:
  std::expected<void, StoryError> visit_file(const std::string& path,
                                             const base::NamePath& prefix) {
    if (base::split_file_name(base::file_name_of(path)).extension != kStoryExtension) return {};
    auto entries = parse_story_file(path, prefix);
    if (!entries) return std::unexpected(std::move(entries.error()));
    for (const DialogEntry& entry : *entries) story_.add(entry.first, entry.second);
    return {};
  }

  std::FILE* warnings_;
  base::WalkPath walk_;
  Story story_;
};

}  // namespace

std::expected<Story, StoryError> load_story(const std::string& path, std::FILE* warnings) {
  StoryWalk walk(warnings);
  base::NamePath prefix;
  if (auto visited = walk.visit(path, prefix); !visited) {
    return std::unexpected(std::move(visited.error()));
  }
  return walk.take_story();
}

}  // namespace story

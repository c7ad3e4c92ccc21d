#include "story/story.h"

#include <utility>

#include <fmt/core.h>

#include "base/text.h"
#include "story/story_walk.h"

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

std::expected<Story, StoryError> load_story(const std::string& path, std::FILE* warnings) {
  Story story;
  auto walked = walk_story_files(
      path,
      [&story](const std::string& file,
               const base::NamePath& prefix) -> std::expected<void, StoryError> {
        auto entries = parse_story_file(file, prefix);
        if (!entries) return std::unexpected(std::move(entries.error()));
        for (const DialogEntry& entry : *entries) story.add(entry.first, entry.second);
        return {};
      },
      [warnings](const std::string& directory) {
        fmt::print(warnings, "Warning: failed to read entry in {}\n", base::to_display(directory));
      });
  if (!walked) return std::unexpected(std::move(walked.error()));
  return story;
}

}  // namespace story

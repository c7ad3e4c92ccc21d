#include "story/story.h"

#include <utility>

#include <fmt/core.h>

#include "base/text.h"
#include "story/story_walk.h"

namespace story {

const Story::Entry* Story::find(base::NameTree::Id path) const {
  if (path >= entry_of_node_.size() || entry_of_node_[path] == 0) return nullptr;
  return &entries_[entry_of_node_[path] - 1];
}

Story::Entry* Story::find(base::NameTree::Id path) {
  return const_cast<Entry*>(std::as_const(*this).find(path));
}

void Story::add(base::NameTree::Id path, const Dialog& dialog) {
  const DialogStore::Id id = store_.add(dialog);
  if (Entry* entry = find(path)) {
    if (entry->taken) ++size_;
    entry->dialog = id;
    entry->taken = false;
    return;
  }
  entries_.push_back(Entry{path, id, false});
  if (entry_of_node_.size() <= path) entry_of_node_.resize(std::size_t{path} + 1, 0);
  entry_of_node_[path] = static_cast<std::uint32_t>(entries_.size());
  ++size_;
}

std::optional<DialogStore::Id> Story::take_dialog_id(base::NameTree::Id path) {
  Entry* entry = find(path);
  if (entry == nullptr || entry->taken) return std::nullopt;
  entry->taken = true;
  --size_;
  return entry->dialog;
}

bool Story::contains(base::NameTree::Id path) const {
  const Entry* entry = find(path);
  return entry != nullptr && !entry->taken;
}

std::optional<Dialog> Story::take_dialog(const base::NamePath& path) {
  auto node = names_.find_path(path);
  if (!node) return std::nullopt;
  auto id = take_dialog_id(*node);
  if (!id) return std::nullopt;
  return store_.get(*id);
}

std::vector<std::pair<base::NamePath, Dialog>> Story::dialogs() const {
  std::vector<std::pair<base::NamePath, Dialog>> out;
  for (const Entry& entry : entries_) {
    if (!entry.taken) out.emplace_back(names_.path(entry.path), store_.get(entry.dialog));
  }
  return out;
}

std::expected<Story, StoryError> load_story(const std::string& path, std::FILE* warnings) {
  Story story;
  auto walked = walk_story_files(
      path,
      [&story](const std::string& file,
               const base::NamePath& prefix) -> std::expected<void, StoryError> {
        auto entries = parse_story_file(file, story.names(), story.names().add_path(prefix));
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

#include "story/story.h"

#include <utility>

#include <fmt/core.h>

#include "base/file.h"
#include "base/quote.h"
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
  entries_.push_back(Entry{.path = path, .dialog = id, .taken = false});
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

std::expected<Story, StoryError> load_story(const std::string& path, StoryReporter& reporter) {
  Story story;
  std::optional<StoryError> first_error;
  auto walked = walk_story_files(
      path,
      [&](const std::string& file,
          const base::NamePath& prefix) -> std::expected<void, StoryError> {
        auto parsed = parse_story_file(file, story.names(), story.names().add_path(prefix));
        // A file that cannot be opened was never a file of the story.
        if (parsed || parsed.error().kind != StoryErrorKind::OpenFailed) reporter.story_file(file);
        if (!parsed) {
          if (!first_error) first_error = parsed.error();
          if (!reporter.story_failed(parsed.error())) return std::unexpected(*first_error);
          return {};
        }
        for (std::size_t i = 0; i < parsed->dialogs.size(); ++i) {
          reporter.dialog_defined(story.names(), parsed->dialogs[i].first, parsed->header_lines[i]);
          story.add(parsed->dialogs[i].first, parsed->dialogs[i].second);
        }
        return {};
      },
      [&reporter](const std::string& directory) { reporter.unreadable_entry(directory); });
  if (!walked) return std::unexpected(std::move(walked.error()));
  if (first_error) return std::unexpected(std::move(*first_error));
  return story;
}

void warn_unreadable_entry(std::FILE* warnings, const std::string& directory) {
  (void)base::write_text(
      warnings, fmt::format("Warning: failed to read entry in {}\n", base::safe_text(directory)));
}

namespace {

// Stops at the first failing file and warns about unreadable entries.
class WarningReporter final : public StoryReporter {
 public:
  explicit WarningReporter(std::FILE* warnings) : warnings_(warnings) {}
  bool story_failed(const StoryError&) override { return false; }
  void unreadable_entry(const std::string& directory) override {
    warn_unreadable_entry(warnings_, directory);
  }

 private:
  std::FILE* warnings_;
};

}  // namespace

std::expected<Story, StoryError> load_story(const std::string& path, std::FILE* warnings) {
  WarningReporter reporter(warnings);
  return load_story(path, reporter);
}

}  // namespace story

#include "story/story.h"

#include <utility>

#include <fmt/core.h>

#include "base/file.h"
#include "base/quote.h"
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

std::expected<Story, StoryError> load_story(const std::string& path, StoryReporter& reporter) {
  Story story;
  std::optional<StoryError> first_error;
  auto walked = walk_story_files(
      path,
      [&](const std::string& file,
          const base::NamePath& prefix) -> std::expected<void, StoryError> {
        auto parsed = parse_story_file(file, prefix);
        // A file that cannot be opened was never a file of the story.
        if (parsed || parsed.error().kind != StoryErrorKind::OpenFailed) reporter.story_file(file);
        if (!parsed) {
          if (!first_error) first_error = parsed.error();
          if (!reporter.story_failed(parsed.error())) return std::unexpected(*first_error);
          return {};
        }
        for (std::size_t i = 0; i < parsed->dialogs.size(); ++i) {
          reporter.dialog_defined(parsed->dialogs[i].first, parsed->header_lines[i]);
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

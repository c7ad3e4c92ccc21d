#include "story/story.h"

#include <utility>

#include <fmt/core.h>

#include "base/fs.h"
#include "base/text.h"

namespace story {

void Story::add(base::NamePath path, Dialog dialog) {
  dialogs_.insert_or_assign(std::move(path), std::move(dialog));
}

std::optional<Dialog> Story::take_dialog(const base::NamePath& path) {
  auto found = dialogs_.find(path);
  if (found == dialogs_.end()) return std::nullopt;
  Dialog dialog = std::move(found->second);
  dialogs_.erase(found);
  return dialog;
}

namespace {

constexpr std::string_view kStoryExtension = "dlg";

class StoryWalk {
 public:
  explicit StoryWalk(std::FILE* warnings) : warnings_(warnings) {}

  // Recursion follows the directory nesting; the walk path keeps links from making it endless.
  std::expected<void, StoryError> visit(const std::string& path, base::NamePath& prefix) {
    auto entries = base::list_directory(path);
    if (!entries) return visit_file(path, prefix);

    const auto info = base::path_info(path);
    if (info) {
      if (walk_.contains(*info)) return {};
      walk_.push(*info);
    }
    for (const base::ListedEntry& entry : *entries) {
      if (!entry) {
        fmt::print(warnings_, "Warning: failed to read entry in {}\n", base::to_display(path));
        continue;
      }
      const std::string_view stem = base::split_file_name(*entry).stem;
      if (!base::is_valid_utf8(stem)) continue;
      prefix.emplace_back(stem);
      auto visited = visit(base::join_path(path, *entry), prefix);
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
    for (DialogEntry& entry : *entries) story_.add(std::move(entry.first), std::move(entry.second));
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

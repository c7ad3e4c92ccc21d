#include "story/story_walk.h"

#include <cerrno>

#include "base/fs.h"
#include "base/text.h"

namespace story {
namespace {

constexpr std::string_view kStoryExtension = "dlg";

class StoryWalk {
 public:
  StoryWalk(const StoryFileVisitor& on_file, const UnreadableEntryVisitor& on_unreadable)
      : on_file_(on_file), on_unreadable_(on_unreadable) {}

  // Recursion follows the directory nesting; the walk path keeps links from making it endless.
  std::expected<void, StoryError> visit(const std::string& path, base::NamePath& prefix) {
    auto entries = base::list_directory_kinds(path);
    if (!entries) return visit_file(path, prefix);

    const auto info = base::path_info(path);
    if (info) {
      if (walk_.contains(*info)) return {};
      walk_.push(*info);
    }
    auto visited = base::visit_entries(
        path, *entries, prefix,
        [&](const std::string& entry_path, bool regular_file) {
          // An entry that the listing tells is a regular file cannot be listed as a directory;
          // it is taken as a file at once.
          return regular_file ? visit_file(entry_path, prefix) : visit(entry_path, prefix);
        },
        [&] { on_unreadable_(path); });
    if (info) walk_.pop();
    return visited;
  }

 private:
  std::expected<void, StoryError> visit_file(const std::string& path,
                                             const base::NamePath& prefix) {
    if (base::split_file_name(base::file_name_of(path)).extension != kStoryExtension) return {};
    return on_file_(path, prefix);
  }

  const StoryFileVisitor& on_file_;
  const UnreadableEntryVisitor& on_unreadable_;
  base::WalkPath walk_;
};

}  // namespace

std::expected<void, StoryError> walk_story_files(const std::string& path,
                                                 const StoryFileVisitor& on_file,
                                                 const UnreadableEntryVisitor& on_unreadable) {
  // A NUL would cut the path short; it cannot name a story, nor a missing one.
  if (path.find('\0') != std::string::npos) {
    return std::unexpected(StoryError::open_failed(path, EINVAL));
  }
  StoryWalk walk(on_file, on_unreadable);
  base::NamePath prefix;
  return walk.visit(path, prefix);
}

}  // namespace story

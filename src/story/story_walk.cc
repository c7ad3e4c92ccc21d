#include "story/story_walk.h"

#include <cerrno>

#include "base/fs.h"

namespace story {
namespace {

// What the story walk makes of the tree: a file is a story file when its extension is exactly
// "dlg", and a path that cannot be listed is taken as a file.
struct StoryRules {
  std::expected<void, StoryError> file(const std::string& path) {
    if (base::split_file_name(base::file_name_of(path)).extension != kStoryExtension) return {};
    return on_file(path, prefix);
  }
  std::expected<void, StoryError> not_listed(const std::string& path) { return file(path); }
  void unreadable_entry(const std::string& directory) { on_unreadable(directory); }

  const StoryFileVisitor& on_file;
  const UnreadableEntryVisitor& on_unreadable;
  base::NamePath prefix;
};

}  // namespace

std::expected<void, StoryError> walk_story_files(const std::string& path,
                                                 const StoryFileVisitor& on_file,
                                                 const UnreadableEntryVisitor& on_unreadable) {
  // A NUL would cut the path short; it cannot name a story, nor a missing one.
  if (path.find('\0') != std::string::npos) {
    return std::unexpected(StoryError::open_failed(path, EINVAL));
  }
  StoryRules rules{.on_file = on_file, .on_unreadable = on_unreadable, .prefix = {}};
  return base::walk_tree(path, rules.prefix, rules);
}

}  // namespace story

// The walk over a story path shared by the story loaders: a path that can be listed is a
// directory, walked in byte order of its entry names (files and directories in one order), each
// entry adding its stem to the name prefix; anything else is a story file when its extension is
// exactly "dlg". Entries whose stem is not UTF-8, and directories already on the walk's own path
// (links back to an ancestor), are passed over silently.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "base/name_path.h"
#include "story/story_file.h"

namespace story {

// The extension of story files, compared byte for byte.
inline constexpr std::string_view kStoryExtension = "dlg";

// Called for every story file with its path and name prefix; an error stops the walk.
using StoryFileVisitor =
    std::function<std::expected<void, StoryError>(const std::string&, const base::NamePath&)>;
// Called with the directory's path for every entry the listing reports as unreadable.
using UnreadableEntryVisitor = std::function<void(const std::string&)>;

// Visits the story files below `path`; returns the first error a visit returned.
std::expected<void, StoryError> walk_story_files(const std::string& path,
                                                 const StoryFileVisitor& on_file,
                                                 const UnreadableEntryVisitor& on_unreadable);

}  // namespace story

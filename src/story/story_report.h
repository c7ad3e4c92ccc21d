// The story as a tool that checks a world sees it: the same walk and the same line rules as
// load_story, but a failing story file ends only itself, every failure keeps the line it happened
// at, and every dialog keeps the file and the line of the header it stood under.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/name_path.h"
#include "story/story.h"
#include "story/story_file.h"

namespace story {

// One dialog as a story file defined it.
struct DialogSource {
  base::NameTree::Id path;  // the dialog's name path, in StoryReport::story.names()
  std::size_t file;         // position in StoryReport::files
  std::size_t header_line;  // the line of the header it stood under; 0 before the first header
};

// The first failure of one story file.
struct StoryFileError {
  std::string path;  // the story file
  std::size_t line;  // the line that failed; 0 when the failure has no line (open, read)
  StoryError error;
};

struct StoryReport {
  // The dialogs of every story file that was read without failure, as load_story would hold them
  // had no file failed.
  Story story;
  // Every story file that was opened, in the order it was read.
  std::vector<std::string> files;
  // Every dialog of those files in the order read; a later one with an equal name path is the
  // one kept in `story`.
  std::vector<DialogSource> dialogs;
  // The first failure of every failing story file, in the order read; the dialogs of a failing
  // file are dropped.
  std::vector<StoryFileError> errors;
  // The directories with an entry that could not be read (load_story warns about each).
  std::vector<std::string> unreadable_entries;
};

// Walks the story at `path` as load_story does and reports on every story file.
StoryReport load_story_report(const std::string& path);

// The text of a failure below the level of the file: the system's text for an open or read
// failure ("No such file or directory", "stream did not contain valid UTF-8"), the syntax
// error's own text otherwise.
std::string describe_in_file(const StoryError& error);

}  // namespace story

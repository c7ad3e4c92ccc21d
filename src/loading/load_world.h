// Loading a world's definitions and story from its paths, with one observer for everything the
// loaders meet on the way: a failing file (which ends only that file, if the observer goes on),
// each definition and story file opened, where every event and dialog was defined, and story
// directory entries that cannot be read. The player passes an observer that stops at the first
// failure; the checker passes one that collects everything and goes on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/name_path.h"
#include "definitions/load_definitions.h"
#include "loading/world_config.h"
#include "story/story.h"
#include "world/event_system.h"

namespace loading {

// What loading a world meets; the loaders tell it as they read. A failure is told once per
// failing file, and the observer decides whether loading goes on; the result of a load that
// failed anywhere is its first failure either way.
class Observer : public definitions::DefinitionReporter, public story::StoryReporter {};

// The player's observer: the first failure of any file ends the load, and each story directory
// entry that cannot be read is warned about on `warnings`
// ("Warning: failed to read entry in <directory>"). With `files_read`, the path of every definition
// and story file opened is added to it, in the order read.
class StopAtFirstFailure final : public Observer {
 public:
  explicit StopAtFirstFailure(std::FILE* warnings, std::vector<std::string>* files_read = nullptr)
      : warnings_(warnings), files_read_(files_read) {}
  bool definitions_failed(const definitions::LoadError&) override { return false; }
  void definition_file(const std::string& path) override { note(path); }
  bool story_failed(const story::StoryError&) override { return false; }
  void unreadable_entry(const std::string& directory) override;
  void story_file(const std::string& path) override { note(path); }
  // The files of the story are told only with the dialogs.
  bool wants_dialogs() const override { return files_read_ != nullptr; }

 private:
  void note(const std::string& path) {
    if (files_read_ != nullptr) files_read_->push_back(path);
  }

  std::FILE* warnings_;
  std::vector<std::string>* files_read_;
};

// Where an event or a dialog was defined.
struct Source {
  std::size_t file;         // position in the list of files of its kind
  std::size_t header_line;  // the line of its header, from 1; 0 before the first header
};

// Where a name stands in a definition file.
struct Position {
  std::size_t file;    // position in the list of definition files
  std::size_t line;    // from 1
  std::size_t column;  // from 1, in characters
};

// A name that a condition of a definition file names: an aspect (value ==
// definitions::kAspectName) or one of its values.
struct NameUse {
  Position at;
  world::Index aspect;
  world::Index value;
  bool moved;            // a value that a piece moves from or to
  bool written = false;  // the value a piece moves to (moved too): the one a change writes
};

// Where an aspect was declared: a line of the aspect file, or of the aspect default lines of a
// single definition file.
struct Declaration {
  std::optional<std::size_t> definition_file;  // none for the aspect file
  std::size_t line;
};

// A dialog as a story file defined it.
struct DialogSource {
  base::NameTree::Id path;  // in CollectingObserver::dialog_names
  Source source;
};

// The checker's observer: notes every failure and goes on, and keeps where everything stands.
class CollectingObserver final : public Observer {
 public:
  bool definitions_failed(const definitions::LoadError& error) override;
  void definition_file(const std::string& path) override { definition_files.push_back(path); }
  void event_defined(world::Index event, std::size_t header_line) override;
  bool wants_names() const override { return true; }
  void name_written(world::Index aspect, world::Index value, bool moved, std::size_t line,
                    std::size_t column) override;
  void aspect_declared(world::Index aspect, std::size_t line) override;

  bool story_failed(const story::StoryError& error) override;
  void unreadable_entry(const std::string& directory) override;
  void story_file(const std::string& path) override { story_files.push_back(path); }
  void dialog_defined(const base::NameTree& names, base::NameTree::Id path,
                      std::size_t header_line) override;

  // The first failure of the aspect file and of every definition file or directory that failed,
  // in the order they were read.
  std::vector<definitions::LoadError> definition_errors;
  // Every definition file that was opened, in the order it was read.
  std::vector<std::string> definition_files;
  // Per event index, into definition_files.
  std::vector<Source> event_sources;
  // Per aspect index: where a condition first names it, if one does.
  std::vector<std::optional<Position>> aspect_named;
  // Per aspect and value: where a condition first names the value as a requirement (a piece
  // without ">"), and where one first names it at all.
  std::map<std::pair<world::Index, world::Index>, Position> value_required;
  std::map<std::pair<world::Index, world::Index>, Position> value_named;
  // Per aspect index: where it was declared, if it was.
  std::vector<std::optional<Declaration>> aspect_declarations;
  // Set before the load to keep every_name.
  bool keep_every_name = false;
  // Every name that every condition names, in the order read.
  std::vector<NameUse> every_name;

  // The first failure of every failing story file, in the order read.
  std::vector<story::StoryError> story_errors;
  // Every story file that was opened, in the order it was read.
  std::vector<std::string> story_files;
  // Every dialog of the story files read whole, in the order read, into story_files; a later one
  // with an equal name path is the one the story keeps.
  std::vector<DialogSource> dialogs;
  // The name paths of `dialogs`, kept here since the story itself need not be: the nodes of the
  // story's tree are copied once each, so dialogs under one long chain of headers share it.
  base::NameTree dialog_names;
  // The story directories with an entry that could not be read.
  std::vector<std::string> unreadable_entries;

 private:
  std::optional<base::NameTreeCopy> copy_names_;  // from the tree of the story being loaded
  // The loader tells a moving piece's value moved from and then the one moved to: whether the
  // last name told was the first of such a pair.
  bool moved_from_ = false;
  // Per aspect and value: whether value_named (1) and value_required (2) have it.
  std::vector<std::vector<std::uint8_t>> values_seen_;
};

// A failure to load the world model or the story.
using LoadError = std::variant<definitions::LoadError, story::StoryError>;

// "Vornet parsing error: {}" or "Dialog parsing error: {}" with the loader's text.
std::string describe(const LoadError& error);

struct LoadedWorld {
  definitions::LoadedDefinitions definitions;
  story::Story story;
};

// What a load read: each part, or its first failure.
struct WorldLoad {
  std::expected<definitions::LoadedDefinitions, definitions::LoadError> definitions;
  // None when the definitions failed and the observer stopped at their failure.
  std::optional<std::expected<story::Story, story::StoryError>> story;
};

// The world when both parts loaded; otherwise the first failure, the definitions' before the
// story's.
std::expected<LoadedWorld, LoadError> whole(WorldLoad load);

// What loads of one world keep of each of its files, for a caller that loads it again and again
// (an editor): the files whose text is unchanged are not read again (see DefinitionFileCache).
struct LoadCache {
  definitions::DefinitionFileCache definitions;
  story::StoryFileCache story;
};

// Loads the definitions and then the story: the observer is told of the story after everything
// of the definitions. After failing definitions the story is read (and told) only when the
// observer went on after their last failure. `threads` is the threads the load may use: 0 for
// base::load_threads(), 1 to read one file after another on the calling thread. With 2 or more
// the story's files are read while the definitions are added to the world (so they are read
// even when the definitions fail), and what the observer is told and what is loaded are those of
// a load on one thread. With `cache`, what a load that reads every file would give, reading only
// the files that changed since the loads that kept it.
WorldLoad load_world(const WorldPaths& paths, Observer& observer, std::size_t threads = 0,
                     LoadCache* cache = nullptr);

}  // namespace loading

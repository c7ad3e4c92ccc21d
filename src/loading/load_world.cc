#include "loading/load_world.h"

#include <algorithm>
#include <cstdint>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <utility>

#include <fmt/core.h>

#include "base/threads.h"

namespace loading {

void StopAtFirstFailure::unreadable_entry(const std::string& directory) {
  story::warn_unreadable_entry(warnings_, directory);
}

bool CollectingObserver::definitions_failed(const definitions::LoadError& error) {
  definition_errors.push_back(error);
  return true;
}

void CollectingObserver::event_defined(world::Index event, std::size_t header_line) {
  if (event_sources.size() <= event) event_sources.resize(event + 1);
  event_sources[event] = Source{definition_files.size() - 1, header_line};
}

void CollectingObserver::name_written(world::Index aspect, world::Index value, bool moved,
                                      std::size_t line, std::size_t column) {
  const Position position{definition_files.size() - 1, line, column};
  const bool written = moved && moved_from_;
  moved_from_ = moved && !written;
  if (keep_every_name) every_name.push_back(NameUse{position, aspect, value, moved, written});
  if (value == definitions::kAspectName) {
    if (aspect_named.size() <= aspect) aspect_named.resize(aspect + 1);
    if (!aspect_named[aspect]) aspect_named[aspect] = position;
    return;
  }
  // Only the first place of each value goes into the maps: a value met again is passed over
  // without a search of them.
  if (values_seen_.size() <= aspect) values_seen_.resize(aspect + 1);
  std::vector<std::uint8_t>& seen = values_seen_[aspect];
  if (seen.size() <= value) seen.resize(value + 1, 0);
  constexpr std::uint8_t kNamed = 1;
  constexpr std::uint8_t kRequired = 2;
  if ((seen[value] & kNamed) == 0) {
    value_named.try_emplace({aspect, value}, position);
    seen[value] |= kNamed;
  }
  if (!moved && (seen[value] & kRequired) == 0) {
    value_required.try_emplace({aspect, value}, position);
    seen[value] |= kRequired;
  }
}

void CollectingObserver::aspect_declared(world::Index aspect, std::size_t line) {
  if (aspect_declarations.size() <= aspect) aspect_declarations.resize(aspect + 1);
  std::optional<std::size_t> file;
  if (!definition_files.empty()) file = definition_files.size() - 1;
  aspect_declarations[aspect] = Declaration{file, line};
}

bool CollectingObserver::story_failed(const story::StoryError& error) {
  story_errors.push_back(error);
  return true;
}

void CollectingObserver::unreadable_entry(const std::string& directory) {
  unreadable_entries.push_back(directory);
}

void CollectingObserver::dialog_defined(const base::NameTree& names, base::NameTree::Id path,
                                        std::size_t header_line) {
  if (!copy_names_ || !copy_names_->copies_from(names)) copy_names_.emplace(names, dialog_names);
  dialogs.push_back(DialogSource{.path = copy_names_->copy(path),
                                 .source = Source{story_files.size() - 1, header_line}});
}

std::string describe(const LoadError& error) {
  if (const auto* vornet = std::get_if<definitions::LoadError>(&error)) {
    return fmt::format("Vornet parsing error: {}", definitions::describe(*vornet));
  }
  return fmt::format("Dialog parsing error: {}",
                     story::describe(std::get<story::StoryError>(error)));
}

namespace {

// Keeps what a story load tells, to be told to the world's observer once the definitions are
// loaded, in the same order; the files and dialogs only when the observer wants them. The load
// it records stops at the first failure: what an observer that goes on would be told after it
// is not known, so a failing story is loaded again.
class StoryRecorder final : public story::StoryReporter {
 public:
  explicit StoryRecorder(bool keep_dialogs) : keep_dialogs_(keep_dialogs) {}
  bool story_failed(const story::StoryError&) override { return false; }
  void unreadable_entry(const std::string& directory) override {
    marks_.push_back(Mark{.path = directory, .dialogs = dialogs_.size(), .opened = false});
  }
  bool wants_dialogs() const override { return keep_dialogs_; }
  void story_file(const std::string& path) override {
    if (!keep_dialogs_) return;
    marks_.push_back(Mark{.path = path, .dialogs = dialogs_.size(), .opened = true});
  }
  void dialog_defined(const base::NameTree&, base::NameTree::Id path,
                      std::size_t header_line) override {
    if (!keep_dialogs_) return;
    dialogs_.push_back(Dialog{.path = path, .header_line = header_line});
  }

  // Tells `reporter` everything recorded, the dialogs named in `names`.
  void replay(const base::NameTree& names, story::StoryReporter& reporter) const {
    std::size_t dialog = 0;
    const auto tell_dialogs_to = [&](std::size_t end) {
      for (; dialog < end; ++dialog) {
        reporter.dialog_defined(names, dialogs_[dialog].path, dialogs_[dialog].header_line);
      }
    };
    for (const Mark& mark : marks_) {
      tell_dialogs_to(mark.dialogs);
      if (mark.opened) {
        reporter.story_file(mark.path);
      } else {
        reporter.unreadable_entry(mark.path);
      }
    }
    tell_dialogs_to(dialogs_.size());
  }

 private:
  // A story file opened or a directory entry that could not be read, after `dialogs` dialogs.
  struct Mark {
    std::string path;
    std::size_t dialogs;
    bool opened;
  };
  struct Dialog {
    base::NameTree::Id path;
    std::size_t header_line;
  };
  bool keep_dialogs_;
  std::vector<Mark> marks_;
  std::vector<Dialog> dialogs_;
};

// Passes everything the definitions' load tells on to `to`, and notes whether it went on after
// the last failure.
class DefinitionsSeen final : public definitions::DefinitionReporter {
 public:
  explicit DefinitionsSeen(definitions::DefinitionReporter& to) : to_(to) {}
  bool definitions_failed(const definitions::LoadError& error) override {
    went_on_ = to_.definitions_failed(error);
    return went_on_;
  }
  void definition_file(const std::string& path) override { to_.definition_file(path); }
  void event_defined(world::Index event, std::size_t header_line) override {
    to_.event_defined(event, header_line);
  }
  bool wants_names() const override { return to_.wants_names(); }
  void name_written(world::Index aspect, world::Index value, bool moved, std::size_t line,
                    std::size_t column) override {
    to_.name_written(aspect, value, moved, line, column);
  }
  void aspect_declared(world::Index aspect, std::size_t line) override {
    to_.aspect_declared(aspect, line);
  }

  bool went_on() const { return went_on_; }

 private:
  definitions::DefinitionReporter& to_;
  bool went_on_ = true;
};

}  // namespace

std::expected<LoadedWorld, LoadError> whole(WorldLoad load) {
  if (!load.definitions) return std::unexpected(LoadError(std::move(load.definitions.error())));
  if (!*load.story) return std::unexpected(LoadError(std::move(load.story->error())));
  return LoadedWorld{std::move(*load.definitions), std::move(**load.story)};
}

WorldLoad load_world(const WorldPaths& paths, Observer& observer, std::size_t threads,
                     LoadCache* cache) {
  definitions::DefinitionFileCache* definition_files = cache ? &cache->definitions : nullptr;
  story::StoryFileCache* story_files = cache ? &cache->story : nullptr;
  DefinitionsSeen seen(observer);
  // Whether the story is read (and told) after the definitions.
  const auto story_wanted = [&](const WorldLoad& load) {
    return load.definitions.has_value() || seen.went_on();
  };
  if (threads == 0) threads = base::load_threads();
  if (threads < 2) {
    WorldLoad load{
        .definitions = definitions::load_definitions(paths.vornet, paths.aspects, seen,
                                                     {.threads = 1, .cache = definition_files}),
        .story = {}};
    if (story_wanted(load))
      load.story = story::load_story(paths.story, observer, {.threads = 1, .cache = story_files});
    return load;
  }
  // The story is read while the definitions are added to the world: adding them takes one
  // thread, and the threads reading their files have less to do by then. The story takes a
  // third of the threads (at least 2), so that the files in flight and the heaps of the threads
  // that read them stay few.
  const std::size_t story_threads = std::max<std::size_t>(2, threads / 3);
  StoryRecorder recorder(observer.wants_dialogs());
  std::optional<std::expected<story::Story, story::StoryError>> early_story;
  std::optional<std::expected<definitions::LoadedDefinitions, definitions::LoadError>> definitions;
  base::run_parts(2, [&](std::size_t part) {
    if (part == 0) {
      definitions.emplace(definitions::load_definitions(
          paths.vornet, paths.aspects, seen, {.threads = threads, .cache = definition_files}));
      return;
    }
    early_story.emplace(
        story::load_story(paths.story, recorder, {.threads = story_threads, .cache = story_files}));
#ifdef __GLIBC__
    // What the story's reading threads dropped is given back while the definitions are still
    // being added, so that it does not stay beside the world at its largest; not when the
    // caller loads the world again and again, for which the memory is better kept.
    if (!cache) (void)::malloc_trim(0);
#endif
  });
  WorldLoad load{.definitions = std::move(*definitions), .story = {}};
  if (!story_wanted(load)) return load;
  if (!*early_story) {
    // What an observer that goes on is told after the story's first failure is not known.
    early_story.reset();
    load.story =
        story::load_story(paths.story, observer, {.threads = threads, .cache = story_files});
    return load;
  }
  recorder.replay((*early_story)->names(), observer);
#ifdef __GLIBC__
  // What the reading threads dropped stays in their own heaps, which this thread does not use
  // again: given back now, it does not add to what the world's later allocations take.
  if (!cache) (void)::malloc_trim(0);
#endif
  load.story = std::move(early_story);
  return load;
}

}  // namespace loading

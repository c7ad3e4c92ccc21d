#include "story/story.h"

#include <atomic>
#include <memory>
#include <utility>

#include <fmt/core.h>

#include "base/file.h"
#include "base/in_order.h"
#include "base/quote.h"
#include "base/text.h"
#include "base/text_input.h"
#include "base/threads.h"
#include "story/story_walk.h"

namespace story {

const Story::Entry* Story::find(base::NameTree::Id path) const {
  if (path >= entry_of_node_.size() || entry_of_node_[path] == 0) return nullptr;
  return &entries_[entry_of_node_[path] - 1];
}

Story::Entry* Story::find(base::NameTree::Id path) {
  return const_cast<Entry*>(std::as_const(*this).find(path));
}

void Story::add(base::NameTree::Id path, const Dialog& dialog) { add_id(path, store_.add(dialog)); }

void Story::add_encoded(base::NameTree::Id path, std::string_view encoded_dialog) {
  add_id(path, store_.add_encoded(encoded_dialog));
}

void Story::add_id(base::NameTree::Id path, DialogStore::Id id) {
  if (Entry* entry = find(path)) {
    if (entry->taken) ++size_;
    entry->dialog = id;
    entry->taken = false;
    return;
  }
  entries_.push_back(Entry{.dialog = id, .path = path, .taken = false});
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

std::optional<DialogStore::FirstLine> Story::first_line(base::NameTree::Id path) const {
  const Entry* entry = find(path);
  if (entry == nullptr || entry->taken) return std::nullopt;
  return store_.first_line(entry->dialog);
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

namespace {

// A step of a walk that lists the story tree before reading it: a story file with its name
// prefix, or a directory with an entry that could not be read.
struct ListedStoryFile {
  std::string path;
  base::NamePath prefix;
  bool unreadable_entry = false;  // `path` is the directory
};

// The files read ahead of the one being added to the story, per thread.
constexpr std::size_t kFilesAheadPerThread = 4;

// One story file read apart from the story: the name paths it made, in a tree of its own, and
// its dialogs encoded for the store, in the order the file completed them.
struct EncodedStoryFile {
  struct Entry {
    base::NameTree::Id path;  // in names
    std::size_t dialog_end;   // in dialogs, where this dialog's record ends
    std::size_t header_line;
  };
  base::NameTree names;
  std::string dialogs;
  std::vector<Entry> entries;
  std::optional<StoryError> failure;  // the file's first error; its dialogs are dropped
};

// Reads and encodes one listed story file; safe on any thread, as it touches nothing shared.
EncodedStoryFile read_encoded(const ListedStoryFile& listed) {
  EncodedStoryFile file;
  auto parsed = parse_story_file(listed.path, file.names, file.names.add_path(listed.prefix));
  if (!parsed) {
    file.failure = std::move(parsed.error());
    return file;
  }
  file.entries.reserve(parsed->dialogs.size());
  for (std::size_t i = 0; i < parsed->dialogs.size(); ++i) {
    DialogStore::encode(parsed->dialogs[i].second, file.dialogs);
    file.entries.push_back(
        {parsed->dialogs[i].first, file.dialogs.size(), parsed->header_lines[i]});
  }
  return file;
}

// Tells the reporter of the story file `file`, which failed with `failure` if that is given,
// and otherwise has `add_dialogs` add its dialogs; returns whether the load goes on.
template <typename AddDialogs>
bool add_story_file(const std::string& file, const StoryError* failure, StoryReporter& reporter,
                    std::optional<StoryError>& first_error, AddDialogs&& add_dialogs) {
  // A file that cannot be opened was never a file of the story.
  if (!failure || failure->kind != StoryErrorKind::OpenFailed) reporter.story_file(file);
  if (failure) {
    if (!first_error) first_error = *failure;
    return reporter.story_failed(*failure);
  }
  add_dialogs();
  return true;
}

}  // namespace

struct StoryFileCache::File {
  std::optional<base::TextStamp> stamp;  // none for a file that is not kept
  base::NamePath prefix;
  EncodedStoryFile encoded;
};

namespace {

// What `cache` kept of the listed file when its text and name prefix are as they were then;
// otherwise the file read again.
std::shared_ptr<const StoryFileCache::File> kept_or_read(const StoryFileCache& cache,
                                                         const ListedStoryFile& listed) {
  std::optional<base::TextStamp> stamp = base::text_stamp(listed.path);
  if (stamp) {
    const auto found = cache.files.find(listed.path);
    if (found != cache.files.end() && found->second->stamp == stamp &&
        found->second->prefix == listed.prefix) {
      return found->second;
    }
  }
  return std::make_shared<const StoryFileCache::File>(StoryFileCache::File{
      .stamp = std::move(stamp), .prefix = listed.prefix, .encoded = read_encoded(listed)});
}

}  // namespace

std::expected<Story, StoryError> load_story(const std::string& path, StoryReporter& reporter,
                                            const LoadOptions& options) {
  Story story;
  std::optional<StoryError> first_error;
  const std::size_t threads = options.threads != 0 ? options.threads : base::load_threads();
  if (threads < 2 && !options.cache) {
    auto walked = walk_story_files(
        path,
        [&](const std::string& file,
            const base::NamePath& prefix) -> std::expected<void, StoryError> {
          auto parsed = parse_story_file(file, story.names(), story.names().add_path(prefix));
          const auto add = [&] {
            for (std::size_t i = 0; i < parsed->dialogs.size(); ++i) {
              reporter.dialog_defined(story.names(), parsed->dialogs[i].first,
                                      parsed->header_lines[i]);
              story.add(parsed->dialogs[i].first, parsed->dialogs[i].second);
            }
          };
          if (!add_story_file(file, parsed ? nullptr : &parsed.error(), reporter, first_error,
                              add)) {
            return std::unexpected(*first_error);
          }
          return {};
        },
        [&reporter](const std::string& directory) { reporter.unreadable_entry(directory); });
    if (!walked) return std::unexpected(std::move(walked.error()));
  } else {
    // The tree is listed first, then its files are read on the threads and added in the walk's
    // order, unreadable entries told where the walk met them.
    std::vector<ListedStoryFile> files;
    auto listed = walk_story_files(
        path,
        [&files](const std::string& file,
                 const base::NamePath& prefix) -> std::expected<void, StoryError> {
          files.push_back(ListedStoryFile{.path = file, .prefix = prefix});
          return {};
        },
        [&files](const std::string& directory) {
          files.push_back(
              ListedStoryFile{.path = directory, .prefix = {}, .unreadable_entry = true});
        });
    // Listing fails only where the path itself cannot name a story.
    if (!listed) return std::unexpected(std::move(listed.error()));
    const auto add = [&](const EncodedStoryFile& file, base::NameTreeCopy& copy) {
      std::size_t dialog = 0;
      for (const EncodedStoryFile::Entry& entry : file.entries) {
        const base::NameTree::Id node = copy.copy(entry.path);
        reporter.dialog_defined(story.names(), node, entry.header_line);
        story.add_encoded(node,
                          std::string_view(file.dialogs).substr(dialog, entry.dialog_end - dialog));
        dialog = entry.dialog_end;
      }
    };
    const auto add_file = [&](std::size_t i, const EncodedStoryFile& file) {
      if (files[i].unreadable_entry) {
        reporter.unreadable_entry(files[i].path);
        return true;
      }
      // Every path the file made, of a failing file too, goes into the story's tree in the order
      // the file made it, so that the tree grows as a reading into it would have.
      base::NameTreeCopy copy(file.names, story.names());
      for (base::NameTree::Id node = 1; node < file.names.size(); ++node) (void)copy.copy(node);
      return add_story_file(files[i].path, file.failure ? &*file.failure : nullptr, reporter,
                            first_error, [&] { add(file, copy); });
    };
    if (options.cache) {
      // Most files are kept from the last load, which takes a look at each: every file is made
      // ready on the threads first, then added to the story in order. The cache is only read
      // while the files are made ready; what this load keeps replaces it after.
      std::vector<std::shared_ptr<const StoryFileCache::File>> ready(files.size());
      std::atomic<std::size_t> next_file{0};
      base::run_parts(threads, [&](std::size_t) {
        for (std::size_t i = next_file++; i < files.size(); i = next_file++) {
          if (!files[i].unreadable_entry) ready[i] = kept_or_read(*options.cache, files[i]);
        }
      });
      StoryFileCache next;
      bool go_on = true;
      for (std::size_t i = 0; i < files.size(); ++i) {
        if (ready[i] && ready[i]->stamp) next.files.emplace(files[i].path, ready[i]);
        if (go_on) go_on = add_file(i, ready[i] ? ready[i]->encoded : EncodedStoryFile{});
      }
      *options.cache = std::move(next);
    } else {
      base::produce_in_order(
          files.size(), threads, threads * kFilesAheadPerThread,
          [&files](std::size_t i) {
            if (files[i].unreadable_entry) return EncodedStoryFile{};
            return read_encoded(files[i]);
          },
          add_file);
    }
  }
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

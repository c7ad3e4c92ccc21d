#include "story/story.h"

#include <utility>

#include <fmt/core.h>

#include "base/in_order.h"
#include "base/text.h"
#include "base/varint.h"
#include "story/story_walk.h"

namespace story {

std::optional<std::size_t> Story::find(std::string_view packed_path, std::uint64_t hash) const {
  return index_.find(hash, [&](std::uint64_t at) { return key_of(entries_[at]) == packed_path; });
}

void Story::add(const base::NamePath& path, const Dialog& dialog) {
  std::string& packed = scratch_key_;
  packed.clear();
  for (const std::string& part : path) base::append_name_part(packed, part);
  add_id(packed, store_.add(dialog));
}

void Story::add_encoded(std::string_view packed_path, std::string_view encoded_dialog) {
  add_id(packed_path, store_.add_encoded(encoded_dialog));
}

void Story::add_id(std::string_view packed, DialogStore::Id id) {
  const std::uint64_t hash = base::hash_bytes(packed);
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

namespace {

// A step of a walk that lists the story tree before reading it: a story file with its name
// prefix, or a directory with an entry that could not be read.
struct ListedStoryFile {
  std::string path;
  base::NamePath prefix;
  bool unreadable_entry = false;  // `path` is the directory
};

// The files read ahead of the one being added to the story, per thread.
constexpr std::size_t kFilesAheadPerThread = 8;

// One story file read apart from the story: its dialogs with their name paths packed and the
// dialogs encoded for the store, in the order the file completed them.
struct EncodedStoryFile {
  struct Entry {
    std::size_t key_end;     // in keys, where this dialog's packed name path ends
    std::size_t dialog_end;  // in dialogs, where this dialog's record ends
    std::size_t header_line;
  };
  std::string keys;
  std::string dialogs;
  std::vector<Entry> entries;
};

// Reads and encodes one listed story file; safe on any thread, as it touches nothing shared.
std::expected<EncodedStoryFile, StoryError> read_encoded(const ListedStoryFile& listed) {
  auto parsed = parse_story_file(listed.path, listed.prefix);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  EncodedStoryFile file;
  file.entries.reserve(parsed->dialogs.size());
  for (std::size_t i = 0; i < parsed->dialogs.size(); ++i) {
    for (const std::string& part : parsed->dialogs[i].first)
      base::append_name_part(file.keys, part);
    DialogStore::encode(parsed->dialogs[i].second, file.dialogs);
    file.entries.push_back({file.keys.size(), file.dialogs.size(), parsed->header_lines[i]});
  }
  return file;
}

// The parts of the packed name path in `path`, whose strings are reused.
void unpack_into(std::string_view packed, base::NamePath& path) {
  std::size_t parts = 0;
  for (std::size_t pos = 0; pos < packed.size(); ++parts) {
    const std::string_view part = base::read_counted(packed, pos);
    if (parts < path.size()) {
      path[parts].assign(part);
    } else {
      path.emplace_back(part);
    }
  }
  path.resize(parts);
}

// Tells the reporter of one story file that `parsed` holds and, when it was read whole, has
// `add_dialogs` add its dialogs; returns whether the load goes on.
template <typename Parsed, typename AddDialogs>
bool add_story_file(const std::string& file, const std::expected<Parsed, StoryError>& parsed,
                    StoryReporter& reporter, std::optional<StoryError>& first_error,
                    AddDialogs&& add_dialogs) {
  // A file that cannot be opened was never a file of the story.
  if (parsed || parsed.error().kind != StoryErrorKind::OpenFailed) reporter.story_file(file);
  if (!parsed) {
    if (!first_error) first_error = parsed.error();
    return reporter.story_failed(parsed.error());
  }
  add_dialogs(*parsed);
  return true;
}

}  // namespace

std::expected<Story, StoryError> load_story(const std::string& path, StoryReporter& reporter,
                                            const LoadOptions& options) {
  Story story;
  std::optional<StoryError> first_error;
  const std::size_t threads = options.threads != 0 ? options.threads : base::load_threads();
  if (threads < 2) {
    auto walked = walk_story_files(
        path,
        [&](const std::string& file,
            const base::NamePath& prefix) -> std::expected<void, StoryError> {
          const auto add = [&](const StoryFileDialogs& dialogs) {
            for (std::size_t i = 0; i < dialogs.dialogs.size(); ++i) {
              reporter.dialog_defined(dialogs.dialogs[i].first, dialogs.header_lines[i]);
              story.add(dialogs.dialogs[i].first, dialogs.dialogs[i].second);
            }
          };
          if (!add_story_file(file, parse_story_file(file, prefix), reporter, first_error, add)) {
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
    (void)walk_story_files(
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
    base::NamePath dialog_path;  // reused for every dialog told
    const auto add = [&](const EncodedStoryFile& file) {
      std::size_t key = 0;
      std::size_t dialog = 0;
      for (const EncodedStoryFile::Entry& entry : file.entries) {
        const std::string_view packed =
            std::string_view(file.keys).substr(key, entry.key_end - key);
        unpack_into(packed, dialog_path);
        reporter.dialog_defined(dialog_path, entry.header_line);
        story.add_encoded(packed,
                          std::string_view(file.dialogs).substr(dialog, entry.dialog_end - dialog));
        key = entry.key_end;
        dialog = entry.dialog_end;
      }
    };
    base::produce_in_order(
        files.size(), threads, threads * kFilesAheadPerThread,
        [&files](std::size_t i) -> std::expected<EncodedStoryFile, StoryError> {
          if (files[i].unreadable_entry) return {};
          return read_encoded(files[i]);
        },
        [&](std::size_t i, const std::expected<EncodedStoryFile, StoryError>& parsed) {
          if (files[i].unreadable_entry) {
            reporter.unreadable_entry(files[i].path);
            return true;
          }
          return add_story_file(files[i].path, parsed, reporter, first_error, add);
        });
  }
  if (first_error) return std::unexpected(std::move(*first_error));
  return story;
}

void warn_unreadable_entry(std::FILE* warnings, const std::string& directory) {
  fmt::print(warnings, "Warning: failed to read entry in {}\n", base::to_display(directory));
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

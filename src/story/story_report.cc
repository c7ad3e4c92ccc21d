#include "story/story_report.h"

#include <cstdlib>
#include <utility>
#include <variant>

#include "base/file.h"
#include "base/line_reader.h"
#include "headers/header_line.h"
#include "story/story_walk.h"

namespace story {
namespace {

// Reads one story file as parse_story_file does, noting the line of every header; the dialogs are
// appended to the report only when the whole file parses.
class FileReader {
 public:
  explicit FileReader(StoryReport& report) : report_(report) {}

  void read(const std::string& path, const base::NamePath& prefix) {
    auto file = base::File::open_for_reading(path);
    if (!file) {
      report_.errors.push_back(
          {path, 0, StoryError{StoryErrorKind::OpenFailed, path, file.error()}});
      return;
    }
    const std::size_t file_index = report_.files.size();
    report_.files.push_back(path);
    base::LineReader reader(base::fd_source(file->fd()));
    StoryParser parser(report_.story.names(), report_.story.names().add_path(prefix));
    // The header the dialog being read stands under; a dialog is emitted when the next header
    // (or the end of the file) closes it, so its line is known before that.
    std::size_t header_line = 0;
    std::vector<std::size_t> lines;
    std::string line;
    for (;;) {
      auto more = reader.next(line);
      if (!more) {
        const bool has_line = more.error().kind != base::LineReadErrorKind::ReadFailed;
        report_.errors.push_back({path,
                                  has_line ? static_cast<std::size_t>(reader.line_number()) : 0,
                                  StoryError{StoryErrorKind::ReadFailed, path, 0, more.error()}});
        return;
      }
      if (!*more) break;
      const bool is_header = std::holds_alternative<headers::HeaderLine>(
          headers::parse_header_line(parser.header_stack(), line));
      if (auto fed = parser.feed(line); !fed) {
        report_.errors.push_back(
            {path, static_cast<std::size_t>(reader.line_number()), std::move(fed.error())});
        return;
      }
      lines.resize(parser.emitted().size(), header_line);
      if (is_header) header_line = reader.line_number();
    }
    std::vector<DialogEntry> entries = parser.finish();
    lines.resize(entries.size(), header_line);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      report_.dialogs.push_back({entries[i].first, file_index, lines[i]});
      report_.story.add(entries[i].first, entries[i].second);
    }
  }

 private:
  StoryReport& report_;
};

}  // namespace

StoryReport load_story_report(const std::string& path) {
  StoryReport report;
  FileReader files(report);
  // The visits record every failure and go on, so the walk itself never fails.
  (void)walk_story_files(
      path,
      [&files](const std::string& file,
               const base::NamePath& prefix) -> std::expected<void, StoryError> {
        files.read(file, prefix);
        return {};
      },
      [&report](const std::string& directory) { report.unreadable_entries.push_back(directory); });
  return report;
}

std::string describe_in_file(const StoryError& error) {
  switch (error.kind) {
    case StoryErrorKind::OpenFailed:
      return base::error_text(error.open_error);
    case StoryErrorKind::ReadFailed:
      return base::describe(error.read_error);
    case StoryErrorKind::SubheaderWithoutHeader:
    case StoryErrorKind::InvalidDialogFormat:
    case StoryErrorKind::InvalidIndentation:
    case StoryErrorKind::DefaultParameterWithValue:
    case StoryErrorKind::ColonParameterWithValue:
      return describe(error);
  }
  std::abort();  // not reached: every kind returns above
}

}  // namespace story

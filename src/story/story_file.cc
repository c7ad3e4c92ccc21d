/*
 * Turns the lines of one story file into dialogs tied to name nodes, and words the errors met on
 * the way. parse_story_file reads the file line by line into StoryParser::feed, which tries each
 * line as a header first and sorts the rest with story_line_kind. Text gathers in block_, moves to
 * dialog_ when the block ends and to emitted_ when the dialog ends. Only a header or finish() ends
 * a dialog, so finish() has to follow the last line.
 */
#include "story/story_file.h"

#include <cstdlib>

#include <fmt/core.h>

#include "base/file.h"
#include "base/quote.h"
#include "base/text.h"
#include "base/text_input.h"

namespace story {

std::string describe(const StoryError& error) {
  switch (error.kind) {
    case StoryErrorKind::OpenFailed:
      return fmt::format("Error while opening story file {}: {}", base::safe_text(error.path),
                         base::error_text(error.open_error));
    case StoryErrorKind::ReadFailed:
      return fmt::format("Error while reading story file {}: {}", base::safe_text(error.path),
                         base::describe(error.read_error));
    case StoryErrorKind::SubheaderWithoutHeader:
      return "Subheader found without a matching header";
    case StoryErrorKind::InvalidDialogFormat:
      return "Invalid dialog format";
    case StoryErrorKind::InvalidIndentation:
      return "Invalid indentation level";
    case StoryErrorKind::DefaultParameterWithValue:
      return "Default parameters cannot have a value supplied";
    case StoryErrorKind::ColonParameterWithValue:
      return "Colon parameters are not allowed to have a value supplied";
  }
  std::abort();  // not reached: every kind returns above
}

namespace {

// Blocks hold a few lines; room for them at once saves growing the list line by line.
void add_line(DialogBlock& block, std::string_view line) {
  if (block.lines.capacity() == 0) block.lines.reserve(4);
  block.lines.emplace_back(line);
}

}  // namespace

// A block with neither speaker nor lines is skipped, so several blank lines in a row add nothing,
// while a bare "Alice:" still makes a block.
void StoryParser::finish_block() {
  if (block_.speaker.empty() && block_.lines.empty()) return;
  if (dialog_.blocks.capacity() == 0) dialog_.blocks.reserve(4);
  dialog_.blocks.push_back(std::move(block_));
  // A moved-from block has unspecified contents; a fresh one makes sure the next block starts
  // empty.
  block_ = DialogBlock{};
}

// Call finish_block() first, or the open block would slip into the next dialog. A header without
// text below it gives no dialog. emitted_ and header_lines_ grow together here, so the same index
// in both means the same dialog.
void StoryParser::finish_dialog() {
  if (dialog_.blocks.empty()) return;
  emitted_.emplace_back(header_nodes_.empty() ? prefix_ : header_nodes_.back(), std::move(dialog_));
  header_lines_.push_back(header_line_);
  dialog_ = Dialog{};
}

std::expected<void, StoryError> StoryParser::feed(std::string_view line) {
  ++lines_;
  auto header = headers::parse_header_line(headers_, line);
  if (std::holds_alternative<headers::SubheaderWithoutHeader>(header)) {
    return std::unexpected(StoryError::syntax(StoryErrorKind::SubheaderWithoutHeader));
  }
  if (auto* opened = std::get_if<headers::HeaderLine>(&header)) {
    // The text read so far belongs to the headers it stood under, so it is finished before the
    // stack changes.
    finish_block();
    finish_dialog();
    // Uses the size of headers_ before commit_header changes it. With three headers open and a
    // remove_count of 2, one node stays and the new header becomes its child. The name is also
    // read here, before the header is moved away.
    header_nodes_.resize(headers_.size() - opened->remove_count);
    header_nodes_.push_back(
        names_->child(header_nodes_.empty() ? prefix_ : header_nodes_.back(), opened->name));
    headers::commit_header(headers_, std::move(*opened));
    header_line_ = lines_;
    return {};
  }

  switch (story_line_kind(line)) {
    case StoryLineKind::Header:  // not reached: parse_header_line took it
    case StoryLineKind::Blank:
      finish_block();
      return {};
    case StoryLineKind::Parameter:
      // block_ is left alone, so text lines before and after a parameter line join the same block.
      return feed_parameter(line, line.find_first_not_of(' '));
    case StoryLineKind::Speaker: {
      // Speaker and text lines close every parameter group, so the next parameter line must start
      // without indentation; a blank line leaves the groups open.
      groups_.clear();
      finish_block();
      // The first colon splits the line: "Bob: at 10:30" gives the speaker "Bob" and the line "at
      // 10:30".
      const std::size_t colon = line.find(':');
      block_.speaker = base::trim(line.substr(0, colon));
      const std::string_view first = base::trim(line.substr(colon + 1));
      if (!first.empty()) add_line(block_, first);
      return {};
    }
    case StoryLineKind::Text:
      groups_.clear();
      add_line(block_, base::trim(line));
      return {};
  }
  std::abort();  // not reached: every kind returns above
}

// The order of the tests decides: "- mood: sad" is a parameter despite its colon, and an indented
// "  Bob: hi" is text.
StoryLineKind story_line_kind(std::string_view line) {
  if (line.starts_with('#')) return StoryLineKind::Header;
  if (base::trim(line).empty()) return StoryLineKind::Blank;
  const std::size_t blanks = line.find_first_not_of(' ');  // not npos: the line is not blank
  if (line[blanks] == '-') return StoryLineKind::Parameter;
  if (blanks == 0 && line.find(':') != std::string_view::npos) return StoryLineKind::Speaker;
  return StoryLineKind::Text;
}

// Parameter lines keep nothing: they only decide which indentation the next parameter lines may
// use. Their tests come in a fixed order: odd indentation, then the level, then the markers.
std::expected<void, StoryError> StoryParser::feed_parameter(std::string_view line,
                                                            std::size_t blanks) {
  if (blanks % 2 != 0)
    return std::unexpected(StoryError::syntax(StoryErrorKind::InvalidDialogFormat));
  const std::size_t level = blanks / 2;
  // A line may go at most one level below the last parameter. After "- a" one group is open, so
  // two blanks (level 1) pass and four (level 2) fail.
  if (level > groups_.size()) {
    return std::unexpected(StoryError::syntax(StoryErrorKind::InvalidIndentation));
  }
  // Drops the previous parameter of this level and all below it; the push at the end then leaves
  // level + 1 groups open.
  groups_.resize(level);

  const std::string_view text = base::trim(line.substr(blanks + 1));
  std::string_view name = text;
  bool has_value = false;
  if (const std::size_t blank = text.find(' '); blank != std::string_view::npos) {
    name = base::trim(text.substr(0, blank));
    has_value = true;  // the text is trimmed, so something follows the blank
  }
  // A lone "-" has an empty name, on which back() would be undefined.
  if (!name.empty() && name.back() == '!') {
    if (has_value)
      return std::unexpected(StoryError::syntax(StoryErrorKind::DefaultParameterWithValue));
    name.remove_suffix(1);
  } else if (!name.empty() && name.back() == ':') {
    if (has_value)
      return std::unexpected(StoryError::syntax(StoryErrorKind::ColonParameterWithValue));
    name.remove_suffix(1);
  }
  groups_.emplace_back(name);
  return {};
}

std::vector<DialogEntry> StoryParser::finish() {
  finish_block();
  finish_dialog();
  return std::move(emitted_);
}

std::expected<StoryFileDialogs, StoryError> parse_story_file(const std::string& path,
                                                             base::NameTree& names,
                                                             base::NameTree::Id prefix) {
  auto file = base::TextInput::open(path);
  if (!file) return std::unexpected(StoryError::open_failed(path, file.error()));
  base::LineReader reader(file->source());
  StoryParser parser(names, prefix);
  std::string line;
  for (;;) {
    auto more = reader.next(line);
    if (!more) {
      // Any kind but ReadFailed concerns the content of a line, so only then is there a line
      // number to give.
      const bool has_line = more.error().kind != base::LineReadErrorKind::ReadFailed;
      return std::unexpected(StoryError::read_failed(
          path, has_line ? static_cast<std::size_t>(reader.line_number()) : 0, more.error()));
    }
    if (!*more) break;
    if (auto fed = parser.feed(line); !fed) {
      // The parser knows neither file nor line, so both are filled in here.
      StoryError error = std::move(fed.error());
      error.path = path;
      error.line = reader.line_number();
      return std::unexpected(std::move(error));
    }
  }
  StoryFileDialogs out;
  out.dialogs = parser.finish();
  // Read after finish(), which may still add the entry of the last dialog.
  out.header_lines = parser.header_lines();
  return out;
}

// Leaves out the path for open and read failures. A new error kind needs a case both here and in
// describe, as neither switch has a default and an unlisted kind aborts.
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

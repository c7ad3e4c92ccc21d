// Story files: the dialog text that the player shows when an event happens. A story file is UTF-8
// text structured by header lines; the text under a header is the dialog of the name path made of
// the file's name prefix followed by the open headers. Text falls into blocks, each with an
// optional speaker; parameter lines are checked for their indentation and markers but keep
// nothing.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/line_reader.h"
#include "base/name_path.h"
#include "headers/header_line.h"

namespace story {

// One stretch of text, with or without a speaker.
struct DialogBlock {
  std::string speaker;             // empty when the block has no speaker
  std::vector<std::string> lines;  // trimmed lines; may be empty after a bare "Alice:"
  bool operator==(const DialogBlock&) const = default;
};

// The text of one event; a dialog taken from a story file has at least one block.
struct Dialog {
  std::vector<DialogBlock> blocks;
  bool operator==(const Dialog&) const = default;
};

enum class StoryErrorKind {
  OpenFailed,                 // the file cannot be opened: `path`, `open_error`
  ReadFailed,                 // a read failed or a line is not UTF-8: `path`, `read_error`
  SubheaderWithoutHeader,     // a header more than one level deeper than the open headers
  InvalidDialogFormat,        // a parameter line indented by an odd number of blanks
  InvalidIndentation,         // a parameter line deeper than the open parameter groups allow
  DefaultParameterWithValue,  // "- name! value"
  ColonParameterWithValue,    // "- name: value"
};

struct StoryError {
  StoryErrorKind kind;
  // The story file; parse_story_file sets it for every kind, the parser alone only for none.
  std::string path = {};
  // The line that failed, from 1; 0 when the failure has no line (an open, a read that failed
  // other than on a line that is not UTF-8).
  std::size_t line = 0;
  int open_error = 0;                   // OpenFailed only: the errno of the open
  base::LineReadError read_error = {};  // ReadFailed only

  static StoryError open_failed(std::string path, int error_number) {
    return {
        .kind = StoryErrorKind::OpenFailed, .path = std::move(path), .open_error = error_number};
  }
  static StoryError read_failed(std::string path, std::size_t line, base::LineReadError error) {
    return {.kind = StoryErrorKind::ReadFailed,
            .path = std::move(path),
            .line = line,
            .read_error = error};
  }
  // A syntax error, which the parser finds without knowing the file or the line.
  static StoryError syntax(StoryErrorKind kind) { return {.kind = kind}; }
};

// "Error while opening story file texts/intro.dlg: No such file or directory" and so on; the
// syntax errors name neither file nor line.
std::string describe(const StoryError& error);

// The text of a failure below the level of the file: the system's text for an open or read
// failure ("No such file or directory", "stream did not contain valid UTF-8"), the syntax
// error's own text otherwise.
std::string describe_in_file(const StoryError& error);

// What a line of a story file is, by the first rule that fits: a header ("#" first), a blank
// line, a parameter line ("-" after blanks only), a speaker line (a ":" in a line that does not
// start with a blank) or a text line.
enum class StoryLineKind { Header, Blank, Parameter, Speaker, Text };
StoryLineKind story_line_kind(std::string_view line);

// A dialog with its name path, a node of the NameTree it was parsed into.
using DialogEntry = std::pair<base::NameTree::Id, Dialog>;

// The line rules of a story file, fed one line at a time. parse_story_file drives it over a file;
// tests drive it directly and look at its state between lines. The name paths of the dialogs are
// nodes of `names()`, where the open headers are kept as one chain, so dialogs under a long chain
// of headers share it.
class StoryParser {
 public:
  // Names the dialogs in `names`, under the node `prefix`. Requires: `names` outlives the parser.
  StoryParser(base::NameTree& names, base::NameTree::Id prefix) : names_(&names), prefix_(prefix) {}
  // Names the dialogs in a tree of its own, under `prefix`.
  explicit StoryParser(const base::NamePath& prefix)
      : own_names_(std::make_unique<base::NameTree>()),
        names_(own_names_.get()),
        prefix_(names_->add_path(prefix)) {}

  // Handles one line, without its terminator. Requires: `line` is valid UTF-8. After an error the
  // parser must not be fed again.
  std::expected<void, StoryError> feed(std::string_view line);

  // Ends the file: finishes the open block and dialog and hands over every (name path, dialog)
  // pair in the order the dialogs were completed. Equal name paths may occur more than once.
  std::vector<DialogEntry> finish();

  const std::vector<DialogEntry>& emitted() const { return emitted_; }
  // Per dialog emitted: the line of the header it stood under, from 1; 0 before the first header.
  const std::vector<std::size_t>& header_lines() const { return header_lines_; }
  const Dialog& current_dialog() const { return dialog_; }
  const DialogBlock& current_block() const { return block_; }
  const headers::HeaderStack& header_stack() const { return headers_; }
  const base::NameTree& names() const { return *names_; }
  const std::vector<std::string>& group_stack() const { return groups_; }

 private:
  std::expected<void, StoryError> feed_parameter(std::string_view line, std::size_t blanks);
  void finish_block();
  void finish_dialog();

  std::unique_ptr<base::NameTree> own_names_;  // none when the caller gives the tree
  base::NameTree* names_;
  base::NameTree::Id prefix_;
  headers::HeaderStack headers_;
  std::vector<base::NameTree::Id> header_nodes_;  // the node of each open header
  DialogBlock block_;
  Dialog dialog_;
  std::vector<std::string> groups_;
  std::vector<DialogEntry> emitted_;
  std::vector<std::size_t> header_lines_;
  std::size_t lines_ = 0;        // the lines fed so far
  std::size_t header_line_ = 0;  // the line of the innermost open header
};

// The dialogs of one story file in the order they were completed, and where each stood.
struct StoryFileDialogs {
  std::vector<DialogEntry> dialogs;
  std::vector<std::size_t> header_lines;  // per dialog, as StoryParser::header_lines()
};

// Reads the story file at `path` and returns its dialogs, each named by `prefix` followed by the
// headers it stood under (a node of `names`). Fails with OpenFailed, ReadFailed or the first
// syntax error, each with the file's path and the line; the file is closed before this returns.
std::expected<StoryFileDialogs, StoryError> parse_story_file(const std::string& path,
                                                             base::NameTree& names,
                                                             base::NameTree::Id prefix);

}  // namespace story

// What the editor can do to the text at a place: put a name that a did-you-mean finding suggests
// in place of the misspelt one, and give an event without a dialog its dialog's header in the
// story file the story loader pairs with its definition file (a new file if there is none).
// Plain functions of findings and a loaded world; the server turns their edits into the
// protocol's.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "lsp/features.h"
#include "lsp/workspace.h"

namespace lsp {

// Text put in place of columns `column` to `end_column` (from 1, in characters; the end is the
// column after the last one replaced) of line `line` (from 0) of a file (absolute, normal).
// `at_end` puts it at the end of the file instead.
struct Edit {
  std::string path;
  std::size_t line = 0;
  std::size_t column = 1;
  std::size_t end_column = 1;
  std::string text;
  bool at_end = false;
};

// A file moved to another path (both absolute, normal).
struct Rename {
  std::string from;
  std::string to;
};

struct Action {
  std::string title;
  std::vector<Edit> edits = {};
  bool creates_file = false;  // the file of the edits does not exist yet
  std::optional<Rename> rename = {};
  std::string_view fixes = {};  // the kind of the finding it fixes, if it fixes one
};

// One action for each name that the finding suggests, each putting the name in place of the
// misspelt one; none for a finding without a suggestion.
std::vector<Action> suggestion_fixes(const diagnostics::Diagnostic& finding);

// Whether a file exists, as the server sees it (an open document does).
using FileExists = std::function<bool(const std::string& path)>;

// For a story file that matches no definition file, one action for each name path the finding
// suggests (its did-you-mean field), each moving the file to the place below the story path of
// `files` that the story loader names with that path, where no file is yet.
std::vector<Action> story_file_fixes(const diagnostics::Diagnostic& finding,
                                     const WorldFiles& files, const FileExists& exists);

// For the header at `line` (from 0) of the definition file `path`, when its event has no dialog:
// the action that adds the dialog's headers, with a line of text to replace, at the end of the
// story file that the story loader pairs with the definition file: the one whose place below the
// story path names the event's file, or a new one that mirrors the definition file's place.
std::optional<Action> create_dialog(const LoadedSources& world, const WorldFiles& files,
                                    const std::string& path, std::size_t line,
                                    const FileExists& exists);

// The edit with its place in `text`, the file's text as it is: an edit at the end becomes one
// after the last line, on lines of its own.
Edit placed(const Edit& edit, std::string_view text);

// Every action for lines `from` to `to` (from 0) of the file at `path`: the fixes of the
// findings placed there (those of the check without exploration of the world), and the dialogs
// that its event headers there can be given.
std::vector<Action> actions_at(const std::vector<diagnostics::Diagnostic>& findings,
                               const LoadedSources& world, const WorldFiles& files,
                               const std::string& path, std::size_t from, std::size_t to,
                               const FileExists& exists);

// The protocol's CodeAction of `action`, its edits placed in the texts `text_of` gives, with those
// of the editor's `diagnostics` (the request's) that it fixes: of its kind, on lines `from` to
// `to`.
Json action_json(const Action& action,
                 const std::function<std::string(const std::string&)>& text_of, Encoding encoding,
                 const Json& diagnostics, std::size_t from, std::size_t to);

// The line that a created dialog holds for its author to replace.
inline constexpr std::string_view kDialogPlaceholder = "Write the dialog here.";

}  // namespace lsp

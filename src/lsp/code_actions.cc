/*
 * Builds the quick fixes an editor offers for a range of lines and renders them as protocol JSON.
 * actions_at gathers them: replacements and renames drawn from the findings, then new dialogs for
 * events whose headers lie in the range. Until action_json runs, an Edit counts lines from 0 and
 * columns from 1 in characters, and may merely say "at the end of the file". action_json resolves
 * such an edit against the file's text and converts columns to the client's encoding.
 */
#include "lsp/code_actions.h"

#include <algorithm>
#include <variant>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/text.h"
#include "base/text_input.h"
#include "check/checked_world.h"
#include "check/findings.h"
#include "headers/header_line.h"
#include "lsp/hover.h"
#include "story/story_walk.h"

namespace lsp {
namespace {

// The headers open at `line` (from 0) of the file at `path`, that line's own header last, as the
// loaders read them.
headers::HeaderStack headers_open_at(const std::string& path, std::size_t line) {
  // Replays the file from its first line, since which headers are open depends on all those
  // before. A file that can't be opened gives an empty stack, and one that ends early gives the
  // headers open at its end.
  headers::HeaderStack stack;
  auto input = base::TextInput::open(path);
  if (!input) return stack;
  base::LineReader reader(input->source());
  std::string text;
  for (std::size_t n = 0; n <= line; ++n) {
    auto got = reader.next(text);
    if (!got || !*got) break;
    auto outcome = headers::parse_header_line(stack, text);
    if (auto* header = std::get_if<headers::HeaderLine>(&outcome)) {
      headers::commit_header(stack, std::move(*header));
    }
  }
  return stack;
}

// The story file below `story` that mirrors `definition`, a file below `definitions`: its
// directories, and its stem with the story extension.
std::optional<std::string> mirrored_story_file(const WorldFiles& files,
                                               const std::string& definition) {
  // The size test makes sure that something follows the directory's name, as the substr below also
  // skips the separator. With definitions "w/defs" and story "w/story", "w/defs/a/b.x" becomes
  // "w/story/a/b." and the story extension.
  if (!is_within(files.definitions, definition) || definition.size() <= files.definitions.size()) {
    return std::nullopt;
  }
  const std::string_view below = std::string_view(definition).substr(files.definitions.size() + 1);
  const std::string_view directory = base::parent_of(below);
  const std::string_view stem = base::split_file_name(base::file_name_of(below)).stem;
  const std::string name = fmt::format("{}.{}", stem, story::kStoryExtension);
  return directory.empty() ? base::join_path(files.story, name)
                           : base::join_path(base::join_path(files.story, directory), name);
}

}  // namespace

Edit placed(const Edit& edit, std::string_view text) {
  // Turns an at-end edit into an insertion after the last character. If the last line is "ab", the
  // column is 3 and a line break goes before the new text, which therefore starts on its own line;
  // if the last line is empty, the column is 1 and no break is added.
  if (!edit.at_end) return edit;
  const Lines lines(text);
  Edit out = edit;
  out.at_end = false;
  out.line = lines.size() - 1;
  const std::size_t characters = base::character_count(lines.line(out.line));
  out.column = out.end_column = characters + 1;
  if (characters > 0) out.text = "\n" + out.text;
  return out;
}

std::vector<Action> suggestion_fixes(const diagnostics::Diagnostic& finding) {
  std::vector<Action> out;
  const diagnostics::Location& where = finding.suggestion.where;
  if (where.line == 0) return out;
  for (const std::string& name : finding.suggestion.names) {
    // Each name becomes an action of its own, as the names are alternatives for the same span.
    out.push_back(Action{.title = fmt::format("Change to {}", diagnostics::quote(name)),
                         .edits = {Edit{.path = base::normal_path(where.file),
                                        .line = where.line - 1,
                                        .column = where.column,
                                        .end_column = where.end_column,
                                        .text = name}},
                         .fixes = finding.kind});
  }
  return out;
}

std::vector<Action> story_file_fixes(const diagnostics::Diagnostic& finding,
                                     const WorldFiles& files, const FileExists& exists) {
  // Offers to rename a story file that matches no definition to each of the names the finding
  // suggests, as far as such a file can exist and is still free.
  std::vector<Action> out;
  if (finding.kind != check::UnmatchedStoryFile::kKind || finding.where.file.empty()) return out;
  const auto meant = finding.fields.find("did_you_mean");
  if (meant == finding.fields.end() || !meant->is_array()) return out;
  const std::string from = base::normal_path(finding.where.file);
  for (const diagnostics::Json& name : *meant) {
    // A name path whose parts hold "/" is quoted: no file is named by it.
    if (!name.is_string() || name.get<std::string>().find('"') != std::string::npos) continue;
    const std::string to =
        fmt::format("{}/{}.{}", files.story, name.get<std::string>(), story::kStoryExtension);
    // The new path is turned back into a name and must give the very name suggested, otherwise the
    // renamed file would stand for something else. A target that already exists is passed over, so
    // that the rename never lands on another file.
    const auto named = check::story_name_prefix(files.story, to);
    if (to == from || !named || diagnostics::name_text(*named) != name.get<std::string>() ||
        exists(to)) {
      continue;
    }
    // The title shows the path relative to the world's directory when the target lies inside it,
    // and the full path otherwise.
    const std::string shown =
        is_within(files.directory, to) ? to.substr(files.directory.size() + 1) : to;
    out.push_back(Action{.title = fmt::format("Rename to {}", diagnostics::quote(shown)),
                         .rename = Rename{from, to},
                         .fixes = finding.kind});
  }
  return out;
}

std::optional<Action> create_dialog(const LoadedSources& world, const WorldFiles& files,
                                    const std::string& path, std::size_t line,
                                    const FileExists& exists) {
  // Offers a dialog only when `path` is one of the loaded definition files, `line` is the header
  // of an event, and that event has no dialog yet.
  if (std::find(world.definition_files.begin(), world.definition_files.end(), path) ==
      world.definition_files.end()) {
    return std::nullopt;
  }
  const std::optional<world::Index> event = event_at_header(world, path, line);
  if (!event) return std::nullopt;
  const EventHelp help = event_help(world, *event, nullptr);
  if (help.has_dialog) return std::nullopt;
  // The event's name is the file's name prefix, then the headers open at its header.
  const base::NamePath name = world.definitions->event_names.at(*event);
  const headers::HeaderStack headers = headers_open_at(path, line);
  // The prefix is what remains of the name once the headers are cut off its end: three parts and
  // two headers leave one part. More headers than parts would put the end of the range before its
  // beginning.
  if (headers.empty() || headers.size() > name.size()) return std::nullopt;
  const base::NamePath prefix(name.begin(), name.end() - static_cast<long>(headers.size()));
  // The story keeps the dialog of the file read last of those of one name prefix.
  std::optional<std::string> story_file;
  for (const std::string& file : world.story_files) {
    if (check::story_name_prefix(files.story, file) == prefix) story_file = file;
  }
  // The story path may itself be a single file rather than a directory. It can then take the
  // dialogs of events whose names have no file prefix.
  if (!story_file && prefix.empty() &&
      files.story.ends_with(fmt::format(".{}", story::kStoryExtension))) {
    story_file = files.story;
  }
  // No loaded file carries the prefix, so the story file that mirrors the definition file is used,
  // but only if its path gives the same prefix; otherwise the dialog would belong to another event
  // name.
  if (!story_file) {
    story_file = mirrored_story_file(files, path);
    if (!story_file || check::story_name_prefix(files.story, *story_file) != prefix) {
      return std::nullopt;
    }
  }
  std::string text;
  // Writes the whole chain of headers, so the dialog gets the event's full name wherever it is
  // appended. The headers "door" and "open" give "# door" and "## open"; an empty header gives its
  // number signs alone, without a trailing space.
  for (std::size_t level = 0; level < headers.size(); ++level) {
    text += std::string(level + 1, '#');
    if (!headers[level].empty()) text += " " + headers[level];
    text += "\n";
  }
  text += kDialogPlaceholder;
  text += "\n";
  // An existing file is appended to through at_end, which `placed` resolves later against the text
  // of that moment; a missing one is marked to be created first.
  const bool created = !exists(*story_file);
  return Action{.title = fmt::format("Create the dialog of {} in {}", diagnostics::quote(help.name),
                                     base::file_name_of(*story_file)),
                .edits = {Edit{.path = *story_file, .text = std::move(text), .at_end = !created}},
                .creates_file = created,
                .fixes = check::EventWithoutDialog::kKind};
}

std::vector<Action> actions_at(const std::vector<diagnostics::Diagnostic>& findings,
                               const LoadedSources& world, const WorldFiles& files,
                               const std::string& path, std::size_t from, std::size_t to,
                               const FileExists& exists) {
  std::vector<Action> out;
  for (const diagnostics::Diagnostic& finding : findings) {
    if (finding.where.file.empty() || finding.where.line == 0) continue;
    // A suggestion may point to another place than its finding, and the fix is offered where the
    // text would change.
    const diagnostics::Location& where =
        finding.suggestion.names.empty() ? finding.where : finding.suggestion.where;
    const std::size_t line = where.line - 1;
    // Both ends of the range count, and lines are from 0 here while a finding's are from 1.
    if (base::normal_path(where.file) != path || line < from || line > to) continue;
    for (Action& action : suggestion_fixes(finding)) out.push_back(std::move(action));
    for (Action& action : story_file_fixes(finding, files, exists))
      out.push_back(std::move(action));
  }
  // Dialogs are looked for on every line of the range, whether or not a finding stands there.
  for (std::size_t line = from; line <= to; ++line) {
    if (auto action = create_dialog(world, files, path, line, exists)) {
      out.push_back(std::move(*action));
    }
  }
  return out;
}

Json action_json(const Action& action,
                 const std::function<std::string(const std::string&)>& text_of, Encoding encoding,
                 const Json& diagnostics, std::size_t from, std::size_t to) {
  // All edits of an action must be of one file, as only the last path is kept and the whole list
  // is filed under it.
  Json edits = Json::array();
  std::string file;
  for (const Edit& given : action.edits) {
    const std::string text = text_of(given.path);
    const Edit edit = placed(given, text);
    const std::string_view line = Lines(text).line(edit.line);
    edits.push_back(
        Json{{"range", range_json(edit.line, protocol_character(line, edit.column, encoding),
                                  protocol_character(line, edit.end_column, encoding))},
             {"newText", edit.text}});
    file = given.path;
  }
  Json change;
  if (action.rename) {
    change["documentChanges"] = Json::array({Json{{"kind", "rename"},
                                                  {"oldUri", uri_of_path(action.rename->from)},
                                                  {"newUri", uri_of_path(action.rename->to)}}});
  } else if (action.creates_file) {
    // The client carries out documentChanges in order, so the file is created before text is put
    // into it. The null version stands for a document the client does not have open.
    change["documentChanges"] =
        Json::array({Json{{"kind", "create"}, {"uri", uri_of_path(file)}},
                     Json{{"textDocument", Json{{"uri", uri_of_path(file)}, {"version", nullptr}}},
                          {"edits", std::move(edits)}}});
  } else {
    change["changes"] = Json{{uri_of_path(file), std::move(edits)}};
  }
  Json out{{"title", action.title}, {"kind", "quickfix"}, {"edit", std::move(change)}};
  // Attaches those of the client's diagnostics that the action fixes: the code must equal the
  // finding's kind and the start line must lie in the range. Entries that aren't objects are
  // skipped first, as value() throws on them.
  Json fixed = Json::array();
  if (diagnostics.is_array()) {
    for (const Json& diagnostic : diagnostics) {
      if (!diagnostic.is_object()) continue;
      const Json code = diagnostic.value("code", Json());
      const Json line = diagnostic.value("/range/start/line"_json_pointer, Json());
      if (!action.fixes.empty() && code == action.fixes && line.is_number_unsigned() &&
          line.get<std::size_t>() >= from && line.get<std::size_t>() <= to) {
        fixed.push_back(diagnostic);
      }
    }
  }
  // The key is left out altogether when no diagnostic matched.
  if (!fixed.empty()) out["diagnostics"] = std::move(fixed);
  return out;
}

}  // namespace lsp

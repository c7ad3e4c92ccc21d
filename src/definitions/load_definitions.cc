#include "definitions/load_definitions.h"

#include <cstdlib>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/file.h"
#include "base/fs.h"
#include "base/line_reader.h"
#include "base/text.h"
#include "conditions/expand.h"
#include "definitions/definition_report.h"
#include "definitions/name_rule.h"
#include "headers/header_line.h"

namespace definitions {
namespace {

std::string describe_kind(const LineError& error) {
  switch (error.kind) {
    case LineErrorKind::InputError:
      return "Input error while parsing line";
    case LineErrorKind::ExpressionFailed:
      return fmt::format("Parsing expression failed: {}", describe(error.expression));
    case LineErrorKind::ConflictingConditions:
      return fmt::format("Encountered conflicting conditions: {}", describe(error.alternative));
    case LineErrorKind::InvalidEventNameCharacter:
      return fmt::format("Invalid character '{}' in event name",
                         base::encode_utf8(error.character));
    case LineErrorKind::AspectLine:
      return describe(error.aspect_line);
    case LineErrorKind::SubheaderWithoutHeader:
      return "Subheader without matching header";
    case LineErrorKind::TooManyAlternatives:
      return fmt::format("Conditions expand to more than {} alternatives",
                         kMaxAlternativesPerEvent);
  }
  std::abort();  // not reached: every kind returns above
}

std::string describe_kind(const DefinitionError& error) {
  switch (error.kind) {
    case DefinitionErrorKind::PathNotFound:
      return "Path does not exist";
    case DefinitionErrorKind::OpenFailed:
      return "Failed to open vornet definition file";
    case DefinitionErrorKind::Parsing:
      return fmt::format("Parsing error: {}", describe(error.line_error));
    case DefinitionErrorKind::ReadDirectoryFailed:
      return "Failed to read directory";
  }
  std::abort();  // not reached: every kind returns above
}

// What is kept while one file is read.
struct FileState {
  headers::HeaderStack headers;
  // The name nodes of the file's name prefix and of each open header, so that an event takes its
  // name path as one node instead of a copy of every name on it.
  base::NameTree::Id prefix_node = base::NameTree::kEmpty;
  std::vector<base::NameTree::Id> header_nodes;
  std::vector<ChangeExpr> block;   // the expressions of the condition lines since the last break
  std::vector<ChangeExpr> blocks;  // the finished blocks of the event being read
  std::size_t event_start_line = 0;
};

// Joins `members` by and (is_and) or by or; a single member stands for itself.
ChangeExpr join(std::vector<ChangeExpr>& members, bool is_and) {
  if (members.size() == 1) {
    ChangeExpr only = std::move(members.front());
    members.clear();
    return only;
  }
  ChangeExpr joined =
      is_and ? ChangeExpr::all_of(std::move(members)) : ChangeExpr::any_of(std::move(members));
  members.clear();
  return joined;
}

void close_block(FileState& state) {
  if (!state.block.empty()) state.blocks.push_back(join(state.block, true));
}

class Loader {
 public:
  Loader(LoadedDefinitions& out, DefinitionReport* report)
      : system_(out.system),
        event_names_(out.event_names),
        aspects_(out.aspect_table),
        report_(report) {}

  // Walks `path`, whose stem (for anything below the definition path) is on the name prefix.
  std::expected<void, DefinitionError> walk(const std::string& path);

 private:
  std::expected<void, DefinitionError> walk_directory(const std::string& path,
                                                      const base::PathInfo& info);
  // Reads `path`, a regular file, when it has the extension of definition files.
  std::expected<void, DefinitionError> walk_file(const std::string& path);
  std::expected<void, LineError> read_file(const base::File& file);
  std::expected<void, LineError> read_line(FileState& state, std::string_view line,
                                           std::size_t number);
  std::expected<void, LineError> finish_event(FileState& state);
  std::expected<void, DefinitionError> fail(DefinitionError error);

  world::EventSystem& system_;
  EventNameTable& event_names_;
  AspectTable& aspects_;
  DefinitionReport* report_;  // null while the player loads
  base::NamePath name_prefix_;
  base::WalkPath walk_path_;
  std::string line_;  // reused for every line of every file
};

std::expected<void, DefinitionError> Loader::walk(const std::string& path) {
  auto info = base::path_info(path);
  if (!info) return fail(DefinitionError{DefinitionErrorKind::PathNotFound, path});
  if (!info->is_regular_file) return walk_directory(path, *info);
  return walk_file(path);
}

std::expected<void, DefinitionError> Loader::walk_file(const std::string& path) {
  // The extension is compared byte for byte: "hall.VRD" is not a definition file.
  if (base::split_file_name(base::file_name_of(path)).extension != "vrd") return {};
  auto file = base::File::open_for_reading(path);
  if (!file) return fail(DefinitionError{DefinitionErrorKind::OpenFailed, path});
  if (report_) report_->files.push_back(path);
  if (auto read = read_file(*file); !read) {
    return fail(DefinitionError{DefinitionErrorKind::Parsing, path, read.error()});
  }
  return {};
}

std::expected<void, DefinitionError> Loader::walk_directory(const std::string& path,
                                                            const base::PathInfo& info) {
  // A link back to a directory being walked would make the walk endless; it is passed over.
  if (info.is_directory && walk_path_.contains(info)) return {};
  auto listing = base::list_directory_kinds(path);
  if (!listing) return fail(DefinitionError{DefinitionErrorKind::ReadDirectoryFailed, path});
  walk_path_.push(info);
  std::expected<void, DefinitionError> result;
  for (const base::ListedKind& entry : *listing) {
    if (!entry.name) continue;
    const std::string_view stem = base::split_file_name(*entry.name).stem;
    // A name path is text; an entry whose stem is not UTF-8 cannot be named and is passed over.
    if (!base::is_valid_utf8(stem)) continue;
    name_prefix_.emplace_back(stem);
    // A regular file, as the listing tells, needs no second look at what it is.
    const std::string entry_path = base::join_path(path, *entry.name);
    result = entry.regular_file ? walk_file(entry_path) : walk(entry_path);
    name_prefix_.pop_back();
    if (!result) break;
  }
  walk_path_.pop();
  return result;
}

std::expected<void, LineError> Loader::read_file(const base::File& file) {
  base::LineReader reader(base::fd_source(file.fd()));
  FileState state;
  for (const std::string& part : name_prefix_) {
    state.prefix_node = event_names_.tree().child(state.prefix_node, part);
  }
  for (;;) {
    auto got = reader.next(line_);
    if (!got) return std::unexpected(LineError{LineErrorKind::InputError, reader.line_number()});
    if (!*got) break;
    if (auto read = read_line(state, line_, reader.line_number()); !read) return read;
  }
  close_block(state);
  return finish_event(state);
}

std::expected<void, LineError> Loader::read_line(FileState& state, std::string_view line,
                                                 std::size_t number) {
  if (base::trim(line).empty()) {
    close_block(state);
    return {};
  }
  auto outcome = headers::parse_header_line(state.headers, line);
  if (std::holds_alternative<headers::SubheaderWithoutHeader>(outcome)) {
    return std::unexpected(LineError{LineErrorKind::SubheaderWithoutHeader, number});
  }
  if (auto* header = std::get_if<headers::HeaderLine>(&outcome)) {
    if (auto bad = first_invalid_name_char(header->name)) {
      return std::unexpected(
          LineError{LineErrorKind::InvalidEventNameCharacter, number, {}, {}, *bad});
    }
    close_block(state);
    if (auto finished = finish_event(state); !finished) return finished;
    state.header_nodes.resize(state.headers.size() - header->remove_count);
    const base::NameTree::Id parent =
        state.header_nodes.empty() ? state.prefix_node : state.header_nodes.back();
    state.header_nodes.push_back(event_names_.tree().child(parent, header->name));
    headers::commit_header(state.headers, std::move(*header));
    state.event_start_line = number + 1;
    return {};
  }
  // Before the first header of a single definition file, lines declare aspects and defaults.
  if (name_prefix_.empty() && state.headers.empty()) {
    if (auto read = read_aspect_line(line, system_, aspects_); !read) {
      return std::unexpected(
          LineError{LineErrorKind::AspectLine, number, {}, {}, 0, std::move(read.error())});
    }
    return {};
  }
  // "#" after the expression starts a comment.
  const std::string_view text = line.substr(0, line.find('#'));
  auto expression = conditions::parse_condition_expr(text, [this](std::string_view term) {
    return parse_condition_term(term, system_, aspects_);
  });
  if (!expression) {
    return std::unexpected(
        LineError{LineErrorKind::ExpressionFailed, number, std::move(expression.error())});
  }
  // A block becomes an And node that keeps this list; room for a few lines at once saves
  // growing it line by line.
  if (state.block.capacity() == 0) state.block.reserve(4);
  state.block.push_back(std::move(*expression));
  return {};
}

std::expected<void, LineError> Loader::finish_event(FileState& state) {
  if (state.blocks.empty()) return {};
  const ChangeExpr conditions = join(state.blocks, false);
  // Counted on the tree first, so that a text standing for a huge number of alternatives costs
  // nothing before it is refused.
  if (conditions::count_alternatives(conditions) > kMaxAlternativesPerEvent) {
    return std::unexpected(LineError{LineErrorKind::TooManyAlternatives, state.event_start_line});
  }
  const world::Index event = system_.add_event();
  auto alternatives = conditions::expand_alternatives(conditions);
  system_.reserve_alternatives(event, alternatives.size());
  for (auto& alternative : alternatives) {
    if (auto added = system_.add_alternative(event, std::move(alternative)); !added) {
      return std::unexpected(LineError{
          LineErrorKind::ConflictingConditions, state.event_start_line, {}, added.error()});
    }
  }
  event_names_.insert_node_at(
      event, state.header_nodes.empty() ? state.prefix_node : state.header_nodes.back());
  if (report_) {
    const std::size_t header_line = state.event_start_line ? state.event_start_line - 1 : 0;
    report_->event_sources.push_back({report_->files.size() - 1, header_line});
  }
  return {};
}

std::expected<void, DefinitionError> Loader::fail(DefinitionError error) {
  if (!report_) return std::unexpected(std::move(error));
  // The event a failing file was building when it failed has no name yet; it gets an empty one,
  // so that the events of the files after it keep their names at their own indices.
  while (event_names_.size() < system_.event_count()) {
    event_names_.insert_at(event_names_.size(), {});
    report_->event_sources.push_back({report_->files.size() - 1, 0});
  }
  report_->errors.emplace_back(std::move(error));
  return {};
}

}  // namespace

std::string describe(const LineError& error) {
  return fmt::format("Line {}: {}", error.line, describe_kind(error));
}

std::string describe(const DefinitionError& error) {
  return fmt::format("Error parsing \"{}\": {}", base::to_display(error.path),
                     describe_kind(error));
}

std::string describe_in_file(const DefinitionError& error) {
  return error.kind == DefinitionErrorKind::Parsing ? describe_kind(error.line_error)
                                                    : describe_kind(error);
}

std::string describe(const LoadError& error) {
  return std::visit([](const auto& inner) { return describe(inner); }, error);
}

std::expected<LoadedDefinitions, LoadError> load_definitions(
    const std::string& path, const std::optional<std::string>& aspect_path,
    DefinitionReport* report) {
  LoadedDefinitions loaded;
  if (aspect_path) {
    if (auto read = load_aspect_file(*aspect_path, loaded.system, loaded.aspect_table); !read) {
      if (!report) return std::unexpected(LoadError{std::move(read.error())});
      report->errors.emplace_back(std::move(read.error()));
    }
  }
  Loader loader(loaded, report);
  if (auto walked = loader.walk(path); !walked) {
    return std::unexpected(LoadError{std::move(walked.error())});
  }
  if (report && !report->errors.empty()) return std::unexpected(report->errors.front());
  return loaded;
}

}  // namespace definitions

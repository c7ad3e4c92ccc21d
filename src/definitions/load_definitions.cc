#include "definitions/load_definitions.h"

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/file.h"
#include "base/fs.h"
#include "base/in_order.h"
#include "base/line_reader.h"
#include "base/quote.h"
#include "base/text.h"
#include "base/text_input.h"
#include "base/threads.h"
#include "conditions/expand.h"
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
  std::size_t block_line = 0;            // the first line of `block`
  std::vector<std::size_t> block_lines;  // the first line of each of `blocks`
};

// The trimmed part of `text`, or for a blank text the empty view where it starts.
std::string_view trimmed_name(std::string_view text) {
  const std::string_view trimmed = base::trim(text);
  return trimmed.empty() ? text.substr(0, 0) : trimmed;
}

// Tells `reporter` where the names of `term`, a condition of `line` that parsed into `parsed`,
// stand: the aspect, then the value names of each piece in order.
void tell_names(DefinitionReporter& reporter, std::string_view line, std::size_t number,
                std::string_view term, const ChangeExpr& parsed) {
  std::vector<const world::Change*> changes;
  if (const world::Change* change = parsed.value()) {
    changes.push_back(change);
  } else if (const auto* members = parsed.members()) {
    for (const ChangeExpr& member : *members) changes.push_back(member.value());
  }
  if (changes.empty() || changes.front() == nullptr) return;
  const world::Index aspect = changes.front()->aspect;
  const auto colon = term.find(':');
  reporter.name_written(aspect, kAspectName, false, number,
                        base::column_of(line, trimmed_name(term.substr(0, colon))));
  std::string_view rest = term.substr(colon + 1);
  for (const world::Change* change : changes) {
    if (change == nullptr) return;
    const auto semicolon = rest.find(';');
    const std::string_view piece = rest.substr(0, semicolon);
    const auto arrow = piece.find('>');
    const bool moved = arrow != std::string_view::npos;
    reporter.name_written(aspect, change->from, moved, number,
                          base::column_of(line, trimmed_name(piece.substr(0, arrow))));
    if (moved) {
      reporter.name_written(aspect, change->to, true, number,
                            base::column_of(line, trimmed_name(piece.substr(arrow + 1))));
    }
    if (semicolon == std::string_view::npos) return;
    rest = rest.substr(semicolon + 1);
  }
}

void close_block(FileState& state) {
  if (state.block.empty()) return;
  state.blocks.push_back(ChangeExpr::join(state.block, true));
  state.block_lines.push_back(state.block_line);
}

// The earlier alternative that `refused` is not exclusive against: each is tried alone with it in
// an event system of their aspects only, so that the rule is the event system's own.
std::optional<std::size_t> clashing_alternative(const std::vector<world::Alternative>& earlier,
                                                const world::Alternative& refused) {
  for (std::size_t j = 0; j < earlier.size(); ++j) {
    std::map<world::Index, world::Index> compact;
    const auto renumbered = [&compact](const world::Alternative& alternative) {
      world::Alternative out;
      for (world::Change change : alternative) {
        const world::Index next = compact.size();
        change.aspect = compact.try_emplace(change.aspect, next).first->second;
        out.push_back(change);
      }
      return out;
    };
    world::Alternative first = renumbered(earlier[j]);
    world::Alternative second = renumbered(refused);
    world::EventSystem pair;
    for (std::size_t a = 0; a < compact.size(); ++a) pair.add_aspect();
    const world::Index event = pair.add_event();
    if (pair.add_alternative(event, std::move(first)) &&
        !pair.add_alternative(event, std::move(second))) {
      return j;
    }
  }
  return std::nullopt;
}

// "gate: shut>open & lamp: lit".
std::string alternative_text(const world::Alternative& alternative, const AspectTable& aspects) {
  std::string out;
  for (const world::Change& change : alternative) {
    const AspectEntry& aspect = aspects.at(change.aspect);
    const auto value = [&aspect](world::Index v) -> std::string_view {
      return v < aspect.value_names.size() ? std::string_view(aspect.value_names[v]) : "?";
    };
    out += fmt::format("{}{}: {}", out.empty() ? "" : " & ", aspect.name, value(change.from));
    if (change.from != change.to) out += fmt::format(">{}", value(change.to));
  }
  return out;
}

// The block that alternative `index` of an event whose blocks were joined into `conditions`
// came from: the alternatives of an or of blocks are those of each block in turn.
std::size_t block_of(const ChangeExpr& conditions, std::size_t blocks, std::size_t index) {
  if (blocks < 2 || conditions.members() == nullptr) return 0;
  std::uint64_t first = 0;
  const std::vector<ChangeExpr>& members = *conditions.members();
  for (std::size_t b = 0; b < members.size(); ++b) {
    first += conditions::count_alternatives(members[b]);
    if (index < first) return b;
  }
  return members.size() - 1;
}

// A step of a walk that lists the tree before reading it: a definition file to read with its
// name prefix, or a failure of the walk itself (rare, so kept apart to keep the list small).
struct ListedFile {
  std::string path;
  base::NamePath prefix;
  std::unique_ptr<DefinitionError> failure;  // the walk failed here; no file to read
};

class Loader {
 public:
  Loader(LoadedDefinitions& out, DefinitionReporter& reporter)
      : system_(out.system),
        event_names_(out.event_names),
        aspects_(out.aspect_table),
        reporter_(reporter),
        wants_names_(reporter.wants_names()) {}

  // Walks `path`, whose stem (for anything below the definition path) is on the name prefix.
  // Fails when the reporter stopped the load.
  std::expected<void, DefinitionError> walk(const std::string& path);
  // The first failure of the walk, whether or not the load went on after it.
  const std::optional<DefinitionError>& first_error() const { return first_error_; }

  // From here on the walk reads no file: it appends every definition file it comes to, and every
  // failure of its own, to `files`, and goes on.
  void list_into(std::vector<ListedFile>& files) { listing_ = &files; }
  // Reads the definition file at `path` under the name prefix `prefix`.
  std::expected<void, DefinitionError> read_one(const std::string& path,
                                                const base::NamePath& prefix) {
    name_prefix_ = prefix;
    return walk_file(path);
  }

 private:
  // Reads `path`, a regular file, when it has the extension of definition files.
  std::expected<void, DefinitionError> walk_file(const std::string& path);
  std::expected<void, LineError> read_file(const base::TextInput& file);
  std::expected<void, LineError> read_line(FileState& state, std::string_view line,
                                           std::size_t number);
  std::expected<void, LineError> finish_event(FileState& state);
  // Tells the reporter of a failing file or directory; an error when the load stops there.
  std::expected<void, DefinitionError> fail(DefinitionError error);

  world::EventSystem& system_;
  EventNameTable& event_names_;
  AspectTable& aspects_;
  DefinitionReporter& reporter_;
  bool wants_names_;
  base::NamePath name_prefix_;
  std::string line_;  // reused for every line of every file
  std::optional<DefinitionError> first_error_;
  std::vector<ListedFile>* listing_ = nullptr;  // see list_into
};

std::expected<void, DefinitionError> Loader::walk(const std::string& path) {
  // What the definitions' walk makes of the tree: a path that cannot be listed is a definition
  // file when it is a regular file, and a failure otherwise; an entry that cannot be read is
  // passed over.
  struct Rules {
    std::expected<void, DefinitionError> file(const std::string& path) {
      return loader.walk_file(path);
    }
    std::expected<void, DefinitionError> not_listed(const std::string& path) {
      auto info = base::path_info(path);
      if (!info) {
        return loader.fail(
            DefinitionError{.kind = DefinitionErrorKind::PathNotFound, .path = path});
      }
      if (!info->is_regular_file) {
        return loader.fail(
            DefinitionError{.kind = DefinitionErrorKind::ReadDirectoryFailed, .path = path});
      }
      return loader.walk_file(path);
    }
    void unreadable_entry(const std::string&) {}

    Loader& loader;
  } rules{*this};
  return base::walk_tree(path, name_prefix_, rules);
}

std::expected<void, DefinitionError> Loader::walk_file(const std::string& path) {
  // The extension is compared byte for byte: "hall.VRD" is not a definition file.
  if (base::split_file_name(base::file_name_of(path)).extension != kDefinitionExtension) return {};
  if (listing_) {
    listing_->push_back(ListedFile{.path = path, .prefix = name_prefix_, .failure = {}});
    return {};
  }
  auto file = base::TextInput::open(path);
  if (!file) return fail(DefinitionError{.kind = DefinitionErrorKind::OpenFailed, .path = path});
  reporter_.definition_file(path);
  if (auto read = read_file(*file); !read) {
    return fail(DefinitionError{
        .kind = DefinitionErrorKind::Parsing, .path = path, .line_error = read.error()});
  }
  return {};
}

std::expected<void, LineError> Loader::read_file(const base::TextInput& file) {
  base::LineReader reader(file.source());
  FileState state;
  for (const std::string& part : name_prefix_) {
    state.prefix_node = event_names_.tree().child(state.prefix_node, part);
  }
  for (;;) {
    auto got = reader.next(line_);
    if (!got)
      return std::unexpected(LineError{.kind = LineErrorKind::InputError,
                                       .line = static_cast<std::size_t>(reader.line_number())});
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
    return std::unexpected(
        LineError{.kind = LineErrorKind::SubheaderWithoutHeader, .line = number});
  }
  if (auto* header = std::get_if<headers::HeaderLine>(&outcome)) {
    if (auto bad = first_invalid_name_char(header->name)) {
      return std::unexpected(LineError{
          .kind = LineErrorKind::InvalidEventNameCharacter, .line = number, .character = *bad});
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
    const std::size_t declared = aspects_.size();
    if (auto read = read_aspect_line(line, system_, aspects_); !read) {
      return std::unexpected(LineError{.kind = LineErrorKind::AspectLine,
                                       .line = number,
                                       .aspect_line = std::move(read.error())});
    }
    if (aspects_.size() > declared) reporter_.aspect_declared(declared, number);
    return {};
  }
  // "#" after the expression starts a comment.
  const std::string_view text = line.substr(0, line.find('#'));
  auto expression =
      conditions::parse_condition_expr(text, [this, line, number](std::string_view term) {
        auto parsed = parse_condition_term(term, system_, aspects_);
        if (parsed && wants_names_) tell_names(reporter_, line, number, term, *parsed);
        return parsed;
      });
  if (!expression) {
    return std::unexpected(LineError{.kind = LineErrorKind::ExpressionFailed,
                                     .line = number,
                                     .expression = std::move(expression.error())});
  }
  // A block becomes an And node that keeps this list; room for a few lines at once saves
  // growing it line by line.
  if (state.block.capacity() == 0) state.block.reserve(4);
  if (state.block.empty()) state.block_line = number;
  state.block.push_back(std::move(*expression));
  return {};
}

std::expected<void, LineError> Loader::finish_event(FileState& state) {
  if (state.blocks.empty()) return {};
  const ChangeExpr conditions = ChangeExpr::join(state.blocks, false);
  const std::vector<std::size_t> block_lines = std::move(state.block_lines);
  state.block_lines.clear();
  // Counted on the tree first, so that a text standing for a huge number of alternatives costs
  // nothing before it is refused.
  if (conditions::count_alternatives(conditions) > kMaxAlternativesPerEvent) {
    return std::unexpected(
        LineError{.kind = LineErrorKind::TooManyAlternatives, .line = state.event_start_line});
  }
  // The event is named as soon as it exists, so that the names keep the indices of the event
  // system even when an alternative is refused and the load goes on with the next file.
  const world::Index event = system_.add_event();
  event_names_.insert_node_at(
      event, state.header_nodes.empty() ? state.prefix_node : state.header_nodes.back());
  reporter_.event_defined(event, state.event_start_line ? state.event_start_line - 1 : 0);
  auto alternatives = conditions::expand_alternatives(conditions);
  system_.reserve_alternatives(event, alternatives.size());
  for (std::size_t i = 0; i < alternatives.size(); ++i) {
    auto added = system_.add_alternative(event, std::move(alternatives[i]));
    if (added) continue;
    LineError error{.kind = LineErrorKind::ConflictingConditions,
                    .line = state.event_start_line,
                    .alternative = added.error()};
    // The refused alternative is left as it was, so both can be named.
    const std::vector<world::Alternative>& earlier = system_.alternatives(event);
    if (const auto clash = clashing_alternative(earlier, alternatives[i])) {
      const auto line_of = [&](std::size_t index) {
        const std::size_t block = block_of(conditions, block_lines.size(), index);
        return block < block_lines.size() ? block_lines[block] : 0;
      };
      error.refused = {alternative_text(alternatives[i], aspects_), line_of(i)};
      error.clashing = {alternative_text(earlier[*clash], aspects_), line_of(*clash)};
    }
    return std::unexpected(std::move(error));
  }
  return {};
}

std::expected<void, DefinitionError> Loader::fail(DefinitionError error) {
  if (listing_) {
    listing_->push_back(ListedFile{
        .path = {}, .prefix = {}, .failure = std::make_unique<DefinitionError>(std::move(error))});
    return {};
  }
  if (!first_error_) first_error_ = error;
  if (!reporter_.definitions_failed(LoadError{error})) return std::unexpected(std::move(error));
  return {};
}

// Stops at the first failure.
class StopAtFirstFailure final : public DefinitionReporter {
 public:
  bool definitions_failed(const LoadError&) override { return false; }
};

// What one definition file of a tree defines, read apart from the world: its aspects, values
// and events numbered within the file, in the order the file named them.
struct FileDefinitions {
  LoadedDefinitions local{
      .system = {}, .event_names = {}, .aspect_table = AspectTable::for_one_file()};
  std::vector<std::size_t> header_lines;  // per event of the file, as event_defined tells
  // What name_written told, in the file's own numbering, when the world's reporter wants it.
  struct Name {
    world::Index aspect;
    world::Index value;
    bool moved;
    std::size_t line;
    std::size_t column;
  };
  std::vector<Name> names;
  bool opened = false;                     // the file was opened (definition_file was told)
  std::optional<DefinitionError> failure;  // the file's first failure; it ends the file
};

// Keeps what the reading of one file tells, for the world's reporter to be told later.
class FileRecorder final : public DefinitionReporter {
 public:
  FileRecorder(FileDefinitions& file, bool wants_names) : file_(file), wants_names_(wants_names) {}
  bool wants_names() const override { return wants_names_; }
  void name_written(world::Index aspect, world::Index value, bool moved, std::size_t line,
                    std::size_t column) override {
    file_.names.push_back(FileDefinitions::Name{aspect, value, moved, line, column});
  }
  bool definitions_failed(const LoadError& error) override {
    file_.failure = std::get<DefinitionError>(error);  // a definition file fails with no other
    return false;
  }
  void definition_file(const std::string&) override { file_.opened = true; }
  void event_defined(world::Index, std::size_t header_line) override {
    file_.header_lines.push_back(header_line);
  }

 private:
  FileDefinitions& file_;
  bool wants_names_;
};

// Reads one listed file on its own; safe on any thread, as it touches nothing shared.
FileDefinitions read_listed_file(const ListedFile& listed, bool wants_names) {
  FileDefinitions file;
  if (listed.failure) return file;
  FileRecorder recorder(file, wants_names);
  Loader loader(file.local, recorder);
  (void)loader.read_one(listed.path, listed.prefix);  // a failure is kept in file.failure
  return file;
}

// Adds the files read apart to the world, one after another in the order of the walk, telling
// the reporter what a walk that read them itself would have told, in the same order.
class Merger {
 public:
  Merger(LoadedDefinitions& out, DefinitionReporter& reporter) : out_(out), reporter_(reporter) {}

  // Adds `file` (moving its alternatives out) and returns whether the load goes on.
  bool add(const ListedFile& listed, FileDefinitions& file) {
    return add(listed, file,
               [&file](world::Index e) { return file.local.system.take_alternatives(e); });
  }
  // The same for a file that is kept for later loads, copying its alternatives.
  // The same for a file that is kept for later loads, with a copy of its alternatives by event.
  bool add_kept(const ListedFile& listed, const FileDefinitions& file,
                std::vector<std::vector<world::Alternative>>& alternatives) {
    return add(listed, file,
               [&alternatives](world::Index e) { return std::move(alternatives[e]); });
  }
  // Tells of a failure of the walk that listed the files, in its place among them.
  bool listing_failed(const DefinitionError& error) { return fail(error); }
  const std::optional<DefinitionError>& first_error() const { return first_error_; }

 private:
  // Adds `file`, taking the alternatives of each of its events from `alternatives_of`.
  template <typename Alternatives>
  bool add(const ListedFile& listed, const FileDefinitions& file, Alternatives&& alternatives_of);
  // The file's aspects and values in the world, added in the order the file named them.
  void map_names(const AspectTable& local);
  bool fail(const DefinitionError& error) {
    if (!first_error_) first_error_ = error;
    return reporter_.definitions_failed(LoadError{error});
  }

  LoadedDefinitions& out_;
  DefinitionReporter& reporter_;
  std::optional<DefinitionError> first_error_;
  std::vector<world::Index> aspects_;              // per aspect of the file: the world's
  std::vector<std::vector<world::Index>> values_;  // per aspect and value of the file: the world's
};

void Merger::map_names(const AspectTable& local) {
  aspects_.resize(local.size());
  if (values_.size() < local.size()) values_.resize(local.size());
  for (std::size_t a = 0; a < local.size(); ++a) {
    const AspectEntry& entry = local.at(a);
    // The file's names passed the name rule there, so the world's table accepts them.
    auto aspect = out_.aspect_table.aspect_for_condition(out_.system, entry.name);
    if (!aspect) std::abort();  // not reached: a name of the file is valid
    aspects_[a] = *aspect;
    values_[a].clear();
    for (const std::string& value_name : entry.value_names) {
      auto value = out_.aspect_table.value_index(*aspect, value_name);
      if (!value) std::abort();  // not reached, as above
      values_[a].push_back(*value);
    }
  }
}

template <typename Alternatives>
bool Merger::add(const ListedFile& listed, const FileDefinitions& file,
                 Alternatives&& alternatives_of) {
  if (listed.failure) return fail(*listed.failure);
  if (file.opened) reporter_.definition_file(listed.path);
  map_names(file.local.aspect_table);
  for (const FileDefinitions::Name& name : file.names) {
    reporter_.name_written(
        aspects_[name.aspect],
        name.value == kAspectName ? kAspectName : values_[name.aspect][name.value], name.moved,
        name.line, name.column);
  }
  // Every name the file made, of a failing file too, goes into the world's tree in the order the
  // file made it, so that the tree grows as a reading into it would have grown it.
  const base::NameTree& local_names = file.local.event_names.tree();
  base::NameTreeCopy names(local_names, out_.event_names.tree());
  for (base::NameTree::Id node = 1; node < local_names.size(); ++node) (void)names.copy(node);
  const world::EventSystem& local = file.local.system;
  // The file was read on another core: asking for all of its changes at once, before they are
  // renumbered one by one, waits for that memory once instead of once per alternative.
  for (const world::Event& event : local.events()) {
    for (const world::Alternative& alternative : event.alternatives()) {
      __builtin_prefetch(alternative.data());
    }
  }
  for (world::Index e = 0; e < local.event_count(); ++e) {
    // The list keeps the room made for every alternative the event's conditions expand to, also
    // those past a refused one, as the event of a load into the world itself would.
    std::vector<world::Alternative> alternatives = alternatives_of(e);
    for (world::Alternative& alternative : alternatives) {
      for (world::Change& change : alternative) {
        const std::vector<world::Index>& values = values_[change.aspect];
        change = world::Change{values[change.from], values[change.to], aspects_[change.aspect]};
      }
    }
    // The file's own system accepted the alternatives, and the world's numbering keeps every
    // aspect and value apart, so they need no second check.
    const world::Index event = out_.system.add_checked_event(std::move(alternatives));
    out_.event_names.insert_node_at(event, names.copy(file.local.event_names.node(e)));
    reporter_.event_defined(event, file.header_lines[e]);
  }
  if (file.failure) return fail(*file.failure);
  return true;
}

// The files read ahead of the one being added to the world, per thread.
constexpr std::size_t kFilesAheadPerThread = 4;

}  // namespace

std::string alternative_in_words(const world::Alternative& alternative,
                                 const AspectTable& aspects) {
  std::string out;
  for (std::size_t c = 0; c < alternative.size(); ++c) {
    const world::Change& change = alternative[c];
    const AspectEntry& aspect = aspects.at(change.aspect);
    const auto value = [&aspect](world::Index v) -> std::string_view {
      return v < aspect.value_names.size() ? std::string_view(aspect.value_names[v]) : "?";
    };
    out += c == 0 ? "" : c + 1 == alternative.size() ? " and " : ", ";
    if (change.from == change.to) {
      out += fmt::format("{} is \"{}\"", aspect.name, value(change.from));
    } else {
      out += fmt::format("{} goes from \"{}\" to \"{}\"", aspect.name, value(change.from),
                         value(change.to));
    }
  }
  return out;
}

struct DefinitionFileCache::File {
  std::optional<base::TextStamp> stamp;  // none for a file that is not kept
  base::NamePath prefix;
  bool wants_names;
  FileDefinitions definitions;
};

namespace {

// What `cache` kept of the listed file when its text, its name prefix and what the load tells are
// as they were then; otherwise the file read again.
std::shared_ptr<const DefinitionFileCache::File> kept_or_read(const DefinitionFileCache& cache,
                                                              const ListedFile& listed,
                                                              bool wants_names) {
  std::optional<base::TextStamp> stamp = base::text_stamp(listed.path);
  if (stamp) {
    const auto found = cache.files.find(listed.path);
    if (found != cache.files.end() && found->second->stamp == stamp &&
        found->second->prefix == listed.prefix && found->second->wants_names == wants_names) {
      return found->second;
    }
  }
  return std::make_shared<const DefinitionFileCache::File>(
      DefinitionFileCache::File{.stamp = std::move(stamp),
                                .prefix = listed.prefix,
                                .wants_names = wants_names,
                                .definitions = read_listed_file(listed, wants_names)});
}

}  // namespace

std::string describe(const LineError& error) {
  return fmt::format("Line {}: {}", error.line, describe_kind(error));
}

std::string describe(const DefinitionError& error) {
  return fmt::format("Error parsing \"{}\": {}", base::safe_text(error.path), describe_kind(error));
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
    DefinitionReporter& reporter, const LoadOptions& options) {
  LoadedDefinitions loaded;
  std::optional<LoadError> first_error;
  if (aspect_path) {
    const auto declared = [&reporter](world::Index aspect, std::size_t line) {
      reporter.aspect_declared(aspect, line);
    };
    if (auto read = load_aspect_file(*aspect_path, loaded.system, loaded.aspect_table, declared);
        !read) {
      first_error = LoadError{std::move(read.error())};
      if (!reporter.definitions_failed(*first_error)) return std::unexpected(*first_error);
    }
  }
  Loader loader(loaded, reporter);
  const std::size_t threads = options.threads != 0 ? options.threads : base::load_threads();
  const auto info = base::path_info(path);
  if ((threads < 2 && !options.cache) || !info || info->is_regular_file) {
    (void)loader.walk(path);  // a stopped walk has its failure as its first error
    if (first_error) return std::unexpected(std::move(*first_error));
    if (loader.first_error()) return std::unexpected(LoadError{*loader.first_error()});
    return loaded;
  }
  // A tree: listed first, then its files read on the threads and added in the walk's order.
  std::vector<ListedFile> files;
  loader.list_into(files);
  (void)loader.walk(path);
  files.shrink_to_fit();
  Merger merger(loaded, reporter);
  if (options.cache) {
    // Most files are kept from the last load, which takes a look at each: every file is made
    // ready on the threads first, with the copy of its alternatives that the world takes over,
    // and then added to the world in order. The cache is only read while the files are made
    // ready; what this load keeps replaces it after.
    struct Ready {
      std::shared_ptr<const DefinitionFileCache::File> file;
      std::vector<std::vector<world::Alternative>> alternatives;  // by event of the file
    };
    std::vector<Ready> ready(files.size());
    std::atomic<std::size_t> next_file{0};
    base::run_parts(threads, [&, wants_names = reporter.wants_names()](std::size_t) {
      for (std::size_t i = next_file++; i < files.size(); i = next_file++) {
        if (files[i].failure) continue;
        ready[i].file = kept_or_read(*options.cache, files[i], wants_names);
        const world::EventSystem& system = ready[i].file->definitions.local.system;
        ready[i].alternatives.resize(system.event_count());
        for (world::Index e = 0; e < system.event_count(); ++e) {
          // With the room that the event's own list has, as the world's list would.
          const std::vector<world::Alternative>& kept = system.alternatives(e);
          ready[i].alternatives[e].reserve(kept.capacity());
          ready[i].alternatives[e].assign(kept.begin(), kept.end());
        }
      }
    });
    DefinitionFileCache next;
    bool go_on = true;
    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::shared_ptr<const DefinitionFileCache::File>& file = ready[i].file;
      if (file && file->stamp) next.files.emplace(files[i].path, file);
      if (!go_on) continue;
      go_on = file ? merger.add_kept(files[i], file->definitions, ready[i].alternatives)
                   : merger.listing_failed(*files[i].failure);
    }
    *options.cache = std::move(next);
  } else {
    base::produce_in_order(
        files.size(), threads, threads * kFilesAheadPerThread,
        [&files, wants_names = reporter.wants_names()](std::size_t i) {
          return read_listed_file(files[i], wants_names);
        },
        [&](std::size_t i, FileDefinitions& file) {
          const bool go_on = merger.add(files[i], file);
          // A file added to the world is not read again: what named it is dropped at once, so
          // that the list does not stay whole beside the world at its largest.
          files[i] = ListedFile{};
          return go_on;
        });
  }
  if (first_error) return std::unexpected(std::move(*first_error));
  if (merger.first_error()) return std::unexpected(LoadError{*merger.first_error()});
  return loaded;
}

std::expected<LoadedDefinitions, LoadError> load_definitions(
    const std::string& path, const std::optional<std::string>& aspect_path,
    const LoadOptions& options) {
  StopAtFirstFailure reporter;
  return load_definitions(path, aspect_path, reporter, options);
}

}  // namespace definitions

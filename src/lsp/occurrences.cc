/*
 * Builds the one list of places where a world's files name its events, aspects and values, and
 * answers questions from it. A collector walks the loaded sources, the test scripts and the
 * configuration in turn, appending to the list while it resolves written names to indices. The
 * list is then sorted by place, and the lookups at the end scan it from front to back, so its
 * order decides which match wins. Lines and columns in it count from 1, columns in characters,
 * while the lookups take lines from 0.
 */
#include "lsp/occurrences.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <span>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "base/stable_sort.h"
#include "base/text.h"
#include "base/text_input.h"
#include "check/findings.h"
#include "definitions/aspect_file.h"
#include "diagnostics/diagnostic.h"
#include "headers/header_line.h"
#include "loading/world_config.h"
#include "lsp/workspace.h"
#include "playtest/event_names.h"
#include "playtest/requirement.h"
#include "playtest/script.h"

namespace lsp {
namespace {

// The lines of the files read, each file read once, through the texts laid over the disk.
class FileLines {
 public:
  // The line `number` (from 1) of the file at `path`; empty past its end or when it cannot be
  // read.
  std::string_view line(const std::string& path, std::size_t number) {
    // A file that cannot be opened is kept as empty text and not tried again. Entries are never
    // dropped or replaced, so a line handed out stays good as long as this object lives.
    auto found = files_.find(path);
    if (found == files_.end())
      found = files_.emplace(path, std::make_unique<File>(read(path))).first;
    // Lines are stored from 0. Without the test, number 0 would wrap around to the largest index.
    return number == 0 ? std::string_view() : found->second->lines.line(number - 1);
  }

 private:
  struct File {
    // The parameter is called `read` so that `lines(text)` means the member, not the argument that
    // was moved from. `text` has to stay declared before `lines`, which is built from it.
    explicit File(std::string read) : text(std::move(read)), lines(text) {}
    std::string text;
    Lines lines;
  };

  static std::string read(const std::string& path) {
    auto input = base::TextInput::open(path);
    if (!input) return {};
    const base::ByteSource source = input->source();
    std::string text;
    std::array<char, 8192> buffer;
    for (;;) {
      auto got = source(buffer);
      // A read that fails ends the text like the end of the file does: what came before it is
      // kept.
      if (!got || *got == 0) break;
      text.append(buffer.data(), *got);
    }
    return text;
  }

  std::map<std::string, std::unique_ptr<File>> files_;
};

// Builds the list, one kind of file after another.
class Collector {
 public:
  explicit Collector(WorldNames& world)
      : world_(world),
        table_(world.sources->definitions->aspect_table),
        aspects_(table_),
        events_(world.sources->definitions->event_names, *world.sources->dialogs) {
    // Needs definitions that loaded, which names_of checks first. The position in event_names is
    // the event's index, and by_full_name_ leads back from the name to that index; for equal names
    // the first would be kept.
    const world::Index count = world.sources->definitions->system.event_count();
    for (world::Index e = 0; e < count; ++e) {
      world_.event_names.push_back(events_.full_name(e));
      by_full_name_.emplace(world_.event_names.back(), e);
    }
  }

  void definitions() {
    const loading::CollectingObserver& sources = world_.sources->sources;
    for (std::size_t e = 0; e < sources.event_sources.size(); ++e) {
      const loading::Source& source = sources.event_sources[e];
      // Lines count from 1, so 0 means there is no header line to point at, and the event gets no
      // declaration here.
      if (source.header_line == 0) continue;
      header(EventName{static_cast<world::Index>(e)}, Use::Declaration,
             world_.sources->definition_files.at(source.file), source.header_line);
    }
    // As with the events above, the position in the list is the index, so entries without a
    // declaration are skipped, not removed.
    for (std::size_t a = 0; a < sources.aspect_declarations.size(); ++a) {
      const auto& declaration = sources.aspect_declarations[a];
      if (!declaration) continue;
      // An aspect is declared in a definition file or in the aspect file. The second case relies
      // on aspect_file being set whenever a declaration has no definition file.
      const std::string& path =
          declaration->definition_file
              ? world_.sources->definition_files.at(*declaration->definition_file)
              : *world_.sources->aspect_file;
      const std::string_view line = lines_.line(path, declaration->line);
      const auto names = definitions::aspect_line_names(line);
      if (!names) continue;
      const auto aspect = static_cast<world::Index>(a);
      // One line gives two occurrences: the aspect itself and its default, which is the value with
      // index 0.
      add(Name{aspect, definitions::kAspectName}, Use::Declaration, path, declaration->line, line,
          names->aspect);
      add(Name{aspect, 0}, Use::Declaration, path, declaration->line, line, names->default_value);
    }
    for (const loading::NameUse& use : sources.every_name) {
      const definitions::AspectEntry& entry = table_.at(use.aspect);
      // The source tells only where a name starts. Its length comes from the name in the aspect
      // table: "gate" at column 5 ends at 9.
      const std::string_view name = use.value == definitions::kAspectName
                                        ? std::string_view(entry.name)
                                        : std::string_view(entry.value_names.at(use.value));
      const Place place{world_.sources->definition_files.at(use.at.file), use.at.line,
                        use.at.column, use.at.column + base::character_count(name)};
      world_.occurrences.push_back(
          Occurrence{Name{use.aspect, use.value}, Use::Condition, place, place.column});
    }
  }

  void dialogs() {
    const loading::CollectingObserver& sources = world_.sources->sources;
    for (const loading::DialogSource& dialog : sources.dialogs) {
      if (dialog.source.header_line == 0) continue;
      // A dialog is tied to its event by full name alone; one whose name fits no event leaves no
      // occurrence.
      const auto event =
          by_full_name_.find(diagnostics::name_text(sources.dialog_names.path(dialog.path)));
      if (event == by_full_name_.end()) continue;
      header(EventName{event->second}, Use::Dialog,
             world_.sources->story_files.at(dialog.source.file), dialog.source.header_line);
    }
  }

  void script(const std::string& path) {
    const playtest::Script script = playtest::read_script(path);
    for (const playtest::ScriptStep& step : script.steps) {
      switch (step.kind) {
        case playtest::StepKind::Choose:
        case playtest::StepKind::Revert:
        case playtest::StepKind::ExpectOffered:
        case playtest::StepKind::ExpectNotOffered:
        case playtest::StepKind::ExpectRevertable:
        case playtest::StepKind::ExpectNotRevertable:
          // A step may match several events, and each gets an occurrence at the same place.
          // occurrence_at then answers with the first of them.
          for (const world::Index event : events_.matching(step.argument)) {
            event_name(event, Use::Script, path, step.line, step.column, step.argument);
          }
          break;
        case playtest::StepKind::Expect:
          condition(Use::Script, path, step.line, step.column, step.argument);
          break;
        // These steps name no event or aspect, so a position on them finds nothing.
        case playtest::StepKind::Start:
        case playtest::StepKind::ExpectText:
          break;
      }
    }
  }

  void check_lines() {
    // Opening the configuration may change the working directory; this puts it back on every way
    // out, which load_names promises its callers.
    const KeepWorkingDirectory keep;
    auto paths = loading::open_world_config(world_.config);
    if (!paths) return;
    const auto lines_of = [&paths](std::string_view key) -> const auto& {
      // Looking up a key without an entry throws, so the keys used below must be there even when
      // they have no lines. The reference avoids copying the values.
      return paths->repeated.at(std::string(key));
    };
    for (const std::string_view key : {loading::kEndingKey, loading::kFailureKey}) {
      for (const config::RepeatedValue& value : lines_of(key)) {
        condition(Use::Check, world_.config, value.line, value.column, value.value);
      }
    }
    for (const config::RepeatedValue& value : lines_of(loading::kBypassKey)) {
      // Unlike a script step, a bypass line must give the full name exactly; a shorter form is not
      // looked up and adds nothing.
      if (const auto event = by_full_name_.find(value.value); event != by_full_name_.end()) {
        event_name(event->second, Use::Check, world_.config, value.line, value.column, value.value);
      }
    }
    for (const config::RepeatedValue& value : lines_of(loading::kAllowKey)) {
      // One line can hold several items, so the column is worked out per item: a name 11
      // characters into a value at column 9 starts at 20. Items of kinds other than the two below
      // are passed over.
      for (const check::AllowItem& item : check::allow_items(value.value)) {
        const std::size_t column =
            value.column + base::character_count(before(value.value, item.name));
        if (item.kind == "file-event") {
          const auto event = by_full_name_.find(std::string(item.name));
          if (event != by_full_name_.end()) {
            event_name(event->second, Use::Check, world_.config, value.line, column, item.name);
          }
        } else if (item.kind == "unread-value") {
          unread_value(value.line, column, item.name);
        }
      }
    }
  }

 private:
  // The text of `whole` before `part`, a view into it.
  static std::string_view before(std::string_view whole, std::string_view part) {
    // Works on addresses, so `part` must point into the same buffer as `whole`; a copy with equal
    // text would give a meaningless length. For "open" in "door: open" the result is "door: ".
    return whole.substr(0, static_cast<std::size_t>(part.data() - whole.data()));
  }

  void add(const Subject& subject, Use use, const std::string& path, std::size_t number,
           std::string_view line, std::string_view name) {
    // Columns count characters, not bytes or UTF-16 units: "Allumer 𝒜" at column 3 ends at 12. A
    // rename replaces the whole name, so the last field is the column again.
    const std::size_t column = base::column_of(line, name);
    world_.occurrences.push_back(Occurrence{
        subject, use, Place{path, number, column, column + base::character_count(name)}, column});
  }

  // The name of a header line, which is the last part of the name it gives.
  void header(const Subject& subject, Use use, const std::string& path, std::size_t number) {
    const std::string_view line = lines_.line(path, number);
    add(subject, use, path, number, line, headers::header_name_text(line));
  }

  // `text`, which starts at `column` of its line, names `event` by the last parts of its name.
  void event_name(world::Index event, Use use, const std::string& path, std::size_t number,
                  std::size_t column, std::string_view text) {
    const definitions::EventNameTable& names = world_.sources->definitions->event_names;
    const base::NamePath name = names.at(event);
    // For "hall/Close" at column 8 the end is 18 and the last part has 5 characters, so a rename
    // starts at 13 and leaves "hall/" alone.
    const std::size_t end = column + base::character_count(text);
    // A text in menus names the event as a whole.
    const std::size_t last = name.empty() || !playtest::matches_name_path(name, text)
                                 ? end - column
                                 : base::character_count(name.back());
    // The smaller of the two lengths keeps the start from falling before `column` when the text is
    // shorter than the part it stands for.
    world_.occurrences.push_back(Occurrence{EventName{event}, use, Place{path, number, column, end},
                                            end - std::min(last, end - column), std::string(text)});
  }

  // The names of the requirements `text`, which starts at `column` of its line.
  void condition(Use use, const std::string& path, std::size_t number, std::size_t column,
                 std::string_view text) {
    // Names are gathered here first because the parser may report some before it meets an error;
    // they join the world's list only when the whole text parses.
    std::vector<Occurrence> found;
    const auto told = [&](world::Index aspect, world::Index value, std::string_view name) {
      const std::size_t start = column + base::character_count(before(text, name));
      found.push_back(Occurrence{Name{aspect, value}, use,
                                 Place{path, number, start, start + base::character_count(name)},
                                 start});
    };
    // A condition that does not parse names nothing: the checker reports it.
    if (playtest::parse_requirements(text, aspects_, told)) {
      world_.occurrences.insert(world_.occurrences.end(), found.begin(), found.end());
    }
  }

  // "aspect: value", as the checker writes an unread value it allows.
  void unread_value(std::size_t number, std::size_t column, std::string_view name) {
    // Both names are looked up before either is added, so an unknown aspect or value leaves no
    // half of the pair. With "door: open" at column 20, the aspect takes 20 to 24 and the value 26
    // to 30.
    const std::size_t colon = name.find(": ");
    if (colon == std::string_view::npos) return;
    const std::string_view aspect_name = name.substr(0, colon);
    const std::string_view value_name = name.substr(colon + 2);
    const auto aspect = aspects_.aspect(aspect_name);
    if (!aspect) return;
    const auto value = aspects_.value(*aspect, value_name);
    if (!value) return;
    const std::size_t value_column = column + base::character_count(name.substr(0, colon + 2));
    world_.occurrences.push_back(Occurrence{
        Name{*aspect, definitions::kAspectName}, Use::Check,
        Place{world_.config, number, column, column + base::character_count(aspect_name)}, column});
    world_.occurrences.push_back(Occurrence{Name{*aspect, *value}, Use::Check,
                                            Place{world_.config, number, value_column,
                                                  value_column + base::character_count(value_name)},
                                            value_column});
  }

  WorldNames& world_;
  // Has to stay declared before aspects_, whose constructor is given this reference.
  const definitions::AspectTable& table_;
  playtest::AspectNames aspects_;
  playtest::EventNames events_;
  std::unordered_map<std::string, world::Index> by_full_name_;
  FileLines lines_;
};

// Tells the lines that stand for their event as a whole. The line declaring an aspect is not one,
// since it names both the aspect and its default.
bool is_header(const Occurrence& occurrence) {
  return std::holds_alternative<EventName>(occurrence.subject) &&
         (occurrence.use == Use::Declaration || occurrence.use == Use::Dialog);
}

}  // namespace

std::vector<std::string> test_scripts(const std::string& directory) {
  std::vector<std::string> out;
  std::error_code error;
  std::filesystem::recursive_directory_iterator it(
      directory, std::filesystem::directory_options::skip_permission_denied, error);
  // Errors go into `error` instead of being thrown: a directory that cannot be opened gives an
  // empty list, and a failed step ends the walk with the scripts found so far.
  for (; !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with('.')) {
      // Has to happen before the next increment, which would otherwise go down into the hidden
      // directory. Hidden files are passed over too, even when they end in ".test".
      if (it->is_directory(error)) it.disable_recursion_pending();
      continue;
    }
    if (name.ends_with(".test") && it->is_regular_file(error)) out.push_back(it->path().string());
  }
  // The order in which a directory is walked is not specified, so sorting is what makes the result
  // the same from run to run.
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<WorldNames> load_names(const std::string& config,
                                     const std::vector<std::string>& scripts) {
  std::optional<LoadedSources> sources = load_sources(config);
  if (!sources) return std::nullopt;
  return names_of(std::make_shared<const LoadedSources>(std::move(*sources)), config, scripts);
}

std::optional<WorldNames> names_of(std::shared_ptr<const LoadedSources> sources,
                                   const std::string& config,
                                   const std::vector<std::string>& scripts) {
  // The collector reads the definitions as soon as it is built, so this test has to come first.
  if (!sources || !sources->definitions) return std::nullopt;
  WorldNames world{.sources = std::move(sources),
                   .config = config,
                   .event_names = {},
                   .scripts = scripts,
                   .occurrences = {}};
  Collector collector(world);
  collector.definitions();
  collector.dialogs();
  for (const std::string& script : scripts) collector.script(script);
  collector.check_lines();
  // Stable, so occurrences at the same place keep the order in which they were collected. That
  // matters for a step matching several events, since lookups take the first.
  base::stable_sort(world.occurrences,
                    [](const Occurrence& a, const Occurrence& b) { return a.place < b.place; });
  return world;
}

const Occurrence* occurrence_at(const WorldNames& world, const std::string& path, std::size_t line,
                                std::size_t column) {
  const Occurrence* on_line = nullptr;
  for (const Occurrence& occurrence : world.occurrences) {
    const Place& place = occurrence.place;
    // The caller's line counts from 0 and the stored one from 1.
    if (place.line != line + 1 || place.file != path) continue;
    // The end counts as inside, so a cursor right behind the last character still finds the name:
    // "Close" in columns 3 to 8 answers for 8 as well. A name under the cursor wins over the
    // header fallback. The pointer returned leads into the world's list and is good only while
    // that list is unchanged.
    if (column >= place.column && column <= place.end_column) return &occurrence;
    if (is_header(occurrence)) on_line = &occurrence;
  }
  return on_line;
}

std::optional<Subject> subject_at(const WorldNames& world, const std::string& path,
                                  std::size_t line, std::size_t column) {
  const Occurrence* occurrence = occurrence_at(world, path, line, column);
  if (!occurrence) return std::nullopt;
  // Returned as a copy, so the result may outlive the world it came from.
  return occurrence->subject;
}

std::vector<Place> references_to(const WorldNames& world, const Subject& subject,
                                 bool with_declaration) {
  std::vector<Place> out;
  for (const Occurrence& occurrence : world.occurrences) {
    if (occurrence.subject != subject) continue;
    // Only declarations are held back; a dialog header counts as a reference either way.
    if (occurrence.use == Use::Declaration && !with_declaration) continue;
    out.push_back(occurrence.place);
  }
  return out;
}

std::optional<Place> declaration_place(const WorldNames& world, const Subject& subject) {
  const Occurrence* dialog = nullptr;
  for (const Occurrence& occurrence : world.occurrences) {
    if (occurrence.subject != subject) continue;
    // The first declaration ends the search even if a dialog came earlier in the list, as files
    // are sorted by path and not by kind.
    if (occurrence.use == Use::Declaration) return occurrence.place;
    if (occurrence.use == Use::Dialog && !dialog) dialog = &occurrence;
  }
  if (dialog) return dialog->place;
  // Reached when nothing in the list declares the subject. An event has no further source to ask,
  // so it ends with nothing.
  if (const Name* name = std::get_if<Name>(&subject)) return declaration_of(*world.sources, *name);
  return std::nullopt;
}

std::string subject_name(const WorldNames& world, const Subject& subject) {
  const definitions::LoadedDefinitions& definitions = *world.sources->definitions;
  if (const auto* event = std::get_if<EventName>(&subject)) {
    const base::NamePath name = definitions.event_names.at(event->event);
    // The last part of an empty path must not be asked for, so such an event gets an empty name.
    return name.empty() ? std::string() : name.back();
  }
  const Name& name = std::get<Name>(subject);
  const definitions::AspectEntry& entry = definitions.aspect_table.at(name.aspect);
  return name.value == definitions::kAspectName ? entry.name : entry.value_names.at(name.value);
}

}  // namespace lsp

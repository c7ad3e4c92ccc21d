#include "check/lints.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/file.h"
#include "base/line_reader.h"
#include "base/name_path.h"
#include "base/text.h"
#include "base/text_input.h"
#include "check/graph.h"
#include "definitions/aspect_file.h"
#include "diagnostics/names.h"
#include "explore/analyses.h"
#include "headers/header_line.h"
#include "story/story_file.h"

namespace check {

namespace {

// Per aspect: the values some change writes (its to when called, its from when reverted), and
// the values pure requirements need, with the first event needing each and their number.
struct ValueUse {
  struct Need {
    world::Index first_event;
    std::uint64_t events;
  };
  std::vector<std::set<world::Index>> written;
  std::vector<std::map<world::Index, Need>> needed;
};

// A number for each value of each aspect, 0 until set: a flat table in place of a search of the
// sets and maps the lints build, for the values met again and again.
class ValueMarks {
 public:
  explicit ValueMarks(std::size_t aspects) : marks_(aspects) {}
  world::Index& operator()(world::Index aspect, world::Index value) {
    std::vector<world::Index>& marks = marks_[aspect];
    if (marks.size() <= value) marks.resize(value + 1, 0);
    return marks[value];
  }

 private:
  std::vector<std::vector<world::Index>> marks_;
};

// Per aspect, the values inserted, each searched for in its set only the first time.
class ValueSets {
 public:
  explicit ValueSets(std::size_t aspects) : sets_(aspects), inserted_(aspects) {}
  void insert(world::Index aspect, world::Index value) {
    world::Index& inserted = inserted_(aspect, value);
    if (inserted != 0) return;
    inserted = 1;
    sets_[aspect].insert(value);
  }
  std::vector<std::set<world::Index>> take() { return std::move(sets_); }

 private:
  std::vector<std::set<world::Index>> sets_;
  ValueMarks inserted_;
};

ValueUse value_use(const world::EventSystem& system) {
  ValueSets written(system.aspect_count());
  std::vector<std::map<world::Index, ValueUse::Need>> needed(system.aspect_count());
  ValueMarks counted(system.aspect_count());  // the last event counted for the value, plus one
  for (world::Index e = 0; e < system.event_count(); ++e) {
    for (const world::Alternative& alternative : system.alternatives(e)) {
      for (const world::Change& change : alternative) {
        if (change.from != change.to) {
          written.insert(change.aspect, change.from);
          written.insert(change.aspect, change.to);
          continue;
        }
        world::Index& last = counted(change.aspect, change.from);
        if (last == e + 1) continue;
        last = e + 1;
        ++needed[change.aspect].try_emplace(change.from, ValueUse::Need{e, 0}).first->second.events;
      }
    }
  }
  return ValueUse{written.take(), std::move(needed)};
}

// The values that a requirement needs but that nothing writes and the start does not hold, in
// order of aspect and value.
std::vector<std::pair<world::Index, world::Index>> unwritten_values(
    const ValueUse& use, const std::vector<world::Index>& start) {
  std::vector<std::pair<world::Index, world::Index>> out;
  for (world::Index a = 0; a < use.needed.size(); ++a) {
    for (const auto& [value, need] : use.needed[a]) {
      if (value == start.at(a) || value == 0 || use.written[a].contains(value)) continue;
      out.emplace_back(a, value);
    }
  }
  return out;
}

// The number of words of `text`, parted by white space.
std::size_t word_count(std::string_view text) {
  std::size_t words = 0;
  bool in_word = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const bool blank = base::is_white_space(base::decode_next(text, pos));
    if (!blank && !in_word) ++words;
    in_word = !blank;
  }
  return words;
}

// Whether `text` ends as a sentence does: with ".", "!", "?" or "…", before any closing quotes
// or brackets.
bool ends_as_a_sentence(std::string_view text) {
  static constexpr std::string_view kClosing[] = {"\"", "'", ")", "\u00BB", "\u201D", "\u2019"};
  for (bool cut = true; cut;) {
    cut = false;
    for (std::string_view closing : kClosing) {
      if (text.ends_with(closing)) {
        text.remove_suffix(closing.size());
        cut = true;
      }
    }
  }
  return text.ends_with('.') || text.ends_with('!') || text.ends_with('?') ||
         text.ends_with("\u2026");
}

// The names of `known` that differ from `name` only by case; when there are none, the nearest
// of those similar_names finds. At most three.
std::vector<std::string> close_names(std::string_view name, const std::vector<std::string>& known) {
  std::vector<std::string> out;
  const std::string folded = base::fold_case(name);
  for (const std::string& candidate : known) {
    if (out.size() < 3 && candidate != name && base::fold_case(candidate) == folded) {
      out.push_back(candidate);
    }
  }
  if (!out.empty()) return out;
  // The nearest only: a name one edit away hides those two away.
  std::vector<std::string> similar = similar_names(name, known);
  if (similar.empty()) return out;
  const std::size_t nearest = diagnostics::edit_distance(name, similar.front());
  for (std::string& candidate : similar) {
    if (diagnostics::edit_distance(name, candidate) == nearest) out.push_back(std::move(candidate));
  }
  return out;
}

// The event tree's nodes by parent, for the names a misspelt one may have been meant to be.
class EventTreeParts {
 public:
  explicit EventTreeParts(const base::NameTree& tree) : tree_(tree) {
    for (base::NameTree::Id id = 1; id < tree.size(); ++id)
      children_[tree.parent(id)].push_back(id);
  }

  // The names of the nodes `depth` parts deep that are close to `name` (the name_text of a path).
  std::vector<std::string> similar_at_depth(const std::string& name, std::size_t depth) const {
    std::vector<std::string> known;
    for (base::NameTree::Id id = 1; id < tree_.size(); ++id) {
      if (tree_.depth(id) == depth) known.push_back(diagnostics::name_text(tree_.path(id)));
    }
    return close_names(name, known);
  }

  // The events `path` may have been meant for: the part of it where it leaves the tree replaced
  // by a close one, where the rest of it then names an event (a key of `events`).
  template <class EventMap>
  std::vector<std::string> meant_events(const base::NamePath& path, const EventMap& events) const {
    base::NameTree::Id node = base::NameTree::kEmpty;
    std::size_t depth = 0;
    for (; depth < path.size(); ++depth) {
      const auto next = tree_.find_child(node, path[depth]);
      if (!next) break;
      node = *next;
    }
    if (depth == path.size()) return {};
    const auto found = children_.find(node);
    if (found == children_.end()) return {};
    std::vector<std::string> parts;
    for (base::NameTree::Id child : found->second) parts.emplace_back(tree_.last_part(child));
    std::vector<std::string> out;
    for (const std::string& part : close_names(path[depth], parts)) {
      std::optional<base::NameTree::Id> at = tree_.find_child(node, part);
      for (std::size_t i = depth + 1; at && i < path.size(); ++i)
        at = tree_.find_child(*at, path[i]);
      if (at && events.contains(*at)) out.push_back(diagnostics::name_text(tree_.path(*at)));
    }
    return out;
  }

 private:
  const base::NameTree& tree_;
  std::unordered_map<base::NameTree::Id, std::vector<base::NameTree::Id>> children_;
};

// The lines of the file at `path` that `wanted` numbers (from 1, in ascending order, each with
// what it is wanted for), by number; those the file lacks are left out.
std::map<std::size_t, std::string> read_lines(
    const std::string& path, const std::vector<std::pair<std::size_t, std::size_t>>& wanted) {
  std::map<std::size_t, std::string> out;
  auto input = base::TextInput::open(path);
  if (!input || wanted.empty()) return out;
  base::LineReader reader(input->source());
  std::string line;
  for (std::size_t number = 1; number <= wanted.back().first; ++number) {
    auto got = reader.next(line);
    if (!got || !*got) break;
    if (std::any_of(wanted.begin(), wanted.end(),
                    [number](const auto& entry) { return entry.first == number; })) {
      out.emplace(number, line);
    }
  }
  return out;
}

}  // namespace

std::vector<CheckWarning> dialog_warnings(const CheckedWorld& world,
                                          const std::vector<base::NamePath>& unread_story) {
  const definitions::LoadedDefinitions& definitions = world.definitions;
  std::vector<CheckWarning> warnings;
  // The player gives a dialog to the first event of its name path; a later event of the same
  // name path is a second event that gets the default.
  // Names are compared as nodes of the two name trees, each node looked up once.
  const base::NameTree& event_tree = definitions.event_names.tree();
  const base::NameTree& dialog_tree = world.sources.dialog_names;
  std::unordered_map<base::NameTree::Id, world::Index> first_event;  // by event name node
  for (world::Index e = 0; e < definitions.event_names.size(); ++e) {
    first_event.emplace(definitions.event_names.node(e), e);
  }
  std::unordered_set<base::NameTree::Id> dialogs;  // by dialog name node
  for (const loading::DialogSource& dialog : world.sources.dialogs) dialogs.insert(dialog.path);
  // The event name nodes below which the dialogs are unknown: a story file there failed.
  std::unordered_set<base::NameTree::Id> unread;
  for (const base::NamePath& prefix : unread_story) {
    if (const auto node = event_tree.find_path(prefix)) unread.insert(*node);
  }
  const auto below_unread = [&](base::NameTree::Id node) {
    if (unread.empty()) return false;
    for (;; node = event_tree.parent(node)) {
      if (unread.contains(node)) return true;
      if (node == base::NameTree::kEmpty) return false;
    }
  };
  base::NameTreeLookup in_dialogs(event_tree, dialog_tree);
  for (world::Index e = 0; e < definitions.event_names.size(); ++e) {
    const base::NameTree::Id name = definitions.event_names.node(e);
    const world::Index first = first_event.at(name);
    if (first != e) {
      warnings.push_back(DuplicateEvent{.where = world.event_location(e),
                                        .event = world.event_name(e),
                                        .first = world.event_location(first)});
      continue;
    }
    const auto dialog = in_dialogs.find(name);
    if (dialog && dialogs.contains(*dialog)) continue;
    if (below_unread(name)) continue;
    warnings.push_back(
        EventWithoutDialog{.where = world.event_location(e), .event = world.event_name(e)});
  }
  base::NameTreeLookup in_events(dialog_tree, event_tree);
  // Per story file: its dialogs, and whether its name prefix names nothing of the definitions
  // (then known and warned about once).
  std::vector<std::uint64_t> dialogs_of(world.sources.story_files.size());
  for (const loading::DialogSource& dialog : world.sources.dialogs)
    ++dialogs_of[dialog.source.file];
  std::vector<std::optional<bool>> unmatched(world.sources.story_files.size());
  std::optional<EventTreeParts> parts;  // made at the first dialog without event
  // By story file: the header lines of dialogs without event whose header's name may be mended,
  // in line order, with the warnings' places.
  std::map<std::size_t, std::vector<std::pair<std::size_t, std::size_t>>> mended_headers;
  for (const loading::DialogSource& dialog : world.sources.dialogs) {
    const auto event = in_events.find(dialog.path);
    if (event && first_event.contains(*event)) continue;
    const std::string& file = world.sources.story_files.at(dialog.source.file);
    if (!parts) parts.emplace(event_tree);
    std::optional<bool>& file_unmatched = unmatched.at(dialog.source.file);
    if (!file_unmatched) {
      const auto prefix = story_name_prefix(world.story, file);
      file_unmatched = prefix && !prefix->empty() && !event_tree.find_path(*prefix);
      if (*file_unmatched) {
        warnings.push_back(UnmatchedStoryFile{
            .where = Location{world.shown(file), 1},
            .name = diagnostics::name_text(*prefix),
            .dialogs = dialogs_of[dialog.source.file],
            .suggestions =
                parts->similar_at_depth(diagnostics::name_text(*prefix), prefix->size())});
      }
    }
    if (*file_unmatched) continue;
    const base::NamePath path = dialog_tree.path(dialog.path);
    const std::string name = diagnostics::name_text(path);
    if (dialog.source.header_line == 0) {
      const std::size_t line = first_text_line(file);
      warnings.push_back(
          TextBeforeHeader{.where = Location{world.shown(file), line},
                           .dialog = name,
                           .byte_order_mark = line == 1 && starts_with_byte_order_mark(file)});
      continue;
    }
    DialogWithoutEvent warning{.where = Location{world.shown(file), dialog.source.header_line},
                               .dialog = name,
                               .suggestions = parts->meant_events(path, first_event),
                               .header = path.back()};
    // The events meant that differ in the last name alone: the header's name can be mended.
    const std::string parent = diagnostics::name_text(base::NamePath(path.begin(), path.end() - 1));
    const std::string before = parent.empty() ? parent : parent + "/";
    for (const std::string& meant : warning.suggestions) {
      if (meant.starts_with(before) && meant.find('/', before.size()) == std::string::npos) {
        warning.meant_headers.push_back(meant.substr(before.size()));
      }
    }
    if (!warning.meant_headers.empty()) {
      mended_headers[dialog.source.file].emplace_back(dialog.source.header_line, warnings.size());
    }
    warnings.push_back(std::move(warning));
  }
  // Where the names of those headers start, each file read once.
  for (const auto& [file, headers] : mended_headers) {
    const std::map<std::size_t, std::string> lines =
        read_lines(world.sources.story_files.at(file), headers);
    for (const auto& [number, warning] : headers) {
      if (const auto line = lines.find(number); line != lines.end()) {
        std::get<DialogWithoutEvent>(warnings[warning]).column =
            base::column_of(line->second, headers::header_name_text(line->second));
      }
    }
  }
  return warnings;
}

std::vector<CheckWarning> dialog_line_warnings(const CheckedWorld& world,
                                               const std::vector<std::string>& failed) {
  std::unordered_map<std::string, std::uint64_t> speaks;  // lines by speaker
  std::vector<CheckWarning> warnings;
  const std::set<std::string> skipped(failed.begin(), failed.end());
  for (const std::string& path : world.sources.story_files) {
    if (skipped.contains(path)) continue;
    auto file = base::TextInput::open(path);
    if (!file) continue;
    base::LineReader reader(file->source());
    std::string line;
    for (;;) {
      auto got = reader.next(line);
      if (!got || !*got) break;
      const std::string_view text(line);
      const Location where{world.shown(path), reader.line_number(), 1};
      switch (story::story_line_kind(text)) {
        case story::StoryLineKind::Speaker: {
          const std::size_t colon = text.find(':');
          std::string speaker(base::trim(text.substr(0, colon)));
          if (word_count(speaker) >= 2 &&
              base::starts_lower_case(base::trim(text.substr(colon + 1)))) {
            warnings.push_back(ProseSpeaker{
                .where = where, .speaker = speaker, .line = std::string(base::trim(text))});
          }
          ++speaks[std::move(speaker)];
          break;
        }
        case story::StoryLineKind::Parameter: {
          const std::size_t dash = text.find('-');
          const std::string_view parameter = base::trim(text.substr(dash + 1));
          if (word_count(parameter) < 2 || !ends_as_a_sentence(parameter)) break;
          warnings.push_back(
              ProseParameter{.where = Location{where.file, where.line, dash + 1},
                             .parameter = std::string(parameter.substr(0, parameter.find(' '))),
                             .line = std::string(base::trim(text))});
          break;
        }
        case story::StoryLineKind::Header:
        case story::StoryLineKind::Blank:
        case story::StoryLineKind::Text:
          break;
      }
    }
  }
  // A speaker who speaks more than once is meant to be one.
  std::erase_if(warnings, [&speaks](const CheckWarning& warning) {
    const auto* spoken = std::get_if<ProseSpeaker>(&warning);
    return spoken != nullptr && speaks.at(spoken->speaker) != 1;
  });
  return warnings;
}

std::vector<FileEvent> file_event_warnings(const CheckedWorld& world) {
  std::vector<FileEvent> warnings;
  for (world::Index e = 0; e < world.sources.event_sources.size(); ++e) {
    const loading::Source& source = world.sources.event_sources[e];
    if (source.header_line != 0) continue;
    const std::string& file = world.sources.definition_files.at(source.file);
    if (!has_header_line(file)) continue;
    warnings.push_back(
        FileEvent{.where = Location{world.shown(file), 1}, .event = world.event_name(e)});
  }
  return warnings;
}

std::vector<UnreadValue> unread_value_warnings(const CheckedWorld& world,
                                               const std::vector<world::Index>& start) {
  const world::EventSystem& system = world.definitions.system;
  ValueSets written_sets(system.aspect_count());  // as the value moved to
  ValueSets read_sets(system.aspect_count());
  for (world::Index e = 0; e < system.event_count(); ++e) {
    for (const world::Alternative& alternative : system.alternatives(e)) {
      for (const world::Change& change : alternative) {
        read_sets.insert(change.aspect, change.from);
        if (change.from != change.to) written_sets.insert(change.aspect, change.to);
      }
    }
  }
  const std::vector<std::set<world::Index>> written = written_sets.take();
  const std::vector<std::set<world::Index>> read = read_sets.take();
  // A value read that nothing writes has a warning of its own, which names the values close to
  // it: it is no value that one written was meant to be.
  const std::set<std::pair<world::Index, world::Index>> unwritten =
      unwritten_value_set(world, start);
  std::vector<UnreadValue> warnings;
  for (world::Index a = 0; a < written.size(); ++a) {
    const definitions::AspectEntry& aspect = world.definitions.aspect_table.at(a);
    std::vector<std::string> known;
    for (world::Index value : read[a]) {
      if (!unwritten.contains({a, value})) {
        known.push_back(value_name(world.definitions.aspect_table, a, value));
      }
    }
    for (world::Index value : written[a]) {
      if (value == 0 || value == start.at(a) || read[a].contains(value)) continue;
      const std::string name = value_name(world.definitions.aspect_table, a, value);
      std::vector<std::string> close = close_names(name, known);
      if (close.empty()) continue;
      const std::optional<Location> at = world.value_location(a, value, false);
      if (!at) continue;
      warnings.push_back(UnreadValue{
          .where = *at, .aspect = aspect.name, .value = name, .suggestions = std::move(close)});
    }
  }
  return warnings;
}

std::vector<bool> events_without_dialog(const CheckedWorld& world) {
  const definitions::EventNameTable& names = world.definitions.event_names;
  std::unordered_set<base::NameTree::Id> dialogs;  // by dialog name node
  for (const loading::DialogSource& dialog : world.sources.dialogs) dialogs.insert(dialog.path);
  base::NameTreeLookup in_dialogs(names.tree(), world.sources.dialog_names);
  std::unordered_set<base::NameTree::Id> seen;
  std::vector<bool> out(names.size());
  for (world::Index e = 0; e < names.size(); ++e) {
    const base::NameTree::Id name = names.node(e);
    const auto dialog = in_dialogs.find(name);
    out[e] = !seen.insert(name).second || !dialog || !dialogs.contains(*dialog);
  }
  return out;
}

std::set<std::pair<world::Index, world::Index>> unwritten_value_set(
    const CheckedWorld& world, const std::vector<world::Index>& start) {
  const auto values = unwritten_values(value_use(world.definitions.system), start);
  return {values.begin(), values.end()};
}

std::vector<UnwrittenValue> unwritten_value_warnings(const CheckedWorld& world,
                                                     const std::vector<world::Index>& start) {
  const definitions::LoadedDefinitions& definitions = world.definitions;
  const ValueUse use = value_use(definitions.system);
  std::vector<UnwrittenValue> warnings;
  for (const auto& [a, value] : unwritten_values(use, start)) {
    const ValueUse::Need& need = use.needed[a].at(value);
    // What the value may have been meant to be: a value the aspect can take.
    std::vector<std::string> known;
    const definitions::AspectEntry& aspect = definitions.aspect_table.at(a);
    for (world::Index v = 0; v < aspect.value_names.size(); ++v) {
      if (v == 0 || v == start.at(a) || use.written[a].contains(v)) {
        known.push_back(aspect.value_names[v]);
      }
    }
    const std::string name = value_name(definitions.aspect_table, a, value);
    warnings.push_back(UnwrittenValue{
        .where =
            world.value_location(a, value, true).value_or(world.event_location(need.first_event)),
        .aspect = aspect.name,
        .value = name,
        .events = need.events,
        .suggestions = similar_names(name, known)});
  }
  return warnings;
}

void list_consequences(const CheckedWorld& world, const std::vector<world::Index>& start,
                       const Exploration& exploration, std::vector<UnwrittenValue>& values,
                       std::vector<NeverCallable>& never) {
  // The value alone settles that such an event can never be called, so a bounded run lists it
  // too, although it has no warning of its own then.
  const bool bounded = exploration.bounded();
  const world::EventSystem& system = world.definitions.system;
  const std::vector<std::pair<world::Index, world::Index>> unwritten =
      unwritten_values(value_use(system), start);
  std::map<std::pair<world::Index, world::Index>, std::size_t> warning_of;
  for (std::size_t i = 0; i < unwritten.size(); ++i) warning_of.emplace(unwritten[i], i);
  std::vector<NeverCallable> rest;
  std::size_t next = 0;  // never[next] is the warning of the next event that can never be called
  for (world::Index e = 0; e < system.event_count(); ++e) {
    if (!bounded && exploration.callable_somewhere(e)) continue;
    // The value that blocks each alternative, if one does.
    std::optional<std::size_t> cause;
    bool every_alternative = !system.alternatives(e).empty();
    for (const world::Alternative& alternative : system.alternatives(e)) {
      std::optional<std::size_t> blocked;
      for (const world::Change& change : alternative) {
        if (change.from != change.to) continue;
        const auto found = warning_of.find({change.aspect, change.from});
        if (found != warning_of.end()) {
          blocked = found->second;
          break;
        }
      }
      if (!blocked) {
        every_alternative = false;
        break;
      }
      if (!cause) cause = blocked;
    }
    if (bounded) {
      if (every_alternative) {
        values.at(*cause).consequences.push_back(
            NeverCallable{.where = world.event_location(e), .event = world.event_name(e)});
      }
      continue;
    }
    NeverCallable& warning = never.at(next++);
    if (!every_alternative) {
      rest.push_back(std::move(warning));
      continue;
    }
    values.at(*cause).consequences.push_back(std::move(warning));
  }
  if (!bounded) never = std::move(rest);
}

std::vector<CheckWarning> name_warnings(const CheckedWorld& world) {
  const definitions::AspectTable& aspects = world.definitions.aspect_table;
  std::vector<std::string> declared;
  for (world::Index a = 0; a < aspects.size(); ++a) {
    if (world.declaration_location(a)) declared.push_back(aspects.at(a).name);
  }
  std::vector<CheckWarning> warnings;
  // By file: the lines of defaults that may be mended, in line order, with the warnings' places.
  std::map<std::string, std::vector<std::pair<std::size_t, std::size_t>>> mended_defaults;
  for (world::Index a = 0; a < aspects.size(); ++a) {
    const definitions::AspectEntry& aspect = aspects.at(a);
    const std::optional<Location> declaration = world.declaration_location(a);
    if (!declaration) {
      // Only an aspect file makes an aspect that it lacks a mistake.
      const std::optional<Location> named = world.aspect_location(a);
      if (world.aspect_file && named) {
        warnings.push_back(UndeclaredAspect{.where = *named,
                                            .aspect = aspect.name,
                                            .suggestions = similar_names(aspect.name, declared)});
      }
      continue;
    }
    if (!world.aspect_location(a)) {
      warnings.push_back(UnusedAspect{.where = *declaration, .aspect = aspect.name});
      continue;
    }
    if (world.value_location(a, 0, false)) continue;
    std::vector<std::string> others(aspect.value_names.begin() + 1, aspect.value_names.end());
    std::vector<std::string> suggestions = similar_names(aspect.value_names.at(0), others);
    if (!suggestions.empty()) {
      const loading::Declaration& at = *world.sources.aspect_declarations.at(a);
      const std::string& file = at.definition_file
                                    ? world.sources.definition_files.at(*at.definition_file)
                                    : *world.aspect_file;
      mended_defaults[file].emplace_back(at.line, warnings.size());
    }
    warnings.push_back(UnusedDefault{.where = *declaration,
                                     .aspect = aspect.name,
                                     .value = aspect.value_names.at(0),
                                     .suggestions = std::move(suggestions)});
  }
  // Where those defaults start, each file read once.
  for (const auto& [file, defaults] : mended_defaults) {
    const std::map<std::size_t, std::string> lines = read_lines(file, defaults);
    for (const auto& [number, warning] : defaults) {
      if (const auto line = lines.find(number); line != lines.end()) {
        if (const auto names = definitions::aspect_line_names(line->second)) {
          std::get<UnusedDefault>(warnings[warning]).column =
              base::column_of(line->second, names->default_value);
        }
      }
    }
  }
  return warnings;
}

std::vector<NeverCallable> never_callable_warnings(const CheckedWorld& world,
                                                   const Exploration& exploration) {
  std::vector<NeverCallable> warnings;
  if (exploration.bounded()) return warnings;
  for (world::Index e = 0; e < world.definitions.system.event_count(); ++e) {
    if (exploration.callable_somewhere(e)) continue;
    warnings.push_back(
        NeverCallable{.where = world.event_location(e), .event = world.event_name(e)});
  }
  return warnings;
}

std::vector<CheckWarning> only_backwards_warnings(const CheckedWorld& world,
                                                  const StateSpace& space,
                                                  const Exploration& exploration,
                                                  const CallReach& reach, unsigned threads,
                                                  std::uint32_t part_states) {
  std::vector<CheckWarning> warnings;
  if (exploration.bounded() || !reach.known()) return warnings;
  const world::Index events = world.definitions.system.event_count();
  // The nearest state where each such event can be called.
  std::vector<world::Index> wanted;
  for (world::Index e = 0; e < events; ++e) {
    if (exploration.callable_somewhere(e) && !reach.callable(e)) wanted.push_back(e);
  }
  if (wanted.empty()) return warnings;
  const std::vector<std::uint32_t> nearest = nearest_callable(
      space, exploration.state_count(),
      [&exploration](std::uint32_t number, explore::State& out) {
        read_state(exploration, number, out);
      },
      wanted, threads, part_states);
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (nearest[i] == kNoState) continue;
    const world::Index e = wanted[i];
    std::vector<Step> path = reach.best_path(nearest[i]);
    path.push_back(Step{e, Direction::Forwards});
    warnings.push_back(OnlyBackwards{
        .where = world.event_location(e), .event = world.event_name(e), .path = world.named(path)});
  }
  return warnings;
}

std::vector<CheckWarning> stuck_state_warnings(const CheckedWorld& world,
                                               const Exploration& exploration,
                                               const Location& config, std::size_t listed) {
  std::vector<CheckWarning> warnings;
  for (std::uint32_t state : exploration.stuck()) {
    if (warnings.size() == listed) break;
    const std::vector<Step> path = exploration.path_to(state);
    const Location where = path.empty() ? config : world.event_location(path.back().event);
    warnings.push_back(StuckState{.where = where, .path = world.named(path)});
  }
  return warnings;
}

}  // namespace check

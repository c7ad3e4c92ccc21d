/*
 * Turns a position in a loaded world into the markdown shown there. A position is tried as a name
 * in a condition, then as an aspect's declaration, then as an event's header, and the first that
 * fits decides. The facts are first gathered into a plain struct and then rendered by a function
 * that sees only that struct. Lines of test scripts find their events by name instead and share
 * the rendering of events. No state is kept between calls, so each answer reflects the world and
 * the exploration passed in.
 */
#include "lsp/hover.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.h"
#include "definitions/aspect_file.h"
#include "diagnostics/diagnostic.h"
#include "playtest/event_names.h"
#include "playtest/script.h"

namespace lsp {
namespace {

// A name as markdown code: "(empty)" for the empty name.
std::string code(std::string_view name) {
  // Markdown has no empty code span, so an empty name is told in words.
  if (name.empty()) return "(empty)";
  // A code span ends at the next run of as many backticks as opened it. A name holding a backtick
  // therefore gets two on each side, with a space inside that keeps its own backticks apart from
  // the fence.
  const std::string_view fence = name.find('`') == std::string_view::npos ? "`" : "`` ";
  const std::string_view close = fence.size() == 1 ? "`" : " ``";
  return fmt::format("{}{}{}", fence, name, close);
}

// "read 3 times", "written once", "never read".
std::string times(std::string_view done, std::size_t count) {
  if (count == 0) return fmt::format("never {}", done);
  if (count == 1) return fmt::format("{} once", done);
  return fmt::format("{} {} times", done, count);
}

}  // namespace

// Counts by going through every use recorded in the world, so the cost grows with all conditions,
// not with those of this aspect. An unknown index, or a world without definitions, gives an empty
// result with no values.
AspectUse aspect_use(const LoadedSources& world, world::Index aspect) {
  AspectUse out;
  if (!world.definitions || aspect >= world.definitions->aspect_table.size()) return out;
  const definitions::AspectEntry& entry = world.definitions->aspect_table.at(aspect);
  out.name = entry.name;
  const auto& declarations = world.sources.aspect_declarations;
  // The list of declarations can be shorter than the aspect table, so the index is checked before
  // it is used.
  out.declared = aspect < declarations.size() && declarations[aspect].has_value();
  // The values keep the order of the table, which lets a value index from a use address its
  // counter directly.
  for (const std::string& value : entry.value_names) out.values.push_back(ValueUse{value});
  for (const loading::NameUse& use : world.sources.every_name) {
    // A use of the aspect's own name counts for no value. The range check has to come before the
    // counters are indexed below.
    if (use.aspect != aspect || use.value == definitions::kAspectName ||
        use.value >= out.values.size()) {
      continue;
    }
    // A use raises exactly one counter: "door: shut>open" is recorded as two uses, a read of shut
    // and a write of open.
    ++(use.written ? out.values[use.value].written : out.values[use.value].read);
  }
  return out;
}

std::string aspect_markdown(const AspectUse& aspect, world::Index highlighted) {
  std::string out = fmt::format("**aspect** {}", code(aspect.name));
  if (!aspect.values.empty()) {
    out += fmt::format(" · default {}{}", code(aspect.values.front().name),
                       aspect.declared ? "" : " (not declared)");
  }
  out += "\n";
  // Index 0 is the default here as in the heading. When the aspect itself is hovered over, no
  // index equals the highlighted one and nothing in the list is bold.
  for (world::Index v = 0; v < aspect.values.size(); ++v) {
    const ValueUse& value = aspect.values[v];
    const std::string name = v == highlighted ? "**" + code(value.name) + "**" : code(value.name);
    out += fmt::format("\n- {}{}: {}, {}", name, v == 0 ? " (default)" : "",
                       times("read", value.read), times("written", value.written));
  }
  return out;
}

// Each part is filled in only if its source is there, so an event without dialog or exploration
// still gets its name and conditions.
EventHelp event_help(const LoadedSources& world, world::Index event, const Reachability* reach) {
  EventHelp out;
  if (!world.definitions || event >= world.definitions->event_names.size()) return out;
  const definitions::LoadedDefinitions& definitions = *world.definitions;
  const base::NamePath path = definitions.event_names.at(event);
  out.name = diagnostics::name_text(path);
  if (event < definitions.system.event_count()) {
    for (const world::Alternative& alternative : definitions.system.alternatives(event)) {
      out.alternatives.push_back(
          definitions::alternative_in_words(alternative, definitions.aspect_table));
    }
  }
  if (world.dialogs && event < world.dialogs->size()) {
    // The story's own dialog, not the default one of an event without any.
    const auto node = world.sources.dialog_names.find_path(path);
    // A path known to the name table is not enough: a dialog with that path must have been
    // recorded. Without this test, the default dialog's line would be shown as the event's own.
    out.has_dialog = node && std::any_of(world.sources.dialogs.begin(), world.sources.dialogs.end(),
                                         [&](const loading::DialogSource& dialog) {
                                           return dialog.path == *node;
                                         });
    if (out.has_dialog) {
      if (const auto first = world.dialogs->first_line(event)) {
        out.first_line = first->speaker.empty()
                             ? std::string(first->line)
                             : fmt::format("{}: {}", first->speaker, first->line);
      }
    }
  }
  if (reach) {
    // Reachability is keyed by the full name as text, such as "hall/Light", so the lookup needs
    // the name set above.
    if (const auto found = reach->find(out.name); found != reach->end()) out.reach = found->second;
  }
  return out;
}

// Every part begins with a line break to set it off as its own paragraph. A dialog that has no
// first line adds nothing, not even "no dialog".
std::string event_markdown(const EventHelp& event) {
  std::string out = fmt::format("**event** {}\n", code(event.name));
  if (event.alternatives.size() == 1) {
    out += fmt::format("\nwhen {}\n", event.alternatives.front());
  } else if (!event.alternatives.empty()) {
    out += "\nwhen one of:\n";
    for (const std::string& words : event.alternatives) out += fmt::format("- {}\n", words);
  }
  if (!event.has_dialog) {
    out += "\nno dialog\n";
  } else if (!event.first_line.empty()) {
    out += fmt::format("\n> {}\n", event.first_line);
  }
  if (event.reach) out += fmt::format("\n{}\n", reach_words(*event.reach));
  // Each part also ends with a line break, the heading included, so there is always exactly one to
  // drop here.
  out.pop_back();
  return out;
}

std::optional<world::Index> event_at_header(const LoadedSources& world, const std::string& path,
                                            std::size_t line) {
  if (!world.definitions) return std::nullopt;
  std::string file = path;
  std::size_t header = line;
  // A dialog's header stands for its event's.
  if (auto partner = header_partner(world, path, line)) {
    // The partner lookup works in both directions. Only a story file's header is replaced by its
    // partner; from a definition file the partner is the dialog, and taking it would lose the
    // event.
    if (std::find(world.story_files.begin(), world.story_files.end(), path) !=
        world.story_files.end()) {
      file = partner->path;
      header = partner->line;
    }
  }
  const auto& sources = world.sources.event_sources;
  for (std::size_t e = 0; e < sources.size() && e < world.definitions->event_names.size(); ++e) {
    if (sources[e].header_line == header + 1 &&
        world.definition_files.at(sources[e].file) == file) {
      return static_cast<world::Index>(e);
    }
  }
  return std::nullopt;
}

std::optional<world::Index> aspect_declared_at(const LoadedSources& world, const std::string& path,
                                               std::size_t line) {
  const auto& declarations = world.sources.aspect_declarations;
  for (std::size_t a = 0; a < declarations.size(); ++a) {
    if (!declarations[a] || declarations[a]->line != line + 1) continue;
    // A declaration that records no definition file came from the aspect file. If the world has
    // none, the empty optional equals no path.
    const std::optional<std::string> file =
        declarations[a]->definition_file
            ? std::optional(world.definition_files.at(*declarations[a]->definition_file))
            : world.aspect_file;
    if (file == path) return static_cast<world::Index>(a);
  }
  return std::nullopt;
}

std::optional<std::string> hover_at(const LoadedSources& world, const std::string& path,
                                    std::string_view line_text, std::size_t line,
                                    std::size_t column, const Reachability* reach) {
  if (const std::optional<Name> name = name_at(world, path, line, column)) {
    return aspect_markdown(aspect_use(world, name->aspect), name->value);
  }
  if (const auto aspect = aspect_declared_at(world, path, line)) {
    const auto names = definitions::aspect_line_names(line_text);
    // In "door: shut" the default starts at column 7, so columns 1 to 6 show the plain aspect and
    // 7 onwards puts shut in bold.
    const bool on_default = names && column >= base::column_of(line_text, names->default_value);
    return aspect_markdown(aspect_use(world, *aspect), on_default ? 0 : definitions::kAspectName);
  }
  if (const auto event = event_at_header(world, path, line)) {
    return event_markdown(event_help(world, *event, reach));
  }
  return std::nullopt;
}

std::optional<std::string> script_hover(const LoadedSources& world, std::string_view line,
                                        const Reachability* reach) {
  const auto step = playtest::parse_script_line(line);
  // The parsed step is wrapped twice, and both layers must hold something before its kind is read.
  if (!step || !*step || !world.definitions || !playtest::names_event((*step)->kind)) {
    return std::nullopt;
  }
  std::string out;
  const definitions::EventNameTable& events = world.definitions->event_names;
  // The search goes on after a match, since a short name can fit events of several files; a rule
  // separates their texts.
  for (std::size_t e = 0; e < events.size(); ++e) {
    if (!playtest::matches_name_path(events.at(e), (*step)->argument)) continue;
    out += (out.empty() ? "" : "\n\n---\n\n") +
           event_markdown(event_help(world, static_cast<world::Index>(e), reach));
  }
  if (out.empty()) return fmt::format("no event is named {}", code((*step)->argument));
  return out;
}

}  // namespace lsp

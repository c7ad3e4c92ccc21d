// What hovering over a name shows: for an aspect or one of its values, the aspect's default and
// how often conditions read and changes write each of its values; for an event, its full name,
// its conditions in words, its dialog's first line and, after an exploration, whether it can be
// reached. Plain functions of a loaded world; the texts are markdown.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/features.h"
#include "lsp/reach.h"

namespace lsp {

// How the conditions use one value of an aspect.
struct ValueUse {
  std::string name;
  std::size_t read = 0;     // required, or moved from
  std::size_t written = 0;  // moved to
};

// An aspect with every value it has, by value index: the first is its default.
struct AspectUse {
  std::string name;
  bool declared = false;  // by the aspect file or aspect default lines
  std::vector<ValueUse> values;
};

AspectUse aspect_use(const LoadedSources& world, world::Index aspect);

// The aspect's markdown, `highlighted` (a value index, or definitions::kAspectName for none) in
// bold.
std::string aspect_markdown(const AspectUse& aspect, world::Index highlighted);

// An event as hovering shows it.
struct EventHelp {
  std::string name;                       // as the checker names it
  std::vector<std::string> alternatives;  // in words, in order
  bool has_dialog = false;
  std::string first_line;  // of its dialog: "speaker: line", or the line alone
  // From the last exploration; nothing before one, or when it did not see the event.
  std::optional<EventReach> reach;
};

EventHelp event_help(const LoadedSources& world, world::Index event, const Reachability* reach);

std::string event_markdown(const EventHelp& event);

// The event whose header stands at `line` (from 0) of `path`: a definition file's event header,
// or the header of a story file's dialog that belongs to an event.
std::optional<world::Index> event_at_header(const LoadedSources& world, const std::string& path,
                                            std::size_t line);

// The aspect declared at `line` (from 0) of `path`: the aspect file, or the aspect default lines
// of a single definition file.
std::optional<world::Index> aspect_declared_at(const LoadedSources& world, const std::string& path,
                                               std::size_t line);

// What hovering at `column` (from 1, in characters) of `line` (from 0) of `path`, whose text
// there is `line_text`, shows; nothing where no name stands. On a declaration, the default is
// the value hovered over from where it starts.
std::optional<std::string> hover_at(const LoadedSources& world, const std::string& path,
                                    std::string_view line_text, std::size_t line,
                                    std::size_t column, const Reachability* reach);

// What hovering over a line of a story test script shows: for a step that names events, each
// event it names (by the last parts of its name path); nothing for other lines.
std::optional<std::string> script_hover(const LoadedSources& world, std::string_view line,
                                        const Reachability* reach);

}  // namespace lsp

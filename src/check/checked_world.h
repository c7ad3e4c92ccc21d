// A world as the checker loaded it: its definitions, where each event and dialog was defined, and
// how its paths are shown to the author who started the checker. The lints and the summaries read
// it; nothing in it changes once the world is loaded.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/name_path.h"
#include "check/findings.h"
#include "definitions/load_definitions.h"
#include "explore/state_space.h"
#include "loading/load_world.h"
#include "world/event_system.h"

namespace check {

// `path` of a world whose configuration made `changed_to` the working directory (as
// WorldPaths::changed_to), as it can be opened from where the checker was started.
std::string shown_path(std::string_view changed_to, std::string_view path);

// The line (from 1) of the first line of the file at `path` that is not blank; 0 when there is
// none or the file cannot be read.
std::size_t first_text_line(const std::string& path);

// By definition file of `sources`: first_text_line() of each file that has an event before its
// first header, 0 for the others.
std::vector<std::size_t> first_text_lines(const loading::CollectingObserver& sources);

// Whether the file at `path` starts with a UTF-8 byte-order mark.
bool starts_with_byte_order_mark(const std::string& path);

// Whether a line of the file at `path` starts with "#"; false when it cannot be read.
bool has_header_line(const std::string& path);

// The name prefix that the story loader gives the file or directory `path` below the story path
// `root`: the stems of the names below it (empty for the root itself); nothing when `path` is not
// below it.
std::optional<base::NamePath> story_name_prefix(std::string_view root, std::string_view path);

struct CheckedWorld {
  const definitions::LoadedDefinitions& definitions;
  const loading::CollectingObserver& sources;
  // The directory the working directory was changed to, as WorldPaths::changed_to.
  std::string changed_to;
  // The aspect file, if one is configured, as configured.
  std::optional<std::string> aspect_file = {};
  // The story file or directory, as configured.
  std::string story = {};
  // By definition file (as sources.definition_files), when given: the first line with text of
  // each file that has an event before its first header (first_text_lines), which
  // event_location() then reads here rather than in the file.
  std::vector<std::size_t> first_lines = {};

  // A path of the world as shown_path shows it.
  std::string shown(std::string_view path) const { return shown_path(changed_to, path); }
  // Where an event's header is.
  Location event_location(world::Index event) const;
  // Where a condition first names the aspect, if one does.
  std::optional<Location> aspect_location(world::Index aspect) const;
  // Where a condition first names the value as a requirement (`required`) or at all.
  std::optional<Location> value_location(world::Index aspect, world::Index value,
                                         bool required) const;
  // Where the aspect was declared, if it was.
  std::optional<Location> declaration_location(world::Index aspect) const;
  // The event's name path as diagnostics::name_text shows it.
  std::string event_name(world::Index event) const;
  // The steps of a path with the events' names.
  std::vector<NamedStep> named(const std::vector<Step>& path) const;
};

}  // namespace check

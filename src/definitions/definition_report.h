// What the definition loader can tell a tool that checks a world rather than plays it: where each
// event was defined, and the first failure of every file instead of only the first of the world.
// load_definitions fills a DefinitionReport when it is given one; the world it returns, and the
// error it returns, are the same as without.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "definitions/load_definitions.h"

namespace definitions {

// Where an event was defined.
struct EventSource {
  std::size_t file;         // position in DefinitionReport::files
  std::size_t header_line;  // the line of the header that names it; 0 before the first header
};

struct DefinitionReport {
  // The first failure of the aspect file and of every definition file or directory that failed,
  // in the order they were read.
  std::vector<LoadError> errors;
  // Every definition file that was opened, in the order it was read.
  std::vector<std::string> files;
  // One per event index. An event that a failing file had begun is kept, so the positions stay
  // those of the event system.
  std::vector<EventSource> event_sources;
};

// The text of a failure below the level of the file it names: for a failing line, the line
// error's own text without its "Line N: " ("Parsing expression failed: Empty condition"); for
// the others the kind's text ("Failed to open vornet definition file").
std::string describe_in_file(const DefinitionError& error);
std::string describe_in_file(const AspectFileError& error);

}  // namespace definitions

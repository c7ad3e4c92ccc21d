// The definition loader: reads the optional aspect file and then the definition files (one file,
// or a directory tree of files with the extension "vrd") into an event system, and keeps the
// names of aspects, values and events beside it.
//
// In a definition file every header names an event (its name path is the directory and file
// stems below the definition path, then the open headers). The lines under a header are condition
// lines joined by "and" within a block and by "or" between blocks, which blank lines separate; the
// alternatives of an event are the expansion of that combination.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "conditions/condition_parser.h"
#include "definitions/aspect_file.h"
#include "definitions/aspect_table.h"
#include "definitions/condition_term.h"
#include "world/event_system.h"

namespace definitions {

// More alternatives than this for one event fail the load instead of being expanded.
inline constexpr std::uint64_t kMaxAlternativesPerEvent = 4096;

struct LoadedDefinitions {
  world::EventSystem system;
  EventNameTable event_names;  // per event index
  AspectTable aspect_table;    // per aspect index
};

enum class LineErrorKind {
  InputError,                 // the line could not be read or is not valid UTF-8
  ExpressionFailed,           // the condition expression of the line did not parse
  ConflictingConditions,      // the event system refused an alternative of the event
  InvalidEventNameCharacter,  // a header name breaks the name rule
  AspectLine,                 // an aspect default line broke the aspect line rule
  SubheaderWithoutHeader,     // a header more than one level deeper than the open headers
  TooManyAlternatives,        // the event's conditions expand past kMaxAlternativesPerEvent
};

struct LineError {
  LineErrorKind kind;
  // The line concerned, from 1; for ConflictingConditions and TooManyAlternatives the line after
  // the header that opened the event, or 0 for an event before the first header of its file.
  std::size_t line;
  conditions::ExprParseError<ConditionTermError> expression = {};  // ExpressionFailed only
  world::AlternativeError alternative = {};                        // ConflictingConditions only
  char32_t character = 0;            // InvalidEventNameCharacter only: the refused character
  AspectLineError aspect_line = {};  // AspectLine only
};

std::string describe(const LineError& error);

enum class DefinitionErrorKind {
  PathNotFound,  // the metadata of the path could not be read
  OpenFailed,
  Parsing,  // a line of the file failed
  ReadDirectoryFailed,
};

struct DefinitionError {
  DefinitionErrorKind kind;
  std::string path;           // the innermost file or directory concerned, joined with "/"
  LineError line_error = {};  // Parsing only
};

// "Error parsing \"path\": " and the kind's text.
std::string describe(const DefinitionError& error);

using LoadError = std::variant<DefinitionError, AspectFileError>;

struct DefinitionReport;  // definition_report.h

std::string describe(const LoadError& error);

// Loads the aspect file at `aspect_path`, if given, then the definition file or tree at `path`.
// Directory entries are taken in the order the file system lists them; a directory that is
// already on the path being walked (through a link) is skipped. The first failure ends the load:
// AspectFile for the aspect file (then no definition file is read), Definitions otherwise.
//
// With a `report`, a failing file ends only itself: its first error is added to the report and
// the load goes on with the next file (after a failing aspect file, with the definitions); the
// report also learns where every event was defined. The result is the same as without a report.
std::expected<LoadedDefinitions, LoadError> load_definitions(
    const std::string& path, const std::optional<std::string>& aspect_path,
    DefinitionReport* report = nullptr);

}  // namespace definitions

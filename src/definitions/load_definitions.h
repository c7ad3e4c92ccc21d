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
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "conditions/condition_parser.h"
#include "definitions/aspect_file.h"
#include "definitions/aspect_table.h"
#include "definitions/condition_term.h"
#include "world/event_system.h"

namespace definitions {

// The extension of definition files, compared byte for byte.
inline constexpr std::string_view kDefinitionExtension = "vrd";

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

// An alternative of an event as its author wrote it: its changes as condition text
// ("gate: shut>open & lamp: lit") and the first line of the block it came from.
struct WrittenAlternative {
  std::string text;
  std::size_t line = 0;
  bool operator==(const WrittenAlternative&) const = default;
};

struct LineError {
  LineErrorKind kind;
  // The line concerned, from 1; for ConflictingConditions and TooManyAlternatives the line after
  // the header that opened the event, or 0 for an event before the first header of its file.
  std::size_t line;
  conditions::ExprParseError<ConditionTermError> expression = {};  // ExpressionFailed only
  world::AlternativeError alternative = {};                        // ConflictingConditions only
  // ConflictingConditions with ConflictingChanges only: the alternative refused and the earlier
  // one of the event that it is not exclusive against.
  WrittenAlternative refused = {};
  WrittenAlternative clashing = {};
  char32_t character = 0;            // InvalidEventNameCharacter only: the refused character
  AspectLineError aspect_line = {};  // AspectLine only
};

std::string describe(const LineError& error);

// An alternative in words, its changes in order: "door is \"shut\"" for a requirement,
// "lamp goes from \"off\" to \"on\"" for a move, joined by ", " and the last by " and ".
std::string alternative_in_words(const world::Alternative& alternative, const AspectTable& aspects);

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

std::string describe(const LoadError& error);

// The text of a failure below the level of the file it names: for a failing line, the line
// error's own text without its "Line N: " ("Parsing expression failed: Empty condition"); for
// the others the kind's text ("Failed to open vornet definition file").
std::string describe_in_file(const DefinitionError& error);

// What the definition loader tells its caller while it reads, besides the result.
class DefinitionReporter {
 public:
  virtual ~DefinitionReporter() = default;
  // The aspect file, or a definition file or directory, failed with `error`, its first error.
  // Returns whether the load goes on: after the aspect file with the definitions, after a
  // definition file with the next one. The load fails with its first error either way.
  virtual bool definitions_failed(const LoadError& error) = 0;
  // A definition file was opened; the events told from here on stand in it.
  virtual void definition_file(const std::string& path) { (void)path; }
  // Event `event` was added to the event system, under the header at `header_line` (from 1; 0
  // before the first header) of the definition file last opened. An event whose alternatives
  // then fail is told too, so that every index of the event system is told once.
  virtual void event_defined(world::Index event, std::size_t header_line) {
    (void)event;
    (void)header_line;
  }
  // Whether the reporter wants name_written (asked once per load; telling costs a little for
  // every condition).
  virtual bool wants_names() const { return false; }
  // A condition of the definition file last opened names `aspect` (value == kAspectName) or its
  // value `value` at `line` and `column` (from 1, in characters, where the trimmed name starts;
  // an empty name stands where it would start); `moved` for a value that a piece moves from or
  // to, told as the value moved from and then the value moved to.
  virtual void name_written(world::Index aspect, world::Index value, bool moved, std::size_t line,
                            std::size_t column) {
    (void)aspect;
    (void)value;
    (void)moved;
    (void)line;
    (void)column;
  }
  // The aspect file (or the aspect default lines of a single definition file) declared `aspect`
  // at `line` (from 1).
  virtual void aspect_declared(world::Index aspect, std::size_t line) {
    (void)aspect;
    (void)line;
  }
};

// The value given to DefinitionReporter::name_written for the name of the aspect itself.
inline constexpr world::Index kAspectName = ~world::Index{0};

// What each file of a definition tree made when read apart, kept by a caller that loads the same
// world again and again (an editor while the author types): a load given it reads again only the
// files whose text changed (base::text_stamp), and its result and everything it tells are those
// of a load that reads every file. A load keeps the files it read and drops the others.
struct DefinitionFileCache {
  struct File;  // what one file made, with the stamp of the text it was read from
  std::map<std::string, std::shared_ptr<const File>> files;  // by the path the walk gave it
};

// How a load spreads its work over threads.
struct LoadOptions {
  // The threads that read and parse the files of a definition tree: 0 for base::load_threads(),
  // 1 to read one file after another on the calling thread.
  std::size_t threads = 0;
  // What earlier loads of the tree kept, to be reused and replaced by this load's; none for a
  // load that reads every file and keeps nothing.
  DefinitionFileCache* cache = nullptr;
};

// Loads the aspect file at `aspect_path`, if given, then the definition file or tree at `path`.
// Directory entries are taken in byte order of their names, so aspect and event numbering are the
// same on every file system; a directory that is
// already on the path being walked (through a link) is skipped. A failing file ends itself; the
// reporter is told and decides whether the load goes on. The result is the loaded world, or the
// first failure: AspectFile for the aspect file, Definitions otherwise.
//
// The files of a tree are read and parsed on `options.threads` threads, each into names of its
// own, and added to the world on the calling thread in the order of the walk; the reporter is
// told only from the calling thread. Every index, name, report and error is that of a load on
// one thread, whatever the number of threads; a single definition file is read on the calling
// thread.
std::expected<LoadedDefinitions, LoadError> load_definitions(
    const std::string& path, const std::optional<std::string>& aspect_path,
    DefinitionReporter& reporter, const LoadOptions& options = {});

// As above, stopping at the first failure (after a failing aspect file no definition file is
// read).
std::expected<LoadedDefinitions, LoadError> load_definitions(
    const std::string& path, const std::optional<std::string>& aspect_path,
    const LoadOptions& options = {});

}  // namespace definitions

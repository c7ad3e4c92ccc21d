// Every place where the files of a world name one of its events, aspects or values: the event
// headers of definition files and the dialog headers of story files, the aspect file and the
// conditions, the steps of test scripts and the lines under "# Check" of the configuration. The
// places come from the readers themselves (the loaders' observer, the script reader, the
// requirement parser, the configuration reader, the checker's reading of allow lines), each
// telling where a name stands; nothing here reads a line by a rule of its own. References,
// rename, workspace symbols and code lenses are all answered from this one list.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "lsp/features.h"

namespace lsp {

// An event of the world, by its index.
struct EventName {
  world::Index event;
  bool operator==(const EventName&) const = default;
};

// What a place names: an event, or an aspect or one of its values.
using Subject = std::variant<EventName, Name>;

// Where a name stands.
enum class Use {
  Declaration,  // an event's header in its definition file; an aspect's line declaring it or
                // its default
  Dialog,       // the header of an event's dialog
  Condition,    // a condition of a definition file
  Script,       // a step of a test script
  Check,        // a line under "# Check" of the configuration
};

struct Occurrence {
  Subject subject;
  Use use;
  // The text that names it: file (absolute), line (from 1), columns (from 1, in characters;
  // end_column one past the last).
  Place place;
  // Where the part that a rename replaces starts: the last part of an event's name as a script
  // or a "# Check" line writes it ("Light the lamp" of "lamp_room/Light the lamp"); the whole
  // name otherwise (an event's text in menus among them).
  std::size_t renamed_from;
  // For an event named by a script or a "# Check" line, the name as written there.
  std::string written = {};
};

// The world with every place its files name something.
struct WorldNames {
  std::shared_ptr<const LoadedSources> sources;  // never null
  std::string config;                            // absolute, normal
  std::vector<std::string> event_names;          // per event, its full name as messages give it
  std::vector<std::string> scripts;              // the test scripts read, absolute
  std::vector<Occurrence> occurrences;           // file by file, each in the order of its lines
};

// The test scripts of the world whose configuration is in `directory`: the files named "*.test"
// below it, hidden directories left out, in path order. Scripts are named to the checker on
// its command line, not configured; this is the naming the example world and its tests use.
std::vector<std::string> test_scripts(const std::string& directory);

// Loads the world configured at `config` (absolute) with its test scripts `scripts` (absolute),
// the texts laid over the disk as they are; nothing when its configuration cannot be read or
// its definitions did not load. The working directory is left as it was.
std::optional<WorldNames> load_names(const std::string& config,
                                     const std::vector<std::string>& scripts);
// The same of the world as `sources` loaded it, reading only the scripts.
std::optional<WorldNames> names_of(std::shared_ptr<const LoadedSources> sources,
                                   const std::string& config,
                                   const std::vector<std::string>& scripts);

// What the name at `column` (from 1, in characters) of `line` (from 0) of the file `path`
// names; on a header line of an event or its dialog, anywhere on the line.
std::optional<Subject> subject_at(const WorldNames& world, const std::string& path,
                                  std::size_t line, std::size_t column);

// The occurrence of `subject` at that place, as subject_at finds it.
const Occurrence* occurrence_at(const WorldNames& world, const std::string& path, std::size_t line,
                                std::size_t column);

// Every place that names `subject`, in the order of `occurrences`; the declarations only when
// asked for.
std::vector<Place> references_to(const WorldNames& world, const Subject& subject,
                                 bool with_declaration);

// Where `subject` is declared: an event's header, else its first dialog's; an aspect's or a
// default's declaration, else the first change that names it.
std::optional<Place> declaration_place(const WorldNames& world, const Subject& subject);

// The name of `subject` as the world has it: an event's last part, an aspect's or a value's name.
std::string subject_name(const WorldNames& world, const Subject& subject);

}  // namespace lsp

// What the editor asks about a place or a file, as plain functions of a loaded world and a text:
// they know nothing of the protocol's messages or of when the world is loaded, which the server
// decides. Every name and place comes from the loaders (headers read as they read them, the
// observer that tells where each event and dialog was defined), never from a reading of their own.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "definitions/load_definitions.h"
#include "loading/load_world.h"
#include "lsp/protocol.h"
#include "presentation/dialog_table.h"
#include "story/story.h"

namespace lsp {

// A symbol of a file: a header with the headers under it, or an aspect of the aspect file.
struct Symbol {
  std::string name;
  std::size_t line;      // from 0: the header's, or the declaration's
  std::size_t end_line;  // from 0: the last line of what it holds
  std::vector<Symbol> children;
};

// The headers of a definition or story file's text as the loaders read them: a "##" header
// inside the "#" above it, each holding the lines up to the next header at its level or above.
std::vector<Symbol> header_symbols(std::string_view text);

// The aspects that the aspect file at `path` declares, each on its line; those before a line
// that fails to load when one does.
std::vector<Symbol> aspect_symbols(const std::string& path);

// The DocumentSymbol array of the protocol: headers as events (or, in story files, as strings),
// aspects as variables, each over its lines.
Json symbols_json(const std::vector<Symbol>& symbols, const Lines& text, Encoding encoding,
                  int kind);

// The world as the loaders read it, for navigation: where each event and dialog was defined,
// with every file's path absolute.
struct LoadedSources {
  loading::CollectingObserver sources;
  std::optional<definitions::LoadedDefinitions> definitions;
  // Per event, the dialog the player shows for it (its own or the default one); none when the
  // definitions did not load.
  std::optional<presentation::DialogTable> dialogs;
  std::vector<std::string> definition_files;  // absolute, normal; as sources.definition_files
  std::vector<std::string> story_files;       // absolute, normal; as sources.story_files
  std::optional<std::string> aspect_file;     // absolute, normal
};

// Loads the world configured at `config` (absolute) with the texts laid over the disk as they
// are, reusing what `cache` kept of unchanged files when given; nothing when its configuration
// cannot be read. The working directory is left as it was.
std::optional<LoadedSources> load_sources(const std::string& config,
                                          loading::LoadCache* cache = nullptr);

// The sources of a load of the world configured at `config` (absolute), whose configuration gave
// `paths`: what the observer `sources` (keeping every name) was told, the definitions and the
// story, if they loaded whole.
LoadedSources sources_of(const std::string& config, const loading::WorldPaths& paths,
                         loading::CollectingObserver sources,
                         std::optional<definitions::LoadedDefinitions> definitions,
                         std::optional<story::Story> story);

// A place to go to: a file and a line (from 0).
struct Target {
  std::string path;
  std::size_t line;
};

// An aspect, or one of its values (value == definitions::kAspectName for the aspect itself).
struct Name {
  world::Index aspect;
  world::Index value;
  bool operator==(const Name&) const = default;
};

// The name a condition names at `column` (from 1, in characters) of `line` (from 0) of the
// definition file `path`.
std::optional<Name> name_at(const LoadedSources& world, const std::string& path, std::size_t line,
                            std::size_t column);

// A place of a name: its file, line (from 1) and columns (from 1; 0 for a whole line).
using Place = diagnostics::Location;

// Where the name is declared (an aspect, or the default the aspect file gives it), or else the
// first place a change names it.
std::optional<Place> declaration_of(const LoadedSources& world, const Name& name);

// Every place that names it, in the order the loaders read them: the declaration first when
// asked for and known, then every condition of every definition file.
std::vector<Place> references_of(const LoadedSources& world, const Name& name,
                                 bool with_declaration);

// From the header of a dialog (at `line`, from 0, of the story file `path`) to the header of
// its event, or from an event's header in a definition file to its dialog's header.
std::optional<Target> header_partner(const LoadedSources& world, const std::string& path,
                                     std::size_t line);

}  // namespace lsp

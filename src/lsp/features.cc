/*
 * Answers an editor's questions about a world: the outline of a file, the name under the cursor,
 * its declaration and its uses, and the dialog that belongs to an event or the reverse. The
 * outlines work from a single file. The rest needs a LoadedSources, built by load_sources or
 * straight by sources_of, whose record of names and headers the lookups search from start to end.
 * Positions in that record count lines from 1, while callers and results of header lookups count
 * them from 0. Files are matched by comparing path strings, so paths must be resolved alike.
 */
#include "lsp/features.h"

#include <map>
#include <utility>
#include <variant>

#include "base/fs.h"
#include "base/text.h"
#include "base/text_input.h"
#include "definitions/aspect_file.h"
#include "headers/header_line.h"
#include "loading/world_config.h"
#include "lsp/workspace.h"

namespace lsp {

std::vector<Symbol> header_symbols(std::string_view text) {
  const Lines lines(text);
  std::vector<Symbol> top;
  // The open symbols, outermost first, as pointers into their parents' children.
  std::vector<Symbol*> open;
  headers::HeaderStack stack;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    auto outcome = headers::parse_header_line(stack, lines.line(n));
    auto* header = std::get_if<headers::HeaderLine>(&outcome);
    if (!header) continue;
    // The minimum keeps the subtraction from wrapping below zero.
    const std::size_t keep = stack.size() - std::min(header->remove_count, stack.size());
    while (open.size() > keep) {
      // An open symbol began on an earlier line, so n is at least 1 here.
      open.back()->end_line = n - 1;
      open.pop_back();
    }
    std::vector<Symbol>& siblings = open.empty() ? top : open.back()->children;
    siblings.push_back(Symbol{header->name, n, n, {}});
    // Pointers into `siblings` stay valid: only the innermost open symbol gets children.
    open.push_back(&siblings.back());
    // Comes last because it moves from the header, whose name the symbol has to copy first.
    headers::commit_header(stack, std::move(*header));
  }
  // A text that ends with a line break has no line after it.
  const std::size_t last = lines.size() - (lines.size() > 1 && text.ends_with('\n') ? 2 : 1);
  for (Symbol* symbol : open) symbol->end_line = last;
  return top;
}

std::vector<Symbol> aspect_symbols(const std::string& path) {
  world::EventSystem system;
  definitions::AspectTable aspects;
  std::vector<std::pair<world::Index, std::size_t>> declared;
  (void)definitions::load_aspect_file(
      path, system, aspects,
      [&declared](world::Index aspect, std::size_t line) { declared.emplace_back(aspect, line); });
  std::vector<Symbol> out;
  for (const auto& [aspect, line] : declared) {
    // The name is looked up after the load has filled the table; the loader's lines start at 1 and
    // a symbol's at 0.
    out.push_back(Symbol{aspects.at(aspect).name, line - 1, line - 1, {}});
  }
  return out;
}

Json symbols_json(const std::vector<Symbol>& symbols, const Lines& text, Encoding encoding,
                  int kind) {
  Json out = Json::array();
  for (const Symbol& symbol : symbols) {
    const std::string_view last = text.line(symbol.end_line);
    const std::string_view first = text.line(symbol.line);
    Json range{{"start", position_json(symbol.line, 0)},
               {"end", position_json(symbol.end_line,
                                     protocol_character(last, last.size() + 1, encoding))}};
    // The protocol allows no empty symbol name. It also wants `selectionRange` inside `range`: the
    // first covers the header's line, the second runs on to the end of the symbol's last line.
    out.push_back(
        Json{{"name", symbol.name.empty() ? std::string("(empty)") : symbol.name},
             {"kind", kind},
             {"range", std::move(range)},
             {"selectionRange",
              range_json(symbol.line, 0, protocol_character(first, first.size() + 1, encoding))},
             {"children", symbols_json(symbol.children, text, encoding, kind)}});
  }
  return out;
}

std::optional<LoadedSources> load_sources(const std::string& config, loading::LoadCache* cache) {
  // Loading changes the working directory; this gives it back on every way out.
  const KeepWorkingDirectory keep;
  auto paths = loading::open_world_config(config);
  if (!paths) return std::nullopt;
  loading::CollectingObserver sources;
  // The lookups by name below search `every_name`, which this asks the observer to fill.
  sources.keep_every_name = true;
  loading::WorldLoad loaded = loading::load_world(*paths, sources, /*threads=*/0, cache);
  // Definitions or a story that did not load are simply absent from the result; only a
  // configuration that cannot be opened gives nothing.
  std::optional<definitions::LoadedDefinitions> definitions;
  if (loaded.definitions) definitions = std::move(*loaded.definitions);
  std::optional<story::Story> story;
  if (loaded.story && *loaded.story) story = std::move(**loaded.story);
  return sources_of(config, *paths, std::move(sources), std::move(definitions), std::move(story));
}

LoadedSources sources_of(const std::string& config, const loading::WorldPaths& paths,
                         loading::CollectingObserver sources,
                         std::optional<definitions::LoadedDefinitions> definitions,
                         std::optional<story::Story> story) {
  LoadedSources out{.sources = std::move(sources),
                    .definitions = std::move(definitions),
                    .dialogs = {},
                    .definition_files = {},
                    .story_files = {},
                    .aspect_file = {}};
  if (out.definitions) {
    // A story that failed to load gives every event the default dialog, as none at all would.
    story::Story none;
    out.dialogs = presentation::take_dialogs(story ? *story : none, out.definitions->event_names);
  }
  // The loaders' paths are relative to the configuration's directory, named as the editor names
  // it (the working directory is named with its links resolved).
  const std::string directory(base::parent_of(base::normal_path(config)));
  // The order is kept, so the file numbers in the observer's records index these lists of resolved
  // paths as well.
  for (const std::string& path : out.sources.definition_files) {
    out.definition_files.push_back(resolved(directory, path));
  }
  for (const std::string& path : out.sources.story_files) {
    out.story_files.push_back(resolved(directory, path));
  }
  if (paths.aspects) out.aspect_file = resolved(directory, *paths.aspects);
  return out;
}

namespace {

// The text of a name as the aspect table has it.
std::string_view text_of(const LoadedSources& world, world::Index aspect, world::Index value) {
  const definitions::AspectEntry& entry = world.definitions->aspect_table.at(aspect);
  // kAspectName in place of a value number stands for the name of the aspect itself.
  return value == definitions::kAspectName ? std::string_view(entry.name)
                                           : std::string_view(entry.value_names.at(value));
}

Place place_of(const LoadedSources& world, const loading::NameUse& use) {
  // The end column is exclusive and counts characters: a four-letter name at column 7 ends at 11.
  const std::size_t length = base::character_count(text_of(world, use.aspect, use.value));
  return Place{world.definition_files.at(use.at.file), use.at.line, use.at.column,
               use.at.column + length};
}

// Checks both numbers against the aspect table, so that the lookups by index after it stay in
// range.
bool known(const LoadedSources& world, const Name& name) {
  if (!world.definitions || name.aspect >= world.definitions->aspect_table.size()) return false;
  return name.value == definitions::kAspectName ||
         name.value < world.definitions->aspect_table.at(name.aspect).value_names.size();
}

// Where the aspect was declared, as a whole line.
std::optional<Place> aspect_declaration(const LoadedSources& world, world::Index aspect) {
  const auto& declarations = world.sources.aspect_declarations;
  // The list can be shorter than the aspect table or have gaps, for aspects without a recorded
  // declaration.
  if (aspect >= declarations.size() || !declarations[aspect]) return std::nullopt;
  const loading::Declaration& declaration = *declarations[aspect];
  if (declaration.definition_file) {
    return Place{world.definition_files.at(*declaration.definition_file), declaration.line};
  }
  if (!world.aspect_file) return std::nullopt;
  return Place{*world.aspect_file, declaration.line};
}

}  // namespace

std::optional<Name> name_at(const LoadedSources& world, const std::string& path, std::size_t line,
                            std::size_t column) {
  if (!world.definitions) return std::nullopt;
  for (const loading::NameUse& use : world.sources.every_name) {
    if (use.at.line != line + 1 || world.definition_files.at(use.at.file) != path) continue;
    const Place place = place_of(world, use);
    // The end counts as inside, so a cursor just behind a name still finds it. In "shut>open" from
    // column 7, column 11 gives shut and column 12 gives open.
    if (column >= place.column && column <= place.end_column) return Name{use.aspect, use.value};
  }
  return std::nullopt;
}

// Tries the recorded declaration first, for an aspect or its value 0. Otherwise the first use
// marked `moved` counts as the declaration: of the value itself, or for an aspect its name on the
// line where one of its values is moved. A name that is only ever tested has none.
std::optional<Place> declaration_of(const LoadedSources& world, const Name& name) {
  if (!known(world, name)) return std::nullopt;
  // An aspect file gives each aspect it declares its default, the value numbered 0.
  if (name.value == definitions::kAspectName || name.value == 0) {
    if (auto declared = aspect_declaration(world, name.aspect)) return declared;
  }
  for (const loading::NameUse& use : world.sources.every_name) {
    if (use.moved && Name{use.aspect, use.value} == name) return place_of(world, use);
    if (name.value == definitions::kAspectName && use.aspect == name.aspect && use.moved &&
        use.value != definitions::kAspectName) {
      // The first change of the aspect: its name stands just before the value.
      for (const loading::NameUse& named : world.sources.every_name) {
        if (named.aspect == name.aspect && named.value == definitions::kAspectName &&
            named.at.file == use.at.file && named.at.line == use.at.line) {
          return place_of(world, named);
        }
      }
    }
  }
  return std::nullopt;
}

std::vector<Place> references_of(const LoadedSources& world, const Name& name,
                                 bool with_declaration) {
  std::vector<Place> out;
  if (!known(world, name)) return out;
  // Only a recorded declaration has to be added. One that declaration_of finds among the uses is
  // listed by the loop below in either case.
  if (with_declaration && (name.value == definitions::kAspectName || name.value == 0)) {
    if (auto declared = aspect_declaration(world, name.aspect)) out.push_back(*declared);
  }
  for (const loading::NameUse& use : world.sources.every_name) {
    if (Name{use.aspect, use.value} == name) out.push_back(place_of(world, use));
  }
  return out;
}

// Searches the events first and then the dialogs for a header on this line, and takes the other
// side with the same name. Once a header has matched, a missing partner ends the search with
// nothing.
std::optional<Target> header_partner(const LoadedSources& world, const std::string& path,
                                     std::size_t line) {
  if (!world.definitions) return std::nullopt;
  const definitions::EventNameTable& events = world.definitions->event_names;
  const loading::CollectingObserver& sources = world.sources;
  // An event has the same number in both lists, so the loop stops at the shorter one.
  for (std::size_t e = 0; e < sources.event_sources.size() && e < events.size(); ++e) {
    const loading::Source& source = sources.event_sources[e];
    if (source.header_line != line + 1 || world.definition_files.at(source.file) != path) {
      continue;
    }
    // The story keeps the last dialog of a name.
    const base::NamePath name = events.at(e);
    for (auto dialog = sources.dialogs.rbegin(); dialog != sources.dialogs.rend(); ++dialog) {
      if (sources.dialog_names.path(dialog->path) == name) {
        const std::size_t header = dialog->source.header_line;
        return Target{world.story_files.at(dialog->source.file), header > 0 ? header - 1 : 0};
      }
    }
    return std::nullopt;
  }
  for (const loading::DialogSource& dialog : sources.dialogs) {
    if (dialog.source.header_line != line + 1 || world.story_files.at(dialog.source.file) != path) {
      continue;
    }
    const base::NamePath name = sources.dialog_names.path(dialog.path);
    // Any dialog of the name leads to the event, even one that a later dialog replaces.
    for (std::size_t e = 0; e < sources.event_sources.size() && e < events.size(); ++e) {
      if (events.at(e) == name) {
        const loading::Source& source = sources.event_sources[e];
        if (source.header_line == 0) return std::nullopt;
        return Target{world.definition_files.at(source.file), source.header_line - 1};
      }
    }
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace lsp

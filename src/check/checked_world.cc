/*
 * Turns the event, aspect and value indices of a loaded world into the file positions and names
 * that findings show. The member functions look an index up in `sources` or `definitions`, and
 * each path they return passes through shown_path(). The free functions that take a file's path
 * open it anew on every call and read only as far as their answer needs. Filling `first_lines`
 * from first_text_lines() beforehand spares event_location() that reading.
 */
#include "check/checked_world.h"

#include "base/file.h"
#include "base/fs.h"
#include "base/line_reader.h"
#include "base/name_path.h"
#include "base/text.h"
#include "base/text_input.h"

namespace check {

std::string shown_path(std::string_view changed_to, std::string_view path) {
  // An absolute path does not depend on the working directory, so it is shown without the prefix.
  if (changed_to.empty() || path.starts_with('/')) return base::to_display(path);
  while (path.starts_with("./")) path.remove_prefix(2);
  // The directory itself: "./" is empty once the loop has stripped it, and "." never enters the
  // loop.
  if (path.empty() || path == ".") return base::to_display(changed_to);
  return base::to_display(base::join_path(changed_to, path));
}

Location CheckedWorld::event_location(world::Index event) const {
  const loading::Source& source = sources.event_sources.at(event);
  const std::string& file = sources.definition_files.at(source.file);
  // An event before the first header of its file stands where its text starts.
  if (source.header_line) return Location{shown(file), source.header_line};
  // A filled `first_lines` must cover every definition file, since at() throws for an index beyond
  // its end.
  return Location{shown(file),
                  first_lines.empty() ? first_text_line(file) : first_lines.at(source.file)};
}

std::vector<std::size_t> first_text_lines(const loading::CollectingObserver& sources) {
  std::vector<std::size_t> lines(sources.definition_files.size(), 0);
  std::vector<bool> read(lines.size(), false);
  for (const loading::Source& source : sources.event_sources) {
    if (source.header_line || read.at(source.file)) continue;
    read[source.file] = true;
    lines[source.file] = first_text_line(sources.definition_files[source.file]);
  }
  return lines;
}

std::size_t first_text_line(const std::string& path) {
  auto file = base::TextInput::open(path);
  if (!file) return 0;
  base::LineReader reader(file->source());
  std::string line;
  for (;;) {
    auto got = reader.next(line);
    // A read error and the end of the file both give 0, which no real line has, as lines count
    // from 1.
    if (!got || !*got) return 0;
    if (!base::trim(line).empty()) return reader.line_number();
  }
}

bool has_header_line(const std::string& path) {
  auto file = base::TextInput::open(path);
  if (!file) return false;
  base::LineReader reader(file->source());
  std::string line;
  for (;;) {
    auto got = reader.next(line);
    if (!got || !*got) return false;
    // Only a "#" in the first column counts; an indented one does not.
    if (line.starts_with('#')) return true;
  }
}

// With root "story", the path "story/act/gate.txt" leaves "act/gate.txt" and gives the prefix act,
// gate.
std::optional<base::NamePath> story_name_prefix(std::string_view root, std::string_view path) {
  base::NamePath prefix;
  if (path == root) return prefix;
  // The closing slash keeps a sibling such as "story2/x" from passing as below "story".
  const std::string below = root.ends_with('/') ? std::string(root) : std::string(root) + "/";
  if (!path.starts_with(below)) return std::nullopt;
  std::string_view rest = path.substr(below.size());
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    prefix.emplace_back(base::split_file_name(rest.substr(0, slash)).stem);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return prefix;
}

bool starts_with_byte_order_mark(const std::string& path) {
  auto file = base::TextInput::open(path);
  if (!file) return false;
  base::LineReader reader(file->source());
  std::string line;
  auto got = reader.next(line);
  return got && *got && line.starts_with("\xEF\xBB\xBF");
}

namespace {

Location at(const CheckedWorld& world, const loading::Position& position) {
  return Location{world.shown(world.sources.definition_files.at(position.file)), position.line,
                  position.column};
}

}  // namespace

std::optional<Location> CheckedWorld::aspect_location(world::Index aspect) const {
  // The list may be shorter than the aspect table; an aspect past its end counts as never named.
  if (aspect >= sources.aspect_named.size() || !sources.aspect_named[aspect]) return std::nullopt;
  return at(*this, *sources.aspect_named[aspect]);
}

std::optional<Location> CheckedWorld::value_location(world::Index aspect, world::Index value,
                                                     bool required) const {
  const auto& positions = required ? sources.value_required : sources.value_named;
  const auto found = positions.find({aspect, value});
  if (found == positions.end()) return std::nullopt;
  return at(*this, found->second);
}

std::optional<Location> CheckedWorld::declaration_location(world::Index aspect) const {
  if (aspect >= sources.aspect_declarations.size() || !sources.aspect_declarations[aspect]) {
    return std::nullopt;
  }
  const loading::Declaration& declaration = *sources.aspect_declarations[aspect];
  if (declaration.definition_file) {
    return Location{shown(sources.definition_files.at(*declaration.definition_file)),
                    declaration.line};
  }
  // A declaration without a definition file has its line in the aspect file, so without that file
  // there is no place to give.
  if (!aspect_file) return std::nullopt;
  return Location{shown(*aspect_file), declaration.line};
}

std::string CheckedWorld::event_name(world::Index event) const {
  return diagnostics::name_text(definitions.event_names.at(event));
}

std::vector<NamedStep> CheckedWorld::named(const std::vector<Step>& path) const {
  std::vector<NamedStep> out;
  out.reserve(path.size());
  for (const Step& step : path) out.push_back(NamedStep{event_name(step.event), step.direction});
  return out;
}

}  // namespace check

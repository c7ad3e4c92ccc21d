/*
 * Works out the edits for a new name without touching a file. rename first tests the name by
 * itself, then against the other names of its kind, and for an event also against dialogs and
 * every script step. Only when nothing refuses it does it walk the world's occurrences and make
 * one edit for each place that spells the name. A refusal is a sentence that names what stands in
 * the way. rename_range shows beforehand which columns such an edit would replace.
 */
#include "lsp/rename.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/text.h"
#include "definitions/name_rule.h"
#include "diagnostics/diagnostic.h"
#include "playtest/event_names.h"
#include "playtest/requirement.h"

namespace lsp {
namespace {

// "tests/lamp.test:4", for a reason: the place from the configuration's directory.
std::string at(const WorldNames& world, const Place& place) {
  const std::string_view directory = base::parent_of(world.config);
  std::string_view file = place.file;
  // The slash test keeps a sibling directory whole: with the directory "/w/hall", the file
  // "/w/hall2/a.test" must not lose its front.
  if (file.starts_with(directory) && file.size() > directory.size() &&
      file[directory.size()] == '/') {
    file.remove_prefix(directory.size() + 1);
  }
  // The zero columns leave only the file and the line in the message.
  return diagnostics::where(Place{std::string(file), place.line, 0, 0});
}

// Why `name` cannot be an event's, an aspect's or a value's name, if it cannot.
std::optional<std::string> refused_name(std::string_view name) {
  if (name.empty()) return "A name cannot be empty";
  // Stands before the character test, so that the code point reported there comes from well-formed
  // text.
  if (!base::is_valid_utf8(name)) return "A name must be valid UTF-8";
  if (base::trim(name) != name) {
    return fmt::format("{} has blanks at an end, which the readers drop", diagnostics::quote(name));
  }
  if (const auto bad = definitions::first_invalid_name_char(name)) {
    return fmt::format(
        "{} holds {}, which no name may hold: names have letters, digits, blanks, \"-\" and \"_\"",
        diagnostics::quote(name), diagnostics::quote(base::encode_utf8(*bad)));
  }
  return std::nullopt;
}

// Why the event cannot be named `name`: its name path would clash, or a step of a test script
// would name other events than it does now.
std::optional<std::string> refused_for_event(const WorldNames& world, world::Index event,
                                             std::string_view name) {
  const definitions::EventNameTable& names = world.sources->definitions->event_names;
  const base::NamePath old_path = names.at(event);
  base::NamePath new_path = old_path;
  // Only the last part changes: "hall/Close" renamed to "Jam" becomes "hall/Jam".
  new_path.back() = std::string(name);
  for (world::Index other = 0; other < names.size(); ++other) {
    if (other == event) continue;
    const base::NamePath path = names.at(other);
    if (path == new_path) {
      return fmt::format("Event {} exists already",
                         diagnostics::quote(diagnostics::name_text(path)));
    }
    // The strictly longer path comes first in the test and keeps std::equal within bounds. An
    // event "hall/Close/Slam" would keep the old prefix if "hall/Close" were renamed, so it blocks
    // the rename.
    if (path.size() > old_path.size() &&
        std::equal(old_path.begin(), old_path.end(), path.begin())) {
      return fmt::format("Event {} is named under it: rename its header in its file",
                         diagnostics::quote(diagnostics::name_text(path)));
    }
  }
  const loading::CollectingObserver& sources = world.sources->sources;
  for (const loading::DialogSource& dialog : sources.dialogs) {
    // Events with the new path were refused above, so a dialog found here has no event of that
    // name; the rename would give it one.
    if (sources.dialog_names.path(dialog.path) == new_path) {
      return fmt::format("Dialog {} exists already: it belongs to no event now",
                         diagnostics::quote(diagnostics::name_text(new_path)));
    }
  }
  const playtest::EventNames matcher(names, *world.sources->dialogs);
  for (const Occurrence& occurrence : world.occurrences) {
    if (occurrence.use != Use::Script || !std::holds_alternative<EventName>(occurrence.subject)) {
      continue;
    }
    const world::Index named = std::get<EventName>(occurrence.subject).event;
    if (named == event) {
      // Such a step can't follow the rename of one event without changing what it says of the
      // others.
      if (matcher.matching(occurrence.written).size() > 1) {
        return fmt::format("The step at {} names several events: name the one to rename alone",
                           at(world, occurrence.place));
      }
      // A step that names it by its text in menus names it so still.
      if (!playtest::matches_name_path(old_path, occurrence.written)) continue;
      // The step as renamed must name no other event.
      const std::string renamed =
          occurrence.written.substr(0, occurrence.written.size() - old_path.back().size()) +
          std::string(name);
      // The renamed step keeps whatever stands before the last part: "hall/Close" less the five
      // characters of "Close" leaves "hall/". It is held against the other events only, as it is
      // meant to match the renamed one.
      for (world::Index other = 0; other < names.size(); ++other) {
        if (other != event && matcher.matches(other, renamed)) {
          return fmt::format("The step at {} would name event {} too", at(world, occurrence.place),
                             diagnostics::quote(diagnostics::name_text(names.at(other))));
        }
      }
    } else if (playtest::matches_name_path(new_path, occurrence.written)) {
      // This step names some other event now. If "choose Open" stands for "hall/Open", renaming an
      // event to "tower/Open" would make the step fit both.
      return fmt::format("The step at {} would name it too", at(world, occurrence.place));
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<Place> rename_range(const WorldNames& world, const std::string& path,
                                  std::size_t line, std::size_t column) {
  const Occurrence* occurrence = occurrence_at(world, path, line, column);
  if (!occurrence) return std::nullopt;
  // A copy, so that narrowing it leaves the world's occurrence alone.
  Place place = occurrence->place;
  // For "tower/Allumer 𝒜" at columns 8 to 23 the six characters of "tower/" are skipped, giving 14
  // to 23.
  place.column = occurrence->renamed_from;
  return place;
}

std::expected<std::vector<TextEdit>, std::string> rename(const WorldNames& world,
                                                         const Subject& subject,
                                                         std::string_view new_name) {
  if (auto refused = refused_name(new_name)) return std::unexpected(std::move(*refused));
  const std::string old_name = subject_name(world, subject);
  // Must come before the clash tests, which would otherwise find the aspect or value itself and
  // report its own name as taken.
  if (old_name == new_name) return std::vector<TextEdit>{};
  const definitions::AspectTable& aspects = world.sources->definitions->aspect_table;
  if (const auto* event = std::get_if<EventName>(&subject)) {
    // Without a declaration there is no text an edit could change: the event's name comes from the
    // name of its file.
    const bool has_header = std::any_of(
        world.occurrences.begin(), world.occurrences.end(), [&](const Occurrence& occurrence) {
          return occurrence.subject == subject && occurrence.use == Use::Declaration;
        });
    if (!has_header) {
      return std::unexpected(
          fmt::format("Event {} has no header to rename: it is named after its file",
                      diagnostics::quote(world.event_names.at(event->event))));
    }
    if (auto refused = refused_for_event(world, event->event, new_name)) {
      return std::unexpected(std::move(*refused));
    }
  } else {
    const Name& name = std::get<Name>(subject);
    // kAspectName in place of a value marks the aspect itself, so the new name is looked up among
    // aspects; otherwise it is looked up among the values of that one aspect. Two aspects may
    // share a value name.
    if (name.value == definitions::kAspectName) {
      if (playtest::AspectNames(aspects).aspect(new_name)) {
        return std::unexpected(
            fmt::format("Aspect {} exists already", diagnostics::quote(new_name)));
      }
    } else {
      const definitions::AspectEntry& entry = aspects.at(name.aspect);
      if (std::find(entry.value_names.begin(), entry.value_names.end(), new_name) !=
          entry.value_names.end()) {
        return std::unexpected(fmt::format("Aspect {} has a value {} already",
                                           diagnostics::quote(entry.name),
                                           diagnostics::quote(new_name)));
      }
    }
  }
  const auto* event = std::get_if<EventName>(&subject);
  // Holds the path from before the rename, since the occurrences still carry the old text. It
  // stays empty for an aspect or a value and is then not consulted.
  const base::NamePath event_path =
      event ? world.sources->definitions->event_names.at(event->event) : base::NamePath{};
  std::vector<TextEdit> edits;
  for (const Occurrence& occurrence : world.occurrences) {
    if (occurrence.subject != subject) continue;
    // A step that names the event by its text in menus is left as it is.
    if (event && !occurrence.written.empty() &&
        !playtest::matches_name_path(event_path, occurrence.written)) {
      // Places whose written text is empty do not come here and are edited in any case.
      continue;
    }
    Place place = occurrence.place;
    // Only the start moves; the end column stays, so the edit covers exactly the part that
    // rename_range shows.
    place.column = occurrence.renamed_from;
    edits.push_back(TextEdit{std::move(place), std::string(new_name)});
  }
  return edits;
}

}  // namespace lsp

#include "check/report_output.h"

#include <cstdlib>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/quote.h"
#include "check/graph.h"

namespace check {
namespace {

using Json = nlohmann::ordered_json;

std::string plural(std::uint64_t count, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", count, count == 1 ? one : many);
}

// "2 GiB", "512 MiB", "3000 bytes": the largest unit that divides the size.
std::string size_text(std::uint64_t bytes) {
  for (const auto& [unit, name] :
       {std::pair{std::uint64_t{1} << 30, "GiB"}, std::pair{std::uint64_t{1} << 20, "MiB"},
        std::pair{std::uint64_t{1} << 10, "KiB"}}) {
    if (bytes % unit == 0) return fmt::format("{} {}", bytes / unit, name);
  }
  return plural(bytes, "byte", "bytes");
}

std::string where(const Location& location) {
  // Paths come from the file system and the configuration: what would act on a terminal is
  // escaped.
  const std::string file = base::safe_text(location.file);
  return location.line ? fmt::format("{}:{}", file, location.line) : file;
}

void add_finding(std::string& out, const Location& location, std::string_view severity,
                 const std::string& text, const std::vector<Note>& notes) {
  out += fmt::format("{}: {}: {}\n", where(location), severity, text);
  for (const Note& note : notes) out += fmt::format("{}: note: {}\n", where(note.where), note.text);
}

std::string values_text(const ListedState& state) {
  if (state.values.empty()) return "every aspect as at the start";
  std::string out;
  for (const auto& [aspect, value] : state.values) {
    out += (out.empty() ? "" : ", ") + aspect + ": " + value_label(value);
  }
  return out;
}

void add_exploration(std::string& out, const ExplorationSummary& exploration) {
  const std::string_view start =
      exploration.from_saved_state ? "the saved state" : "the default values";
  if (exploration.bound == explore::Bound::Memory) {
    out += fmt::format(
        "Exploration from {}: stopped at the memory bound of {} (--max-memory) after {}; more "
        "states may exist, and what follows holds for the states reached\n",
        start, size_text(exploration.max_memory), plural(exploration.states, "state", "states"));
  } else if (exploration.bounded) {
    out += fmt::format(
        "Exploration from {}: stopped at the bound of {} (--max-states); more states exist, and "
        "what follows holds for the states reached\n",
        start, plural(exploration.max_states, "state", "states"));
  } else {
    out += fmt::format("Exploration from {}: {} reachable\n", start,
                       plural(exploration.states, "state", "states"));
  }
  if (exploration.fingerprinted) {
    out += fmt::format(
        "  States told apart by 64-bit fingerprints: the probability that two shared one, hiding "
        "a state, is at most {:.1e}\n",
        exploration.collision_probability);
  }
  if (exploration.endings == 0) {
    out += "  No endings: something can be called in every state\n";
  } else {
    const std::string count = plural(exploration.endings, "ending", "endings");
    const std::size_t listed = exploration.listed_endings.size();
    if (listed == 0) {
      out += fmt::format("  {}, where nothing can be called\n", count);
    } else if (listed < exploration.endings) {
      out += fmt::format("  {}, where nothing can be called; the {} nearest:\n", count, listed);
    } else {
      out += fmt::format("  {}, where nothing can be called:\n", count);
    }
    for (const ListedState& ending : exploration.listed_endings) {
      out += fmt::format("    {}\n      reached by {}\n", values_text(ending),
                         describe_path(ending.path));
    }
  }
  out += exploration.stuck == 0
             ? "  No stuck states\n"
             : fmt::format("  {}, where nothing can be called or reverted (see the warnings)\n",
                           plural(exploration.stuck, "stuck state", "stuck states"));
  if (!exploration.never_callable) {
    out += "  Which events can never be called is not known within the bound\n";
  } else if (*exploration.never_callable == 0) {
    out += fmt::format("  Every event can be called ({} in all)\n", exploration.events);
  } else {
    out += fmt::format("  {} of {} can never be called (see the warnings)\n",
                       plural(*exploration.never_callable, "event", "events"), exploration.events);
  }
}

Json location_json(const Location& location) {
  Json out = Json::object();
  out["file"] = location.file;
  out["line"] = location.line ? Json(location.line) : Json(nullptr);
  return out;
}

Json notes_json(const std::vector<Note>& notes) {
  Json out = Json::array();
  for (const Note& note : notes) {
    Json entry = location_json(note.where);
    entry["message"] = note.text;
    out.push_back(std::move(entry));
  }
  return out;
}

Json path_json(const std::vector<NamedStep>& path) {
  Json out = Json::array();
  for (const NamedStep& step : path) {
    out.push_back(Json{{"event", step.event},
                       {"direction", step.direction == Direction::Forwards ? "call" : "revert"}});
  }
  return out;
}

Json warning_json(const CheckWarning& warning) {
  Json out = Json{{"kind", kind_name(warning.kind)}};
  out.update(location_json(warning.where));
  out["message"] = describe(warning);
  out["notes"] = notes_json(notes(warning));
  switch (warning.kind) {
    case WarningKind::EventWithoutDialog:
    case WarningKind::NeverCallable:
      out["event"] = warning.name;
      break;
    case WarningKind::DialogWithoutEvent:
      out["dialog"] = warning.name;
      break;
    case WarningKind::UnwrittenValue:
      out["aspect"] = warning.name;
      out["value"] = warning.value;
      out["events"] = warning.count;
      break;
    case WarningKind::StuckState:
      out["path"] = path_json(warning.path);
      break;
    case WarningKind::SavedStateMatched:
      out["kept"] = warning.count;
      out["aspects"] = warning.aspects;
      break;
    case WarningKind::SavedValueTooHigh:
      out["aspect"] = warning.name;
      out["value"] = warning.count;
      out["values"] = warning.values;
      break;
    case WarningKind::UnreadableEntry:
    case WarningKind::SavedStateMissing:
      break;
  }
  return out;
}

Json exploration_json(const ExplorationSummary& exploration) {
  Json endings = Json::array();
  for (const ListedState& ending : exploration.listed_endings) {
    Json values = Json::object();
    for (const auto& [aspect, value] : ending.values) values[aspect] = value;
    endings.push_back(Json{{"path", path_json(ending.path)}, {"values", std::move(values)}});
  }
  return Json{
      {"start", exploration.from_saved_state ? "saved state" : "default values"},
      {"max_states", exploration.max_states},
      {"max_memory", exploration.max_memory},
      {"states", exploration.states},
      {"complete", !exploration.bounded},
      {"bound", exploration.bound == explore::Bound::Memory   ? Json("memory")
                : exploration.bound == explore::Bound::States ? Json("states")
                                                              : Json(nullptr)},
      {"fingerprints", exploration.fingerprinted},
      {"collision_probability", exploration.collision_probability},
      {"events", exploration.events},
      {"never_callable",
       exploration.never_callable ? Json(*exploration.never_callable) : Json(nullptr)},
      {"endings", Json{{"count", exploration.endings}, {"listed", std::move(endings)}}},
      {"stuck", exploration.stuck},
  };
}

Json graph_json(const std::optional<WrittenGraph>& graph, bool states) {
  if (!graph) return nullptr;
  Json out = Json{{"file", graph->file}};
  if (states) {
    out["states"] = graph->states;
    out["capped"] = graph->capped;
  }
  return out;
}

}  // namespace

std::string report_text(const Report& report, bool werror) {
  std::string out;
  for (const CheckError& error : report.errors) {
    add_finding(out, error.where, "error", describe(error), notes(error));
  }
  for (const CheckWarning& warning : report.warnings) {
    add_finding(out, warning.where, werror ? "error" : "warning", describe(warning),
                notes(warning));
  }
  if (report.world) {
    const WorldSummary& world = *report.world;
    out += fmt::format("World: {} in {}, {} of which {} change, {} in {}\n",
                       plural(world.events, "event", "events"),
                       plural(world.definition_files, "definition file", "definition files"),
                       plural(world.aspects, "aspect", "aspects"), world.changing_aspects,
                       plural(world.dialogs, "dialog", "dialogs"),
                       plural(world.story_files, "story file", "story files"));
  }
  if (report.exploration) add_exploration(out, *report.exploration);
  if (report.graph) {
    out += fmt::format("Wrote the world graph to {}\n", base::safe_text(report.graph->file));
  }
  if (report.state_graph) {
    out += report.state_graph->capped
               ? fmt::format("Wrote the state graph to {}: the {} states nearest to the start\n",
                             base::safe_text(report.state_graph->file), report.state_graph->states)
               : fmt::format("Wrote the state graph to {}\n",
                             base::safe_text(report.state_graph->file));
  }
  out += fmt::format("{}, {}{}\n", plural(report.errors.size(), "error", "errors"),
                     plural(report.warnings.size(), "warning", "warnings"),
                     werror && !report.warnings.empty() ? " (counted as errors)" : "");
  return out;
}

std::string report_json(const Report& report, bool werror) {
  Json errors = Json::array();
  for (const CheckError& error : report.errors) {
    Json entry = Json{{"kind", kind_name(error.kind)}};
    entry.update(location_json(error.where));
    entry["message"] = describe(error);
    entry["notes"] = notes_json(notes(error));
    errors.push_back(std::move(entry));
  }
  Json warnings = Json::array();
  for (const CheckWarning& warning : report.warnings) warnings.push_back(warning_json(warning));
  Json world = nullptr;
  if (report.world) {
    world = Json{{"events", report.world->events},
                 {"aspects", report.world->aspects},
                 {"changing_aspects", report.world->changing_aspects},
                 {"definition_files", report.world->definition_files},
                 {"story_files", report.world->story_files},
                 {"dialogs", report.world->dialogs}};
  }
  const Json document{
      {"config", report.config},
      {"status", exit_status(report, werror)},
      {"errors", std::move(errors)},
      {"warnings", std::move(warnings)},
      {"world", std::move(world)},
      {"exploration", report.exploration ? exploration_json(*report.exploration) : Json(nullptr)},
      {"graph", graph_json(report.graph, false)},
      {"state_graph", graph_json(report.state_graph, true)},
  };
  // Texts that are not UTF-8 (paths may hold any bytes) are shown with U+FFFD, never refused.
  return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace check

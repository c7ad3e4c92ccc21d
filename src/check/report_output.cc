/*
 * Turns a finished Report into what a run prints, either as text or as one JSON document.
 * report_text appends to a single string from top to bottom: findings, the world line, the
 * exploration block built by add_exploration, the graph files and the totals. report_json gathers
 * the same parts into a tree and hands it to json_text. bound_help feeds both forms, so advice on
 * a stopped exploration names the same options in either. In the exploration, an unset optional
 * figure does not mean zero: the text says so in words or drops the line, and the JSON writes
 * null.
 */
#include "check/report_output.h"

#include <cstdlib>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/quote.h"
#include "check/graph.h"

namespace check {
namespace {

// Zero takes the plural, as in "0 errors". The words go in exactly as given, so a caller may pass
// punctuation along with them, as add_exploration does with "failure, ".
std::string plural(std::uint64_t count, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", count, count == 1 ? one : many);
}

// "2 GiB", "512 MiB", "3000 bytes": the largest unit that divides the size.
std::string size_text(std::uint64_t bytes) {
  // The units must stay ordered from large to small, because the first that divides the size wins:
  // with MiB first, 2 GiB would come out as "2048 MiB".
  for (const auto& [unit, name] :
       {std::pair{std::uint64_t{1} << 30, "GiB"}, std::pair{std::uint64_t{1} << 20, "MiB"},
        std::pair{std::uint64_t{1} << 10, "KiB"}}) {
    // Asking for a division without remainder keeps the text exact. 1610612736 bytes is no
    // multiple of 1 GiB but is 1536 times 1 MiB, so it prints as "1536 MiB" rather than as a
    // rounded number of GiB.
    if (bytes % unit == 0) return fmt::format("{} {}", bytes / unit, name);
  }
  return plural(bytes, "byte", "bytes");
}

std::string values_text(const ListedState& state) {
  // An empty list gets words of its own, since add_exploration puts the result straight into a
  // line that would otherwise be blank there.
  if (state.values.empty()) return "every aspect as at the start";
  std::string out;
  for (const auto& [aspect, value] : state.values) {
    // The text so far tells whether a separator is due: it is empty before the first pair and
    // holds at least ": " after it.
    out += (out.empty() ? "" : ", ") + aspect + ": " + value_label(value);
  }
  return out;
}

// The options that may take a bounded exploration further, the likeliest first: by calls alone,
// from a saved state (later in the story, with fewer states ahead), a larger bound.
std::vector<std::string> bound_help(const ExplorationSummary& exploration) {
  std::vector<std::string> out;
  // An exploration that ran to its end gets no advice: the text then has no "To explore further"
  // line, and "help" in the JSON is an empty array.
  if (!exploration.bounded) return out;
  if (!exploration.forward_only) out.emplace_back("--forward-only");
  if (!exploration.from_saved_state) out.emplace_back("--from-save");
  // At most one bound is offered, the one that stopped the run. If it stopped for another reason
  // than memory and no --max-states was given, it met the most states that can be numbered, which
  // no option raises, so nothing is added.
  if (exploration.bound == explore::Bound::Memory) {
    out.emplace_back("--max-memory");
  } else if (exploration.max_states) {
    out.emplace_back("--max-states");
  }
  return out;
}

// Appends up to two lines that do not depend on each other: the ways to explore further, and the
// aspects that vary most. The second is printed whenever varying_aspects is filled, even if there
// is no advice to give.
void add_bound_help(std::string& out, const ExplorationSummary& exploration) {
  std::string ways;
  const std::vector<std::string> help = bound_help(exploration);
  for (std::size_t i = 0; i < help.size(); ++i) {
    // The separator goes before the item: nothing before the first, " or " before the last, a
    // comma before those between. Three options read "A, B or C", two read "A or B", and a single
    // one stands alone because i == 0 is tested first.
    ways += i == 0 ? "" : i + 1 == help.size() ? " or " : ", ";
    // These literals must match those in bound_help letter for letter. An option spelt differently
    // there would fall through to the last branch and be described as "a larger" one.
    if (help[i] == "--forward-only") {
      ways += "--forward-only (by calls alone)";
    } else if (help[i] == "--from-save") {
      ways += "--from-save (from a saved state further on)";
    } else {
      ways += "a larger " + help[i];
    }
  }
  if (!ways.empty()) out += fmt::format("  To explore further: {}\n", ways);
  if (exploration.varying_aspects.empty()) return;
  std::string aspects;
  for (std::size_t i = 0; i < exploration.varying_aspects.size(); ++i) {
    const auto& [name, values] = exploration.varying_aspects[i];
    aspects += i == 0 ? "" : i + 1 == exploration.varying_aspects.size() ? " and " : ", ";
    aspects += fmt::format("{} ({})", diagnostics::quote(name), plural(values, "value", "values"));
  }
  out += fmt::format("  The states reached vary most in {}, of {} that vary\n", aspects,
                     plural(exploration.varying_total, "aspect", "aspects"));
}

// Appends the exploration block in a fixed order: how far it got, the endings, the declared
// failures, the soft locks, then what calls alone or calls at all do not reach. Some lines have a
// form for "not known within the bound", because a stopped exploration cannot show that something
// never happens.
void add_exploration(std::string& out, const ExplorationSummary& exploration) {
  const std::string start =
      std::string(exploration.from_saved_state ? "the saved state" : "the default values") +
      (exploration.forward_only ? " by calls alone" : "");
  // Memory has to be tested first. A run stopped by memory without --max-states would also match
  // the next branch and be reported as having met the numbering limit.
  if (exploration.bound == explore::Bound::Memory) {
    out += fmt::format(
        "Exploration from {}: stopped at the memory bound of {} (--max-memory) after {}; more "
        "states may exist, and what follows holds for the states reached\n",
        start, size_text(exploration.max_memory), plural(exploration.states, "state", "states"));
  } else if (exploration.bounded && !exploration.max_states) {
    out += fmt::format(
        "Exploration from {}: stopped at {}, the most it can number; more states exist, and what "
        "follows holds for the states reached\n",
        start, plural(exploration.states, "state", "states"));
  } else if (exploration.bounded) {
    // max_states holds a value here, because the branch before has taken the bounded runs without
    // one.
    out += fmt::format(
        "Exploration from {}: stopped at the bound of {} (--max-states); more states exist, and "
        "what follows holds for the states reached\n",
        start, plural(*exploration.max_states, "state", "states"));
  } else {
    out += fmt::format("Exploration from {}: {} reachable\n", start,
                       plural(exploration.states, "state", "states"));
  }
  if (exploration.fingerprinted) {
    // The format keeps two significant digits in scientific form: 0.00000012 prints as 1.2e-07.
    out += fmt::format(
        "  States told apart by 64-bit fingerprints: the probability that two shared one, hiding "
        "a state, is at most {:.1e}\n",
        exploration.collision_probability);
  }
  add_bound_help(out, exploration);
  if (exploration.endings == 0) {
    out += "  No endings: something can be called in every state\n";
  } else if (exploration.intended_declared) {
    // The subtraction is unsigned, so it relies on no ending being counted both as intended and as
    // a failure; otherwise it could wrap to a huge number. With 5 endings, 2 intended and 1
    // failure, `other` is 2 and the line ends "2 intended, 1 failure, 2 not (see the warnings)".
    // Without declared failures the middle part is dropped altogether.
    const std::uint64_t other =
        exploration.endings - exploration.intended_endings - exploration.failure_endings;
    out += fmt::format(
        "  {}, where nothing can be called: {} intended, {}{}\n",
        plural(exploration.endings, "ending", "endings"), exploration.intended_endings,
        exploration.failures_declared == 0
            ? std::string()
            : plural(exploration.failure_endings, "failure, ", "failures, "),
        other == 0 ? std::string("no other") : fmt::format("{} not (see the warnings)", other));
  } else {
    const std::string count = plural(exploration.endings, "ending", "endings");
    // Without a declared intended ending there is nothing to judge by, so the endings themselves
    // are shown. The colon appears only when a list follows. With 40 endings in 12 groups and 10
    // listed, the line reads "40 endings in 12 groups, where nothing can be called; the 10
    // nearest:".
    const std::size_t listed = exploration.listed_endings.size();
    const std::string groups = plural(exploration.ending_groups, "group", "groups");
    if (listed == 0) {
      out += fmt::format("  {} in {}, where nothing can be called\n", count, groups);
    } else if (listed < exploration.ending_groups) {
      out += fmt::format("  {} in {}, where nothing can be called; the {} nearest:\n", count,
                         groups, listed);
    } else {
      out += fmt::format("  {} in {}, where nothing can be called:\n", count, groups);
    }
    // An entry may stand for a group. With a count of 3 it begins "3 like" and its path is
    // introduced as "the nearest by", since the path leads to one state and not to all three.
    for (const ListedState& ending : exploration.listed_endings) {
      out += fmt::format("    {}{}\n      {} {}\n",
                         ending.count == 1 ? "" : fmt::format("{} like ", ending.count),
                         values_text(ending), ending.count == 1 ? "reached by" : "the nearest by",
                         describe_path(ending.path));
    }
  }
  // The heading is printed even when none was reached, as in "0 of 2 failure endings reached", and
  // takes its colon only if a list follows.
  if (exploration.failures_declared > 0) {
    // Within a bound only the endings were kept, and so looked at.
    out += fmt::format("  {} of {} reached{}{}\n", exploration.reached_failures.size(),
                       plural(exploration.failures_declared, "failure ending", "failure endings"),
                       exploration.bounded ? " in the endings found within the bound" : "",
                       exploration.reached_failures.empty() ? "" : ":");
    for (const ReachedFailure& failure : exploration.reached_failures) {
      out += fmt::format("    {} in {}, the nearest by {}\n", diagnostics::quote(failure.failure),
                         plural(failure.states, "state", "states"), describe_path(failure.path));
    }
  }
  if (exploration.intended_declared) {
    // An unset soft_locks has two meanings, and `bounded` tells them apart: after a full
    // exploration no intended ending was reachable, after a stopped one the answer is unknown.
    // Both tests must come before the value is read.
    if (!exploration.soft_locks && !exploration.bounded) {
      out += "  No intended ending can be reached, so no state is told apart as a soft lock\n";
    } else if (!exploration.soft_locks) {
      out += "  Which states are soft locks is not known within the bound\n";
    } else if (*exploration.soft_locks == 0) {
      out += "  No soft locks: an intended ending can be reached by calls from every state\n";
    } else {
      out += fmt::format("  {} (see the warnings)\n",
                         plural(*exploration.soft_locks, "soft lock", "soft locks"));
    }
  }
  // When the figure is unset the line is left out, so its absence must not be read as "every state
  // can be reached by calls alone".
  if (exploration.only_by_revert) {
    out += *exploration.only_by_revert == 0
               ? std::string("  Every state can be reached by calls alone\n")
               : fmt::format("  {} only a path with a revert reaches\n",
                             plural(*exploration.only_by_revert, "state", "states"));
  }
  if (exploration.only_backwards > 0) {
    out += fmt::format("  {} can be called only after playing backwards (see the warnings)\n",
                       plural(exploration.only_backwards, "event", "events"));
  }
  out += exploration.stuck == 0
             ? "  No stuck states\n"
             : fmt::format("  {}, where nothing can be called or reverted (see the warnings)\n",
                           plural(exploration.stuck, "stuck state", "stuck states"));
  // The order of the tests matters: unset is ruled out before the value is read, and zero before
  // the wording for a saved state. With 3 of 20 events never callable and no_longer_callable at 1,
  // the third branch says "3 events of 20 can never be called from the saved state, of which 1
  // could be called before it".
  if (!exploration.never_callable) {
    out += "  Which events can never be called is not known within the bound\n";
  } else if (*exploration.never_callable == 0) {
    out += fmt::format("  Every event can be called ({} in all)\n", exploration.events);
  } else if (exploration.no_longer_callable > 0) {
    out += fmt::format(
        "  {} of {} can never be called from the saved state, of which {} could be called "
        "before it (see the warnings)\n",
        plural(*exploration.never_callable, "event", "events"), exploration.events,
        exploration.no_longer_callable);
  } else {
    out += fmt::format("  {} of {} can never be called (see the warnings)\n",
                       plural(*exploration.never_callable, "event", "events"), exploration.events);
  }
}

// Builds the "exploration" object from the same summary as the text, but with bare figures in
// place of sentences. Programs should read "complete" and "bound" before relying on the counts,
// which cover just the states reached.
Json exploration_json(const ExplorationSummary& exploration) {
  Json endings = Json::array();
  for (const ListedState& ending : exploration.listed_endings) {
    endings.push_back(Json{{"path", path_json(ending.path)},
                           {"values", values_json(ending.values)},
                           {"count", ending.count}});
  }
  // Null keeps "not known" or "not given" apart from a real 0, which for soft locks is a finding
  // of its own.
  const auto optional = [](const std::optional<std::uint64_t>& value) {
    return value ? Json(*value) : Json(nullptr);
  };
  // nlohmann::json takes a braced list whose elements are all pairs starting with a string as an
  // object. An entry that breaks this shape would turn the whole value into an array.
  Json out{
      {"start", exploration.from_saved_state ? "saved state" : "default values"},
      {"max_states", optional(exploration.max_states)},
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
      {"no_longer_callable", exploration.no_longer_callable},
      {"forward_only", exploration.forward_only},
      {"endings",
       Json{{"count", exploration.endings},
            {"groups", exploration.ending_groups},
            {"listed", std::move(endings)},
            {"intended",
             exploration.intended_declared ? Json(exploration.intended_endings) : Json(nullptr)}}},
      {"soft_locks", optional(exploration.soft_locks)},
      {"only_by_revert", optional(exploration.only_by_revert)},
      {"only_backwards", exploration.only_backwards},
      {"stuck", exploration.stuck},
      {"help", bound_help(exploration)},
  };
  Json varying = Json::array();
  for (const auto& [name, values] : exploration.varying_aspects) {
    varying.push_back(Json{{"aspect", name}, {"values", values}});
  }
  out["varying_aspects"] = std::move(varying);
  out["varying_total"] = exploration.varying_total;
  // Unlike the null figures above, the "failures" key is missing altogether when no failure ending
  // is declared, so a reader has to test for it.
  if (exploration.failures_declared > 0) {
    Json reached = Json::array();
    for (const ReachedFailure& failure : exploration.reached_failures) {
      reached.push_back(Json{{"failure", failure.failure},
                             {"states", failure.states},
                             {"path", path_json(failure.path)}});
    }
    out["failures"] = Json{{"declared", exploration.failures_declared},
                           {"endings", exploration.failure_endings},
                           {"reached", std::move(reached)}};
  }
  return out;
}

// Gives null when no such graph was written. `states` is true for the state graph alone, which
// then also tells how many states it shows and whether it was cut; "aspect" is added only for the
// map of an aspect.
Json graph_json(const std::optional<WrittenGraph>& graph, bool states) {
  if (!graph) return nullptr;
  Json out = Json{{"file", graph->file}};
  if (graph->aspect) out["aspect"] = *graph->aspect;
  if (states) {
    out["states"] = graph->states;
    out["capped"] = graph->capped;
  }
  return out;
}

}  // namespace

std::string report_text(const Report& report, bool werror) {
  std::string out;
  for (const CheckError& error : report.errors) out += diagnostics::text(to_diagnostic(error));
  // With --werror the warnings are printed with the word "error", yet the last line still counts
  // them as warnings and adds "(counted as errors)". That way the totals agree with the two lists
  // of the report.
  const auto severity = werror ? diagnostics::Severity::Error : diagnostics::Severity::Warning;
  for (const CheckWarning& warning : report.warnings) {
    out += diagnostics::text(to_diagnostic(warning, severity));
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
  // The map of an aspect and the world graph share report.graph; a set aspect tells which of the
  // two the file holds.
  if (report.graph && report.graph->aspect) {
    out +=
        fmt::format("Wrote the map of aspect {} to {}\n", diagnostics::quote(*report.graph->aspect),
                    base::safe_text(report.graph->file));
  } else if (report.graph) {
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

// Warnings keep the severity Warning here whatever `werror` says. The flag shows only in "status",
// which comes from the same exit_status that run returns, so the document and the process agree.
std::string report_json(const Report& report, bool werror) {
  Json errors = Json::array();
  for (const CheckError& error : report.errors) {
    errors.push_back(diagnostics::to_json(to_diagnostic(error)));
  }
  Json warnings = Json::array();
  for (const CheckWarning& warning : report.warnings) {
    warnings.push_back(
        diagnostics::to_json(to_diagnostic(warning, diagnostics::Severity::Warning)));
  }
  // Stays null when the report has no world summary, so that the key is present in every document.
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
  return json_text(document);
}

std::string json_text(const Json& document) {
  // Indents by two spaces and leaves characters beyond ASCII as they are instead of escaping them.
  // The replace handler matters: with the library's default, dump throws on invalid UTF-8.
  return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace check

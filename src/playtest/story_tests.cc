/*
 * Checks scripts against a world, plays those that fit and turns the outcome into findings that
 * can be printed or written as JSON. Preparation resolves event names, conditions and start files
 * first, so that playing only compares indices with the state of the simulation. One player then
 * runs the prepared scripts on the same world: each run reloads the values, while the record of
 * called events grows from script to script and gives the coverage at the end. Failures travel as
 * return values up to the run, which attaches the script's shown name to them.
 */
#include "playtest/story_tests.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "base/fs.h"
#include "diagnostics/diagnostic.h"
#include "diagnostics/names.h"
#include "loading/saved_state.h"
#include "presentation/screen.h"
#include "world/simulation_state.h"

namespace playtest {
namespace {

// Selects the steps whose argument prepare_script looks up among the world's events. A kind that
// names an event but is missing here would keep an empty event list, and so could never match
// anything offered.
bool names_an_event(StepKind kind) {
  return kind == StepKind::Choose || kind == StepKind::Revert || kind == StepKind::ExpectOffered ||
         kind == StepKind::ExpectNotOffered || kind == StepKind::ExpectRevertable ||
         kind == StepKind::ExpectNotRevertable;
}

// The values of the saved state file `file` (as a script names it, from the script's directory
// `directory`) for the world of `aspects`, matched by name as the player matches them; the
// reason it cannot be started from otherwise. A save matched to a changed world adds a warning.
std::expected<std::vector<world::Index>, std::string> saved_start(
    const std::string& file, const std::string& directory, const AspectNames& aspects,
    std::optional<std::string>& warning) {
  // A relative name is looked for beside the script: "start a.save" in tests/walk.test means the
  // a.save in tests. An absolute name is used as it stands, and so is any name when the script's
  // own path has no directory part.
  const std::string path =
      file.starts_with('/') || directory.empty() ? file : base::join_path(directory, file);
  const loading::StateNames names(aspects.table());
  auto restored = loading::read_saved_state(path, names);
  // Messages quote the name as the script wrote it, not the joined path.
  const auto cannot = [&file](std::string_view why) {
    return std::unexpected(fmt::format("Cannot start from {}: {}", diagnostics::quote(file), why));
  };
  if (!restored) return cannot(loading::describe(restored.error()));
  // Only a file without names can hold a value that is none of its aspect's.
  for (std::size_t aspect = 0; aspect < restored->values.size(); ++aspect) {
    // Values count from 0, so an aspect with 3 values accepts 0 to 2 and a saved 3 is refused. The
    // check comes before the values are handed on, because they are later loaded into the
    // simulation as indices.
    const std::size_t count = names.value_count(aspect);
    if (restored->values[aspect] >= count) {
      return cannot(fmt::format("the saved value {} of aspect {} is not one of its {} values",
                                restored->values[aspect],
                                diagnostics::quote(names.aspect_name(aspect)), count));
    }
  }
  // The warning is set only on this path; otherwise the caller's optional stays as it was.
  if (restored->kept_by_name) {
    warning = loading::describe_match_by_name(*restored->kept_by_name, names.aspect_count());
  }
  // A member reached through a local is not moved automatically on return, so without std::move
  // the vector would be copied.
  return std::move(restored->values);
}

std::string_view direction_word(bool forwards) { return forwards ? "forwards" : "backwards"; }

// The positions of `choices` whose event is one of `events` (ascending).
std::vector<std::size_t> matching_positions(const simulation::ChoiceList& choices,
                                            const std::vector<world::Index>& events) {
  // The result holds places in the offer, not event indices, because calling and reverting take a
  // position. With offered events 7, 2, 5 and wanted events 2 and 7, the positions are 0 and 1.
  // The binary search depends on the wanted events being sorted.
  std::vector<std::size_t> positions;
  for (std::size_t position = 0; position < choices.size(); ++position) {
    if (std::binary_search(events.begin(), events.end(), choices.event_at(position))) {
      positions.push_back(position);
    }
  }
  return positions;
}

}  // namespace

// A step that cannot be resolved becomes an error and is left out, and the loop goes on, so one
// run reports every such problem of a script. The returned steps are therefore complete only when
// the error list is empty.
PreparedScript prepare_script(Script script, const std::string& script_path,
                              const EventNames& events, const AspectNames& aspects) {
  PreparedScript prepared;
  std::vector<ScriptError> world_errors;  // names and conditions the world lacks
  for (ScriptStep& step : script.steps) {
    // The step is moved out of the script here, so everything below has to read it through the
    // prepared copy.
    PreparedStep out{std::move(step), {}, std::nullopt};
    if (out.step.kind == StepKind::Start) {
      std::optional<std::string> warning;
      auto start =
          saved_start(out.step.argument, std::filesystem::path(script_path).parent_path().string(),
                      aspects, warning);
      if (!start) {
        world_errors.push_back(ScriptError{out.step.line, std::move(start.error())});
        continue;
      }
      if (warning) prepared.warnings.push_back(ScriptError{out.step.line, std::move(*warning)});
      // The values are kept for the whole script, but the step itself is still added below, so
      // that its line appears in the transcript.
      prepared.start = std::move(*start);
    } else if (names_an_event(out.step.kind)) {
      const std::vector<world::Index>& matching = events.matching(out.step.argument);
      // Only a name without any match is an error at this point. One that matches several events
      // is accepted, since just one of them may be on offer when the step is played.
      if (matching.empty()) {
        ScriptError error{out.step.line, fmt::format("No event of the world matches {}",
                                                     diagnostics::quote(out.step.argument))};
        if (const auto similar = events.similar(out.step.argument); !similar.empty()) {
          error.notes.push_back(diagnostics::did_you_mean(similar));
        }
        world_errors.push_back(std::move(error));
        continue;
      }
      out.events = matching;
    } else if (out.step.kind == StepKind::Expect) {
      auto condition = parse_requirements(out.step.argument, aspects);
      if (!condition) {
        world_errors.push_back(ScriptError{
            out.step.line,
            fmt::format("Parsing expression failed: {}", conditions::describe(condition.error()))});
        continue;
      }
      // Every Expect step that gets past this point has a condition; expect_condition dereferences
      // it without asking.
      out.condition = std::move(*condition);
    }
    prepared.steps.push_back(std::move(out));
  }
  // Both lists are in line order (an error of the whole file, at line 0, last); of one line, the
  // script's own error comes first.
  std::vector<ScriptError> errors;
  errors.reserve(script.errors.size() + world_errors.size());
  std::merge(
      std::make_move_iterator(script.errors.begin()), std::make_move_iterator(script.errors.end()),
      std::make_move_iterator(world_errors.begin()), std::make_move_iterator(world_errors.end()),
      std::back_inserter(errors), [](const ScriptError& a, const ScriptError& b) {
        // Mapping 0 to the largest number puts an error of the whole file last. With script errors
        // at 5 and 0 and world errors at 3 and 5, the result is 3, 5 from the script, 5 from the
        // world, then 0. The merge keeps the first list ahead on equal lines, so the order of its
        // arguments matters. Comparing does not move an element; only writing it to the output
        // does.
        const auto order = [](std::size_t line) { return line == 0 ? SIZE_MAX : line; };
        return order(a.line) < order(b.line);
      });
  prepared.errors = std::move(errors);
  return prepared;
}

// One flag per event of the world, so an event index can be used directly. The flags are set up
// only here and are not cleared between scripts.
ScriptPlayer::ScriptPlayer(World& world, const EventNames& events)
    : world_(world), events_(events), called_(world.event_names.size(), false) {}

std::optional<StepFailure> ScriptPlayer::play(const PreparedScript& script,
                                              base::FileWriter* transcript) {
  // The values are replaced before each script, so no script depends on what an earlier one did to
  // the shared world.
  simulation::load_values(
      world_.simulation,
      script.start ? *script.start : world::default_values(simulation::system(world_.simulation)));
  // Without this reset, an "expect text" ahead of the first choice could be checked against the
  // dialog of the previous script.
  last_chosen_.reset();
  for (const PreparedStep& step : script.steps) {
    // The step is written down before it is played, so a transcript that ends in a failure still
    // shows the step that caused it.
    if (transcript)
      transcript->append(fmt::format("# line {}: {}\n", step.step.line, step.step.text));
    // The first failure ends the script, because later steps would start from a state the script
    // did not intend. The same message and notes go into the transcript and back to the caller.
    if (auto failed = play_step(step, transcript)) {
      if (transcript) {
        transcript->append(fmt::format("# error: {}\n", failed->text));
        for (const std::string& note : failed->notes)
          transcript->append(fmt::format("# note: {}\n", note));
      }
      return failed;
    }
  }
  return std::nullopt;
}

std::optional<StepFailure> ScriptPlayer::play_step(const PreparedStep& step,
                                                   base::FileWriter* transcript) {
  // The switch has no default, which lets a compiler warn when a new kind is not handled.
  switch (step.step.kind) {
    case StepKind::Start:
      return std::nullopt;  // played before the first step
    case StepKind::Choose:
      return choose(step, true, transcript);
    case StepKind::Revert:
      return choose(step, false, transcript);
    case StepKind::Expect:
      return expect_condition(step);
    case StepKind::ExpectOffered:
      // The first flag picks the direction (true for events that can be called, false for those
      // that can be reverted); the second says whether a match is wanted.
      return expect_offered(step, true, true);
    case StepKind::ExpectNotOffered:
      return expect_offered(step, true, false);
    case StepKind::ExpectRevertable:
      return expect_offered(step, false, true);
    case StepKind::ExpectNotRevertable:
      return expect_offered(step, false, false);
    case StepKind::ExpectText:
      return expect_text(step);
  }
  std::abort();  // not reached: every kind returns above
}

// Needs exactly one offered match, then calls or reverts it. Each failure returns before the
// simulation is changed.
std::optional<StepFailure> ScriptPlayer::choose(const PreparedStep& step, bool forwards,
                                                base::FileWriter* transcript) {
  simulation::Simulation& simulation = world_.simulation;
  simulation::ChoiceList choices = forwards ? simulation::callable_choices(simulation)
                                            : simulation::revertable_choices(simulation);
  const std::size_t line = step.step.line;
  if (choices.empty()) {
    return StepFailure{line, fmt::format("Nothing is offered {}", direction_word(forwards)), {}};
  }
  // The offer is recorded before the name is matched, so the transcript also shows the menu in
  // which a name was missing or ambiguous.
  if (transcript) write_offer(*transcript, world_.dialogs, choices, forwards);
  const std::vector<std::size_t> positions = matching_positions(choices, step.events);
  // Only offered events count: a name that matches three events of the world is clear when one of
  // them is on offer.
  if (positions.size() != 1) {
    StepFailure failure{line, {}, {}};
    if (positions.empty()) {
      failure.text = fmt::format("No event offered {} matches {}", direction_word(forwards),
                                 diagnostics::quote(step.step.argument));
      // Reasons why the named events are unavailable come first, then what could have been chosen
      // instead.
      failure.notes = unmet_notes(step.events, forwards);
      std::ranges::move(offered_notes(forwards), std::back_inserter(failure.notes));
    } else {
      failure.text = fmt::format("{} matches {} of the events offered {}",
                                 diagnostics::quote(step.step.argument), positions.size(),
                                 direction_word(forwards));
      for (std::size_t position : positions) {
        failure.notes.push_back("Matches " + events_.described(choices.event_at(position)));
      }
      // Sorting by text makes the notes independent of the order of the menu.
      std::sort(failure.notes.begin(), failure.notes.end());
    }
    return failure;
  }
  const std::size_t position = positions.front();
  // The event and the transcript entry are both taken from the list before it is moved into the
  // simulation call below.
  const world::Index event = choices.event_at(position);
  if (transcript) write_pick(*transcript, world_.dialogs, choices, position, forwards);
  // A revert leaves the called flags and the last chosen event alone. It adds nothing to coverage,
  // and "expect text" still looks at the dialog of the latest event called forwards.
  if (!forwards) {
    simulation::revert_choice(std::move(choices), position);
    return std::nullopt;
  }
  simulation::call_choice(std::move(choices), position);
  // Recorded as soon as the event is called, so it counts for coverage even if a later step of the
  // script fails.
  called_[event] = true;
  last_chosen_ = event;
  return std::nullopt;
}

std::vector<std::string> ScriptPlayer::offered_notes(bool forwards) const {
  const world::SimulationState& state = simulation::state(world_.simulation);
  const world::BitSet& set = forwards ? state.callable : state.revertable;
  std::vector<std::string> notes;
  for (world::Index event : set) notes.push_back("Offered: " + events_.described(event));
  std::sort(notes.begin(), notes.end());
  // An expectation may fail while nothing at all is on offer; this line says so instead of leaving
  // the reader without a list.
  if (notes.empty())
    notes.push_back(fmt::format("Nothing is offered {}", direction_word(forwards)));
  return notes;
}

std::vector<std::string> ScriptPlayer::unmet_notes(const std::vector<world::Index>& events,
                                                   bool forwards) const {
  const world::SimulationState& state = simulation::state(world_.simulation);
  const world::BitSet& offered = forwards ? state.callable : state.revertable;
  const std::vector<world::Index>& values = simulation::values(world_.simulation);
  const world::EventSystem& system = simulation::system(world_.simulation);
  std::vector<std::string> notes;
  for (world::Index event : events) {
    // A name can match both offered and unavailable events, and only the latter need a reason.
    if (offered.contains(event)) continue;
    const std::string name = diagnostics::quote(events_.full_name(event));
    const std::vector<world::Alternative>& alternatives = system.alternatives(event);
    // The loop below does nothing for such an event, so this is its only note.
    if (alternatives.empty()) {
      notes.push_back(fmt::format("{} has no alternative: it is never offered", name));
    }
    for (const world::Alternative& alternative : alternatives) {
      std::vector<world::Index> aspects;
      // Has a slot for each aspect because it is described the same way as the current values.
      // Only the slots listed in the aspects vector are filled and shown; the rest stay 0 without
      // meaning anything.
      std::vector<world::Index> needed(values.size());
      for (const world::Change& change : alternative) {
        // Going forwards, a change needs the value it starts from; going backwards, the value it
        // leads to. For a change of door from shut to open, calling needs shut and reverting needs
        // open.
        const world::Index value = forwards ? change.from : change.to;
        // Aspects that already fit are left out, so the note names only what stands in the way.
        if (values[change.aspect] == value) continue;
        aspects.push_back(change.aspect);
        needed[change.aspect] = value;
      }
      notes.push_back(fmt::format("{} needs {}; now {}", name,
                                  describe_values(world_.aspects, aspects, needed),
                                  describe_values(world_.aspects, aspects, values)));
    }
  }
  return notes;
}

// The two outcomes are not symmetrical in how many matches they allow: "offered" is met by one or
// more, while "not offered" fails as soon as one matching event is on offer. Unlike choosing, an
// ambiguous name is therefore no error here.
std::optional<StepFailure> ScriptPlayer::expect_offered(const PreparedStep& step, bool forwards,
                                                        bool offered) const {
  const world::SimulationState& state = simulation::state(world_.simulation);
  const world::BitSet& offer = forwards ? state.callable : state.revertable;
  std::vector<world::Index> found;
  for (world::Index event : step.events) {
    if (offer.contains(event)) found.push_back(event);
  }
  if (offered && found.empty()) {
    StepFailure failure{step.step.line,
                        fmt::format("No event offered {} matches {}", direction_word(forwards),
                                    diagnostics::quote(step.step.argument)),
                        unmet_notes(step.events, forwards)};
    // The wanted event is missing, so the current offer is listed after the reasons, as for a
    // failed choice.
    std::ranges::move(offered_notes(forwards), std::back_inserter(failure.notes));
    return failure;
  }
  if (!offered && !found.empty()) {
    StepFailure failure{step.step.line,
                        fmt::format("{} is offered {}", diagnostics::quote(step.step.argument),
                                    direction_word(forwards)),
                        {}};
    for (world::Index event : found)
      failure.notes.push_back("Offered: " + events_.described(event));
    std::sort(failure.notes.begin(), failure.notes.end());
    return failure;
  }
  return std::nullopt;
}

std::optional<StepFailure> ScriptPlayer::expect_condition(const PreparedStep& step) const {
  const std::vector<world::Index>& values = simulation::values(world_.simulation);
  // The message shows the present values of just the aspects the condition names, which keeps it
  // short in a large world.
  if (holds(*step.condition, values)) return std::nullopt;
  return StepFailure{
      step.step.line,
      fmt::format("The condition does not hold: now {}",
                  describe_values(world_.aspects, named_aspects(*step.condition), values)),
      {}};
}

std::optional<StepFailure> ScriptPlayer::expect_text(const PreparedStep& step) const {
  // Has to come before the loop, which dereferences the optional. Reverts do not set it, so a
  // script that has only reverted ends here too.
  if (!last_chosen_) return StepFailure{step.step.line, "No event has been chosen yet", {}};
  for (const story::DialogBlock& block : world_.dialogs.dialog(*last_chosen_).blocks) {
    for (const std::string& line : block.lines) {
      // The search is for a plain substring of one line as speaker_line forms it with the speaker.
      // Part of a line is enough, but a text that runs across two lines is not found.
      if (presentation::speaker_line(block.speaker, line).find(step.step.argument) !=
          std::string::npos) {
        return std::nullopt;
      }
    }
  }
  return StepFailure{
      step.step.line,
      fmt::format("{} is not in the dialog of {}", diagnostics::quote(step.step.argument),
                  diagnostics::quote(events_.full_name(*last_chosen_))),
      {}};
}

namespace {

// Story tests report what fails as errors and what no script did as notes; the kinds are stable
// codes.
constexpr std::string_view kScriptError = "script-error";  // the script does not fit the world
constexpr std::string_view kStepFailed = "step-failed";
constexpr std::string_view kUncalledEvent = "uncalled-event";
constexpr std::string_view kSavedStateMatched = "saved-state-matched";

// A finding; its notes stand at its own place.
diagnostics::Diagnostic finding(std::string_view kind, Location where, std::string message,
                                diagnostics::Severity severity = diagnostics::Severity::Error,
                                const std::vector<std::string>& notes = {}) {
  std::vector<diagnostics::Note> placed;
  // Copies the place for each note, and must run before the place is moved into the diagnostic
  // below.
  for (const std::string& note : notes) placed.push_back({where, note});
  return diagnostics::Diagnostic{.severity = severity,
                                 .kind = kind,
                                 .where = std::move(where),
                                 .message = std::move(message),
                                 .notes = std::move(placed)};
}

// Transcripts are named after their scripts' files; a name met again gets "-2", "-3", ...
class TranscriptNames {
 public:
  // Scripts from different directories can share a file name: a/walk.test gives walk.test.txt, and
  // b/walk.test then gives walk.test-2.txt. The set covers only names given out by this object,
  // not files already on disk.
  std::string next(std::string_view script_path) {
    const std::string base(base::file_name_of(script_path));
    std::string name = base + ".txt";
    // The insert both tests and reserves the name, so a numbered name is checked against earlier
    // ones in the same way.
    for (int n = 2; !used_.insert(name).second; ++n) name = fmt::format("{}-{}.txt", base, n);
    return name;
  }

 private:
  std::set<std::string> used_;
};

}  // namespace

TestSummary run_story_tests(World& world, const std::vector<ScriptFile>& scripts,
                            const TestOptions& options) {
  TestSummary summary;
  // Starts as all false, so only a script played to its end needs marking.
  summary.script_passed.assign(scripts.size(), false);
  const auto add = [&summary](std::optional<std::size_t> script, diagnostics::Diagnostic found) {
    summary.findings.push_back(TestFinding{script, std::move(found)});
  };
  const EventNames events(world.event_names, world.dialogs);
  const AspectNames aspects(world.aspects);
  // A single player serves the whole run, which is what lets the called flags add up over all
  // scripts.
  ScriptPlayer player(world, events);
  TranscriptNames transcript_names;
  std::optional<TranscriptDirectory> transcripts;
  if (options.transcript_dir) {
    // The callback holds a reference to the local "add", which is declared earlier and so outlives
    // the transcripts. Its findings carry no script index.
    transcripts.emplace(
        *options.transcript_dir, options.transcript_shown.value_or(*options.transcript_dir),
        [&add](diagnostics::Diagnostic found) { add(std::nullopt, std::move(found)); });
  }
  // Every script is read and checked against the world before any plays.
  std::vector<std::pair<std::size_t, PreparedScript>> playable;
  for (std::size_t index = 0; index < scripts.size(); ++index) {
    const ScriptFile& file = scripts[index];
    PreparedScript script = prepare_script(read_script(file.path), file.path, events, aspects);
    // Warnings are reported even when the script also has errors and will not be played.
    for (const ScriptError& warning : script.warnings) {
      add(index, finding(kSavedStateMatched, Location{file.shown, warning.line}, warning.text,
                         diagnostics::Severity::Warning));
    }
    if (script.errors.empty()) {
      // The index is kept with the script because refused ones are skipped, so a place in this
      // list is not a place in the input.
      playable.emplace_back(index, std::move(script));
      continue;
    }
    for (const ScriptError& error : script.errors) {
      add(index, finding(kScriptError, Location{file.shown, error.line}, error.text,
                         diagnostics::Severity::Error, error.notes));
    }
    // Counted once per script, however many errors it has.
    ++summary.failed;
  }
  for (const auto& [index, script] : playable) {
    const ScriptFile& file = scripts[index];
    // The transcript is written as the script plays; one that cannot be created or written is
    // reported after the script's own messages.
    base::FileWriter* transcript =
        transcripts ? transcripts->begin(transcript_names.next(file.path)) : nullptr;
    const std::optional<StepFailure> failure = player.play(script, transcript);
    if (failure) {
      add(index, finding(kStepFailed, Location{file.shown, failure->line}, failure->text,
                         diagnostics::Severity::Error, failure->notes));
      ++summary.failed;
    } else {
      summary.script_passed[index] = true;
      ++summary.passed;
    }
    if (transcripts) transcripts->end();
  }
  summary.output_failed = transcripts && transcripts->failed();
  if (options.coverage) {
    // Scripts that failed contribute the events they called before failing.
    const std::vector<world::Index> uncalled = unmarked_by_header(world, player.called());
    for (world::Index event : uncalled) {
      add(std::nullopt, finding(kUncalledEvent, world.event_headers.at(event),
                                fmt::format("Event {} was called by no script",
                                            diagnostics::quote(events.full_name(event))),
                                diagnostics::Severity::Note));
    }
    // With 10 events of which 3 were not called, this stores 7 of 10. Uncalled events are notes
    // and change neither the passed nor the failed count.
    summary.coverage =
        TestSummary::Coverage{player.called().size() - uncalled.size(), player.called().size()};
  }
  return summary;
}

void print_test_summary(const TestSummary& summary, std::FILE* out) {
  for (const TestFinding& found : summary.findings) diagnostics::print(out, found.diagnostic);
  if (summary.coverage) {
    fmt::print(out, "Coverage: {} of {} events called by the scripts\n", summary.coverage->called,
               summary.coverage->events);
  }
  fmt::print(out, "{} passed, {} failed\n", summary.passed, summary.failed);
  // Pushes the buffered text out now, so that it is not held back behind whatever the caller
  // writes elsewhere.
  std::fflush(out);
}

TestSummary run_story_tests(World& world, const std::vector<ScriptFile>& scripts,
                            const TestOptions& options, std::FILE* out) {
  // Nothing is printed until all scripts have been played, since the findings are gathered first.
  TestSummary summary = run_story_tests(world, scripts, options);
  print_test_summary(summary, out);
  return summary;
}

// The scripts have to be the same list, in the same order, that produced the summary: results and
// findings refer to them by index.
diagnostics::Json test_summary_json(const TestSummary& summary,
                                    const std::vector<ScriptFile>& scripts) {
  using diagnostics::Json;
  using diagnostics::Severity;
  // The array is chosen by severity alone, not by kind. Notes go under "uncalled" because the run
  // gives that severity only to events that no script called.
  const auto array_of = [](Severity severity) {
    return severity == Severity::Error     ? "errors"
           : severity == Severity::Warning ? "warnings"
                                           : "uncalled";
  };
  Json out = Json::object();
  Json listed = Json::array();
  for (std::size_t index = 0; index < scripts.size(); ++index) {
    listed.push_back(Json{{"file", scripts[index].shown},
                          {"passed", summary.script_passed.at(index)},
                          {"errors", Json::array()},
                          {"warnings", Json::array()}});
  }
  out["scripts"] = std::move(listed);
  out["errors"] = Json::array();
  // The key exists only when coverage was requested, so an empty array means that every event was
  // called, and a missing one that nobody asked.
  if (summary.coverage) out["uncalled"] = Json::array();
  for (const TestFinding& found : summary.findings) {
    // A finding about a script goes into that script's own object; the others go to the top level.
    Json& into = found.script ? out["scripts"][*found.script] : out;
    into[array_of(found.diagnostic.severity)].push_back(diagnostics::to_json(found.diagnostic));
  }
  if (summary.coverage) {
    out["coverage"] =
        Json{{"called", summary.coverage->called}, {"events", summary.coverage->events}};
  }
  out["passed"] = summary.passed;
  out["failed"] = summary.failed;
  return out;
}

}  // namespace playtest

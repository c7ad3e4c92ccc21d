// Story tests: scripts (script.h) played against a world through the same simulation as the
// player, each from the default values or from a saved state file. A failing step ends its script
// with a message at its line; a script whose lines are not all steps, or that names an event the
// world does not have at all, fails before anything is played. On request, a transcript of each
// script shows what a player would have seen (the menus and dialogs exactly as the player prints
// them, and the step that chose), and coverage lists the events that no script called.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/file_writer.h"
#include "diagnostics/diagnostic.h"
#include "playtest/event_names.h"
#include "playtest/requirement.h"
#include "playtest/script.h"
#include "playtest/transcript.h"
#include "playtest/world.h"

namespace playtest {

// A step with what it names resolved in the world.
struct PreparedStep {
  ScriptStep step;
  std::vector<world::Index> events;          // name steps: every event of the world NAME matches
  std::optional<RequirementExpr> condition;  // Expect only
};

struct PreparedScript {
  std::vector<PreparedStep> steps;
  std::vector<ScriptError> errors;  // the script's own, then names and conditions the world lacks
  // The values of a "start" step's saved state file: the script plays from them, not from the
  // default values.
  std::optional<std::vector<world::Index>> start;
  std::vector<ScriptError> warnings;  // a saved state matched to a changed world by name
};

// `script_path` is the script's file: a "start" file is found from its directory.
PreparedScript prepare_script(Script script, const std::string& script_path,
                              const EventNames& events, const AspectNames& aspects);

// Why a step failed, with hints below it.
struct StepFailure {
  std::size_t line;
  std::string text;
  std::vector<std::string> notes;
};

// Plays prepared scripts on a world, one after another, and keeps which events they called.
class ScriptPlayer {
 public:
  // Both must outlive the player; `events` describes `world`.
  ScriptPlayer(World& world, const EventNames& events);

  // Plays `script` (without errors) from its start (the default values unless it says otherwise)
  // up to its end or its first failing step. With a `transcript`, writes to it what a player would
  // have seen as it is played.
  std::optional<StepFailure> play(const PreparedScript& script, base::FileWriter* transcript);

  // By event: whether some script played so far called it.
  const std::vector<bool>& called() const { return called_; }

 private:
  std::optional<StepFailure> play_step(const PreparedStep& step, base::FileWriter* transcript);
  std::optional<StepFailure> choose(const PreparedStep& step, bool forwards,
                                    base::FileWriter* transcript);
  std::optional<StepFailure> expect_offered(const PreparedStep& step, bool forwards,
                                            bool offered) const;
  std::optional<StepFailure> expect_condition(const PreparedStep& step) const;
  std::optional<StepFailure> expect_text(const PreparedStep& step) const;
  // One note per event offered now ("Offered: ...").
  std::vector<std::string> offered_notes(bool forwards) const;
  // Why those of `events` that are not offered now are not: one note per alternative with the
  // values it needs and the values now ("\"hall/Go out\" needs door: open; now door: shut").
  std::vector<std::string> unmet_notes(const std::vector<world::Index>& events,
                                       bool forwards) const;

  World& world_;
  const EventNames& events_;
  std::vector<bool> called_;
  std::optional<world::Index> last_chosen_;
};

struct ScriptFile {
  std::string path;   // as it can be opened now
  std::string shown;  // as messages name it
};

struct TestOptions {
  // A directory (created when missing) that receives one transcript per script, named after the
  // script's file with ".txt" added.
  std::optional<std::string> transcript_dir;
  std::optional<std::string> transcript_shown;  // the directory as messages name it
  bool coverage = false;
};

// A finding of a run, with the script it is about: none for a transcript (its file is named) and
// for an event no script called.
struct TestFinding {
  std::optional<std::size_t> script;  // into the scripts run
  diagnostics::Diagnostic diagnostic;
};

struct TestSummary {
  std::size_t passed = 0;
  std::size_t failed = 0;
  bool output_failed = false;       // a transcript could not be written
  std::vector<bool> script_passed;  // by script run
  // In the order they are printed: the errors of each script that is not all steps of this world
  // and its warnings ("FILE:LINE: error: ..."), then, as the others play, their failures (with
  // "note:" lines) and the transcripts that could not be written; then, with coverage, the
  // events no script called ("FILE:LINE: note: ..." at their headers).
  std::vector<TestFinding> findings;
  struct Coverage {
    std::size_t called = 0;
    std::size_t events = 0;
  };
  std::optional<Coverage> coverage;
};

// Reads every script and checks it against the world, then plays those that fit it in order.
TestSummary run_story_tests(World& world, const std::vector<ScriptFile>& scripts,
                            const TestOptions& options);

// Prints the findings, then with coverage the count of events called ("Coverage: N of M events
// called by the scripts"), and last the summary line "N passed, M failed".
void print_test_summary(const TestSummary& summary, std::FILE* out);

// Runs and prints.
TestSummary run_story_tests(World& world, const std::vector<ScriptFile>& scripts,
                            const TestOptions& options, std::FILE* out);

// {"scripts": [{"file", "passed", "errors": [...], "warnings": [...]}], "errors": [...] (the
// transcripts), "uncalled": [...] and "coverage": {"called", "events"} with coverage, "passed",
// "failed"}, findings in diagnostics' JSON form.
diagnostics::Json test_summary_json(const TestSummary& summary,
                                    const std::vector<ScriptFile>& scripts);

}  // namespace playtest

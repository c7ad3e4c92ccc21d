/*
 * Tests the command line from the outside: small worlds are written to a temporary directory,
 * `run` is called with arguments, and its status and both outputs are compared with what a user
 * would see. run_with does the calling for most tests and contents reads the streams back; the
 * test of a failing output calls `run` itself because it needs its own stream. Worlds are often
 * rewritten halfway through a test, so the steps depend on their order. The progress bar is tested
 * directly, with a clock that the test moves.
 */
#include "check/run.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/threads.h"
#include "check/progress.h"
#include "testing/testing.h"

namespace check {
namespace {

// What a run printed and returned.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Rewinding is needed both to start from the beginning and because a stream that was written to
// must be repositioned before it is read. Reading on until fread returns 0 leaves the stream at
// its end, where a later write may follow, as the progress bar test does.
std::string contents(std::FILE* file) {
  std::rewind(file);
  std::string text;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    text.append(buffer, got);
  }
  return text;
}

// Passes false for the terminal flag, so that `err` holds messages and no progress bar. The files
// close, and so vanish, when the outcome has been built.
Outcome run_with(std::vector<std::string> args) {
  const std::filesystem::path saved = std::filesystem::current_path();
  args.insert(args.begin(), "orvel-check");
  std::vector<const char*> argv;
  // The pointers lead into the strings of `args`, which therefore must not change from here on;
  // the program name is inserted beforehand for that reason.
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), &std::fclose);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> err(std::tmpfile(), &std::fclose);
  const int status = run(static_cast<int>(argv.size()), argv.data(), out.get(), err.get(), false);
  // Puts the working directory back, so that a run that changes it does not alter what relative
  // paths mean in the next one.
  std::filesystem::current_path(saved);
  return Outcome{status, contents(out.get()), contents(err.get())};
}

// --help is the one case where a parse that ends early still gives status 0, with the text on
// `out` and nothing on `err`.
TEST(Run, HelpListsEveryOption) {
  const Outcome help = run_with({"--help"});
  EXPECT_EQ(0, help.status);
  for (const char* option :
       {"CONFIG",     "--help",      "--werror",     "--max-states",   "--max-memory",
        "--threads",  "--from-save", "--list",       "--graph",        "--state-graph",
        "--json",     "--test",      "--transcript", "--coverage",     "--random",
        "--steps",    "--seed",      "--ending",     "--forward-only", "--state-graph-limit",
        "--strategy", "--graph-by"}) {
    EXPECT_NE(std::string::npos, help.out.find(option)) << option;
  }
  EXPECT_EQ("", help.err);
}

// Each row has to be refused while the arguments are parsed, before a world is read: nothing may
// appear on `out`, and `err` must say why. The files named here are never created. Zero fails
// where a range starts at 1, and "one", "two" fails because there is a single CONFIG.
TEST(Run, WrongUsageEndsWithStatusTwo) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--no-such-option"},
           {"--max-states", "0"},
           {"--max-states", "many"},
           {"--max-memory", "0"},
           {"--max-memory", "lots"},
           {"--threads", "-1"},
           {"--list", "-3"},
           {"--graph"},
           {"one", "two"},
           {"--coverage"},             // needs --test
           {"--transcript", "out"},    // needs --test or --random
           {"--strategy", "uniform"},  // needs --random
           {"--random", "2", "--strategy", "best"},
           {"--steps", "5"},  // needs --random
           {"--seed", "5"},
           {"--random", "0"},
           {"--random", "2", "--steps", "0"},
           {"--test", "a.test", "--from-save"},  // only a check starts from the save
           {"--random", "2", "--graph", "world.dot"},
           {"--graph-by", "place"},  // needs --graph
           {"--graph", "g.dot", "--graph-by", "place", "--graph-by-directory"},
       }) {
    // The trace names just the first argument, so rows that begin alike are told apart by their
    // order in the table.
    SCOPED_TRACE(args.front());
    const Outcome outcome = run_with(args);
    EXPECT_EQ(2, outcome.status);
    EXPECT_EQ("", outcome.out);
    EXPECT_NE("", outcome.err);
  }
}

// The world has one event and one ending, place: out. Naming it with --ending under --werror must
// give status 0, which shows that there are neither errors nor warnings.
TEST(Run, IntendedEndingsAndPlayingForwardsOnlyFromTheCommandLine) {
  testing_support::TempDir dir;
  dir.write("orvel", "# Path\nvornet defs\nstory story\n");
  dir.write("defs/a.vrd", "# Go\nplace: >out\n");
  dir.write("story/a.dlg", "# Go\nOut.\n");
  const std::string config = dir.at("orvel");
  const Outcome reached = run_with({"--ending", "place: out", "--werror", config});
  EXPECT_EQ(0, reached.status) << reached.out;
  EXPECT_NE(std::string::npos, reached.out.find("1 intended, no other")) << reached.out;
  // The world gives `place` no value "home", so the condition is an error. As it came from the
  // command line, the message names "--ending" where a file would stand.
  const Outcome unknown = run_with({"--ending", "place: home", config});
  EXPECT_EQ(1, unknown.status);
  EXPECT_NE(std::string::npos, unknown.out.find("--ending: error: Intended ending")) << unknown.out;
  const Outcome forward = run_with({"--forward-only", config});
  // The words come from the start of the exploration line, where "by calls alone" is added for
  // --forward-only.
  EXPECT_NE(std::string::npos, forward.out.find("the default values by calls alone"))
      << forward.out;
}

// The expected number is taken from base::worker_threads, as it depends on the machine. Asking for
// exactly that many must give no note.
TEST(Run, MoreThreadsThanCanRunAreCutToThemWithANote) {
  testing_support::TempDir dir;
  dir.write("orvel", "# Path\nvornet defs\nstory story\n");
  dir.write("defs/a.vrd", "# Go\nplace: >out\n\n# Back\nplace: out>home\n");
  dir.write("story/a.dlg", "# Go\nOut.\n\n# Back\nHome.\n");
  const std::string config = dir.at("orvel");
  const std::string usable = std::to_string(base::worker_threads());
  const Outcome one = run_with({"--threads", "1", config});
  EXPECT_EQ("", one.err);
  EXPECT_EQ("", run_with({"--threads", usable, config}).err);
  // One more than can run is the smallest number that is cut, and 4294967295 is the largest a
  // 32-bit unsigned holds. The report is compared with that of a single thread, since the number
  // of threads must not change it.
  for (const std::string& asked : {std::to_string(base::worker_threads() + 1),
                                   std::string("100000"), std::string("4294967295")}) {
    SCOPED_TRACE(asked);
    const Outcome many = run_with({"--threads", asked, config});
    EXPECT_EQ(one.status, many.status);
    EXPECT_EQ(one.out, many.out);
    EXPECT_EQ("Note: " + asked + " threads asked for, " + usable + " can run here: using " +
                  usable + "\n",
              many.err);
  }
}

// Takes one world through three states: clean, with warnings, and with a definition that does not
// parse. Later steps build on the files left by earlier ones.
TEST(Run, ExitStatusFollowsErrorsAndWarnings) {
  testing_support::TempDir dir;
  dir.write("orvel", "# Path\nvornet defs\nstory story\n");
  dir.write("defs/a.vrd", "# Go\nplace: >out\n");
  dir.write("story/a.dlg", "# Go\nOut.\n");
  const std::string config = dir.at("orvel");
  EXPECT_EQ(0, run_with({config}).status);
  EXPECT_EQ(0, run_with({"--werror", config}).status);

  dir.write("story/a.dlg", "# Gone\nOut.\n");  // a warning each way
  // Renaming the dialog gives two warnings, an event without dialog and a dialog without event.
  // They leave the status at 0 until --werror raises it to 1.
  const Outcome warned = run_with({config});
  EXPECT_EQ(0, warned.status);
  EXPECT_NE(std::string::npos, warned.out.find("0 errors, 2 warnings\n")) << warned.out;
  const Outcome strict = run_with({"--werror", config});
  EXPECT_EQ(1, strict.status);
  // Under --werror the finding is printed as an error while the totals still say 0 errors and 2
  // warnings.
  EXPECT_NE(std::string::npos, strict.out.find(": error: Event \"a/Go\" has no dialog\n"));
  EXPECT_NE(std::string::npos, strict.out.find("0 errors, 2 warnings (counted as errors)\n"));

  // The closing bracket has no partner, so the definition fails to parse. Status 1 is now due
  // without --werror, and in JSON as well.
  dir.write("defs/a.vrd", "# Go\nplace: >out)\n");
  EXPECT_EQ(1, run_with({config}).status);
  const Outcome json = run_with({"--json", config});
  EXPECT_EQ(1, json.status);
  EXPECT_TRUE(json.out.starts_with("{\n")) << json.out;
  EXPECT_EQ("", json.err);
}

// The same world gives status 0 when its report can be written, so the 1 expected here comes from
// the failed write alone.
TEST(Run, AReportThatCannotBeWrittenFailsTheCheck) {
  testing_support::TempDir dir;
  dir.write("orvel", "# Path\nvornet defs\nstory story\n");
  dir.write("defs/a.vrd", "# Go\nplace: >out\n");
  dir.write("story/a.dlg", "# Go\nOut.\n");
  const std::filesystem::path saved = std::filesystem::current_path();
  const std::string config = dir.at("orvel");
  // The two flags lead through report_text and report_json in turn.
  for (const char* format : {"--werror", "--json"}) {
    SCOPED_TRACE(format);
    const char* argv[] = {"orvel-check", format, config.c_str()};
    // On Linux, /dev/full opens normally but refuses data with "No space left on device". A short
    // report fits into the stream's buffer, so the failure shows when it is flushed, and `run` has
    // to notice it before it returns.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> full(std::fopen("/dev/full", "w"),
                                                         &std::fclose);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> err(std::tmpfile(), &std::fclose);
    ASSERT_TRUE(full);
    EXPECT_EQ(1, run(3, argv, full.get(), err.get(), false));
    std::filesystem::current_path(saved);
    EXPECT_EQ("Error writing to standard output: No space left on device\n", contents(err.get()));
  }
}

// Follows the playtest path of `run`: scripts, random games, configuration warnings, JSON and a
// world that does not load. Go leads to place: out, which the configuration intends, and Stay
// leads to place: home, which it does not; most expectations below rest on that difference.
TEST(Run, PlaysScriptsAndRandomGamesInsteadOfChecking) {
  testing_support::TempDir dir;
  dir.write("world/orvel", "# Path\nvornet defs\nstory story\n\n# Check\nending place: out\n");
  dir.write("world/defs/a.vrd", "# Go\nplace: >out\n\n# Stay\nplace: >home\n");
  dir.write("world/story/a.dlg", "# Go\nOut.\n");  // no dialog for Stay: no warning here
  dir.write("tests/go.test", "choose Go\nexpect place: out\n");
  dir.write("tests/stay.test", "choose Stay\nexpect place: out\n");
  testing_support::WorkingDirectoryGuard guard;
  // run_with returns to the directory that was current when it was called, so this one stays in
  // force for all the runs below.
  std::filesystem::current_path(dir.path());  // script paths are taken from here

  const Outcome passed = run_with({"--test", "tests/go.test", "world/orvel"});
  EXPECT_EQ(0, passed.status);
  EXPECT_EQ("1 passed, 0 failed\n", passed.out);
  // stay.test fails at its second line, the expect, because Stay has set place to home. The script
  // that passes adds no line of its own, just its part of the totals, and one failure is enough
  // for status 1.
  const Outcome failed = run_with({"--test", "tests/go.test", "--test", "tests/stay.test",
                                   "--transcript", "out", "world/orvel"});
  EXPECT_EQ(1, failed.status);
  EXPECT_EQ(
      "tests/stay.test:2: error: The condition does not hold: now place: home\n"
      "1 passed, 1 failed\n",
      failed.out);
  EXPECT_NE("", testing_support::read_file(dir.at("out/stay.test.txt")));

  // Half of the games end at home, which is not intended.
  const Outcome random = run_with({"--random", "20", "world/orvel"});
  EXPECT_EQ(1, random.status);
  EXPECT_NE(std::string::npos, random.out.find("games ended in an ending that is not intended"))
      << random.out;
  // The second of two games must have its file, which also shows that the games are numbered from
  // 1.
  const Outcome transcribed =
      run_with({"--random", "2", "--strategy", "uniform", "--transcript", "games", "world/orvel"});
  EXPECT_NE("", testing_support::read_file(dir.at("games/game-2.txt")));
  // Status 0 needs both endings to be intended, so --ending has to add to the ending of the
  // configuration and not replace it.
  const Outcome both_intended =
      run_with({"--random", "20", "--ending", "place: home", "world/orvel"});
  EXPECT_EQ(0, both_intended.status) << both_intended.out;
  // Accepted bypasses, one a line, leave the configuration's ending in force.
  dir.write("world/orvel",
            "# Path\nvornet defs\nstory story\n\n# Check\nending place: out\nbypass a/Go\n"
            "bypass a/Stay\n");
  const Outcome accepting = run_with({"--random", "20", "--ending", "place: home", "world/orvel"});
  EXPECT_EQ(0, accepting.status) << accepting.out;
  // A misspelt value must stop the run with an error before a game is played: the whole output is
  // compared, so no results may follow.
  const Outcome misspelt = run_with({"--random", "2", "--ending", "place: hom", "world/orvel"});
  EXPECT_EQ(1, misspelt.status);
  EXPECT_EQ(
      "--ending: error: Intended ending \"place: hom\": Error parsing condition: Aspect \"place\" "
      "has no value \"hom\"\n",
      misspelt.out);

  // What loading warns of is shown before the results.
  dir.write("world/orvel",
            "# Path\nvornet defs\nstory story\n\n# Check\nending place: out\nendings x\n");
  // The unknown key is on the seventh line of the file, counting the empty one, hence ":7". The
  // warning does not change the status.
  const Outcome warned = run_with({"--test", "tests/go.test", "world/orvel"});
  EXPECT_EQ(0, warned.status);
  EXPECT_EQ(
      "world/orvel:7: warning: Configuration key \"Check:endings\" is not one that orvel reads: "
      "it is ignored\n"
      "world/orvel:7: note: did you mean \"Check:ending\"?\n"
      "1 passed, 0 failed\n",
      warned.out);

  // As JSON, for tools: each script's findings, the games' figures, the status.
  const Outcome json = run_with({"--json", "--test", "tests/go.test", "--test", "tests/stay.test",
                                 "--random", "20", "world/orvel"});
  EXPECT_EQ(1, json.status);
  const nlohmann::json document = nlohmann::json::parse(json.out);
  EXPECT_EQ("world/orvel", document["config"]);
  // ASSERT ends the test here if the number is wrong. The document is const, and indexing a const
  // array beyond its end is undefined.
  ASSERT_EQ(1u, document["warnings"].size());
  EXPECT_EQ("unknown-config-key", document["warnings"][0]["kind"]);
  const nlohmann::json& tests = document["tests"];
  EXPECT_EQ(1, tests["passed"]);
  EXPECT_EQ(1, tests["failed"]);
  EXPECT_EQ(true, tests["scripts"][0]["passed"]);
  EXPECT_EQ(nlohmann::json::array(), tests["scripts"][0]["errors"]);
  EXPECT_EQ("tests/stay.test", tests["scripts"][1]["file"]);
  EXPECT_EQ(false, tests["scripts"][1]["passed"]);
  const nlohmann::json& failure = tests["scripts"][1]["errors"][0];
  EXPECT_EQ("step-failed", failure["kind"]);
  EXPECT_EQ(2, failure["line"]);
  EXPECT_EQ("The condition does not hold: now place: home", failure["message"]);
  const nlohmann::json& games = document["random"];
  EXPECT_EQ(20, games["games"]);
  // No --strategy is given, so this is the default one.
  EXPECT_EQ("curious", games["strategy"]);
  EXPECT_EQ(2, games["reached"]);
  // The exact number depends on how the random games go, so the test asks just for more than none.
  EXPECT_LT(0, games["unintended"]);
  EXPECT_EQ(true, games["endings_declared"]);
  // A position of 0 means that the text starts with "--random ", so the replay is given as command
  // line options.
  EXPECT_EQ(0u, games["first_unintended"]["replay"].get<std::string>().find("--random "));
  EXPECT_EQ(1, document["status"]);

  // A world that does not load gets the check's report of its errors.
  dir.write("world/defs/a.vrd", "# Go\nplace: >out)\n");
  // The definitions do not parse, so no script can be played: the output must hold the error at
  // the second line of a.vrd and no "passed" anywhere.
  const Outcome broken = run_with({"--test", "tests/go.test", "world/orvel"});
  EXPECT_EQ(1, broken.status);
  EXPECT_NE(std::string::npos,
            broken.out.find("a.vrd:2: error: Parsing expression failed: No matching opening "
                            "bracket\n"))
      << broken.out;
  EXPECT_EQ(std::string::npos, broken.out.find("passed")) << broken.out;
  const Outcome broken_json = run_with({"--json", "--random", "2", "world/orvel"});
  EXPECT_EQ(1, broken_json.status);
  EXPECT_EQ("definitions", nlohmann::json::parse(broken_json.out)["errors"][0]["kind"]);
}

TEST(ProgressBar, DrawsOnlyOnATerminalAfterASecond) {
  using namespace std::chrono_literals;
  // The clock reads `now` by reference, so the test moves time by adding to it and never has to
  // wait.
  std::chrono::steady_clock::time_point now{};
  const auto clock = [&now] { return now; };
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "not a terminal");
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> err(std::tmpfile(), &std::fclose);
    // Set back before the bar is made, so that both passes measure their first second from the
    // same start.
    now = {};
    ProgressBar bar(err.get(), terminal, 1000, clock);
    // After 900 ms nothing is drawn yet. At 1100 ms the first second is over and the bar appears;
    // the update at 1150 ms comes 50 ms after that drawing and is skipped. Without a terminal the
    // file stays empty throughout.
    now += 900ms;
    bar.update(300, 100);
    EXPECT_EQ("", contents(err.get()));
    now += 200ms;
    bar.update(600, 250);
    now += 50ms;
    bar.update(700, 300);  // too soon after the last drawing
    bar.finish();
    std::string drawn;
    if (terminal) {
      drawn = "\r";
      drawn += ProgressBar::render(600, 250, 1000);
      // ESC [K erases to the end of the line. The first ends the drawing, in case a longer text
      // stood there; the return and the second come from finish, which leaves the line empty.
      drawn += "\x1b[K\r\x1b[K";  // the bar, then its line cleared
    }
    EXPECT_EQ(drawn, contents(err.get()));
  }
  // The bar is filled by states expanded, not by states found: 250 of 1000 is a quarter, so 5 of
  // the 20 cells are marked.
  EXPECT_EQ("Exploring [#####...............] 250 of at most 1000 states expanded, 600 found",
            ProgressBar::render(600, 250, 1000));
}

}  // namespace
}  // namespace check

/*
 * Sets up the command-line options for story tests and random games, and plays them on the loaded
 * world in place of a check. Options are parsed into a PlaytestRequest. run_playtests then turns
 * it into absolute script paths, transcript settings and ending texts, and hangs a callback on the
 * check's options. check_world loads the world and passes it to that callback, which runs the
 * scripts first and the games after them. The callback and the code after check_world share the
 * exit status and, for JSON, one document that is written at the end.
 */
#include "check/playtests.h"

#include <filesystem>
#include <map>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "base/text.h"
#include "check/report_output.h"
#include "config/config_file.h"
#include "loading/world_config.h"
#include "playtest/endings.h"
#include "playtest/random_games.h"
#include "playtest/story_tests.h"

namespace check {

// The options write into `request` by reference when `app` parses, so `request` has to outlive the
// parse. Call this after the check's own options are registered on `app`, because the exclusions
// below look them up by name.
void add_playtest_options(CLI::App& app, PlaytestRequest& request) {
  CLI::Option* test =
      app.add_option("--test", request.tests,
                     "Run the story test script FILE against the world instead of checking it "
                     "(repeatable)")
          ->type_name("FILE")
          ->allow_extra_args(false);  // one script each time, so that CONFIG can follow
  CLI::Option* transcript =
      app.add_option("--transcript", request.transcript_dir,
                     "Write what a player would have seen in each script and each random game "
                     "to DIR")
          ->type_name("DIR");
  app.add_flag("--coverage", request.coverage, "List the events that no script called")
      ->needs(test);
  // The range refuses 0, so a request whose random_games is 0 is one where --random was not given;
  // requested() and the callback in run_playtests rely on that.
  CLI::Option* random =
      app.add_option("--random", request.random_games,
                     "Play GAMES games of random calls instead of checking the world")
          ->type_name("GAMES")
          ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{1'000'000'000}));
  app.add_option("--steps", request.steps, "Call at most K events in each random game")
      ->type_name("K")
      ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{1'000'000'000}))
      ->capture_default_str()
      ->needs(random);
  app.add_option("--seed", request.seed, "Seed the first random game with S, the next with S+1...")
      ->type_name("S")
      ->capture_default_str()
      ->needs(random);
  // The transformer replaces the name by its enumerator before the value is stored. default_str
  // sets only the text that the help shows: the real default is the initializer of
  // PlaytestRequest::strategy, so change the two together.
  app.add_option("--strategy", request.strategy,
                 "How a random game picks: curious (what no game, then what this game, has not "
                 "called yet first) or uniform (any offered event)")
      ->transform(CLI::CheckedTransformer(std::map<std::string, playtest::Strategy>{
          {"curious", playtest::Strategy::Curious}, {"uniform", playtest::Strategy::Uniform}}))
      ->default_str("curious")
      ->needs(random);
  // Transcripts are of scripts and of games: either will do, which needs() cannot say.
  app.final_callback([transcript, test, random] {
    // Runs once parsing is over, when the counts are final. The option pointers are captured by
    // value, since the local variables holding them are gone by then.
    if (transcript->count() > 0 && test->count() == 0 && random->count() == 0) {
      throw CLI::RequiresError("--transcript", "--test or --random");
    }
  });
  // What only a check does would be silently dropped: refused instead.
  for (const char* checked : {"--from-save", "--graph", "--state-graph", "--state-graph-limit",
                              "--forward-only", "--graph-by-directory", "--graph-by"}) {
    // The lookup gives null for a name that `app` does not have, and that name is passed over: an
    // option registered after this call would not be excluded.
    if (CLI::Option* option = app.get_option_no_throw(checked)) {
      test->excludes(option);
      random->excludes(option);
    }
  }
  app.add_option("--ending", request.endings,
                 "An intended ending, as a condition on values, besides those of the "
                 "configuration (repeatable)")
      ->type_name("EXPR")
      ->allow_extra_args(false);
  app.add_option("--failure", request.failures,
                 "A failure ending, a bad ending the story means to have, as a condition on "
                 "values, besides those of the configuration (repeatable)")
      ->type_name("EXPR")
      ->allow_extra_args(false);
}

int run_playtests(CheckOptions options, const PlaytestRequest& request, std::FILE* out) {
  // Paths on the command line are the caller's, from the directory the check starts in; the
  // check then moves into the configuration file's directory.
  const auto absolute = [](const std::string& path) {
    // With an error code the conversion does not throw; on failure the path is used as it was
    // given. Started in /w, "a/t.txt" becomes "/w/a/t.txt".
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.string();
  };
  std::vector<playtest::ScriptFile> scripts;
  // Each script keeps two names: the absolute one still finds the file after the change of
  // directory, the other shows it as the caller typed it.
  for (const std::string& test : request.tests) {
    scripts.push_back(playtest::ScriptFile{absolute(test), base::to_display(test)});
  }
  playtest::TestOptions test_options;
  test_options.coverage = request.coverage;
  // Left empty when no directory was given, since empty means that no transcripts are written.
  if (!request.transcript_dir.empty()) {
    test_options.transcript_dir = absolute(request.transcript_dir);
    test_options.transcript_shown = base::to_display(request.transcript_dir);
  }
  // The declared endings of the configuration; a file that cannot be read is the check's error.
  config::RepeatedKeys repeated = loading::repeatable_keys();
  (void)config::read_config_file(options.config_path, nullptr, &repeated);
  // Joins the endings of the configuration with those of the command line. They are still text
  // here: parsing them takes the aspect names of the world, which is not loaded yet. This stays
  // ahead of check_world because a relative config_path holds only in the starting directory.
  const std::vector<playtest::EndingText> endings = playtest::ending_texts(
      repeated, base::to_display(options.config_path), request.endings, request.failures);

  // Set by the callback through its reference and read after check_world returns. It only goes
  // from 0 to 1, so games that end well do not hide a script that failed.
  int status = 0;
  // As JSON, what would be printed is gathered into one document, written at the end.
  Json document{{"config", base::to_display(options.config_path)},
                {"warnings", Json::array()},
                {"errors", Json::array()}};
  // `array` names the list of the document that takes the finding, "warnings" or "errors", both
  // created above. As text the finding is printed at once, so the order of the calls is the order
  // of the output.
  const auto report_finding = [&](const diagnostics::Diagnostic& found, const char* array) {
    if (request.json) {
      document[array].push_back(diagnostics::to_json(found));
    } else {
      diagnostics::print(out, found);
    }
  };
  // Captures the locals of this function by reference, so it must run before run_playtests
  // returns, as it does inside check_world.
  options.play = [&](playtest::World& world, const std::vector<CheckWarning>& warnings) {
    // What loading met comes first: a key nothing reads may be why a script fails.
    for (const CheckWarning& warning : warnings) {
      report_finding(to_diagnostic(warning, diagnostics::Severity::Warning), "warnings");
    }
    // Without scripts nothing is run and the document gets no "tests" member.
    if (!scripts.empty()) {
      const playtest::TestSummary summary = playtest::run_story_tests(world, scripts, test_options);
      if (request.json) {
        document["tests"] = playtest::test_summary_json(summary, scripts);
      } else {
        playtest::print_test_summary(summary, out);
      }
      if (summary.failed > 0 || summary.output_failed) status = 1;
    }
    // Without games the endings are not parsed, and the document gets no "random" member.
    if (request.random_games == 0) return;
    auto intended = playtest::IntendedEndings::parse(endings, playtest::AspectNames(world.aspects));
    if (!intended) {
      // An ending that does not parse stops the games before the first one, placed at the origin
      // that the ending carries. The results of the scripts, already printed or gathered, stay.
      report_finding(diagnostics::Diagnostic{.kind = kind_name(ErrorKind::Ending),
                                             .where = Location{intended.error().ending.origin},
                                             .message = playtest::describe(intended.error())},
                     "errors");
      status = 1;
      return;
    }
    // The options are given by position, so their order must follow that of RandomOptions. The
    // transcript directory is the same one that the scripts write to.
    const playtest::RandomReport report = playtest::play_random_games(
        world, *intended,
        playtest::RandomOptions{request.random_games, request.steps, request.seed, request.strategy,
                                test_options.transcript_dir, test_options.transcript_shown});
    if (request.json) {
      document["random"] = playtest::random_report_json(world, report, *intended);
    } else {
      playtest::print_random_report(world, report, *intended, out);
    }
    if (playtest::random_status(report, intended->declared()) != 0) status = 1;
  };
  const Report report = check_world(options);
  // For a world that does not load, the check's report replaces the gathered document, so JSON
  // output is a single document either way.
  if (!report.errors.empty()) {
    std::fputs((request.json ? report_json(report, false) : report_text(report, false)).c_str(),
               out);
    std::fflush(out);
    return 1;
  }
  // The status joins the document only here, once scripts and games have both had their say. As
  // text, the callback has already printed everything.
  if (request.json) {
    document["status"] = status;
    std::fputs(json_text(document).c_str(), out);
  }
  std::fflush(out);
  return status;
}

}  // namespace check

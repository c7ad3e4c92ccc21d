/*
 * Plays short scripts against a tiny house world and compares the printed findings, the summary
 * counts, the JSON and the transcript files with expected text. The fixture's run() writes scripts
 * to a temporary directory, plays them on the world loaded for that test, returns what was printed
 * and leaves the counts in summary_. Tests that need a certain script order, a script file that
 * does not exist or a world of their own call run_story_tests directly. Rewording a message, or
 * changing the aspects, events or line layout of kHouse, can therefore break comparisons here.
 */
#include "playtest/story_tests.h"

#include <filesystem>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "loading/saved_state.h"
#include "playtest/test_world.h"

namespace playtest {
namespace {

class StoryTestsTest : public ::testing::Test {
 protected:
  // What running the scripts printed; each script is written to the file of its name.
  std::string run(const Files& scripts, TestOptions options = {}) {
    // Files is a std::map, so scripts are handed over in the order of their names, whatever order
    // a test lists them in: a.test comes before b.test.
    std::vector<ScriptFile> files;
    for (const auto& [name, text] : scripts) {
      // The first member is the path to read, the second the name messages print, which keeps the
      // temporary directory out of the expected text.
      files.push_back(ScriptFile{dir_.write(name, text), name});
    }
    // The lambda runs inside printed(), so summary_ is already set when run() returns; another
    // run() in the same test replaces it.
    return printed(
        [&](std::FILE* out) { summary_ = run_story_tests(world_, files, options, out); });
  }

  // Must stay declared before world_: members are built in declaration order, and the initializer
  // of world_ writes the house into this directory.
  testing_support::TempDir dir_;
  World world_ = load_world(dir_, kHouse);
  TestSummary summary_;
};

// The script walks through the state of the house. At the start the door is shut and the place is
// inside; opening the door makes "Go out" possible, going out makes "Light the lamp" possible, and
// reverting "Go out" puts the place back to inside. An event can be named by its full path, its
// short name or its menu text, such as "Push the door open.", and "creaks" shows that a part of a
// dialog line is enough.
TEST_F(StoryTestsTest, EveryStepKindPasses) {
  EXPECT_EQ("1 passed, 0 failed\n", run({{"walk.test",
                                          "# out and back\n"
                                          "expect offered Push the door open.\n"
                                          "expect not offered Go out\n"
                                          "choose hall/Open the door\n"
                                          "expect door: open & place: inside\n"
                                          "expect text Anna: Mind the step.\n"
                                          "expect text creaks\n"
                                          "choose Go out   # now the lamp can be lit\n"
                                          "expect place: outside & lamp: dark\n"
                                          "expect offered Light the lamp\n"
                                          "expect revertable Go out\n"
                                          "expect not revertable Light the lamp\n"
                                          "revert Go out\n"
                                          "expect place: inside\n"}}));
  EXPECT_EQ(1u, summary_.passed);
  EXPECT_EQ(0u, summary_.failed);
}

// Forwards, an event needs the values before its change; backwards, the values after it. So
// reverting "Go out" needs door: open, which it only checks, and place: outside, which it sets. At
// the defaults "Mend the lamp" and "Come in" are offered backwards, because lamp: dark and place:
// inside are the values they end in.
TEST_F(StoryTestsTest, EveryStepKindFailsWithItsReasonAtItsLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"choose Open the door\n",
       "s.test:1: error: \"Open the door\" matches 2 of the events offered forwards\n"
       "s.test:1: note: Matches \"garden/Open the door\"\n"
       "s.test:1: note: Matches \"hall/Open the door\" (Push the door open.)\n"},
      {"expect door: shut\nchoose Go out\n",
       "s.test:2: error: No event offered forwards matches \"Go out\"\n"
       "s.test:2: note: \"hall/Go out\" needs door: open; now door: shut\n"
       "s.test:2: note: Offered: \"garden/Open the door\"\n"
       "s.test:2: note: Offered: \"hall/Open the door\" (Push the door open.)\n"},
      {"revert Go out\n",
       "s.test:1: error: No event offered backwards matches \"Go out\"\n"
       "s.test:1: note: \"hall/Go out\" needs door: open, place: outside; now door: shut, place: "
       "inside\n"
       "s.test:1: note: Offered: \"garden/Mend the lamp\"\n"
       "s.test:1: note: Offered: \"hall/Come in\"\n"},
      {"expect revertable Go out\n",
       "s.test:1: error: No event offered backwards matches \"Go out\"\n"
       "s.test:1: note: \"hall/Go out\" needs door: open, place: outside; now door: shut, place: "
       "inside\n"
       "s.test:1: note: Offered: \"garden/Mend the lamp\"\n"
       "s.test:1: note: Offered: \"hall/Come in\"\n"},
      {"expect not revertable Come in\n",
       "s.test:1: error: \"Come in\" is offered backwards\n"
       "s.test:1: note: Offered: \"hall/Come in\"\n"},
      {"expect door: open | place: outside\n",
       "s.test:1: error: The condition does not hold: now door: shut, place: inside\n"},
      {"expect offered Go out\n",
       "s.test:1: error: No event offered forwards matches \"Go out\"\n"
       "s.test:1: note: \"hall/Go out\" needs door: open; now door: shut\n"
       "s.test:1: note: Offered: \"garden/Open the door\"\n"
       "s.test:1: note: Offered: \"hall/Open the door\" (Push the door open.)\n"},
      {"expect not offered Open the door\n",
       "s.test:1: error: \"Open the door\" is offered forwards\n"
       "s.test:1: note: Offered: \"garden/Open the door\"\n"
       "s.test:1: note: Offered: \"hall/Open the door\" (Push the door open.)\n"},
      {"choose hall/Open the door\nexpect text It creaks loudly\n",
       "s.test:2: error: \"It creaks loudly\" is not in the dialog of \"hall/Open the door\"\n"},
      {"expect text Push\n", "s.test:1: error: No event has been chosen yet\n"},
  };
  // Each case rewrites s.test and plays it on the same world_, so the expected text also relies on
  // a run not leaving its state to the next.
  for (const auto& [script, failure] : cases) {
    EXPECT_EQ(std::string(failure) + "0 passed, 1 failed\n", run({{"s.test", script}})) << script;
  }
}

TEST_F(StoryTestsTest, ScriptTextInMessagesIsQuotedEscapedAndCut) {
  using namespace std::string_literals;
  // Ten million letters, so that a message that copied the name whole would far exceed the size
  // limit checked below.
  const std::string huge(10'000'000, 'n');
  const struct {
    std::string name;
    // A std::string with an explicit length, because the NUL case has to carry a zero byte; its
    // literal needs the s suffix, as construction from a plain char pointer would stop at that
    // byte.
    std::string script;
    // Raw literals hold the escapes as they are printed, a backslash followed by u{1b}, and not
    // the control byte itself. An empty message skips this comparison and leaves only the checks
    // on size and bytes.
    std::string message;  // the first line printed
  } cases[] = {
      {"window title", "choose Go\x1b]0;owned\x07 out\n",
       R"(s.test:1: error: No event of the world matches "Go\u{1b}]0;owned\u{7} out")"},
      {"clear screen and colour", "choose hall/Open the door\nexpect text \x1b[2J\x1b[31mcreaks\n",
       R"(s.test:2: error: "\u{1b}[2J\u{1b}[31mcreaks" is not in the dialog of )"
       R"("hall/Open the door")"},
      {"right-to-left override", "expect not offered tuo oG\xE2\x80\xAE\n",
       R"(s.test:1: error: No event of the world matches "tuo oG\u{202e}")"},
      {"zero-width space", "choose Go\xE2\x80\x8B out\n",
       R"(s.test:1: error: No event of the world matches "Go\u{200b} out")"},
      {"NUL", "choose Go\0out\n"s, R"(s.test:1: error: No event of the world matches "Go\0out")"},
      {"unknown step", "\x1b[31mchoose Go out\n",
       R"(s.test:1: error: Unknown step "\u{1b}[31mchoose": a step is start, choose, revert or expect)"},
      {"10 MB name", "choose " + huge + "\n",
       R"(s.test:1: error: No event of the world matches ")" + std::string(200, 'n') + R"(...")"},
      {"10 MB text", "choose Go out\nexpect text " + huge + "\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string printed = run({{"s.test", c.script}});
    if (!c.message.empty()) {
      // Compares the first line with its line feed. If nothing was printed with a line feed, npos
      // + 1 wraps to 0 and the substring is empty, so the comparison fails instead of passing by
      // accident.
      EXPECT_EQ(c.message + "\n", printed.substr(0, printed.find('\n') + 1));
    }
    // Bounds the whole output, notes and summary included, not just the quoted name, which is cut
    // after 200 letters.
    EXPECT_LT(printed.size(), 1'000u);
    for (const char byte : printed) {
      // char may be signed, and then a byte from 0x80 up would be negative and fail the range
      // check. Such bytes are let through here, so the zero-width space and the right-to-left
      // override are caught by the exact messages above, not by this loop.
      const auto code = static_cast<unsigned char>(byte);
      EXPECT_TRUE(byte == '\n' || (code >= 0x20 && code != 0x7F)) << int(code);
    }
  }
}

TEST_F(StoryTestsTest, AFailingStepEndsItsScriptOnly) {
  EXPECT_EQ(
      "a.test:2: error: The condition does not hold: now door: open\n"
      "1 passed, 1 failed\n",
      run({{"a.test", "choose Push the door open.\nexpect door: shut\nexpect lamp: lit\n"},
           {"b.test", "choose Push the door open.\nexpect door: open\n"}}));
  EXPECT_EQ(1u, summary_.failed);
}

// The order of the output is the point: a.test is first in the list, yet its failure is printed
// after the findings on s.test and missing.test, since those come from reading the scripts and
// a.test fails only when played. Reading goes on after an error, so s.test reports four lines
// where playing would stop at one. "expect not offered Fly away" is an error as well, so a
// misspelt name cannot make a negative check pass.
TEST_F(StoryTestsTest, NamesAndConditionsTheWorldLacksFailBeforeAnyScriptIsPlayed) {
  EXPECT_EQ(
      "s.test:2: error: No event of the world matches \"Fly away\"\n"
      "s.test:3: error: Unknown step \"jump\": a step is start, choose, revert or expect\n"
      "s.test:4: error: Parsing expression failed: Error parsing condition: Aspect \"door\" has "
      "no value \"ajar\"\n"
      "s.test:5: error: No event of the world matches \"Fly away\"\n"
      "missing.test: error: Cannot open the script: No such file or directory\n"
      "a.test:1: error: The condition does not hold: now door: shut\n"
      "0 passed, 3 failed\n",
      printed([&](std::FILE* out) {
        // Called without run(), which would sort the scripts by name and write every one of them,
        // while this test needs a.test first and missing.test absent.
        run_story_tests(world_,
                        {ScriptFile{dir_.write("a.test", "expect door: open\n"), "a.test"},
                         ScriptFile{dir_.write("s.test",
                                               "choose hall/Open the door\nchoose Fly away\njump\n"
                                               "expect door: ajar\nexpect not offered Fly away\n"),
                                    "s.test"},
                         ScriptFile{dir_.at("missing.test"), "missing.test"}},
                        {}, out);
      }));
}

// The hint has the form the step used: a full path gets a full path back, menu text gets menu
// text, and a short name shared by two events is suggested once.
TEST_F(StoryTestsTest, ANameThatMissesByACaseOrALetterGetsTheNearestName) {
  const struct {
    const char* step;
    const char* name;   // as the step writes it
    const char* meant;  // the hint
  } cases[] = {
      {"choose", "light the lamp", "\"Light the lamp\""},
      {"revert", "hall/Go ot", "\"hall/Go out\""},
      {"expect offered", "Push the door opn.", "\"Push the door open.\""},
      {"expect not offered", "Open teh door", "\"Open the door\""},  // two events, one name
      {"choose", "garden/Mend the lam", "\"garden/Mend the lamp\""},
      {"choose", "Fly away", nullptr},  // close to no name: no hint
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string expected =
        fmt::format("s.test:1: error: No event of the world matches \"{}\"\n", c.name);
    // The hint is a note at the same line, between the error and the summary; a null meant expects
    // no such note.
    if (c.meant) expected += fmt::format("s.test:1: note: did you mean {}?\n", c.meant);
    EXPECT_EQ(expected + "0 passed, 1 failed\n",
              run({{"s.test", fmt::format("{} {}\n", c.step, c.name)}}));
  }
}

TEST_F(StoryTestsTest, CoverageListsTheEventsNoScriptCalledAtTheirHeaders) {
  TestOptions options;
  options.coverage = true;
  EXPECT_EQ(
      "world/garden.vrd:8: note: Event \"garden/Mend the lamp\" was called by no script\n"
      "Coverage: 5 of 6 events called by the scripts\n"
      "2 passed, 0 failed\n",
      run({{"a.test", "choose garden/Open the door\nchoose hall/Open the door\n"},
           {"b.test",
            "choose hall/Open the door\nchoose Go out\nchoose Light the lamp\nchoose Come in\n"}},
          options));
}

TEST_F(StoryTestsTest, TheSummaryAsJsonGroupsTheFindingsByScript) {
  const std::vector<ScriptFile> files = {
      ScriptFile{dir_.write("a.test", "choose Go ot\n"), "a.test"},
      ScriptFile{dir_.write("b.test", "choose hall/Open the door\n"), "b.test"}};
  TestOptions options;
  options.coverage = true;
  // No output file is passed here; the findings are read from the returned summary, and files
  // supplies the scripts they are grouped by.
  const diagnostics::Json json = test_summary_json(run_story_tests(world_, files, options), files);
  EXPECT_EQ(1, json["passed"]);
  EXPECT_EQ(1, json["failed"]);
  EXPECT_EQ("a.test", json["scripts"][0]["file"]);
  EXPECT_EQ(false, json["scripts"][0]["passed"]);
  const diagnostics::Json& error = json["scripts"][0]["errors"][0];
  EXPECT_EQ("script-error", error["kind"]);
  EXPECT_EQ("No event of the world matches \"Go ot\"", error["message"]);
  EXPECT_EQ("did you mean \"Go out\"?", error["notes"][0]["message"]);
  EXPECT_EQ(true, json["scripts"][1]["passed"]);
  // A script without findings still has an empty array, so a reader of the JSON can loop over it
  // without testing for null.
  EXPECT_EQ(diagnostics::Json::array(), json["scripts"][1]["errors"]);
  // The list at the top level stays empty because the only error belongs to a.test and is given
  // there.
  EXPECT_EQ(diagnostics::Json::array(), json["errors"]);
  // The misspelt step of a.test calls nothing and b.test calls one event, so 6 - 1 = 5 remain.
  EXPECT_EQ(5u, json["uncalled"].size());
  EXPECT_EQ("uncalled-event", json["uncalled"][0]["kind"]);
  EXPECT_EQ((diagnostics::Json{{"called", 1}, {"events", 6}}), json["coverage"]);
}

// The switch has two alternatives, lamp: off>on and lamp: on>off, and gets one note for each. A
// note lists only the values that do not hold: with the lamp off, the first alternative lacks just
// place: hall, the second lacks lamp: on as well.
TEST(StoryTestsWhy, AnEventNotOfferedShowsWhatEachAlternativeNeedsAndTheValuesNow) {
  testing_support::TempDir dir;
  World world =
      load_world(dir, {{"aspects.txt", "place: cellar\nlamp: off\n"},
                       {"world/w.vrd",
                        "# Go up\nplace: cellar>hall\n\n"
                        "# Work the switch\nplace: hall & (lamp: off>on | lamp: on>off)\n"}});
  const std::string script = dir.write("s.test", "choose Work the switch\n");
  EXPECT_EQ(
      "s.test:1: error: No event offered forwards matches \"Work the switch\"\n"
      "s.test:1: note: \"w/Work the switch\" needs place: hall; now place: cellar\n"
      "s.test:1: note: \"w/Work the switch\" needs place: hall, lamp: on; now place: cellar, "
      "lamp: off\n"
      "s.test:1: note: Offered: \"w/Go up\"\n"
      "0 passed, 1 failed\n",
      printed([&](std::FILE* out) {
        run_story_tests(world, {ScriptFile{script, "s.test"}}, {}, out);
      }));
}

// Saved states of the house: the door open, and the others at their defaults.
class StartFromSave : public StoryTestsTest {
 protected:
  // Takes one value index per aspect, in the order door, place, lamp, gate. Index 0 is the
  // default, so {1, 0, 0, 0} is the house with its door open.
  std::string save(const std::string& name, const std::vector<std::uint64_t>& values,
                   const loading::StateNames& names) {
    std::string bytes;
    loading::encode_saved_state(values, names, bytes);
    return dir_.write(name, bytes);
  }
  // Built from world_, which is ready by then because base class members are constructed before
  // those of the derived class.
  const loading::StateNames names_{world_.aspects};
};

// The save lies in tests/ and the script names it as open.save, so the name is looked up from the
// script's own directory. t.test then expects the door shut, which fails if the state loaded for
// s.test carries over.
TEST_F(StartFromSave, AScriptPlaysFromTheSavedStateItsFirstStepNames) {
  dir_.mkdir("tests");
  save("tests/open.save", {1, 0, 0, 0}, names_);
  EXPECT_EQ("2 passed, 0 failed\n", run({{"tests/s.test",
                                          "start open.save  # found beside the script\n"
                                          "expect door: open\nchoose Go out\n"},
                                         {"tests/t.test", "expect door: shut\n"}}))
      << "each script starts afresh";
}

// Saves made with a default StateNames are checked by position: two values are too few for four
// aspects, and 7 is out of range for place, whose valid indexes are 0 and 1. "choose Go out" would
// also fail with the door shut, so the single error shows that no step was played.
TEST_F(StartFromSave, AFileThatCannotBeStartedFromFailsItsScriptBeforeAnyPlays) {
  save("short.save", {1, 0}, loading::StateNames());
  save("high.save", {0, 7, 0, 0}, loading::StateNames());
  const std::pair<const char*, const char*> cases[] = {
      {"gone.save", "Error loading state data: No such file or directory"},
      {"short.save", "Error loading state data: expected 4 values, found 2"},
      {"high.save", "the saved value 7 of aspect \"place\" is not one of its 2 values"},
  };
  for (const auto& [file, why] : cases) {
    EXPECT_EQ(fmt::format("s.test:2: error: Cannot start from \"{}\": {}\n0 passed, 1 failed\n",
                          file, why),
              run({{"s.test", fmt::format("# from a save\nstart {}\nchoose Go out\n", file)}}));
  }
}

// The save comes from a world with a fifth aspect, bell. Its names let the four aspects known here
// find their values, bell is dropped, and the warning does not fail the script.
TEST_F(StartFromSave, ASaveOfAChangedWorldIsMatchedByNameWithAWarning) {
  // A second directory, so that the files of the changed world do not overwrite those world_ was
  // loaded from.
  testing_support::TempDir other;
  Files bigger = kHouse;
  bigger["aspects.txt"] += "bell: silent\n";
  const World changed = load_world(other, bigger);
  save("bell.save", {1, 0, 0, 0, 0}, loading::StateNames(changed.aspects));
  EXPECT_EQ(
      "s.test:1: warning: Saved state matched to the changed world by name: 4 of 4 aspects keep "
      "their saved values\n"
      "1 passed, 0 failed\n",
      run({{"s.test", "start bell.save\nexpect door: open\n"}}));
}

TEST(StoryTranscript, ShowsWhatThePlayerPrintsAndTheStepsThatChose) {
  testing_support::TempDir dir;
  // The garden is left out, so "Open the door" names one event and is the only one offered at the
  // start.
  World world = load_world(dir, {{"world/hall.vrd", kHouse.at("world/hall.vrd")},
                                 {"story/hall.dlg", kHouse.at("story/hall.dlg")},
                                 {"aspects.txt", kHouse.at("aspects.txt")}});
  TestOptions options;
  options.transcript_dir = dir.at("out/transcripts");
  const std::string script = dir.write("walk.test",
                                       "choose Open the door\nchoose Go out\n"
                                       "revert Go out  # back in\nexpect place: outside\n");
  printed([&](std::FILE* out) { run_story_tests(world, {{script, "walk.test"}}, options, out); });
  // The first two turns offer one event each, so no menu or number is written and "Push the door
  // open." is the first block of the dialog. Going back there are two events, hence the menu and
  // the answer 2, and no dialog follows. The script's own comment is dropped from the step
  // heading, and the failed expectation is recorded at the end.
  EXPECT_EQ(
      "# line 1: choose Open the door\n"
      "Choose your next action:\n"
      "Push the door open.\n"
      "> \n\n"
      "Anna:\n"
      "  It creaks.\n"
      "  Mind the step.\n"
      "> \n\n"
      "# line 2: choose Go out\n"
      "Choose your next action:\n"
      "Step outside.\n"
      "> \n\n"
      "# line 3: revert Go out\n"
      "Revert action:\n"
      "1: Push the door open.\n"
      "2: Step outside.\n"
      "> 2\n\n"
      "# line 4: expect place: outside\n"
      "# error: The condition does not hold: now place: inside\n",
      testing_support::read_file(dir.at("out/transcripts/walk.test.txt")));
}

TEST(StoryTranscript, NamesEachScriptsTranscriptApartAndReportsWhatCannotBeWritten) {
  testing_support::TempDir dir;
  World world = load_world(dir, kHouse);
  const std::string first = dir.write("a/walk.test", "choose hall/Open the door\n");
  const std::string second = dir.write("b/walk.test", "choose garden/Open the door\n");
  TestOptions options;
  options.transcript_dir = dir.at("out");
  TestSummary summary;
  printed([&](std::FILE* out) {
    summary =
        run_story_tests(world, {{first, "a/walk.test"}, {second, "b/walk.test"}}, options, out);
  });
  EXPECT_FALSE(summary.output_failed);
  EXPECT_NE(std::string::npos,
            testing_support::read_file(dir.at("out/walk.test.txt")).find("Push the door open."));
  // The second walk.test gets the suffix -2 instead of overwriting the first. The garden event has
  // no dialog, so its name is found in the heading of the step.
  EXPECT_NE(std::string::npos,
            testing_support::read_file(dir.at("out/walk.test-2.txt")).find("garden/Open the door"));

  // A regular file stands where the directory should be, so creating it fails. The script is still
  // played and passes; only output_failed tells of the lost transcript.
  options.transcript_dir = dir.write("taken", "a file, not a directory");
  options.transcript_shown = "taken";
  const std::string text = printed([&](std::FILE* out) {
    summary = run_story_tests(world, {{first, "a/walk.test"}}, options, out);
  });
  EXPECT_TRUE(summary.output_failed);
  EXPECT_EQ(1u, summary.passed);
  EXPECT_TRUE(text.starts_with("taken: error: Cannot create the transcript directory: ")) << text;
}

TEST(StoryTranscript, AWriteThatFailsMidwayIsReportedAtTheTranscriptAndEndsTranscripts) {
  testing_support::TempDir dir;
  World world = load_world(dir, kHouse);
  std::string steps;
  // Reverting shuts the door again, which makes the next choose possible; 4000 steps give enough
  // text for writing to fail before the script ends.
  for (int i = 0; i < 2000; ++i) steps += "choose hall/Open the door\nrevert hall/Open the door\n";
  const std::string first = dir.write("long.test", steps);
  const std::string second = dir.write("short.test", "choose hall/Open the door\n");
  // A full disk: the writes of the long transcript fail long before its end.
  dir.mkdir("out");
  // On Linux every write to /dev/full fails with "No space left on device", while opening it
  // succeeds. ASSERT stops the test here, since without the link the transcript would be an
  // ordinary file.
  ASSERT_EQ(0, ::symlink("/dev/full", dir.at("out/long.test.txt").c_str()));
  TestOptions options;
  options.transcript_dir = dir.at("out");
  options.transcript_shown = "out";
  TestSummary summary;
  EXPECT_EQ(
      "out/long.test.txt: error: Cannot write the transcript: No space left on device\n"
      "2 passed, 0 failed\n",
      printed([&](std::FILE* out) {
        summary =
            run_story_tests(world, {{first, "long.test"}, {second, "short.test"}}, options, out);
      }));
  EXPECT_TRUE(summary.output_failed);
  // The first failure ends transcripts for the whole run, so the file for short.test is never
  // created, although its script is played and passes.
  EXPECT_FALSE(std::filesystem::exists(dir.at("out/short.test.txt")));
}

}  // namespace
}  // namespace playtest

/*
 * Fixes how script text becomes steps, including the exact wording of refusals and the numbers
 * that messages point to. The first tests give single lines to parse_script_line, which has three
 * outcomes: a step, nothing for a line to skip, or an error text. The last tests give whole files
 * to read_script, which adds line numbers and gathers good steps and errors side by side. Those
 * files are made in a temporary directory that each test creates for itself.
 */
#include "playtest/script.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "testing/testing.h"

namespace playtest {
namespace {

// Each case compares a whole ScriptStep, so a field filled wrongly fails even when kind and
// argument are right.
TEST(ParseScriptLine, ReadsEveryStepKind) {
  struct Case {
    const char* line;
    StepKind kind;
    const char* argument;
    const char* text;
    // Columns start at 1 and count in the line as written, before trimming. In "
    // choose\tlamp_room/..." two blanks, six letters and a tab come first, which makes 10,
    // although the text kept for the step has lost its indentation.
    std::size_t column;  // of the argument
  };
  const Case cases[] = {
      {"choose Light the lamp", StepKind::Choose, "Light the lamp", "choose Light the lamp", 8},
      {"  choose\tlamp_room/Light the lamp  ", StepKind::Choose, "lamp_room/Light the lamp",
       "choose\tlamp_room/Light the lamp", 10},
      {"revert Go out", StepKind::Revert, "Go out", "revert Go out", 8},
      {"expect place: lamp room & oil: poured", StepKind::Expect, "place: lamp room & oil: poured",
       "expect place: lamp room & oil: poured", 8},
      {"expect offered Go out", StepKind::ExpectOffered, "Go out", "expect offered Go out", 16},
      {"expect not offered  Go out", StepKind::ExpectNotOffered, "Go out",
       "expect not offered  Go out", 21},
      {"expect revertable Go out", StepKind::ExpectRevertable, "Go out", "expect revertable Go out",
       19},
      {"expect not  revertable Go out", StepKind::ExpectNotRevertable, "Go out",
       "expect not  revertable Go out", 24},
      {"expect text Anna: It creaks.", StepKind::ExpectText, "Anna: It creaks.",
       "expect text Anna: It creaks.", 13},
      {"start saves/garden.save", StepKind::Start, "saves/garden.save", "start saves/garden.save",
       7},
      {"choose Go out   # the door is open now", StepKind::Choose, "Go out", "choose Go out", 8},
      // Only the whole words select a kind of expectation; the rest is a condition.
      {"expect offered: yes", StepKind::Expect, "offered: yes", "expect offered: yes", 8},
      {"expect not: offered", StepKind::Expect, "not: offered", "expect not: offered", 8},
      {"expect not offered:x", StepKind::Expect, "not offered:x", "expect not offered:x", 8},
      {"expect texts: many", StepKind::Expect, "texts: many", "expect texts: many", 8},
      // The column counts characters: the blank after the keyword is three bytes.
      {"choose\u3000Go out", StepKind::Choose, "Go out", "choose\u3000Go out", 8},
      {"expect revertable: no", StepKind::Expect, "revertable: no", "expect revertable: no", 8},
  };
  for (const Case& c : cases) {
    const auto step = parse_script_line(c.line);
    // The result has two layers: the outer one tells an error from success, the inner one a step
    // from a skipped line. Both are asserted before the double dereference below, which needs both
    // to be present.
    ASSERT_TRUE(step.has_value()) << c.line << ": " << step.error();
    ASSERT_TRUE(step->has_value()) << c.line;
    // The expected line is 0 because a line parsed by itself has no number; read_script supplies
    // it.
    EXPECT_EQ((ScriptStep{c.kind, c.argument, c.text, 0, c.column}), **step) << c.line;
  }
}

// Each kind adds one letter in the order listed, so a mismatch shows by its position which kind
// changed. Start, Expect and ExpectText are the three that give "n".
TEST(ParseScriptLine, TellsWhichStepsNameAnEvent) {
  std::string named;
  for (const StepKind kind :
       {StepKind::Start, StepKind::Choose, StepKind::Revert, StepKind::Expect,
        StepKind::ExpectOffered, StepKind::ExpectNotOffered, StepKind::ExpectRevertable,
        StepKind::ExpectNotRevertable, StepKind::ExpectText}) {
    named += names_event(kind) ? "y" : "n";
  }
  EXPECT_EQ("nyynyyyyn", named);
}

// A skipped line is a success without a step, which keeps it apart from a refusal.
TEST(ParseScriptLine, SkipsBlankAndCommentLines) {
  for (const char* line : {"", "   ", "\t", "# a comment", "   # indented comment", "#"}) {
    const auto step = parse_script_line(line);
    ASSERT_TRUE(step.has_value()) << line;
    EXPECT_FALSE(step->has_value()) << line;
  }
}

// Keywords are matched by case and as whole words. A comment is cut off before the argument is
// looked for, so "choose   # nothing" gets the same message as a bare "choose".
TEST(ParseScriptLine, RefusesLinesThatAreNoStep) {
  const std::pair<const char*, const char*> cases[] = {
      {"pick Go out", "Unknown step \"pick\": a step is start, choose, revert or expect"},
      {"Choose Go out", "Unknown step \"Choose\": a step is start, choose, revert or expect"},
      {"chooseGo out", "Unknown step \"chooseGo\": a step is start, choose, revert or expect"},
      {"choose", "\"choose\" needs the name of an event"},
      {"choose   # nothing", "\"choose\" needs the name of an event"},
      {"revert ", "\"revert\" needs the name of an event"},
      {"expect",
       "\"expect\" needs a condition, \"offered NAME\", \"not offered NAME\", \"revertable "
       "NAME\", \"not revertable NAME\" or \"text TEXT\""},
      {"expect revertable", "\"expect revertable\" needs the name of an event"},
      {"expect not revertable", "\"expect not revertable\" needs the name of an event"},
      {"start ", "\"start\" needs a saved state file"},
      {"expect offered", "\"expect offered\" needs the name of an event"},
      {"expect not offered ", "\"expect not offered\" needs the name of an event"},
      {"expect text  ", "\"expect text\" needs a text"},
  };
  for (const auto& [line, error] : cases) {
    const auto step = parse_script_line(line);
    ASSERT_FALSE(step.has_value()) << line;
    EXPECT_EQ(error, step.error()) << line;
  }
}

TEST(ReadScript, NumbersStepsAndErrorsByLine) {
  testing_support::TempDir dir;
  const std::string path =
      dir.write("walk.test",
                "# a walk\r\nstart a.save\nchoose Open the door\n\nfly away\nexpect door: open\n"
                "\xff\nstart b.save\n");
  const Script script = read_script(path);
  ASSERT_EQ(3u, script.steps.size());
  EXPECT_EQ(2u, script.steps[0].line);
  EXPECT_EQ(StepKind::Start, script.steps[0].kind);
  EXPECT_EQ(3u, script.steps[1].line);
  EXPECT_EQ(StepKind::Choose, script.steps[1].kind);
  EXPECT_EQ(6u, script.steps[2].line);
  EXPECT_EQ((std::vector<ScriptError>{
                {5, "Unknown step \"fly\": a step is start, choose, revert or expect"},
                {7, "Cannot read the script: stream did not contain valid UTF-8"},
                {8, "\"start\" must come before every other step"}}),
            script.errors);
}

TEST(ReadScript, AMissingFileIsAnErrorOfTheWholeFile) {
  testing_support::TempDir dir;
  const Script script = read_script(dir.at("missing.test"));
  EXPECT_TRUE(script.steps.empty());
  EXPECT_EQ((std::vector<ScriptError>{{0, "Cannot open the script: No such file or directory"}}),
            script.errors);
}

// Opening a FIFO for reading normally waits for a writer, and none exists here, so a reader that
// simply opened the path would hang this test. The device would open and read as empty, which
// could pass for a script without steps.
TEST(ReadScript, AFifoOrADeviceIsRefusedAtOnceAsNotARegularFile) {
  testing_support::TempDir dir;
  const std::string fifo = dir.at("fifo.test");
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  for (const std::string& path : {fifo, std::string("/dev/null")}) {
    const Script script = read_script(path);
    EXPECT_TRUE(script.steps.empty()) << path;
    EXPECT_EQ((std::vector<ScriptError>{{0, "Cannot open the script: Not a regular file"}}),
              script.errors)
        << path;
  }
}

}  // namespace
}  // namespace playtest

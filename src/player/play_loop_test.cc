#include "player/play_loop.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "testing/testing.h"
#include "world/event_system.h"

namespace player {
namespace {

// Output captured in memory.
class Capture {
 public:
  // The stream owns a growing buffer and brings data_ and size_ up to date on a flush or close. So
  // text() flushes before it reads them, and the destructor closes before it frees.
  Capture() : file_(open_memstream(&data_, &size_)) {}
  ~Capture() {
    std::fclose(file_);
    std::free(data_);
  }
  std::FILE* file() { return file_; }
  std::string text() {
    std::fflush(file_);
    return std::string(data_, size_);
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  // Declared last, so that data_ and size_ are initialized before open_memstream gets their
  // addresses.
  std::FILE* file_;
};

struct Played {
  std::string out, err;
  std::vector<std::chrono::nanoseconds> pauses;
};

story::Dialog lines(std::string speaker, std::vector<std::string> text) {
  return story::Dialog{{story::DialogBlock{std::move(speaker), std::move(text)}}};
}

Played play(world::EventSystem system, const DialogTable& dialogs, std::string input,
            const std::optional<std::string>& save_path = std::nullopt,
            const StoryEnded& ended = {}) {
  Capture out, err;
  Played run;
  Console console{testing_support::string_source(std::move(input)), out.file(), err.file(),
                  [&run](std::chrono::nanoseconds duration) { run.pauses.push_back(duration); }};
  simulation::Simulation simulation = simulation::create_simulation(std::move(system));
  run_play_loop(simulation, dialogs, save_path, console, {}, loading::SaveMode::Replace, ended);
  run.out = out.text();
  run.err = err.text();
  return run;
}

// One aspect `a` and the events 0→1, 0→2 and 1→0 on it.
world::EventSystem three_events() {
  world::EventSystem system;
  const auto a = system.add_aspect();
  // The order gives the event indexes that the dialog tables follow: events 0 and 1 are callable
  // at a = 0, event 2 at a = 1.
  for (auto [from, to] : {std::pair{0, 1}, std::pair{0, 2}, std::pair{1, 0}}) {
    const auto event = system.add_event();
    const world::Change change{static_cast<world::Index>(from), static_cast<world::Index>(to), a};
    EXPECT_TRUE(system.add_alternative(event, std::span(&change, 1)));
  }
  return system;
}

TEST(PlayLoop, ReversesAfterAHalfSecondPauseAndStopsWhenNothingCanHappen) {
  world::EventSystem system;
  system.add_aspect();
  system.add_event();  // no alternatives: never offered
  // The forward turn is empty and flips after one pause; the backward turn is empty too and stops
  // play, so there is no second pause and no prompt.
  const Played run = play(std::move(system), {lines("", {"never"})}, "");
  EXPECT_EQ("Reverse play direction!\n\nNothing can happen in either direction\n", run.out);
  EXPECT_EQ(std::vector<std::chrono::nanoseconds>{std::chrono::nanoseconds(500'000'000)},
            run.pauses);
}

TEST(PlayLoop, ChoosesShowsAndCallsThenOffersTheNewState) {
  const DialogTable dialogs = {lines("Anna", {"Go", "Now"}), lines("", {"Stay"}), story::Dialog{}};
  // "1" picks the first event and the empty line passes its only block; the third event then sets
  // a back to 0 unasked. "r" reverses, two reverts go by without reading, and "q" answers the menu
  // after the second flip.
  const Played run = play(three_events(), dialogs, "1\n\nr\nq\n");
  EXPECT_EQ(
      "Choose your next action:\n1: Anna: Go\n2: Stay\n> \n"
      "Anna:\n  Go\n  Now\n> \n"
      // a = 1: only the third event is callable, and its dialog has no blocks
      "Choose your next action:\n"
      "Choose your next action:\n1: Anna: Go\n2: Stay\n> \n"
      "Reverse play direction!\n\n"
      // single revertable events are reverted at once, until the values repeat (a = 0 again)
      "Revert action:\n"
      "Revert action:\n"
      "Reverse play direction!\n\n"
      "Choose your next action:\n1: Anna: Go\n2: Stay\n> \n",
      run.out);
  // One pause for the flip asked for with "r", one for the flip forced by the repeated values.
  EXPECT_EQ(2u, run.pauses.size());
  EXPECT_EQ("", run.err);
}

TEST(PlayLoop, AtAnEndingSaysTheStoryHasEndedAndGoesBackOnlyWhenAsked) {
  const DialogTable dialogs = {lines("", {"Go"}), lines("", {"Stay"}), lines("", {"Back"})};
  // a = 1 ends the story, although the third event could still be called there.
  const StoryEnded ended = [](std::span<const world::Index> values) { return values[0] == 1; };
  const Played run = play(three_events(), dialogs, "1\n\n\ns\nr\nq\n", std::nullopt, ended);
  EXPECT_EQ(
      "Choose your next action:\n1: Go\n2: Stay\n> \n"
      "Go\n> \n"
      "The story has ended\nOptions:\nq: Quit\nr: Go back\n> \n"
      // neither an empty line nor "s" leaves the ending
      "Options:\nq: Quit\nr: Go back\n> \n"
      "Options:\nq: Quit\nr: Go back\n> \n"
      "Reverse play direction!\n\n"
      // reverting "Go" and then the third event comes back to a = 1, where play turns forwards
      "Revert action:\n"
      "Revert action:\n"
      "Reverse play direction!\n\n"
      "The story has ended\nOptions:\nq: Quit\nr: Go back\n> \n",
      run.out);
  EXPECT_EQ(2u, run.pauses.size());
}

TEST(PlayLoop, ReadFailuresAreReportedAndTreatedAsEmptyLines) {
  const DialogTable dialogs = {lines("", {"Go"}), lines("", {"Stay"}), lines("", {"Back"})};
  // The byte FF cannot occur in UTF-8 and makes the first read fail. The menu is then offered
  // again and "q" is still read, so one bad line does not end the input.
  const Played run = play(three_events(), dialogs, "\xFF\nq\n");
  EXPECT_EQ(
      "Choose your next action:\n1: Go\n2: Stay\n> "
      "Choose your next action:\n1: Go\n2: Stay\n> \n",
      run.out);
  EXPECT_EQ("Input error\n", run.err);
}

TEST(PlayLoop, SavesAfterEveryOrdinaryTurnOnly) {
  testing_support::TempDir dir;
  const std::string save = dir.at("state.bin");
  const DialogTable dialogs = {lines("", {"Go"}), lines("", {"Stay"}), lines("", {"Back"})};
  play(three_events(), dialogs, "1\nq\n", save);
  EXPECT_EQ("", testing_support::read_file(save));  // quitting in a dialog saves nothing
  play(three_events(), dialogs, "7\nq\n", save);    // an invalid number is an ordinary turn
  // The length is given because the text holds zero bytes, at which a plain conversion to a string
  // would stop.
  EXPECT_EQ(std::string("\x01\0\0\0\0\0\0\0\0\0\0\0", 12), testing_support::read_file(save));
  play(three_events(), dialogs, "1\n\nq\n", save);  // a = 1, then quit in the next dialog
  // Each call of play starts anew at a = 0, so the changed fifth byte comes from the event called
  // in this one.
  EXPECT_EQ(std::string("\x01\0\0\0\x01\0\0\0\0\0\0\0", 12), testing_support::read_file(save));
}

TEST(PlayLoop, AFailingSaveIsWarnedAboutOnceAndAgainOnlyAfterASuccess) {
  testing_support::TempDir dir;
  const std::string save = dir.at("saves/state.bin");
  // One invalid answer per turn, each an ordinary turn that saves; before the answer of a turn
  // is read, the directory of the save is made or taken away.
  const std::vector<std::function<void()>> before_turn = {
      [] {},
      [] {},
      [&] { dir.mkdir("saves"); },
      [&] { std::filesystem::remove_all(dir.at("saves")); },
      [] {},
  };
  // Shared through a pointer, so that the lambda can advance it without being mutable and any copy
  // continues at the same turn.
  auto turn = std::make_shared<std::size_t>(0);
  base::ByteSource input = [&, turn](std::span<char> out) -> std::expected<std::size_t, int> {
    // Zero bytes mean the end of input, which ends play after the fifth turn.
    if (*turn == before_turn.size()) return 0;
    before_turn[(*turn)++]();
    // One line for each call keeps reads and turns in step. The answer 7 is outside the menu's 1
    // to 2, so the values stay the same and only the save differs.
    out[0] = '7';
    out[1] = '\n';
    return 2;
  };
  Capture out, err;
  Console console{std::move(input), out.file(), err.file(), [](std::chrono::nanoseconds) {}};
  simulation::Simulation simulation = simulation::create_simulation(three_events());
  const DialogTable dialogs = {lines("", {"Go"}), lines("", {"Stay"}), lines("", {"Back"})};
  // Failing saves do not make the result false; only standard output does.
  EXPECT_TRUE(run_play_loop(simulation, dialogs, save, console));
  const std::string warning =
      "Warning: the state could not be saved to \"" + save + "\": No such file or directory\n";
  // Turns 1 and 2 fail, 3 saves, 4 and 5 fail again.
  EXPECT_EQ(warning + warning, err.text());
}

TEST(PlayLoop, EndsAtThePromptWhenStandardOutputCannotBeWritten) {
  // Writing to this device fails with ENOSPC. The heading and menu fit in the stream's buffer, so
  // the error appears at the flush of the first prompt.
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(nullptr, full);
  Capture err;
  auto reads = std::make_shared<int>(0);
  base::ByteSource input = [reads](std::span<char> out) -> std::expected<std::size_t, int> {
    ++*reads;
    // An endless supply of empty lines: the end of play has to come from the output error, not
    // from the input.
    out[0] = '\n';
    return 1;
  };
  Console console{std::move(input), full, err.file(), [](std::chrono::nanoseconds) {}};
  simulation::Simulation simulation = simulation::create_simulation(three_events());
  const DialogTable dialogs = {lines("", {"Go"}), lines("", {"Stay"}), lines("", {"Back"})};
  EXPECT_FALSE(run_play_loop(simulation, dialogs, std::nullopt, console));
  EXPECT_EQ(ENOSPC, console.out_error);
  EXPECT_EQ(0, *reads);  // nothing is read once the prompt cannot be shown
  // The loop prints nothing about the output error itself; the caller learns of it from the result
  // and out_error.
  EXPECT_EQ("", err.text());
  std::fclose(full);
}

}  // namespace
}  // namespace player

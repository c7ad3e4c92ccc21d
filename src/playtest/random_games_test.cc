/*
 * Plays small worlds, written to temporary directories, with seeded random games and checks what
 * the games and their reports say. Most tests load a world, run play_random_games with a count, a
 * step limit and a first seed, and compare the report with what the shape of the world forces. The
 * lower-level tests call play_random_game with the ranks of name_ranks and a vector of flags, one
 * for each event, that carries what was reached from one game to the next. Text reports are
 * captured through printed, so that their wording and their exit status are checked together.
 */
#include "playtest/random_games.h"

#include <filesystem>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "playtest/test_world.h"

namespace playtest {
namespace {

// Two endings: "path: right" after one step, "path: deep" after two.
const Files kFork = {
    {"aspects.txt", "path: start\n"},
    {"world/fork.vrd",
     "# Left\npath: start>left\n\n# Right\npath: start>right\n\n# Deeper\npath: left>deep\n"},
};

// A game of the uniform strategy, which depends on no game before it.
Game uniform(World& world, const std::vector<std::uint64_t>& ranks, std::uint64_t seed,
             std::uint64_t steps) {
  // A fresh vector for each call: shared flags would let one game affect the next, and the
  // comparisons of single games below would then depend on their order.
  std::vector<bool> reached(world.event_names.size(), false);
  return play_random_game(world, ranks, seed, steps, Strategy::Uniform, reached);
}

// Declares only the longer path intended, so that a game of kFork that takes "Right" ends in an
// ending that is not.
IntendedEndings deep_only(const World& world) {
  return *IntendedEndings::parse({{"path: deep", "orvel"}}, AspectNames(world.aspects));
}

TEST(RandomGames, AreTheSameUnderTheSameSeed) {
  testing_support::TempDir dir;
  World world = load_world(dir, kHouse);
  const std::vector<std::uint64_t> ranks = name_ranks(world);
  // Each seed is played twice on the same loaded world, so a game that left something behind in
  // the world would show up as a different second game.
  for (std::uint64_t seed : {1u, 2u, 77u}) {
    const Game first = uniform(world, ranks, seed, 40);
    const Game again = uniform(world, ranks, seed, 40);
    EXPECT_EQ(first.calls, again.calls) << seed;
    // A game that never gets stuck uses up its whole limit, and each step adds one call, hence
    // exactly 40.
    EXPECT_EQ(40u, first.calls.size());  // the house has no ending
    EXPECT_FALSE(first.ended);
  }
  // Equal games under equal seeds would also come from a player that ignores its seed. Ten seeds
  // must therefore give at least two different call sequences.
  std::set<std::vector<world::Index>> games;
  for (std::uint64_t seed = 1; seed <= 10; ++seed)
    games.insert(uniform(world, ranks, seed, 40).calls);
  EXPECT_LT(1u, games.size());

  // Twenty games of at most 40 steps from seed 5, thus seeds 5 to 24. The strategy is left at its
  // default.
  const RandomOptions options{20, 40, 5};
  const IntendedEndings none;
  const RandomReport one = play_random_games(world, none, options);
  const RandomReport two = play_random_games(world, none, options);
  EXPECT_EQ(one.reached, two.reached);
  EXPECT_EQ(0u, one.endings);
}

// Guards the purpose of the ranks: a seed has to pick the same events however the definitions are
// arranged, or moving an event within a file would change what a seed replays.
TEST(RandomGames, DoNotDependOnTheOrderOfTheEvents) {
  // The same events, defined in opposite orders.
  const std::string events[] = {"# Wait\nclock: 1>2\n\n", "# Knock\ndoor: shut>open\n\n",
                                "# Enter\ndoor: open\nplace: out>in\n\n",
                                "# Leave\nplace: in>out\n\n", "# Sleep\nclock: 2>1\n\n"};
  std::string forwards;
  std::string backwards;
  for (const std::string& event : events) {
    forwards += event;
    // Prepending reverses the order. Each piece ends in a blank line, so the pieces can be joined
    // either way round and still be separate events.
    backwards = event + backwards;
  }
  const std::string aspects = "clock: 1\ndoor: shut\nplace: out\n";
  testing_support::TempDir one;
  testing_support::TempDir two;
  World first = load_world(one, {{"aspects.txt", aspects}, {"world/house.vrd", forwards}});
  World second = load_world(two, {{"aspects.txt", aspects}, {"world/house.vrd", backwards}});
  // Games are compared by the last part of the event names, the header, because the same index can
  // stand for different events in the two worlds.
  const auto names = [](const World& world, const Game& game) {
    std::vector<std::string> out;
    for (world::Index event : game.calls) out.push_back(world.event_names.at(event).back());
    return out;
  };
  for (std::uint64_t seed = 1; seed <= 5; ++seed) {
    // Each world gets ranks of its own, since ranks are handed over per event index and those of
    // one world would not fit the other.
    const Game a = uniform(first, name_ranks(first), seed, 30);
    const Game b = uniform(second, name_ranks(second), seed, 30);
    EXPECT_EQ(names(first, a), names(second, b)) << seed;
  }
}

TEST(RandomGames, CountTheEndingsThatAreNotIntendedAndReplayTheFirst) {
  testing_support::TempDir dir;
  World world = load_world(dir, kFork);
  const IntendedEndings endings = deep_only(world);
  // Both strategies go through the same checks but are replayed differently: what a curious game
  // picks depends on the games before it, while a uniform game needs its seed only.
  for (const Strategy strategy : {Strategy::Curious, Strategy::Uniform}) {
    const bool curious = strategy == Strategy::Curious;
    SCOPED_TRACE(curious ? "curious" : "uniform");
    const RandomOptions options{50, 1000, 1, strategy};
    const RandomReport report = play_random_games(world, endings, options);
    // Every game of this world ends: after "Right" nothing can be called, and after "Left" only
    // "Deeper" can, so two steps are enough and the limit of 1000 is never met.
    EXPECT_EQ(50u, report.endings);
    // Strictly between 0 and 50, so both endings were met. A report that counted every ending, or
    // none, as unintended would fail one of the two checks.
    EXPECT_LT(0u, report.unintended);
    EXPECT_GT(50u, report.unintended);
    ASSERT_TRUE(report.first_unintended.has_value());
    const RandomReport::Replay first = *report.first_unintended;
    // The only unintended ending is "path: right", which a single call reaches.
    EXPECT_EQ(1u, first.steps);
    // Games are numbered from 1, so game 1 has the first seed itself; game 4 of a run from seed 1
    // has seed 1 + 4 - 1 = 4.
    EXPECT_EQ(options.seed + first.game - 1, first.seed);

    // A curious game is the last of the run of the games up to it; a uniform one is the game of
    // its seed alone.
    const RandomReport replayed =
        curious ? play_random_games(world, endings, RandomOptions{first.game, 1000, 1, strategy})
                : play_random_games(world, endings,
                                    RandomOptions{1, first.steps, first.seed, strategy});
    // Exactly one, for either replay: the curious run stops at the first unintended game, so none
    // of the games before it may count, and the uniform run has one game in all.
    EXPECT_EQ(1u, replayed.unintended);
    // The unintended game is the last of the replay: game first.game for a curious run, game 1 for
    // a uniform one.
    EXPECT_EQ(replayed.options.games, replayed.first_unintended->game);
    EXPECT_EQ(first.seed, replayed.first_unintended->seed);

    // An unintended ending fails the run once endings are declared, hence the status 1.
    const std::string text = printed(
        [&](std::FILE* out) { EXPECT_EQ(1, print_random_report(world, report, endings, out)); });
    // The curious command repeats the whole run up to the game, with its first seed and full step
    // limit, and names no strategy because curious is the default. The uniform command needs just
    // one game, its own seed and the steps it took.
    const std::string replay =
        curious ? fmt::format("--random {} --seed 1 --steps 1000", first.game)
                : fmt::format("--random 1 --seed {} --steps 1 --strategy uniform", first.seed);
    EXPECT_NE(std::string::npos,
              text.find(fmt::format("  {} of 50 games ended in an ending that is not intended; "
                                    "replay the first with {}\n",
                                    report.unintended, replay)))
        << text;
  }
}

// A corridor of ten steps among ten events that change nothing but themselves.
Files corridor() {
  // "Step i" can be called only while step is i, so the ten steps have one possible order. At each
  // point before the end eleven events are offered: ten idle ones and the next step.
  std::string aspects = "step: 0\n";
  std::string events;
  for (int i = 0; i < 10; ++i) {
    aspects += fmt::format("idle{}: off\n", i);
    events += fmt::format("# Step {}\nstep: {}>{}\n\n", i, i, i + 1);
    // The two alternatives let an idle event be called in either state, so the idle events never
    // run out and can distract a game for as long as it lasts.
    events += fmt::format("# Idle {}\nidle{}: off>on | idle{}: on>off\n\n", i, i, i);
  }
  return {{"aspects.txt", aspects}, {"world/hall.vrd", events}};
}

TEST(RandomGames, ACuriousGameWalksACorridorAmongIdleEventsToItsEnd) {
  testing_support::TempDir dir;
  World world = load_world(dir, corridor());
  const std::vector<std::uint64_t> ranks = name_ranks(world);
  // "Step 9" needs step 9, which only the nine moves before it and "Step 0" lead to, so finding it
  // proves that the whole corridor was walked.
  const auto last_step = [&](const Game& game) {
    for (world::Index event : game.calls) {
      if (world.event_names.at(event).back() == "Step 9") return true;
    }
    return false;
  };
  // Each idle event is called once, and then only the next step is new: first to every game,
  // then, once all were called, to this game.
  std::vector<bool> reached(world.event_names.size(), false);
  // Twenty calls are just enough for ten idle events and ten steps; a single repeated call would
  // leave the end out of reach. The flags are shared on purpose: the first game finds everything
  // new, while the second and third find everything already reached.
  for (std::uint64_t seed = 1; seed <= 3; ++seed) {
    EXPECT_TRUE(last_step(play_random_game(world, ranks, seed, 20, Strategy::Curious, reached)))
        << seed;
  }
  // The control for the games above. If each of the eleven offered events is equally likely, 20
  // calls make 20/11, fewer than two, steps forward on average, where ten are needed.
  std::vector<bool> uniform_reached(world.event_names.size(), false);
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    EXPECT_FALSE(
        last_step(play_random_game(world, ranks, seed, 20, Strategy::Uniform, uniform_reached)))
        << "a uniform game wanders among the idle events";
  }
}

// "Go" has a dialog and "Stay" has none, so the transcripts show both forms of a choice: the first
// line of the dialog, or the name of the event.
TEST(RandomGames, WriteEachGameAsAPlayerWouldHaveSeenIt) {
  testing_support::TempDir dir;
  World world = load_world(dir, {{"aspects.txt", "place: in\n"},
                                 {"world/a.vrd", "# Go\nplace: in>out\n\n# Stay\nplace: in>home\n"},
                                 {"story/a.dlg", "# Go\nOut we go.\n\nAnna: Mind the step.\n"}});
  // Three games for two events: the first two take one each, and the third starts when both have
  // been reached.
  RandomOptions options{3, 10, 1};
  options.transcript_dir = dir.at("games");
  options.transcript_shown = "games";
  EXPECT_TRUE(play_random_games(world, IntendedEndings(), options).transcript_failures.empty());
  // The curious second game takes what the first did not.
  EXPECT_EQ(
      "# game 1, seed 1\n"
      "Choose your next action:\n1: Out we go.\n2: Stay\n> 1\n\n"
      "Out we go.\n> \n\nAnna:\n  Mind the step.\n> \n\n"
      "# ended: nothing can be called\n",
      testing_support::read_file(dir.at("games/game-1.txt")));
  EXPECT_EQ(
      "# game 2, seed 2\n"
      "Choose your next action:\n1: Out we go.\n2: Stay\n> 2\n\n"
      "Stay\n> \n\n"
      "# ended: nothing can be called\n",
      testing_support::read_file(dir.at("games/game-2.txt")));
  // Only its existence is checked, because by now neither event is new to the run and the pick is
  // left to the seed.
  EXPECT_TRUE(std::filesystem::exists(dir.at("games/game-3.txt")));

  // A file in the way of the directory: reported, and no game fails for it.
  options.transcript_dir = dir.write("taken", "");
  options.transcript_shown = "taken";
  const RandomReport failed = play_random_games(world, IntendedEndings(), options);
  // One failure for the directory, not one for each of the three games.
  ASSERT_EQ(1u, failed.transcript_failures.size());
  // Position 0 means that the message starts with the shown path and not with the real temporary
  // one. What follows the colon is left open, as the reason depends on the system.
  EXPECT_EQ(0u, diagnostics::text(failed.transcript_failures.front())
                    .find("taken: error: Cannot create the transcript directory: "));
  // The games were all played, yet the transcripts that could not be written turn the status to 1.
  EXPECT_EQ(1, random_status(failed, false));
}

TEST(RandomGames, TheReportAsJsonHoldsTheFiguresTheTextShows) {
  testing_support::TempDir dir;
  World world = load_world(dir, kHouse);
  const RandomReport report = play_random_games(world, IntendedEndings(), RandomOptions{20, 50, 3});
  const diagnostics::Json json = random_report_json(world, report, IntendedEndings());
  EXPECT_EQ(20, json["games"]);
  EXPECT_EQ(50, json["steps"]);
  // First and last seed, both included: 20 games from seed 3 end at 3 + 20 - 1 = 22.
  EXPECT_EQ(diagnostics::Json::array({3, 22}), json["seeds"]);
  EXPECT_EQ("curious", json["strategy"]);
  EXPECT_EQ(6, json["events"]);
  // One of the six events of the house cannot be reached, and the entry under "unreached" must be
  // that one, at the line of its header.
  EXPECT_EQ(5, json["reached"]);
  ASSERT_EQ(1u, json["unreached"].size());
  EXPECT_EQ("unreached-event", json["unreached"][0]["kind"]);
  EXPECT_EQ("world/garden.vrd", json["unreached"][0]["file"]);
  EXPECT_EQ(8, json["unreached"][0]["line"]);
  EXPECT_EQ(0, json["endings"]);
  // No ending is declared and no game ended, so there is no first unintended game and its field is
  // null rather than left out.
  EXPECT_EQ(false, json["endings_declared"]);
  EXPECT_EQ(nullptr, json["first_unintended"]);
}

TEST(RandomGames, CountTheGamesOfEachDeclaredEndingAndDoNotFailAtFailures) {
  testing_support::TempDir dir;
  World world = load_world(dir, kFork);
  // The last member, true, marks an ending as a failure. "path: left" can never be one in which a
  // game ends, since "Deeper" can be called there; it tests the line for an ending no game met.
  const IntendedEndings endings = *IntendedEndings::parse({{"path: deep", "orvel"},
                                                           {"path: right", "orvel", 9, true},
                                                           {"path: left", "--failure", 0, true}},
                                                          AspectNames(world.aspects));
  const RandomReport report = play_random_games(world, endings, RandomOptions{50, 1000, 1});
  ASSERT_EQ(3u, report.reached_endings.size());
  // The counts stand in the order of the declaration, and each game ends in one of the first two,
  // so they add up to 50.
  EXPECT_EQ(50u, report.reached_endings[0] + report.reached_endings[1]);
  EXPECT_LT(0u, report.reached_endings[1]);
  // Failure endings are declared and thus expected: they do not count as unintended, and the
  // status below stays 0.
  EXPECT_EQ(0u, report.unintended);
  const std::string text = printed(
      [&](std::FILE* out) { EXPECT_EQ(0, print_random_report(world, report, endings, out)); });
  EXPECT_NE(std::string::npos,
            text.find(fmt::format("  {} games ended in intended ending \"path: deep\"\n"
                                  "  {} games ended in failure ending \"path: right\"\n"
                                  "  No game ended in failure ending \"path: left\"\n"
                                  "  No game ended in an ending that is neither intended nor a "
                                  "failure\n",
                                  report.reached_endings[0], report.reached_endings[1])))
      << text;
}

TEST(RandomGames, WithoutDeclaredEndingsReportEveryEndingButDoNotFail) {
  testing_support::TempDir dir;
  World world = load_world(dir, kFork);
  const RandomReport report = play_random_games(world, IntendedEndings(), RandomOptions{3, 10, 1});
  // With nothing declared, each ending counts as unintended, yet the status stays 0, since there
  // is no declaration for it to contradict.
  EXPECT_EQ(3u, report.unintended);
  const std::string text = printed([&](std::FILE* out) {
    EXPECT_EQ(0, print_random_report(world, report, IntendedEndings(), out));
  });
  EXPECT_NE(std::string::npos,
            text.find("  3 of 3 games ended where nothing can be called (no ending is declared "
                      "intended); replay the first with --random 1 --seed 1 --steps "))
      << text;
}

TEST(RandomGames, ReportTheEventsNoGameReachedAtTheirHeaders) {
  testing_support::TempDir dir;
  World world = load_world(dir, kHouse);
  const RandomReport report = play_random_games(world, IntendedEndings(), RandomOptions{20, 50, 1});
  const std::string text = printed([&](std::FILE* out) {
    EXPECT_EQ(0, print_random_report(world, report, IntendedEndings(), out));
  });
  // The whole output is compared, so order matters: the notes on events come before the summary. 5
  // of 6 is 83.3%, printed as 83%.
  EXPECT_EQ(
      "world/garden.vrd:8: note: Event \"garden/Mend the lamp\" was reached by no game\n"
      "Random games: 20 of at most 50 steps, seeds 1 to 20\n"
      "  5 of 6 events reached (83%)\n"
      "  No game ended where nothing can be called\n",
      text);
}

TEST(RandomGames, NameTheDialogOfAnEventNoGameReached) {
  testing_support::TempDir dir;
  World world =
      load_world(dir, {{"aspects.txt", "door: shut\n"},
                       {"world/hall.vrd", "# Open\ndoor: shut>open\n\n# Mend\ndoor: broken>shut\n"},
                       {"story/hall.dlg", "# Open\nOpen it.\n\n# Mend\nMend it.\n"}});
  const RandomReport report = play_random_games(world, IntendedEndings(), RandomOptions{2, 5, 1});
  const std::string text =
      printed([&](std::FILE* out) { print_random_report(world, report, IntendedEndings(), out); });
  EXPECT_EQ(0u, text.find("world/hall.vrd:4: note: Event \"hall/Mend\" was reached by no game\n"
                          "story/hall.dlg:4: note: Its dialog was shown in no game\n"))
      << text;
}

}  // namespace
}  // namespace playtest

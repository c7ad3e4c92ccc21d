#include "playtest/random_games.h"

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

IntendedEndings deep_only(const World& world) {
  return *IntendedEndings::parse({{"path: deep", "orvel"}}, AspectNames(world.aspects));
}

TEST(RandomGames, AreTheSameUnderTheSameSeed) {
  testing_support::TempDir dir;
  World world = load_world(dir, kHouse);
  const std::vector<std::uint64_t> ranks = name_ranks(world);
  for (std::uint64_t seed : {1u, 2u, 77u}) {
    const Game first = play_random_game(world, ranks, seed, 40);
    const Game again = play_random_game(world, ranks, seed, 40);
    EXPECT_EQ(first.calls, again.calls) << seed;
    EXPECT_EQ(40u, first.calls.size());  // the house has no ending
    EXPECT_FALSE(first.ended);
  }
  std::set<std::vector<world::Index>> games;
  for (std::uint64_t seed = 1; seed <= 10; ++seed)
    games.insert(play_random_game(world, ranks, seed, 40).calls);
  EXPECT_LT(1u, games.size());

  const RandomOptions options{20, 40, 5};
  const IntendedEndings none;
  const RandomReport one = play_random_games(world, none, options);
  const RandomReport two = play_random_games(world, none, options);
  EXPECT_EQ(one.reached, two.reached);
  EXPECT_EQ(0u, one.endings);
}

TEST(RandomGames, DoNotDependOnTheOrderOfTheEvents) {
  // The same events, defined in opposite orders.
  const std::string events[] = {"# Wait\nclock: 1>2\n\n", "# Knock\ndoor: shut>open\n\n",
                                "# Enter\ndoor: open\nplace: out>in\n\n",
                                "# Leave\nplace: in>out\n\n", "# Sleep\nclock: 2>1\n\n"};
  std::string forwards;
  std::string backwards;
  for (const std::string& event : events) {
    forwards += event;
    backwards = event + backwards;
  }
  const std::string aspects = "clock: 1\ndoor: shut\nplace: out\n";
  testing_support::TempDir one;
  testing_support::TempDir two;
  World first = load_world(one, {{"aspects.txt", aspects}, {"world/house.vrd", forwards}});
  World second = load_world(two, {{"aspects.txt", aspects}, {"world/house.vrd", backwards}});
  const auto names = [](const World& world, const Game& game) {
    std::vector<std::string> out;
    for (world::Index event : game.calls) out.push_back(world.event_names.at(event).back());
    return out;
  };
  for (std::uint64_t seed = 1; seed <= 5; ++seed) {
    const Game a = play_random_game(first, name_ranks(first), seed, 30);
    const Game b = play_random_game(second, name_ranks(second), seed, 30);
    EXPECT_EQ(names(first, a), names(second, b)) << seed;
  }
}

TEST(RandomGames, CountTheEndingsThatAreNotIntendedAndReplayTheFirst) {
  testing_support::TempDir dir;
  World world = load_world(dir, kFork);
  const IntendedEndings endings = deep_only(world);
  const RandomReport report = play_random_games(world, endings, RandomOptions{50, 1000, 1});
  EXPECT_EQ(50u, report.endings);
  EXPECT_LT(0u, report.unintended);
  EXPECT_GT(50u, report.unintended);
  ASSERT_TRUE(report.first_unintended.has_value());
  EXPECT_EQ(1u, report.first_unintended->steps);

  // Game g of the run is the game of seed 1 + g alone.
  const Game replayed = play_random_game(world, name_ranks(world), report.first_unintended->seed,
                                         report.first_unintended->steps);
  EXPECT_TRUE(replayed.ended);
  EXPECT_FALSE(endings.intended(simulation::values(world.simulation)));
  const RandomReport alone = play_random_games(
      world, endings,
      RandomOptions{1, report.first_unintended->steps, report.first_unintended->seed});
  EXPECT_EQ(1u, alone.unintended);

  const std::string text = printed(
      [&](std::FILE* out) { EXPECT_EQ(1, print_random_report(world, report, endings, out)); });
  EXPECT_NE(
      std::string::npos,
      text.find(fmt::format("  {} of 50 games ended in an ending that is not intended; replay "
                            "the first with --random 1 --seed {} --steps 1\n",
                            report.unintended, report.first_unintended->seed)))
      << text;
}

TEST(RandomGames, CountTheGamesOfEachDeclaredEndingAndDoNotFailAtFailures) {
  testing_support::TempDir dir;
  World world = load_world(dir, kFork);
  const IntendedEndings endings = *IntendedEndings::parse({{"path: deep", "orvel"},
                                                           {"path: right", "orvel", 9, true},
                                                           {"path: left", "--failure", 0, true}},
                                                          AspectNames(world.aspects));
  const RandomReport report = play_random_games(world, endings, RandomOptions{50, 1000, 1});
  ASSERT_EQ(3u, report.reached_endings.size());
  EXPECT_EQ(50u, report.reached_endings[0] + report.reached_endings[1]);
  EXPECT_LT(0u, report.reached_endings[1]);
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

/*
 * Checks the exact text of menus, dialog blocks and the notice for a wrong number, down to blanks
 * and line feeds. The cases run over dialogs with and without a speaker, and over the two ways to
 * have no first line: no block, or a block without lines.
 */
#include "presentation/screen.h"

#include <vector>

#include <gtest/gtest.h>

namespace presentation {
namespace {

story::Dialog lines(std::string speaker, std::vector<std::string> texts) {
  return story::Dialog{{story::DialogBlock{std::move(speaker), std::move(texts)}}};
}

TEST(OptionLines, ShowTheFirstLineWithItsSpeakerAndKeepTheNumberOfASilentOption) {
  const DialogTable dialogs = {lines("Anna", {"Go", "Now"}), story::Dialog{}, lines("", {"Stay"}),
                               lines("Bo", {})};
  // Event 1 has no block and event 3 has a block without lines; both drop out, yet event 2 keeps
  // number 3.
  const std::vector<world::Index> offered = {0, 1, 2, 3};
  EXPECT_EQ("1: Anna: Go\n3: Stay\n", option_lines(dialogs, offered));
  // The number follows the place in the offer, not the event index: event 2 comes first and gets
  // 1.
  const std::vector<world::Index> reordered = {2, 0};
  EXPECT_EQ("1: Stay\n2: Anna: Go\n", option_lines(dialogs, reordered));
  EXPECT_EQ("7: Anna: Go\n", option_line(dialogs, 6, 0));
  EXPECT_EQ(std::nullopt, option_line(dialogs, 6, 1));
}

TEST(MenuText, IsTheFirstLineAsAnOptionShowsIt) {
  const DialogTable dialogs = {lines("Anna", {"Go"}), lines("", {"Stay"}), story::Dialog{}};
  EXPECT_EQ("Anna: Go", menu_text(dialogs, 0));
  EXPECT_EQ("Stay", menu_text(dialogs, 1));
  EXPECT_EQ(std::nullopt, menu_text(dialogs, 2));
}

TEST(BlockText, IndentsTheLinesOfASpeakerOnly) {
  EXPECT_EQ("Anna:\n  Hello\n  Bye\n", block_text(story::DialogBlock{"Anna", {"Hello", "Bye"}}));
  EXPECT_EQ("Hello\nBye\n", block_text(story::DialogBlock{"", {"Hello", "Bye"}}));
  // The heading is written even when no line follows it.
  EXPECT_EQ("Anna:\n", block_text(story::DialogBlock{"Anna", {}}));
  EXPECT_EQ("", block_text(story::DialogBlock{"", {}}));
}

TEST(InvalidNumberNotice, NamesTheNumberOfOptions) {
  EXPECT_EQ(
      "You have to input a valid number from 1 to 3\n\nOther options:\nq: Quit\n"
      "r: Reverse play direction\n\n",
      invalid_number_notice(3));
}

}  // namespace
}  // namespace presentation

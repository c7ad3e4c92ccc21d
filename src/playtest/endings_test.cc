/*
 * Checks how ending texts are gathered, parsed and matched against a state's values. The first
 * test feeds a configuration entry and a command-line text through ending_texts; the second parses
 * texts against a small hand-built aspect table and judges value vectors, with one entry per
 * aspect.
 */
#include "playtest/endings.h"

#include <gtest/gtest.h>

namespace playtest {
namespace {

TEST(Endings, TakesTheConfiguredEndingFirstThenTheCommandLine) {
  config::ConfigMap config;
  config.insert({"Path:story", "story"});
  config.insert({"Check:ending", "place: home"});
  const std::vector<EndingText> texts = ending_texts(config, "orvel", {"boat: safe"});
  ASSERT_EQ(2u, texts.size());
  EXPECT_EQ("place: home", texts[0].text);
  EXPECT_EQ("orvel", texts[0].origin);
  EXPECT_EQ("boat: safe", texts[1].text);
  EXPECT_EQ("--ending", texts[1].origin);
  EXPECT_FALSE(config.contains("Check:ending"));
  EXPECT_TRUE(config.contains("Path:story"));
}

TEST(Endings, AnEndingIsIntendedWhenOneAlternativeHolds) {
  world::EventSystem system;
  definitions::AspectTable table;
  (void)table.declare_aspect(system, "place", "sea");
  (void)table.value_index(0, "home");
  (void)table.declare_aspect(system, "boat", "lost");
  (void)table.value_index(1, "safe");
  // The names are taken once the table is complete. Aspect 0 is place (sea 0, home 1) and aspect 1
  // is boat (lost 0, safe 1), so {1, 0} below reads as home with a lost boat.
  const AspectNames names(table);

  const IntendedEndings none;
  EXPECT_FALSE(none.declared());
  EXPECT_FALSE(none.intended(std::vector<world::Index>{1, 1}));

  auto endings = IntendedEndings::parse(
      {{"place: home", "orvel"}, {"boat: safe & place: sea", "--ending"}}, names);
  ASSERT_TRUE(endings.has_value());
  EXPECT_TRUE(endings->declared());
  EXPECT_TRUE(endings->intended(std::vector<world::Index>{1, 0}));
  EXPECT_TRUE(endings->intended(std::vector<world::Index>{0, 1}));
  EXPECT_FALSE(endings->intended(std::vector<world::Index>{0, 0}));

  // The first text parses and the second does not, so the origin checked below shows that the
  // error carries the failing text and not simply the first.
  auto wrong =
      IntendedEndings::parse({{"place: home", "orvel"}, {"place: hom", "--ending"}}, names);
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ("--ending", wrong.error().ending.origin);
  EXPECT_EQ(
      "Intended ending \"place: hom\": Error parsing condition: Aspect \"place\" has no value "
      "\"hom\"",
      describe(wrong.error()));
}

}  // namespace
}  // namespace playtest

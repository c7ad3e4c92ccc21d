/*
 * Checks the order and origins in which declared endings are gathered, and how parsed endings
 * judge states. The second test builds a small aspect table by hand and passes values as vectors
 * with one value index per aspect, in the order the aspects are declared.
 */
#include "playtest/endings.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace playtest {
namespace {

TEST(Endings, TakesTheConfiguredEndingsFirstThenTheCommandLineThenTheFailures) {
  config::RepeatedKeys config;
  config["Check:ending"] = {{"place: home", 7}, {"place: sea", 8}};
  config["Check:failure"] = {{"boat: lost", 9}};
  const std::vector<EndingText> texts =
      ending_texts(config, "orvel", {"boat: safe"}, {"place: home & boat: lost"});
  std::vector<std::string> shown;
  for (const EndingText& text : texts) {
    shown.push_back(fmt::format("{} {}:{} {}", text.failure ? "failure" : "ending", text.origin,
                                text.line, text.text));
  }
  EXPECT_EQ((std::vector<std::string>{"ending orvel:7 place: home", "ending orvel:8 place: sea",
                                      "ending --ending:0 boat: safe", "failure orvel:9 boat: lost",
                                      "failure --failure:0 place: home & boat: lost"}),
            shown);
}

TEST(Endings, AnEndingIsIntendedWhenOneAlternativeHolds) {
  world::EventSystem system;
  definitions::AspectTable table;
  (void)table.declare_aspect(system, "place", "sea");
  (void)table.value_index(0, "home");
  (void)table.declare_aspect(system, "boat", "lost");
  (void)table.value_index(1, "safe");
  // In the table, place has sea as 0 and home as 1, and boat has lost as 0 and safe as 1, so {1,
  // 0} below means home and lost.
  const AspectNames names(table);

  const IntendedEndings none;
  EXPECT_FALSE(none.declared());
  EXPECT_FALSE(none.intended(std::vector<world::Index>{1, 1}));

  auto endings = IntendedEndings::parse(
      {{"place: home", "orvel"}, {"boat: safe & place: sea", "--ending"}}, names);
  ASSERT_TRUE(endings.has_value());
  EXPECT_TRUE(endings->declared());
  // The first alternative holds here and the second in the next line; {0, 0}, sea and lost,
  // satisfies neither.
  EXPECT_TRUE(endings->intended(std::vector<world::Index>{1, 0}));
  EXPECT_TRUE(endings->intended(std::vector<world::Index>{0, 1}));
  EXPECT_FALSE(endings->intended(std::vector<world::Index>{0, 0}));

  // The first text parses, so the error must carry the origin of the second.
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

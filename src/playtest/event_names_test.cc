/*
 * Checks which names select an event, first by path alone and then through a table of events with
 * dialogs. The path cases call matches_name_path directly; the rest go through EventNames, which
 * also accepts the text in menus and describes events for messages.
 */
#include "playtest/event_names.h"

#include <gtest/gtest.h>

namespace playtest {
namespace {

TEST(MatchesNamePath, TakesWholeLastParts) {
  const base::NamePath path = {"lighthouse", "lamp_room", "Light the lamp"};
  const std::pair<const char*, bool> cases[] = {
      {"Light the lamp", true},
      {"lamp_room/Light the lamp", true},
      {"lighthouse/lamp_room/Light the lamp", true},
      {"the lamp", false},                   // part of a part
      {"room/Light the lamp", false},        // part of a directory
      {"/Light the lamp", false},            // an empty part before it
      {"lighthouse/Light the lamp", false},  // parts not next to each other
      {"x/lighthouse/lamp_room/Light the lamp", false},
      {"light the lamp", false},  // case counts
      {"", false},
  };
  for (const auto& [name, matches] : cases) {
    EXPECT_EQ(matches, matches_name_path(path, name)) << name;
  }
  // A part may hold a "/" of its own.
  EXPECT_TRUE(matches_name_path({"hall", "In/out"}, "In/out"));
  // The part "In/out" is removed whole, which leaves "hall/"; without its slash that is "hall",
  // the next part. Splitting the name at each "/" would break this case.
  EXPECT_TRUE(matches_name_path({"hall", "In/out"}, "hall/In/out"));
  EXPECT_FALSE(matches_name_path({}, "x"));
}

TEST(EventNames, MatchTheNameOrTheTextInMenus) {
  definitions::EventNameTable names;
  names.insert_at(0, {"hall", "Door"});
  names.insert_at(1, {"garden", "Door"});
  names.insert_at(2, {"garden", "Gate"});
  const presentation::DialogTable dialogs = {
      story::Dialog{{story::DialogBlock{"", {"Open the door."}}}},
      story::Dialog{{story::DialogBlock{"Anna", {"Knock."}}}},
      story::Dialog{},
  };
  const EventNames events(names, dialogs);
  EXPECT_EQ((std::vector<world::Index>{0, 1}), events.matching("Door"));
  EXPECT_EQ((std::vector<world::Index>{1}), events.matching("garden/Door"));
  EXPECT_EQ((std::vector<world::Index>{0}), events.matching("Open the door."));
  EXPECT_EQ((std::vector<world::Index>{1}), events.matching("Anna: Knock."));
  // The menu text of a speaker's line includes the speaker, so the line alone matches nothing.
  EXPECT_EQ((std::vector<world::Index>{}), events.matching("Knock."));
  EXPECT_EQ((std::vector<world::Index>{2}), events.matching("Gate"));
  EXPECT_EQ("\"garden/Door\" (Anna: Knock.)", events.described(1));
  // The empty dialog adds no text beyond the name, so no parentheses follow.
  EXPECT_EQ("\"garden/Gate\"", events.described(2));
}

}  // namespace
}  // namespace playtest

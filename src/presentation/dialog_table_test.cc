/*
 * Checks how take_dialogs hands out a story's dialogs by exact name path and what it leaves
 * behind.
 */
#include "presentation/dialog_table.h"

#include <gtest/gtest.h>

namespace presentation {
namespace {

// Has the same shape as default_dialog, one block without speaker, so it serves for both stored
// and default dialogs.
story::Dialog line(std::string text) { return story::Dialog{{story::DialogBlock{"", {text}}}}; }

TEST(TakeDialogs, GivesEachEventItsDialogOrItsLastNamePart) {
  story::Story story;
  story.add({"hall", "Door"}, line("Open the door."));
  story.add({"hall", "Window"}, line("Look out."));
  definitions::EventNameTable names;
  names.insert_at(0, {"hall", "Door"});
  names.insert_at(1, {"hall", "Stairs"});
  names.insert_at(2, {"hall", "Door"});  // the dialog went to the first event of this name
  // An empty name path has an empty last part, hence the empty line expected for event 3.
  names.insert_at(3, {});
  const DialogTable table = take_dialogs(story, names);
  ASSERT_EQ(4u, table.size());
  EXPECT_EQ(line("Open the door."), table.dialog(0));
  EXPECT_EQ(line("Stairs"), table.dialog(1));
  EXPECT_EQ(line("Door"), table.dialog(2));
  EXPECT_EQ(line(""), table.dialog(3));
  EXPECT_EQ(0u, story.size());
}

}  // namespace
}  // namespace presentation

/*
 * Checks the wording of lens titles against a hand-made exploration result, then the lenses of a
 * whole file in the world that the shared fixture loads.
 */
#include "lsp/code_lens.h"

#include <string>

#include <gtest/gtest.h>

#include "lsp/test_annotations.h"
#include "lsp/test_names_world.h"
#include "testing/testing.h"

namespace lsp {
namespace {

TEST(CodeLens, TitleSaysTheReferencesAndWhatTheExplorationFound) {
  // An event without a number of calls is "never callable" only if its exploration was complete;
  // "tower/Far" turns that off and so reads "not reached within the bound". "hall/New" is left out
  // on purpose, to get a title without a prefix.
  const Reachability reach = {
      {"hall/Open", EventReach{.calls = 4}},
      {"hall/Close", EventReach{.calls = 1}},
      {"hall/Jam", EventReach{.calls = std::nullopt}},
      {"tower/Far", EventReach{.calls = std::nullopt, .complete = false}},
  };
  const struct {
    const Reachability* reach;
    std::string event;
    std::size_t references;
    std::string title;
  } cases[] = {
      {nullptr, "hall/Open", 3, "3 references"},
      {nullptr, "hall/Open", 1, "1 reference"},
      {&reach, "hall/Open", 3, "reachable in 4 calls · 3 references"},
      {&reach, "hall/Close", 0, "reachable in 1 call · 0 references"},
      {&reach, "hall/Jam", 2, "never callable · 2 references"},
      {&reach, "tower/Far", 2, "not reached within the bound · 2 references"},
      {&reach, "hall/New", 2, "2 references"},  // not explored yet
  };
  for (const auto& test : cases) {
    EXPECT_EQ(test.title, lens_title(test.reach, test.event, test.references)) << test.event;
  }
}

class CodeLenses : public NamesWorldTest {};

TEST_F(CodeLenses, OneAboveEachEventHeaderCountingWhatNamesTheEventElsewhere) {
  ASSERT_TRUE(world_);
  // Only Jam has a result, so the titles of Open and Close show their counts alone.
  const Reachability reach = {{"hall/Jam", EventReach{.calls = std::nullopt}}};
  std::string shown;
  for (const Lens& lens : code_lenses(*world_, dir_.at("defs/hall.vrd"), &reach)) {
    shown += std::to_string(lens.place.line) + ":" + std::to_string(lens.place.column) + " " +
             lens.title + "\n";
  }
  // Open: its dialog and a step; Close: its dialog, a bypass and a step; Jam: nothing.
  EXPECT_EQ("1:3 2 references\n3:3 3 references\n5:3 never callable · 0 references\n", shown);
  // A story file's headers refer to events but do not declare them, so it gets no lenses.
  EXPECT_TRUE(code_lenses(*world_, dir_.at("story/hall.dlg"), nullptr).empty());
}

}  // namespace
}  // namespace lsp

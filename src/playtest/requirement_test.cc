/*
 * Checks conditions against a small table of two aspects, with no definition files involved. The
 * fixture declares the aspects in a fixed order, and the tests rely on the resulting indices when
 * they write states as {place, oil}. They parse a text with parse_requirements and then look at
 * whether it holds, at the error it gives, at the aspects it names or at the positions reported
 * while parsing.
 */
#include "playtest/requirement.h"

#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "definitions/load_definitions.h"

namespace playtest {
namespace {

class RequirementTest : public ::testing::Test {
 protected:
  // The order of these calls fixes the indices used throughout: the value given with the
  // declaration is 0, and each new name takes the next number. A value inserted between them would
  // shift the expected results.
  RequirementTest() {
    // place: cottage (0), shore (1), lamp room (2); oil: in the shed (0), poured (1)
    (void)table_.declare_aspect(system_, "place", "cottage");
    (void)table_.value_index(0, "shore");
    (void)table_.value_index(0, "lamp room");
    (void)table_.declare_aspect(system_, "oil", "in the shed");
    (void)table_.value_index(1, "poured");
  }

  world::EventSystem system_;
  definitions::AspectTable table_;
};

TEST_F(RequirementTest, HoldsAsTheExpressionSays) {
  const AspectNames names(table_);
  struct Case {
    const char* text;
    std::vector<world::Index> values;
    bool holds;
  };
  // {2, 1} is the lamp room with the oil poured. The alternatives, by ";", "|" or brackets, have
  // cases in which only one side holds.
  const Case cases[] = {
      {"place: lamp room & oil: poured", {2, 1}, true},
      {"place: lamp room & oil: poured", {2, 0}, false},
      {"place: cottage; shore", {1, 0}, true},
      {"place: cottage; shore", {2, 0}, false},
      {"place: lamp room | oil: poured", {0, 1}, true},
      {"(place: shore | place: cottage) & oil: in the shed", {0, 0}, true},
      {"(place: shore | place: cottage) & oil: in the shed", {0, 1}, false},
  };
  for (const Case& c : cases) {
    auto expr = parse_requirements(c.text, names);
    ASSERT_TRUE(expr.has_value()) << c.text << ": " << conditions::describe(expr.error());
    EXPECT_EQ(c.holds, holds(*expr, c.values)) << c.text;
  }
}

TEST_F(RequirementTest, RefusesWhatTheWorldDoesNotHaveAndChanges) {
  const AspectNames names(table_);
  // Errors inside a term carry the prefix "Error parsing condition: ", while errors of structure,
  // such as a missing bracket, do not. The byte \xff occurs in no valid UTF-8 text.
  const std::pair<const char*, const char*> cases[] = {
      {"plac: shore", "Error parsing condition: No aspect \"plac\" in the world"},
      {"place: beach", "Error parsing condition: Aspect \"place\" has no value \"beach\""},
      {"place: shore>cottage",
       "Error parsing condition: \"shore>cottage\" changes a value; a condition here can only "
       "require one"},
      {"place shore", "Error parsing condition: Invalid condition format"},
      {"(place: shore", "No matching closing bracket"},
      {"place: shore &", "Trailing operator without a following condition"},
      {"place: \xff", "Error parsing condition: Not valid UTF-8"},
  };
  for (const auto& [text, error] : cases) {
    auto expr = parse_requirements(text, names);
    ASSERT_FALSE(expr.has_value()) << text;
    EXPECT_EQ(error, conditions::describe(expr.error())) << text;
  }
}

TEST_F(RequirementTest, NamesEachAspectOnceWithItsValue) {
  const AspectNames names(table_);
  auto expr = parse_requirements("oil: poured & (place: shore | oil: in the shed)", names);
  ASSERT_TRUE(expr.has_value());
  const std::vector<world::Index> aspects = named_aspects(*expr);
  // oil, index 1, is named first and again at the end; it is listed once and before place, so the
  // order is that of the text and not of the indices.
  EXPECT_EQ((std::vector<world::Index>{1, 0}), aspects);
  // The values printed are those of the given state, not those the condition asks for: it requires
  // poured oil, but the state has it in the shed.
  EXPECT_EQ("oil: in the shed, place: lamp room",
            describe_values(table_, aspects, std::vector<world::Index>{2, 0}));
}

TEST_F(RequirementTest, TellsWhereEachNameStands) {
  const AspectNames names(table_);
  const std::string_view text = "oil: poured & (place:shore;  lamp room)";
  std::string told;
  // Subtracting the pointers gives a byte offset, which works only because each name is a view
  // into `text` and not a copy. The marker for the aspect itself is printed as -1.
  const auto found = [&](world::Index aspect, world::Index value, std::string_view name) {
    told += fmt::format("{}.{}@{}:{} ", aspect, value == definitions::kAspectName ? -1 : int(value),
                        name.data() - text.data(), name);
  };
  ASSERT_TRUE(parse_requirements(text, names, found).has_value());
  // Offsets are those of the trimmed names: "lamp room" stands at 29, after the semicolon at 26
  // and two blanks.
  EXPECT_EQ("1.-1@0:oil 1.1@5:poured 0.-1@15:place 0.1@21:shore 0.2@29:lamp room ", told);
}

}  // namespace
}  // namespace playtest

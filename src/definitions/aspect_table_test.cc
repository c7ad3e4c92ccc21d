/*
 * Tests the name rule and the two tables built on names. The aspect tests drive an event system
 * and an aspect table side by side, because an index is right only if both grow together, and then
 * check that refused names leave no trace. The later tests cover the switch from scanning to
 * hashing for aspects with many values, and the event names kept as shared tree nodes, including
 * the indices that must be refused.
 */
#include "definitions/aspect_table.h"

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text.h"
#include "definitions/name_rule.h"

namespace definitions {
namespace {

std::string rule_outcome(std::string_view name) {
  const auto bad = first_invalid_name_char(name);
  if (!bad) return "valid";
  // At least four hex digits are printed and at most eight are possible, so "U+", the digits and
  // the final zero need no more than 11 bytes.
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(*bad));
  return std::string("refused ") + code;
}

// The first refused character is the one reported, so "a&b|c" gives U+0026 and not the bar. The
// function itself does not trim; the tables do that before calling it. Two literals are split
// before "b" because a hex escape would otherwise take that letter as another digit. An accent
// typed as a separate combining character is refused, although the precomposed letter in "Tür" is
// accepted.
TEST(NameRule, LettersAndDigitsOfAnyScriptBlankHyphenUnderscore) {
  const struct {
    std::string_view name, outcome;
  } cases[] = {
      {"front door", "valid"},
      {"T\xC3\xBCr", "valid"},  // Tür
      {"level_2", "valid"},
      {"x-ray", "valid"},
      {"", "valid"},
      {"\xCE\x94\xCF\x81\xCF\x8C\xCE\xBC\xCE\xBF\xCF\x82", "valid"},  // Δρόμος
      {"\xE6\xBC\xA2\xE5\xAD\x97", "valid"},                          // 漢字
      {"\xD9\xA3", "valid"},                                          // Arabic-Indic three (Nd)
      {"\xEF\xBC\x91", "valid"},                                      // fullwidth one (Nd)
      {"\xE2\x85\xAB", "valid"},                                      // Roman numeral twelve (Nl)
      {"\xC2\xBD \xC2\xB2", "valid"},                                 // ½ ² (No)
      {"a.b", "refused U+002E"},
      {"a\tb", "refused U+0009"},
      {"a\xC2\xA0"
       "b",
       "refused U+00A0"},  // no-break space inside
      {"a\xE3\x80\x80"
       "b",
       "refused U+3000"},                         // ideographic space inside
      {"e\xCC\x81", "refused U+0301"},            // a combining accent is no letter
      {"ok\xF0\x9F\x99\x82", "refused U+1F642"},  // an emoji
      {"a:b", "refused U+003A"},
      {"a;b", "refused U+003B"},
      {"a>b", "refused U+003E"},
      {"#a", "refused U+0023"},
      {"a&b|c", "refused U+0026"},
      {"(a)", "refused U+0028"},
      {"a)", "refused U+0029"},
      {"a/b", "refused U+002F"},
      {"a'b", "refused U+0027"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.name));
    EXPECT_EQ(c.outcome, rule_outcome(c.name));
  }
}

// Each name is put in quotes so that an empty value name stays visible: an aspect with only the
// empty default gives '' and one without values gives nothing.
std::string values_of(const AspectEntry& entry) {
  std::string out;
  for (const auto& name : entry.value_names) out += (out.empty() ? "" : ",") + ("'" + name + "'");
  return out;
}

TEST(AspectTable, DeclaresAspectsAndHandsOutValueIndicesInOrderOfFirstMention) {
  world::EventSystem system;
  AspectTable table;
  // The default takes value 0 at declaration, so the first new name, "open", gets 1. Calling
  // value() on a refused name would throw and fail the test.
  EXPECT_EQ(0u, table.declare_aspect(system, " door ", " closed").value());
  EXPECT_EQ(1u, table.value_index(0, "open").value());
  EXPECT_EQ(0u, table.value_index(0, "closed").value());
  EXPECT_EQ(1u, table.value_index(0, " open ").value());
  // The empty name is special only as an implicit default. Here the aspect was declared with
  // "closed", so "" is a new value like another and is appended as 2.
  EXPECT_EQ(2u, table.value_index(0, "").value());
  EXPECT_EQ("door", table.at(0).name);
  EXPECT_EQ("'closed','open',''", values_of(table.at(0)));

  // A condition naming a new aspect creates it with the empty name as its default.
  EXPECT_EQ(1u, table.aspect_for_condition(system, "lamp").value());
  EXPECT_EQ("''", values_of(table.at(1)));
  EXPECT_EQ(0u, table.value_index(1, "").value());
  EXPECT_EQ(1u, table.aspect_for_condition(system, "\tlamp ").value());
  // The lookup before this one found "lamp", which the table remembers and tries first; going back
  // to "door" shows that the remembered aspect is compared by name and not simply returned.
  EXPECT_EQ(0u, table.aspect_for_condition(system, "door").value());
  // Names are exact: case matters, inner blanks belong to the name.
  EXPECT_EQ(2u, table.aspect_for_condition(system, "Door").value());
  EXPECT_EQ(3u, table.aspect_for_condition(system, "front door").value());
  // Blanks alone are trimmed to the empty name, which is valid, so this creates aspect 4 and the
  // lookup of "" below finds the same one.
  EXPECT_EQ(4u, table.aspect_for_condition(system, "  ").value());
  EXPECT_EQ("", table.at(4).name);
  EXPECT_EQ(4u, table.aspect_for_condition(system, "").value());
  EXPECT_EQ(5u, system.aspect_count());
  EXPECT_EQ(5u, table.size());
}

std::string declare_outcome(AspectTable& table, world::EventSystem& system, std::string_view name,
                            std::string_view default_name) {
  auto declared = table.declare_aspect(system, name, default_name);
  return declared ? "aspect " + std::to_string(*declared) : "error: " + describe(declared.error());
}

// An aspect that a condition has created counts as existing, so "lamp" can no longer be given a
// default by declaration. With "a/b" and "x.y" both bad, the slash is reported because the aspect
// name is tested first.
TEST(AspectTable, RefusedDeclarationsAddNothing) {
  world::EventSystem system;
  AspectTable table;
  ASSERT_EQ("aspect 0", declare_outcome(table, system, "door", "closed"));
  ASSERT_EQ(1u, table.aspect_for_condition(system, "lamp").value());
  const struct {
    std::string_view name, default_name, outcome;
  } cases[] = {
      {"door", "open", "error: An aspect of this name already exists"},
      {" door", "closed", "error: An aspect of this name already exists"},
      {"lamp", "off", "error: An aspect of this name already exists"},
      // Both names are tested before the name is looked up.
      {"door", "op/en", "error: Invalid character '/' for condition names"},
      {"a/b", "x", "error: Invalid character '/' for condition names"},
      {"a/b", "x.y", "error: Invalid character '/' for condition names"},
      {"ab", "x.y", "error: Invalid character '.' for condition names"},
      {"T\xC3\xBC\xE2\x80\xA2r", "x",
       "error: Invalid character '\xE2\x80\xA2' for condition names"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.name) + " " + testing::PrintToString(c.default_name));
    EXPECT_EQ(c.outcome, declare_outcome(table, system, c.name, c.default_name));
  }
  // The system and the table are counted separately: an aspect added to only one of them would
  // shift the indices of those that follow.
  EXPECT_EQ(2u, system.aspect_count());
  EXPECT_EQ(2u, table.size());
  EXPECT_EQ("'closed'", values_of(table.at(0)));
  // The next accepted name gets index 2, directly after "door" and "lamp", so the refusals used up
  // no index. "Door" is new because case matters.
  EXPECT_EQ("aspect 2", declare_outcome(table, system, "Door", "closed"));
}

TEST(AspectTable, RefusedNamesInConditionsAddNothing) {
  world::EventSystem system;
  AspectTable table;
  EXPECT_EQ(U'.', table.aspect_for_condition(system, "a.b").error());
  EXPECT_EQ(0u, system.aspect_count());
  ASSERT_TRUE(table.aspect_for_condition(system, "a"));
  // Outer blanks are trimmed but a tab inside a name stays and is refused, and the value list
  // keeps only its empty default.
  EXPECT_EQ(U'\t', table.value_index(0, "x\ty").error());
  EXPECT_EQ("''", values_of(table.at(0)));
}

// Past a handful of values an aspect's names are found through a hash index; the indices stay
// those of the first-match scan.
TEST(AspectTable, ManyValuesKeepTheirIndices) {
  world::EventSystem system;
  AspectTable table;
  ASSERT_TRUE(table.aspect_for_condition(system, "a"));
  // The empty default is value 0, so "v1" to "v40" get 1 to 40. Up to eight names are scanned;
  // adding "v8" makes nine, which puts them all into the hash index, and "v9" is the first to be
  // looked up there. The second round must find the same indices without appending.
  for (int round = 0; round < 2; ++round) {
    for (int v = 1; v <= 40; ++v) {
      SCOPED_TRACE(v);
      EXPECT_EQ(static_cast<world::Index>(v), table.value_index(0, "v" + std::to_string(v)));
    }
  }
  EXPECT_EQ(12u, table.value_index(0, " v12 "));
  EXPECT_EQ(0u, table.value_index(0, ""));
  // With 41 names this refusal comes from the hashed branch, which must also test the name before
  // storing it; the count below shows that nothing was added.
  EXPECT_EQ(U'.', table.value_index(0, "v.1").error());
  EXPECT_EQ(41u, table.at(0).value_names.size());
}

TEST(EventNameTable, GivesBackEveryName) {
  // A path with no parts and a path with one empty part are different names and must come back as
  // such. The repeated path checks that events may share a name, and the long part that length
  // does not matter.
  const std::vector<base::NamePath> names = {
      {"rooms", "hall"}, {}, {""}, {"rooms", "hall"}, {"Tür", std::string(500, 'x')}};
  EventNameTable table;
  for (std::size_t i = 0; i < names.size(); ++i) table.insert_at(i, names[i]);
  ASSERT_EQ(names.size(), table.size());
  std::vector<base::NamePath> iterated(table.begin(), table.end());
  EXPECT_EQ(names, iterated);
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(names[i], table[i]);
    EXPECT_EQ(names[i], table.tree().path(table.node(i)));
  }
  // Equal names share one node.
  EXPECT_EQ(table.node(0), table.node(3));
  // Valid indices end at size() - 1, so size() itself is the first one that throws.
  EXPECT_THROW((void)table.at(names.size()), std::out_of_range);
}

// Each death statement runs in a child process, so the table here keeps its single entry and both
// messages expect index 1. Index 2 would leave a gap and index 0 would name an event twice.
TEST(IndexTableDeathTest, InsertionOutOfOrderStopsTheProgram) {
  EventNameTable table;
  table.insert_at(0, {"rooms", "hall"});
  EXPECT_EQ("hall", table.at(0).at(1));
  EXPECT_DEATH(table.insert_at(2, {"x"}), "Wrong insertion order: index 2 given, 1 expected");
  EXPECT_DEATH(table.insert_at(0, {"x"}), "Wrong insertion order: index 0 given, 1 expected");
}

}  // namespace
}  // namespace definitions

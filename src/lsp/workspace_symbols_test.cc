/*
 * Checks the ranking of single names, then the search over a small world from collecting symbols
 * to the sorted, cut list. The first test needs only strings; the second relies on the world its
 * fixture provides.
 */
#include "lsp/workspace_symbols.h"

#include <string>

#include <gtest/gtest.h>

#include "lsp/test_annotations.h"
#include "lsp/test_names_world.h"
#include "testing/testing.h"

namespace lsp {
namespace {

TEST(WorkspaceSymbols, MatchAPartOrTheCharactersInOrderWhateverTheCase) {
  const struct {
    std::string name;
    std::string query;
    // No match is written as -1, which match_rank() never returns itself, so value_or(-1) below
    // cannot confuse it with a rank.
    int rank;  // -1: no match
  } cases[] = {
      {"hall/Close", "", 0},    {"hall/Close", "CLOSE", 0}, {"hall/Close", "l/c", 0},
      {"hall/Close", "hcl", 1}, {"hall/Close", "clh", -1},  {"ÉTAT", "été", -1},
      {"état", "ÉTA", 0},       {"Allumer 𝒜", "a𝒜", 1},     {"lamp", "lampe", -1},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(test.rank, match_rank(test.name, test.query).value_or(-1))
        << test.name << " " << test.query;
  }
}

class WorldSymbols : public NamesWorldTest {};

TEST_F(WorldSymbols, EventsAndAspectsBestFirstWithinTheLimit) {
  ASSERT_TRUE(world_);
  const auto shown = [&](std::string_view query, std::size_t limit) {
    std::string out;
    for (const WorldSymbol& symbol : best_symbols(world_symbols(*world_, query), query, limit)) {
      out += symbol.name + (symbol.event ? " event " : " aspect ") +
             symbol.place.file.substr(dir_.path().size() + 1) + ":" +
             std::to_string(symbol.place.line) + "\n";
    }
    return out;
  };
  // Both names contain an "o" once folded, so both rank 0 and the name decides: "door" before
  // "hall/Close".
  EXPECT_EQ("door aspect names.list:1\nhall/Close event defs/hall.vrd:3\n", shown("O", 2));
  // A part before the characters in order.
  EXPECT_EQ("lamp aspect names.list:2\nhall/Jam event defs/hall.vrd:5\n", shown("la", 5));
  EXPECT_EQ("", shown("zz", 5));
}

}  // namespace
}  // namespace lsp

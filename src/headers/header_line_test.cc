/*
 * Checks how header lines are classified, how they change the stack of open headers and where
 * their names start. The render overloads turn outcomes and stacks into plain text, so a table row
 * can state its expectation as a string. The sequence test carries one stack through its rows, so
 * their order matters; the other tests check each line independently.
 */
#include "headers/header_line.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace headers {
namespace {

std::string render(const HeaderOutcome& outcome) {
  if (std::holds_alternative<NotAHeader>(outcome)) return "not a header";
  if (std::holds_alternative<SubheaderWithoutHeader>(outcome)) return "subheader without header";
  const auto& header = std::get<HeaderLine>(outcome);
  return "header '" + header.name + "' remove " + std::to_string(header.remove_count);
}

// Empty names still show through their commas: "Title" with two unnamed headers below it gives
// "Title,,".
std::string render(const HeaderStack& stack) {
  std::string out;
  for (const auto& name : stack) out += (out.empty() ? "" : ",") + name;
  return out;
}

// Each row classifies its line against the stack the rows before it left, then commits a header.
TEST(HeaderLines, WorkedExampleInSequence) {
  // For "## D" the stack A,B,C holds 3 names and level 2 keeps 1, so 2 are removed and A,D
  // results. "### F" needs two open headers but finds only E, so it is refused.
  const struct {
    std::string_view line, outcome, stack;
  } rows[] = {
      {"# A", "header 'A' remove 0", "A"},
      {"## B", "header 'B' remove 0", "A,B"},
      {"### C", "header 'C' remove 0", "A,B,C"},
      {"## D", "header 'D' remove 2", "A,D"},
      {"#E", "header 'E' remove 2", "E"},
      {"### F", "subheader without header", "E"},
      {"text", "not a header", "E"},
      {"##x", "header 'x' remove 0", "E,x"},
      {"#\tTitle  ", "header 'Title' remove 2", "Title"},
      {"## ", "header '' remove 0", "Title,"},
      {"###", "header '' remove 0", "Title,,"},
      {"# A # B", "header 'A # B' remove 3", "A # B"},
      {"  # x", "not a header", "A # B"},
      {"\t# x", "not a header", "A # B"},
      {"", "not a header", "A # B"},
      {"\xEF\xBB\xBF# x", "not a header", "A # B"},
      {"# nbsp\xC2\xA0", "header 'nbsp' remove 1", "nbsp"},
      {"## ideographic\xE3\x80\x80", "header 'ideographic' remove 0", "nbsp,ideographic"},
  };
  HeaderStack stack;
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.line));
    auto outcome = parse_header_line(stack, row.line);
    EXPECT_EQ(row.outcome, render(outcome));
    // The outcome must be rendered before this, since committing moves the name out of it. Other
    // outcomes leave the stack alone.
    if (auto* header = std::get_if<HeaderLine>(&outcome)) commit_header(stack, std::move(*header));
    EXPECT_EQ(row.stack, render(stack));
  }
}

TEST(HeaderLines, DepthRulesOnAFreshStack) {
  EXPECT_EQ("subheader without header", render(parse_header_line({}, "## x")));
  EXPECT_EQ("header '' remove 0", render(parse_header_line({}, "#")));
  EXPECT_EQ("header 'x' remove 3", render(parse_header_line({"a", "b", "c"}, "# x")));
}

TEST(HeaderLines, TellWhereTheNameStands) {
  struct Row {
    std::string_view line;
    std::size_t offset;  // of the name in the line
    std::string_view name;
  };
  const Row rows[] = {
      {"# Open the door", 2, "Open the door"},
      {"##\tx  ", 3, "x"},
      {"###", 3, ""},
      {"#  ", 1, ""},
      {"  # x", 0, ""},
      {"plain", 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.line));
    const std::string_view name = header_name_text(row.line);
    EXPECT_EQ(row.name, name);
    // Subtracting the pointers is only meaningful while the name is a view into the line itself,
    // even when it is empty.
    EXPECT_EQ(row.offset, static_cast<std::size_t>(name.data() - row.line.data()));
  }
}

TEST(HeaderLines, WhereTheNameStarts) {
  const struct {
    std::string_view line;
    // Counted from 1 in characters: three "#", two spaces and a tab put the name at 7.
    std::size_t column;
  } cases[] = {{"# Door", 3}, {"##Open", 3}, {"###  \tÉté ", 7}, {"#", 2}};
  for (const auto& test : cases) {
    EXPECT_EQ(test.column, base::column_of(test.line, header_name_text(test.line))) << test.line;
  }
}

}  // namespace
}  // namespace headers

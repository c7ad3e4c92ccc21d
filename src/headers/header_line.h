// Header lines, shared by the definition, story and configuration readers: a line starting with
// one or more "#" opens a header whose level is the number of those characters. The parser
// classifies one line against the headers that are open and says how their stack must change; what
// a header means is left to each reader.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace headers {

// The names of the open headers, the level-1 name first; its size is the innermost level.
using HeaderStack = std::vector<std::string>;

// A valid header line.
struct HeaderLine {
  std::string name;          // the text after the "#" characters, trimmed; may be empty
  std::size_t remove_count;  // names to drop from the end of the stack before `name` is pushed
  bool operator==(const HeaderLine&) const = default;
};

struct NotAHeader {
  bool operator==(const NotAHeader&) const = default;
};
// A header more than one level deeper than the open headers.
struct SubheaderWithoutHeader {
  bool operator==(const SubheaderWithoutHeader&) const = default;
};

using HeaderOutcome = std::variant<NotAHeader, HeaderLine, SubheaderWithoutHeader>;

// Classifies one line (without its terminator) against the open headers. Nothing is skipped
// before the first "#": an indented line is never a header. Does not change `stack`: the caller
// finishes what the previous header opened first, then calls commit_header with the result.
HeaderOutcome parse_header_line(const HeaderStack& stack, std::string_view line);

// The column (from 1, in characters) at which the name of the header line `line` starts; for an
// empty name, the column after the line. Requires: `line` starts with "#".
std::size_t header_name_column(std::string_view line);

// Drops `remove_count` names from the end of the stack and pushes the header's name.
// Requires: the stack is as it was when `header` was classified.
void commit_header(HeaderStack& stack, HeaderLine header);

}  // namespace headers

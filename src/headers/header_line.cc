#include "headers/header_line.h"

#include "base/text.h"

namespace headers {

HeaderOutcome parse_header_line(const HeaderStack& stack, std::string_view line) {
  // "#" is a single byte, and no other character starts with that byte, so counting bytes is
  // counting characters.
  std::size_t level = 0;
  while (level < line.size() && line[level] == '#') ++level;
  if (level == 0) return NotAHeader{};
  if (stack.size() < level - 1) return SubheaderWithoutHeader{};
  return HeaderLine{std::string(base::trim(line.substr(level))), stack.size() - (level - 1)};
}

std::size_t header_name_column(std::string_view line) {
  std::size_t level = 0;
  while (level < line.size() && line[level] == '#') ++level;
  const std::string_view name = base::trim_start(line.substr(level));
  return base::characters(line.substr(0, line.size() - name.size())) + 1;
}

void commit_header(HeaderStack& stack, HeaderLine header) {
  stack.resize(stack.size() - header.remove_count);
  stack.push_back(std::move(header.name));
}

}  // namespace headers

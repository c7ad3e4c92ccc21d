#include "headers/header_line.h"

#include "base/text.h"

namespace headers {

namespace {

// "#" is a single byte, and no other character starts with that byte, so counting bytes is
// counting characters.
std::size_t level_of(std::string_view line) {
  std::size_t level = 0;
  while (level < line.size() && line[level] == '#') ++level;
  return level;
}

// The trimmed text after the "#" characters, or for a blank one the empty view where it starts.
std::string_view name_after(std::string_view line, std::size_t level) {
  const std::string_view rest = line.substr(level);
  const std::string_view name = base::trim(rest);
  return name.empty() ? rest.substr(0, 0) : name;
}

}  // namespace

HeaderOutcome parse_header_line(const HeaderStack& stack, std::string_view line) {
  const std::size_t level = level_of(line);
  if (level == 0) return NotAHeader{};
  if (stack.size() < level - 1) return SubheaderWithoutHeader{};
  return HeaderLine{std::string(name_after(line, level)), stack.size() - (level - 1)};
}

std::string_view header_name_text(std::string_view line) {
  const std::size_t level = level_of(line);
  return level == 0 ? line.substr(0, 0) : name_after(line, level);
}

void commit_header(HeaderStack& stack, HeaderLine header) {
  stack.resize(stack.size() - header.remove_count);
  stack.push_back(std::move(header.name));
}

}  // namespace headers

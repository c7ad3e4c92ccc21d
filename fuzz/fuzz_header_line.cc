// Header lines: each line of the input (valid UTF-8 only, as the line reader hands out) is
// classified against the open headers and committed; the stack must then be as deep as the
// header's level, ending with its name.
#include <cstdint>
#include <string_view>

#include "base/text.h"
#include "fuzz_support.h"
#include "headers/header_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::as_text(data, size);
  headers::HeaderStack stack;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!base::is_valid_utf8(line)) continue;
    auto outcome = headers::parse_header_line(stack, line);
    auto* header = std::get_if<headers::HeaderLine>(&outcome);
    if (header == nullptr) continue;
    if (header->remove_count > stack.size()) fuzz::broken("remove_count past the stack");
    std::size_t level = 0;
    while (level < line.size() && line[level] == '#') ++level;
    const std::string name = header->name;
    headers::commit_header(stack, std::move(*header));
    if (stack.size() != level || stack.back() != name) fuzz::broken("stack not at the level");
  }
  return 0;
}

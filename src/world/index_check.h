// Checked access for the world model and the layers above it. An index or position outside its
// list is a programming error of the caller, never a consequence of input: the program stops at
// once with a message on standard error instead of reading or writing out of bounds.
#pragma once

#include <cstdint>
#include <string_view>

namespace world {

// Writes "index out of range: " followed by `detail` and a line break to standard error, then
// aborts.
[[noreturn]] void stop_index_out_of_range(std::string_view detail);

// Writes "index out of range: <what> <index> is not below <count>" and aborts.
[[noreturn]] void stop_index_out_of_range(std::string_view what, std::uint64_t index,
                                          std::uint64_t count);

// Stops the program unless index < count; `what` names the list in the message ("event").
inline void check_index(std::string_view what, std::uint64_t index, std::uint64_t count) {
  if (index >= count) [[unlikely]] {
    stop_index_out_of_range(what, index, count);
  }
}

}  // namespace world

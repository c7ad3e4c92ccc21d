// What the fuzz targets share: the bytes of one input written to a file that the readers open by
// path, in a directory of this process that is removed when it ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz {

// Writes the input to `name` in the process's own directory, replacing what an earlier input
// left there, and returns the file's path. Stops the process when the file cannot be written.
std::string write_input(std::string_view name, const std::uint8_t* data, std::size_t size);

// The process's own directory, made on first use.
const std::string& work_directory();

// The input as text.
inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Stops the run so that the fuzzer keeps the input: an invariant of the code under test broke.
[[noreturn]] inline void broken(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

}  // namespace fuzz

#include "definitions/load_definitions.h"
#include "loading/saved_state.h"
#include "player/play_loop.h"

namespace fuzz {

// A small world loaded once: three aspects, events offered alone and together, one with a dialog
// of several blocks and one without text, so that every kind of turn can happen.
struct SmallWorld {
  world::EventSystem system;
  player::DialogTable dialogs;
  loading::StateNames names;  // of its aspects and values, as saves name them
};
const SmallWorld& small_world();

}  // namespace fuzz

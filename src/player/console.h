// What the player talks to: standard input as a byte source, standard output and standard error,
// and the blocking pause before the play direction flips. Tests drive the whole player over
// strings and a pause that returns at once.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>

#include "base/line_reader.h"

namespace player {

struct Console {
  base::ByteSource input;
  std::FILE* out;
  std::FILE* err;
  std::function<void(std::chrono::nanoseconds)> pause;

  // The process's standard input, output and error, and a real sleep.
  static Console standard();
};

}  // namespace player

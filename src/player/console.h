// What the player talks to: standard input as a byte source, standard output and standard error,
// and the blocking pause before the play direction flips. Tests drive the whole player over
// strings and a pause that returns at once.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <string_view>

#include "base/line_reader.h"

namespace player {

struct Console {
  base::ByteSource input;
  std::FILE* out;
  std::FILE* err;
  std::function<void(std::chrono::nanoseconds)> pause;
  // The errno of the first write or flush of `out` that failed (a full disk, a closed pipe); 0
  // while every one succeeded. Nothing more is written to `out` after a failure.
  int out_error = 0;

  // Writes `text` to `out`; a failure is noted in out_error.
  void write_out(std::string_view text);
  // Flushes `out`; false once any write to it has failed.
  bool flush_out();
  // Writes `text` to `err`. A failure there cannot be told anywhere and is ignored.
  void write_err(std::string_view text);

  // The process's standard input, output and error, and a real sleep.
  static Console standard();
};

}  // namespace player

// The progress bar of a long exploration: drawn on a terminal only, and only once the exploration
// has run for a second, so that short checks and checks whose output goes to a file or a pipe
// show nothing of it. The bar fills with the states expanded towards the bound, which is all
// that is known of the end: an exploration that finds fewer states ends before the bar is full.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace check {

class ProgressBar {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // Draws on `out` if `enabled` (the caller tells whether `out` is a terminal).
  ProgressBar(std::FILE* out, bool enabled, std::uint64_t bound,
              Clock clock = &std::chrono::steady_clock::now);

  // Takes the number of states stored and expanded so far; draws when a second has passed since
  // the bar was made and a tenth of a second since it last drew.
  void update(std::uint64_t stored, std::uint64_t expanded);
  // Clears the bar's line, if it drew anything.
  void finish();

  // "Exploring [#####...............] 250000 of at most 1000000 states expanded, 400000 found".
  static std::string render(std::uint64_t stored, std::uint64_t expanded, std::uint64_t bound);

 private:
  std::FILE* out_;
  bool enabled_;
  std::uint64_t bound_;
  Clock clock_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_ = {};
  bool drawn_ = false;
};

}  // namespace check

/*
 * Draws a one-line progress bar that overwrites itself, throttled by a clock the caller may
 * replace. update decides whether to draw, render builds the text, and finish wipes the line
 * before other output follows.
 */
#include "check/progress.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/file.h"

namespace check {
namespace {

constexpr std::size_t kBarWidth = 20;
constexpr auto kQuietFor = std::chrono::seconds(1);
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

}  // namespace

// start_ is read from the member clock_, which works because clock_ is declared before it.
ProgressBar::ProgressBar(std::FILE* out, bool enabled, std::uint64_t bound, Clock clock)
    : out_(out),
      enabled_(enabled),
      bound_(std::max<std::uint64_t>(bound, 1)),
      clock_(std::move(clock)),
      start_(clock_()) {}

std::string ProgressBar::render(std::uint64_t stored, std::uint64_t expanded, std::uint64_t bound) {
  bound = std::max<std::uint64_t>(bound, 1);
  // The exploration ends when every stored state is expanded, at the latest at the bound.
  const std::uint64_t percent = std::min<std::uint64_t>(100, expanded * 100 / bound);
  // 250000 of 1000000 is 25 percent, which fills 25 * 20 / 100 = 5 places. The cap at 100 keeps
  // the count of dots from wrapping below zero.
  const std::size_t filled = static_cast<std::size_t>(percent * kBarWidth / 100);
  return fmt::format("Exploring [{}{}] {} of at most {} states expanded, {} found",
                     std::string(filled, '#'), std::string(kBarWidth - filled, '.'), expanded,
                     bound, stored);
}

void ProgressBar::update(std::uint64_t stored, std::uint64_t expanded) {
  if (!enabled_) return;
  const auto now = clock_();
  // last_ means nothing until the first drawing, hence the test of drawn_.
  if (now - start_ < kQuietFor || (drawn_ && now - last_ < kRedrawEvery)) return;
  // A terminal that cannot be written to loses only the bar.
  (void)base::write_text(out_, fmt::format("\r{}\x1b[K", render(stored, expanded, bound_)));
  last_ = now;
  drawn_ = true;
}

void ProgressBar::finish() {
  if (!drawn_) return;
  (void)base::write_text(out_, "\r\x1b[K");
  drawn_ = false;
}

}  // namespace check

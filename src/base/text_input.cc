/*
 * Serves a text either from memory or from disk. One process-wide pointer names the map of laid
 * texts, and opening and stamping both look there first, under the path's normal form, before
 * turning to the disk, so a stamp speaks of the text an open would read. The swap of the pointer
 * is atomic, but the map behind it is read without a lock.
 */
#include "base/text_input.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <span>
#include <unistd.h>
#include <utility>

#include "base/platform.h"

namespace base {
namespace {

std::atomic<const TextOverlay*> overlay_in_use{nullptr};

}  // namespace

const TextOverlay* set_text_overlay(const TextOverlay* overlay) {
  return overlay_in_use.exchange(overlay);
}

std::string normal_path(const std::string& path) {
  std::filesystem::path full(path);
  if (full.is_relative()) {
    // Relative to the working directory; where it cannot be told, the path stays as it is.
    std::string here(4096, '\0');
    if (::getcwd(here.data(), here.size()) != nullptr) {
      // Cuts the padding after the terminator; left in, the zero bytes would stand in the middle
      // of the joined path and no key would match.
      here.resize(std::strlen(here.c_str()));
      full = std::filesystem::path(here) / full;
    }
  }
  return full.lexically_normal().string();
}

std::optional<TextStamp> text_stamp(const std::string& path) {
  if (const TextOverlay* overlay = overlay_in_use.load(); overlay && !overlay->empty()) {
    if (const auto found = overlay->find(normal_path(path)); found != overlay->end()) {
      return TextStamp{.laid = found->second};
    }
  }
  const std::optional<FileTimes> times = file_times(path);
  // A file changed 0.4 s ago gets no stamp, one changed 3 s ago does; a change time ahead of the
  // clock gives none either.
  if (!times || times->changed_ns > times->now_ns - kSettledNanoseconds) return std::nullopt;
  return TextStamp{.laid = nullptr,
                   .device = times->device,
                   .inode = times->inode,
                   .size = times->size,
                   .modified_ns = times->modified_ns,
                   .changed_ns = times->changed_ns};
}

std::expected<TextInput, int> TextInput::open(const std::string& path) {
  TextInput input;
  if (const TextOverlay* overlay = overlay_in_use.load(); overlay && !overlay->empty()) {
    if (const auto found = overlay->find(normal_path(path)); found != overlay->end()) {
      input.text_ = found->second;
      return input;
    }
  }
  auto file = File::open_for_reading(path);
  if (!file) return std::unexpected(file.error());
  input.file_ = std::move(*file);
  return input;
}

ByteSource TextInput::source() const {
  if (!text_) return fd_source(file_.fd());
  // The source holds its own share of the text and its own position, so each call starts at byte
  // 0. Through 4-byte spans a 10-byte text gives 4, 4, 2, then 0 for the end.
  return [text = text_,
          at = std::size_t{0}](std::span<char> out) mutable -> std::expected<std::size_t, int> {
    const std::size_t count = std::min(out.size(), text->size() - at);
    if (count > 0) std::memcpy(out.data(), text->data() + at, count);
    at += count;
    return count;
  };
}

}  // namespace base

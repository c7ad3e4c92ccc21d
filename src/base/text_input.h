// Where the text files of a world are read from: the disk, or a text laid over a file by whoever
// runs the loaders (an editor's unsaved buffer). Every loader opens its files here, so that what
// is laid over the disk is read exactly as the file would be. Nothing is laid over the disk unless
// a program does so: the player and the checker read the disk alone.
//
// The texts are set before a load and are not changed while one runs: loads on several threads
// only read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/file.h"
#include "base/line_reader.h"

namespace base {

// Texts by absolute, lexically normal path ("/w/defs/hall.vrd").
using TextOverlay = std::map<std::string, std::shared_ptr<const std::string>>;

// Lays `overlay` over the disk until the next call (an empty one lifts it); the one laid before.
// The caller keeps it alive and unchanged while loads run.
const TextOverlay* set_text_overlay(const TextOverlay* overlay);

// The absolute, lexically normal form of `path`, taken from the working directory when relative.
std::string normal_path(const std::string& path);

// What tells one text of a file from another without reading it, for loads that keep what they
// made of a file until its text changes: the text laid over it (the same text, not an equal one),
// or else the disk file's identity, size and times of its last changes.
struct TextStamp {
  std::shared_ptr<const std::string> laid;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;  // of the text, since the epoch
  std::int64_t changed_ns = 0;   // of the file's status, which no program can set back
  bool operator==(const TextStamp&) const = default;
};

// A file changed less than this before its stamp is taken has none: the file system's clock
// moves in steps, so a second change within the step could keep every part of the stamp.
inline constexpr std::int64_t kSettledNanoseconds = 1'000'000'000;

// The stamp of the text TextInput::open would read at `path`; nothing when the disk has no
// regular file there or one changed within kSettledNanoseconds (the load then reads it, and fails
// as it would).
std::optional<TextStamp> text_stamp(const std::string& path);

// A text file opened for reading line by line.
class TextInput {
 public:
  // The text laid over `path`, if any; else the file as File::open_for_reading opens it (the
  // errno on failure).
  static std::expected<TextInput, int> open(const std::string& path);

  // The bytes of the file from its start; the source keeps what it reads alive by itself.
  ByteSource source() const;

 private:
  File file_;
  std::shared_ptr<const std::string> text_;
};

}  // namespace base

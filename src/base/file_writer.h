// A file written through a buffer of fixed capacity, so that writing a file of any length holds
// at most that many bytes in memory. What finish() has not written out when the writer is
// destroyed is lost.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "base/file.h"

namespace base {

class FileWriter {
 public:
  static constexpr std::size_t kDefaultCapacity = std::size_t{64} << 10;

  // Creates or truncates the file at `path` (as fopen's "wb" does); the errno on failure.
  // `capacity` is at least 1.
  static std::expected<FileWriter, int> create(const std::string& path,
                                               std::size_t capacity = kDefaultCapacity);

  // Adds `text` to the file. The buffer is written out each time it fills, in pieces of exactly
  // the capacity. After the first failed write nothing more is written: the failure is kept for
  // finish().
  void append(std::string_view text);

  // Writes out what is buffered and closes the file; the errno of the first failure (EIO when the
  // file accepted nothing), or 0. Call it once.
  int finish();

  // Bytes appended but not yet written; never more than the capacity.
  std::size_t buffered() const { return buffer_.size(); }

 private:
  FileWriter(File file, std::size_t capacity);
  void write_out();

  File file_;
  std::size_t capacity_;
  std::string buffer_;
  int error_ = 0;
};

}  // namespace base

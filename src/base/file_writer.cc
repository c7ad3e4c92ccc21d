/*
 * Collects appended text and hands it to write_all one full buffer at a time; finish() writes the
 * remainder. The first error is kept, and later output is dropped.
 */
#include "base/file_writer.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <utility>

namespace base {

// A capacity of 0 would make append() loop forever, taking nothing each time.
FileWriter::FileWriter(File file, std::size_t capacity)
    : file_(std::move(file)), capacity_(std::max<std::size_t>(capacity, 1)) {
  buffer_.reserve(capacity_);
}

std::expected<FileWriter, int> FileWriter::create(const std::string& path, std::size_t capacity) {
  auto name = c_path(path);
  if (!name) return std::unexpected(name.error());
  int fd;
  do {
    fd = ::open(*name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(errno);
  return FileWriter(File(fd), capacity);
}

void FileWriter::append(std::string_view text) {
  while (!text.empty()) {
    // With capacity 8 and 3 bytes held, a text of 7 gives 5, fills the buffer, and leaves 2 for
    // the next round.
    const std::size_t taken = std::min(capacity_ - buffer_.size(), text.size());
    buffer_.append(text.substr(0, taken));
    text.remove_prefix(taken);
    if (buffer_.size() == capacity_) write_out();
  }
}

void FileWriter::write_out() {
  if (error_ == 0) {
    if (auto written = write_all(file_.fd(), buffer_); !written) {
      error_ = error_number_of(written.error());
    }
  }
  // Emptied after a failure too, so that append() keeps finding room and ends.
  buffer_.clear();
}

int FileWriter::finish() {
  write_out();
  const int closed = file_.close();
  return error_ != 0 ? error_ : closed;
}

}  // namespace base

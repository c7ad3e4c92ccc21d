#include "loading/saved_state.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/core.h>

#include "base/fs.h"

namespace loading {
namespace {

std::uint64_t decode_u64(const char* bytes) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

// Stores the low `bytes` bytes of `value` at `out`, least significant first.
void encode_fixed(char* out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out[i] = static_cast<char>(static_cast<unsigned char>(value & 0xFF));
    value >>= 8;
  }
}

}  // namespace

std::expected<std::vector<std::uint64_t>, base::IoError> read_saved_values(int fd) {
  std::array<char, 4> count_bytes;
  if (auto read = base::read_exact(fd, count_bytes); !read) return std::unexpected(read.error());
  std::uint32_t count = 0;
  for (int i = 3; i >= 0; --i) count = (count << 8) | static_cast<unsigned char>(count_bytes[i]);
  // A count that the file cannot hold is refused before anything is read or kept for it.
  struct stat st;
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::uint64_t>(std::max<off_t>(st.st_size - at, 0)) < std::uint64_t{8} * count) {
    return std::unexpected(base::IoError{base::IoError::Kind::UnexpectedEnd});
  }

  std::vector<std::uint64_t> values;
  constexpr std::size_t kChunkValues = 8192;
  std::vector<char> chunk(kChunkValues * 8);
  std::size_t left = count;
  while (left > 0) {
    const std::size_t n = std::min(left, kChunkValues);
    if (auto read = base::read_exact(fd, std::span<char>(chunk.data(), n * 8)); !read) {
      return std::unexpected(read.error());
    }
    for (std::size_t i = 0; i < n; ++i) values.push_back(decode_u64(chunk.data() + i * 8));
    left -= n;
  }
  return values;
}

std::string encode_saved_values(std::span<const std::uint64_t> values) {
  // Sized once and filled in place: a world of many aspects rewrites this after every turn.
  std::string out(4 + 8 * values.size(), '\0');
  char* at = out.data();
  encode_fixed(at, static_cast<std::uint32_t>(values.size()), 4);
  at += 4;
  for (std::uint64_t value : values) {
    encode_fixed(at, value, 8);
    at += 8;
  }
  return out;
}

std::expected<void, base::IoError> write_saved_values(int fd,
                                                      std::span<const std::uint64_t> values) {
  const std::string bytes = encode_saved_values(values);
  return base::write_all(fd, bytes);
}

std::string describe(const SavedStateError& error) {
  switch (error.kind) {
    case SavedStateErrorKind::OpenFailed:
      return fmt::format("Error loading state data: {}", base::error_text(error.open_error));
    case SavedStateErrorKind::ReadFailed:
      return fmt::format("Error loading state data: {}", base::describe(error.read_error));
    case SavedStateErrorKind::WrongSize:
      return fmt::format("Error loading state data: expected {} values, found {}", error.expected,
                         error.found);
  }
  std::abort();  // not reached: every kind returns above
}

bool no_save_yet(const SavedStateError& error) {
  return error.kind == SavedStateErrorKind::OpenFailed && error.open_error == ENOENT;
}

std::expected<std::vector<std::uint64_t>, SavedStateError> read_saved_state(const std::string& path,
                                                                            std::size_t aspects) {
  auto file = base::File::open_for_reading(path);
  if (!file) {
    return std::unexpected(
        SavedStateError{.kind = SavedStateErrorKind::OpenFailed, .open_error = file.error()});
  }
  auto values = read_saved_values(file->fd());
  if (!values) {
    return std::unexpected(
        SavedStateError{.kind = SavedStateErrorKind::ReadFailed, .read_error = values.error()});
  }
  if (values->size() != aspects) {
    return std::unexpected(SavedStateError{
        .kind = SavedStateErrorKind::WrongSize, .expected = aspects, .found = values->size()});
  }
  return std::move(*values);
}

}  // namespace loading

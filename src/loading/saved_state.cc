#include "loading/saved_state.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <zlib.h>

#include <fmt/core.h>

#include "base/fs.h"

namespace loading {
namespace {

constexpr std::string_view kTrailerMagic = "orvelnam";
// A longer name is no name this player wrote; such a trailer is ignored.
constexpr std::uint32_t kMaxNameBytes = std::uint32_t{1} << 20;

std::uint64_t decode_fixed(const char* bytes, int size) {
  std::uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

// Stores the low `bytes` bytes of `value` at `out`, least significant first.
void encode_fixed(char* out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out[i] = static_cast<char>(static_cast<unsigned char>(value & 0xFF));
    value >>= 8;
  }
}

std::uint32_t crc_of(std::uint32_t crc, std::string_view bytes) {
  return static_cast<std::uint32_t>(
      ::crc32_z(crc, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

// Exact reads through one buffer, so that the many small fields of a trailer cost no system call
// each.
class Reader {
 public:
  explicit Reader(int fd) : fd_(fd), buffer_(std::size_t{1} << 16) {}

  // Exactly out.size() bytes; UnexpectedEnd when the file ends first.
  std::expected<void, base::IoError> read(std::span<char> out) {
    while (!out.empty()) {
      if (at_ == end_) {
        auto got = base::File::read_some(fd_, buffer_);
        if (!got) return std::unexpected(base::IoError{base::IoError::Kind::System, got.error()});
        if (*got == 0) return std::unexpected(base::IoError{base::IoError::Kind::UnexpectedEnd});
        at_ = 0;
        end_ = *got;
      }
      const std::size_t n = std::min(out.size(), end_ - at_);
      std::memcpy(out.data(), buffer_.data() + at_, n);
      at_ += n;
      out = out.subspan(n);
    }
    return {};
  }

  // The 32-bit number at the start of the file, read alone, so that nothing more is read when what
  // it announces cannot be there. Requires: nothing was read before.
  std::expected<std::uint64_t, base::IoError> read_leading_u32() {
    std::array<char, 4> bytes;
    if (auto read = base::read_exact(fd_, bytes); !read) return std::unexpected(read.error());
    return decode_fixed(bytes.data(), 4);
  }

  // The bytes of the file after those read so far, when it is a regular file.
  std::optional<std::uint64_t> bytes_left() const {
    struct stat st;
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    if (at < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const off_t read = at - static_cast<off_t>(end_ - at_);
    return static_cast<std::uint64_t>(std::max<off_t>(st.st_size - read, 0));
  }

  std::expected<std::uint64_t, base::IoError> read_fixed(int size) {
    std::array<char, 8> bytes;
    if (auto read = this->read(std::span<char>(bytes.data(), size)); !read) {
      return std::unexpected(read.error());
    }
    return decode_fixed(bytes.data(), size);
  }

 private:
  int fd_;
  std::vector<char> buffer_;
  std::size_t at_ = 0;
  std::size_t end_ = 0;
};

// The count and the values. Memory grows with the bytes actually read, not with the count the
// file claims.
std::expected<std::vector<std::uint64_t>, base::IoError> read_values(Reader& reader) {
  auto count = reader.read_leading_u32();
  if (!count) return std::unexpected(count.error());
  // A count that the file cannot hold is refused before anything is read or kept for it.
  if (const auto left = reader.bytes_left(); left && *left < std::uint64_t{8} * *count) {
    return std::unexpected(base::IoError{base::IoError::Kind::UnexpectedEnd});
  }
  std::vector<std::uint64_t> values;
  for (std::uint64_t i = 0; i < *count; ++i) {
    auto value = reader.read_fixed(8);
    if (!value) return std::unexpected(value.error());
    values.push_back(*value);
  }
  return values;
}

// The names of the trailer after `count` values, or none when there is no whole, valid one.
std::optional<std::vector<SavedName>> read_trailer(Reader& reader, std::size_t count) {
  std::uint32_t crc = 0;
  // Reads `size` bytes into `out` and adds them to the CRC.
  auto take = [&](std::string& out, std::size_t size) {
    out.resize(size);
    if (!reader.read(out)) return false;
    crc = crc_of(crc, out);
    return true;
  };
  std::string field;
  if (!take(field, kTrailerMagic.size()) || field != kTrailerMagic) return std::nullopt;
  if (!take(field, 4) || decode_fixed(field.data(), 4) != count) return std::nullopt;
  auto take_name = [&](std::string& out) {
    if (!take(field, 4)) return false;
    const std::uint64_t size = decode_fixed(field.data(), 4);
    return size <= kMaxNameBytes && take(out, size);
  };
  std::vector<SavedName> names(count);
  for (SavedName& name : names) {
    if (!take_name(name.aspect) || !take_name(name.value)) return std::nullopt;
  }
  const std::uint32_t computed = crc;
  if (!take(field, 4) || decode_fixed(field.data(), 4) != computed) return std::nullopt;
  return names;
}

}  // namespace

std::expected<std::vector<std::uint64_t>, base::IoError> read_saved_values(int fd) {
  Reader reader(fd);
  return read_values(reader);
}

std::expected<SavedFile, base::IoError> read_saved_file(int fd) {
  Reader reader(fd);
  auto values = read_values(reader);
  if (!values) return std::unexpected(values.error());
  SavedFile file{.values = std::move(*values)};
  file.names = read_trailer(reader, file.values.size());
  return file;
}

StateNames::StateNames(const definitions::AspectTable& aspects) {
  auto add = [this](std::string_view name) {
    record_start_.push_back(records_.size());
    char size[4];
    encode_fixed(size, name.size(), 4);
    records_.append(size, 4);
    records_.append(name);
  };
  longest_trailer_ = kTrailerMagic.size() + 4 + 4;
  for (const definitions::AspectEntry& aspect : aspects) {
    first_record_.push_back(record_start_.size());
    add(aspect.name);
    std::size_t longest_value = 0;
    for (const std::string& value : aspect.value_names) {
      add(value);
      longest_value = std::max(longest_value, value.size());
    }
    longest_trailer_ += 4 + aspect.name.size() + 4 + longest_value;
  }
  first_record_.push_back(record_start_.size());
  record_start_.push_back(records_.size());
}

namespace {

// The bytes of a save; with the trailer when `names` is given and names every value.
void encode(std::span<const std::uint64_t> values, const StateNames* names, std::string& out) {
  const std::size_t head = 4 + 8 * values.size();
  const bool may_name = names != nullptr && names->aspect_count() == values.size();
  // One pass into room for the longest save: the count, the values and, while every value has a
  // name, the trailer; the room is kept from one save to the next and is not cleared.
  const std::size_t room = head + (may_name ? names->longest_trailer() : 0);
  out.resize_and_overwrite(room, [&](char* const bytes, std::size_t) {
    char* at = bytes;
    encode_fixed(at, static_cast<std::uint32_t>(values.size()), 4);
    at += 4;
    for (std::uint64_t value : values) {
      encode_fixed(at, value, 8);
      at += 8;
    }
    if (!may_name) return head;
    char* const start = at;
    auto put = [&at](std::string_view record) {
      std::memcpy(at, record.data(), record.size());
      at += record.size();
    };
    put(kTrailerMagic);
    encode_fixed(at, static_cast<std::uint32_t>(values.size()), 4);
    at += 4;
    for (std::size_t a = 0; a < values.size(); ++a) {
      if (values[a] >= names->value_count(a)) return head;  // no name to write: no trailer
      put(names->aspect_record(a));
      put(names->value_record(a, values[a]));
    }
    encode_fixed(at, crc_of(0, std::string_view(start, at - start)), 4);
    return static_cast<std::size_t>(at + 4 - bytes);
  });
}

}  // namespace

void encode_saved_state(std::span<const std::uint64_t> values, const StateNames& names,
                        std::string& out) {
  encode(values, &names, out);
}

std::string encode_saved_values(std::span<const std::uint64_t> values) {
  std::string out;
  encode(values, nullptr, out);
  return out;
}

RestoredState restore_by_name(const std::vector<SavedName>& saved, const StateNames& names) {
  const std::size_t aspects = names.aspect_count();
  std::unordered_map<std::string_view, std::size_t> by_name;
  by_name.reserve(aspects);
  for (std::size_t a = 0; a < aspects; ++a) by_name.emplace(names.aspect_name(a), a);

  RestoredState restored{.values = std::vector<std::uint64_t>(aspects, 0)};
  std::vector<bool> taken(aspects, false);
  std::size_t kept = 0;
  for (const SavedName& name : saved) {
    const auto found = by_name.find(name.aspect);
    if (found == by_name.end() || taken[found->second]) continue;
    const std::size_t a = found->second;
    taken[a] = true;
    for (std::uint64_t v = 0; v < names.value_count(a); ++v) {
      if (names.value_name(a, v) == name.value) {
        restored.values[a] = v;
        ++kept;
        break;
      }
    }
  }
  bool same = saved.size() == aspects;
  for (std::size_t a = 0; same && a < aspects; ++a) {
    same = saved[a].aspect == names.aspect_name(a) &&
           saved[a].value == names.value_name(a, restored.values[a]);
  }
  if (!same) restored.kept_by_name = kept;
  return restored;
}

std::string describe_match_by_name(std::size_t kept, std::size_t aspects) {
  return fmt::format(
      "Saved state matched to the changed world by name: {} of {} aspects keep their saved values",
      kept, aspects);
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

std::expected<RestoredState, SavedStateError> read_saved_state(const std::string& path,
                                                               const StateNames& names) {
  auto file = base::File::open_for_reading(path);
  if (!file) {
    return std::unexpected(
        SavedStateError{.kind = SavedStateErrorKind::OpenFailed, .open_error = file.error()});
  }
  auto saved = read_saved_file(file->fd());
  if (!saved) {
    return std::unexpected(
        SavedStateError{.kind = SavedStateErrorKind::ReadFailed, .read_error = saved.error()});
  }
  if (saved->names) return restore_by_name(*saved->names, names);
  const std::size_t aspects = names.aspect_count();
  if (saved->values.size() != aspects) {
    return std::unexpected(SavedStateError{.kind = SavedStateErrorKind::WrongSize,
                                           .expected = aspects,
                                           .found = saved->values.size()});
  }
  return RestoredState{.values = std::move(saved->values)};
}

}  // namespace loading

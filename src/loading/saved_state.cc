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

#include <fmt/core.h>

#include "base/crc32.h"
#include "base/fs.h"
#include "base/platform.h"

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

std::uint32_t crc_of(std::uint32_t crc, std::string_view bytes) { return base::crc32(crc, bytes); }

// The CRC of `crc` followed by `count` zero bytes, without reading them.
std::uint32_t crc_of_zeros(std::uint32_t crc, std::uint64_t count) {
  return base::crc32_zeros(crc, count);
}

// Exact reads through one buffer, so that the many small fields of a trailer cost no system call
// each. In a regular file the reader takes the holes apart from the data: a hole's zeros are not
// read, and the reader tells how many lie ahead, so that a caller can pass over them at once.
class Reader {
 public:
  explicit Reader(int fd) : fd_(fd), buffer_(std::size_t{1} << 16) {
    struct stat st;
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    if (at >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
      regular_ = true;
      position_ = static_cast<std::uint64_t>(at);
      size_ = static_cast<std::uint64_t>(st.st_size);
    }
  }

  // Exactly out.size() bytes; UnexpectedEnd when the file ends first.
  std::expected<void, base::IoError> read(std::span<char> out) {
    while (!out.empty()) {
      if (at_ == end_ && zeros_ == 0) {
        if (auto filled = fill(); !filled) return filled;
      }
      std::size_t n;
      if (zeros_ > 0) {
        n = std::min<std::uint64_t>(out.size(), zeros_);
        std::memset(out.data(), 0, n);
        zeros_ -= n;
      } else {
        n = std::min(out.size(), end_ - at_);
        std::memcpy(out.data(), buffer_.data() + at_, n);
        at_ += n;
      }
      position_ += n;
      out = out.subspan(n);
    }
    return {};
  }

  // The 32-bit number at the start of the file, read alone, so that nothing more is read when what
  // it announces cannot be there. Requires: nothing was read before.
  std::expected<std::uint64_t, base::IoError> read_leading_u32() {
    std::array<char, 4> bytes;
    if (auto read = base::read_exact(fd_, bytes); !read) return std::unexpected(read.error());
    position_ += 4;
    return decode_fixed(bytes.data(), 4);
  }

  // The bytes of the file after those read so far, when it is a regular file.
  std::optional<std::uint64_t> bytes_left() const {
    if (!regular_) return std::nullopt;
    return size_ > position_ ? size_ - position_ : 0;
  }

  std::expected<std::uint64_t, base::IoError> read_fixed(int size) {
    std::array<char, 8> bytes;
    if (auto read = this->read(std::span<char>(bytes.data(), size)); !read) {
      return std::unexpected(read.error());
    }
    return decode_fixed(bytes.data(), size);
  }

  // Passes over `count` bytes without reading them where it can. UnexpectedEnd when the file
  // ends first.
  std::expected<void, base::IoError> skip(std::uint64_t count) {
    if (!regular_) {
      std::array<char, 4096> passed;
      while (count > 0) {
        const std::size_t n = std::min<std::uint64_t>(count, passed.size());
        if (auto read = this->read(std::span<char>(passed.data(), n)); !read) return read;
        count -= n;
      }
      return {};
    }
    if (count > size_ - std::min(size_, position_)) {
      return std::unexpected(base::IoError{base::IoError::Kind::UnexpectedEnd});
    }
    const std::uint64_t buffered = std::min<std::uint64_t>(count, end_ - at_);
    at_ += buffered;
    const std::uint64_t zeros = std::min(count - buffered, zeros_);
    zeros_ -= zeros;
    if (count - buffered - zeros > 0) at_ = end_ = zeros_ = 0;  // past both: start afresh
    position_ += count;
    return {};
  }

  // How many of the next bytes lie in a hole, all of them zeros that need not be read; 0 when the
  // next byte is data or this is no regular file.
  std::uint64_t zeros_ahead() {
    if (at_ == end_ && zeros_ == 0 && regular_) (void)fill();
    return at_ == end_ ? zeros_ : 0;
  }

 private:
  // Fills the buffer, or in a regular file finds the hole that starts here. The buffer is filled
  // up to the next hole only, so that a hole is always seen as one.
  std::expected<void, base::IoError> fill() {
    at_ = end_ = 0;
    std::size_t want = buffer_.size();
    if (regular_ && position_ < size_) {
      zeros_ = base::hole_at(fd_, position_, size_);
      if (zeros_ > 0) return {};
      want = std::min<std::uint64_t>(want, base::data_at(fd_, position_, size_));
    }
    for (;;) {
      const ssize_t got = regular_
                              ? ::pread(fd_, buffer_.data(), want, static_cast<off_t>(position_))
                              : ::read(fd_, buffer_.data(), want);
      if (got > 0) {
        end_ = static_cast<std::size_t>(got);
        return {};
      }
      if (got == 0) return std::unexpected(base::IoError{base::IoError::Kind::UnexpectedEnd});
      if (errno != EINTR) {
        return std::unexpected(base::IoError{base::IoError::Kind::System, errno});
      }
    }
  }

  int fd_;
  std::vector<char> buffer_;
  std::size_t at_ = 0;
  std::size_t end_ = 0;
  std::uint64_t zeros_ = 0;  // of a hole, right after the buffer's bytes (which are then taken)
  bool regular_ = false;
  std::uint64_t position_ = 0;  // of the next byte not yet taken from the reader
  std::uint64_t size_ = 0;      // of a regular file, when the reader was made
};

// The count, after which the file must hold that many values.
std::expected<std::uint64_t, base::IoError> read_count(Reader& reader) {
  auto count = reader.read_leading_u32();
  if (!count) return std::unexpected(count.error());
  // A count that the file cannot hold is refused before anything is read or kept for it.
  if (const auto left = reader.bytes_left(); left && *left < std::uint64_t{8} * *count) {
    return std::unexpected(base::IoError{base::IoError::Kind::UnexpectedEnd});
  }
  return count;
}

std::expected<std::vector<std::uint64_t>, base::IoError> read_values(Reader& reader,
                                                                     std::uint64_t count) {
  std::vector<std::uint64_t> values;
  for (std::uint64_t i = 0; i < count; ++i) {
    auto value = reader.read_fixed(8);
    if (!value) return std::unexpected(value.error());
    values.push_back(*value);
  }
  return values;
}

// Matches the aspects of a trailer, one at a time as they are read, to the world by name: each
// aspect takes the saved value of the aspect of the same name (the first one, should a hand-made
// file name it twice) when its world has a value of that name, and value 0 otherwise. Names that
// match nothing are only counted, so that what a match keeps grows with the world, whatever the
// file claims.
class NameMatch {
 public:
  explicit NameMatch(const StateNames& names)
      : names_(names),
        restored_{.values = std::vector<std::uint64_t>(names.aspect_count(), 0)},
        taken_(names.aspect_count(), false) {
    by_name_.reserve(names.aspect_count());
    for (std::size_t a = 0; a < names.aspect_count(); ++a)
      by_name_.emplace(names.aspect_name(a), a);
  }

  void add(std::string_view aspect, std::string_view value) {
    const std::uint64_t position = seen_++;
    const auto found = by_name_.find(aspect);
    if (found == by_name_.end() || taken_[found->second]) {
      same_ = false;
      return;
    }
    const std::size_t a = found->second;
    taken_[a] = true;
    bool known = false;
    for (std::uint64_t v = 0; v < names_.value_count(a) && !known; ++v) {
      if (names_.value_name(a, v) == value) {
        restored_.values[a] = v;
        ++kept_;
        known = true;
      }
    }
    // The saved names are exactly the world's when each aspect comes at its own index with the
    // name of a value it has.
    same_ = same_ && known && a == position;
  }

  // `count` more aspects that match nothing (or nothing more: a name already taken).
  void add_unmatched(std::uint64_t count) {
    seen_ += count;
    if (count > 0) same_ = false;
  }

  RestoredState finish() && {
    if (!same_ || seen_ != names_.aspect_count()) restored_.kept_by_name = kept_;
    return std::move(restored_);
  }

 private:
  const StateNames& names_;
  RestoredState restored_;
  std::vector<bool> taken_;
  std::unordered_map<std::string_view, std::size_t> by_name_;
  std::uint64_t seen_ = 0;
  std::size_t kept_ = 0;
  bool same_ = true;
};

// The trailer after `count` values, matched to the world of `names`, or none when there is no
// whole, valid one. The zeros of a hole are not read: a run of them at the start of an aspect is a
// run of aspects with empty names, and inside a name they make a name with a NUL, which no world
// has; either way they only need counting and their CRC.
std::optional<RestoredState> read_trailer(Reader& reader, std::uint64_t count,
                                          const StateNames& names) {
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
  std::string chunk;
  auto take_name = [&](std::string& out) {
    if (!take(field, 4)) return false;
    std::uint64_t size = decode_fixed(field.data(), 4);
    if (size > kMaxNameBytes) return false;
    out.clear();
    while (size > 0) {
      if (const std::uint64_t zeros = std::min(reader.zeros_ahead(), size); zeros > 0) {
        if (!reader.skip(zeros)) return false;
        crc = crc_of_zeros(crc, zeros);
        size -= zeros;
        if (out.empty() || out.back() != '\0') out.push_back('\0');
        continue;
      }
      const std::size_t n = std::min<std::uint64_t>(size, std::size_t{1} << 16);
      if (!take(chunk, n)) return false;
      out += chunk;
      size -= n;
    }
    return true;
  };
  NameMatch match(names);
  std::string aspect, value;
  for (std::uint64_t left = count; left > 0;) {
    if (const std::uint64_t empty = std::min(reader.zeros_ahead() / 8, left); empty > 0) {
      if (!reader.skip(8 * empty)) return std::nullopt;
      crc = crc_of_zeros(crc, 8 * empty);
      match.add("", "");
      match.add_unmatched(empty - 1);
      left -= empty;
      continue;
    }
    if (!take_name(aspect) || !take_name(value)) return std::nullopt;
    match.add(aspect, value);
    --left;
  }
  const std::uint32_t computed = crc;
  if (!take(field, 4) || decode_fixed(field.data(), 4) != computed) return std::nullopt;
  return std::move(match).finish();
}

}  // namespace

std::expected<std::vector<std::uint64_t>, base::IoError> read_saved_values(int fd) {
  Reader reader(fd);
  auto count = read_count(reader);
  if (!count) return std::unexpected(count.error());
  return read_values(reader, *count);
}

std::expected<SavedFile, base::IoError> read_saved_file(int fd, const StateNames& names) {
  Reader reader(fd);
  auto count = read_count(reader);
  if (!count) return std::unexpected(count.error());
  SavedFile file{.count = *count};
  // The values are taken by index only when they are as many as the world's aspects; otherwise
  // only a trailer can give them, and they are passed over.
  if (*count == names.aspect_count()) {
    auto values = read_values(reader, *count);
    if (!values) return std::unexpected(values.error());
    file.values = std::move(*values);
  } else if (auto skipped = reader.skip(8 * *count); !skipped) {
    return std::unexpected(skipped.error());
  }
  file.by_name = read_trailer(reader, *count, names);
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
  auto saved = read_saved_file(file->fd(), names);
  if (!saved) {
    return std::unexpected(
        SavedStateError{.kind = SavedStateErrorKind::ReadFailed, .read_error = saved.error()});
  }
  if (saved->by_name) return std::move(*saved->by_name);
  const std::size_t aspects = names.aspect_count();
  if (saved->count != aspects) {
    return std::unexpected(SavedStateError{
        .kind = SavedStateErrorKind::WrongSize, .expected = aspects, .found = saved->count});
  }
  return RestoredState{.values = std::move(saved->values)};
}

}  // namespace loading

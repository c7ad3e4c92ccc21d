// The saved state file: the aspect values of a play-through, so that it can be continued in a
// later run. Little-endian, no header: a 32-bit count, then that many 64-bit value indices. A
// reader that knows only this much ignores the bytes after the last value; this player writes the
// names trailer there, so that a save survives edits of its world:
//
//   "orvelnam"  8 bytes
//   count       32 bits, equal to the count of values
//   per aspect  in index order: its name, then the name of its current value, each as a 32-bit
//               byte length and the UTF-8 bytes
//   CRC-32      of every trailer byte before it, the magic included (base/crc32.h, as zlib's crc32)
//
// A save whose values are not all values of their aspects (only a hand-made file can bring that
// about) has no trailer: there is no name to write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/file.h"
#include "definitions/aspect_table.h"

namespace loading {

// Reads the count and then the values from `fd`. UnexpectedEnd ("failed to fill whole buffer")
// when the file ends first; the values read before a failure are discarded. Memory grows with the
// bytes actually read, not with the count the file claims.
std::expected<std::vector<std::uint64_t>, base::IoError> read_saved_values(int fd);

// The bytes of the file for `values` without a trailer: the count (the number of values, in 32
// bits) and each value.
std::string encode_saved_values(std::span<const std::uint64_t> values);

// The names of a world's aspects and values as the trailer holds them. Each name is kept encoded
// once, as its 32-bit length and its bytes, so that a save only copies the records of the current
// values. Default-constructed it names no aspect, so saves of any values but none have no trailer.
class StateNames {
 public:
  StateNames() = default;
  explicit StateNames(const definitions::AspectTable& aspects);

  std::size_t aspect_count() const { return first_record_.empty() ? 0 : first_record_.size() - 1; }
  // Requires: aspect < aspect_count(), value < value_count(aspect).
  std::size_t value_count(std::size_t aspect) const {
    return first_record_[aspect + 1] - first_record_[aspect] - 1;
  }
  std::string_view aspect_name(std::size_t aspect) const { return name(first_record_[aspect]); }
  std::string_view value_name(std::size_t aspect, std::uint64_t value) const {
    return name(first_record_[aspect] + 1 + value);
  }
  // The record of a name: its 32-bit length and its bytes.
  std::string_view aspect_record(std::size_t aspect) const { return record(first_record_[aspect]); }
  std::string_view value_record(std::size_t aspect, std::uint64_t value) const {
    return record(first_record_[aspect] + 1 + value);
  }
  // The bytes of the trailer when every aspect is at its longest value name.
  std::size_t longest_trailer() const { return longest_trailer_; }

 private:
  std::string_view record(std::size_t index) const {
    return std::string_view(records_).substr(record_start_[index],
                                             record_start_[index + 1] - record_start_[index]);
  }
  std::string_view name(std::size_t index) const { return record(index).substr(4); }

  std::string records_;                      // per aspect its name's record, then its values'
  std::vector<std::size_t> record_start_;    // into records_, one past the last at the end
  std::vector<std::size_t> first_record_;    // per aspect its name's record, the count at the end
  std::size_t longest_trailer_ = 8 + 4 + 4;  // the magic, the count and the CRC
};

// Fills `out` with the bytes of a save of `values`: the count and the values, then the names
// trailer when `names` names as many aspects as there are values and every value is one of its
// aspect's. `out` keeps its room from one save to the next.
void encode_saved_state(std::span<const std::uint64_t> values, const StateNames& names,
                        std::string& out);

// The state restored for the world that `names` names.
struct RestoredState {
  std::vector<std::uint64_t> values;
  // Set when the saved names are not exactly the world's aspects with the names of the restored
  // values: the aspects that took a saved value.
  std::optional<std::size_t> kept_by_name = {};
};

// A saved state file as read for a world: the count, the values when there are as many as the
// world has aspects, and the trailer matched to the world by name when the file has a whole,
// valid trailer (magic, the count of the values, names of at most 1 MiB each, a matching CRC).
// Anything else after the values is ignored.
struct SavedFile {
  std::uint64_t count = 0;
  std::vector<std::uint64_t> values = {};
  std::optional<RestoredState> by_name = {};
};

// Reads the count as read_saved_values does, then the values or passes over them, then the
// trailer if there is one. Its names are matched to the world as they are read: each aspect of
// the world takes the saved value of the aspect of the same name (the first one, should a
// hand-made file name it twice) when it has a value of that name, and value 0 otherwise. What is
// kept grows with the world, not with the count the file claims, and the zeros of a sparse
// file's holes are not read.
std::expected<SavedFile, base::IoError> read_saved_file(int fd, const StateNames& names);

// "Saved state matched to the changed world by name: {kept} of {aspects} aspects keep their saved
// values"
std::string describe_match_by_name(std::size_t kept, std::size_t aspects);

enum class SavedStateErrorKind {
  OpenFailed,  // the file cannot be opened: `open_error`; see no_save_yet
  ReadFailed,  // the file cannot be read whole: `read_error`
  WrongSize,   // the file holds `found` values for `expected` aspects
};

struct SavedStateError {
  SavedStateErrorKind kind;
  int open_error = 0;
  base::IoError read_error = {};
  std::uint64_t expected = 0;
  std::uint64_t found = 0;
};

// "Error loading state data: failed to fill whole buffer", "Error loading state data: expected 3
// values, found 2", "Error loading state data: Permission denied".
std::string describe(const SavedStateError& error);

// True when the file does not exist, which only means that nothing has been saved yet. Every other
// failure to open it (permissions, a FIFO) is an error: playing on would replace a state that
// cannot be read now with a new one after the first turn.
bool no_save_yet(const SavedStateError& error);

// The state of the saved state file at `path` for the world whose aspects `names` names. With a
// valid trailer the values are matched by name (read_saved_file). Without one they are taken by
// index; a file written for another world would then leave aspects without a value, or give
// values for aspects that do not exist, so a file of another size is refused.
std::expected<RestoredState, SavedStateError> read_saved_state(const std::string& path,
                                                               const StateNames& names);

}  // namespace loading

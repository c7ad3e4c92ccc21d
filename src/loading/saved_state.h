// The saved state file: the aspect values of a play-through, so that it can be continued in a
// later run. Little-endian, no header: a 32-bit count, then that many 64-bit value indices. Bytes
// after the last value are ignored when reading.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "base/file.h"

namespace loading {

// Reads the count and then the values from `fd`. UnexpectedEnd ("failed to fill whole buffer")
// when the file ends first; the values read before a failure are discarded. Memory grows with the
// bytes actually read, not with the count the file claims.
std::expected<std::vector<std::uint64_t>, base::IoError> read_saved_values(int fd);

// The bytes of the file for `values`: the count (the number of values, in 32 bits) and each value.
std::string encode_saved_values(std::span<const std::uint64_t> values);

// Writes the file's bytes to `fd` in one buffered write.
std::expected<void, base::IoError> write_saved_values(int fd,
                                                      std::span<const std::uint64_t> values);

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

// The values of the saved state file at `path` for a world of `aspects` aspects. A file written
// for another world would leave aspects without a value, or give values for aspects that do not
// exist, so a file of another size is refused.
std::expected<std::vector<std::uint64_t>, SavedStateError> read_saved_state(const std::string& path,
                                                                            std::size_t aspects);

}  // namespace loading

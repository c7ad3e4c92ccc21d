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

// Replaces the file at `path` with the values: they are written to a new file in the same
// directory, which is then renamed over `path`, so a failed or interrupted save leaves the
// previous file whole. Returns the errno of the failing step.
std::expected<void, int> save_values(const std::string& path,
                                     std::span<const std::uint64_t> values);

}  // namespace loading

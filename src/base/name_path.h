// Name paths: the ordered names (outermost first) that name an event or a dialog, made of the
// stems of the directories and the file below the given path, then the open headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/hash.h"

namespace base {

using NamePath = std::vector<std::string>;

// The parts joined by `separator`, for messages ("rooms/hall/Door").
std::string join_name_path(const NamePath& path, std::string_view separator = "/");

struct NamePathHash {
  std::size_t operator()(const NamePath& path) const noexcept {
    std::uint64_t seed = path.size();
    for (const std::string& part : path) seed = combine_hash(seed, hash_bytes(part));
    return seed;
  }
};

}  // namespace base

namespace base {

// A name path packed into one string: each part as its byte length (7 bits a byte, low bits
// first, the high bit set on every byte but the last) followed by its bytes. Two name paths are
// equal exactly when their packed forms are, so the packed form serves as a compact key.
void append_name_part(std::string& packed, std::string_view part);
std::string pack_name_path(const NamePath& path);
// The parts of a packed name path. Requires: `packed` came from the functions above.
NamePath unpack_name_path(std::string_view packed);
// The last part of a packed name path; empty when it has no parts.
std::string_view last_name_part(std::string_view packed);

}  // namespace base

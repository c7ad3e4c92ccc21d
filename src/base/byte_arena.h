// Records of bytes appended to chunks that start small and grow to a fixed size, for tables that
// hold the text of a whole world (dialogs, packed names). Unlike one growing string, it never
// copies what it holds and wastes at most the end of its last chunk; a record never straddles two
// chunks, and a record larger than a chunk gets a chunk of its own. Records are never removed. Not
// safe for concurrent writes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace base {

class ByteArena {
 public:
  // Appends `bytes` as one record; returns its id.
  std::uint64_t append(std::string_view bytes) {
    if (chunks_.empty() || chunks_.back().capacity() - chunks_.back().size() < bytes.size()) {
      // Chunks start small and double up to kChunkSize, so that the many small arenas of a
      // load that reads files apart cost what they hold.
      const std::size_t size =
          chunks_.empty() ? kFirstChunkSize : std::min(kChunkSize, 2 * chunks_.back().capacity());
      chunks_.emplace_back().reserve(bytes.size() > size ? bytes.size() : size);
    }
    std::string& chunk = chunks_.back();
    const std::uint64_t id = (static_cast<std::uint64_t>(chunks_.size() - 1) << kOffsetBits) |
                             static_cast<std::uint64_t>(chunk.size());
    chunk.append(bytes);
    return id;
  }

  // The record `id` and everything after it in its chunk; records that know their own length
  // are read from here. Requires: `id` came from append on this arena.
  std::string_view from(std::uint64_t id) const {
    const std::string& chunk = chunks_[id >> kOffsetBits];
    return std::string_view(chunk).substr(id & kOffsetMask);
  }
  // The first `size` bytes of record `id`, as from().
  std::string_view view(std::uint64_t id, std::size_t size) const {
    return from(id).substr(0, size);
  }

  // The bytes held, chunk ends included.
  std::size_t capacity() const {
    std::size_t total = 0;
    for (const std::string& chunk : chunks_) total += chunk.capacity();
    return total;
  }

 private:
  static constexpr std::size_t kFirstChunkSize = std::size_t{1} << 12;
  static constexpr std::size_t kChunkSize = std::size_t{1} << 20;
  static constexpr int kOffsetBits = 40;  // a record may start anywhere in a chunk of 1 TiB
  static constexpr std::uint64_t kOffsetMask = (std::uint64_t{1} << kOffsetBits) - 1;

  std::vector<std::string> chunks_;  // each reserved once and never grown past its capacity
};

}  // namespace base

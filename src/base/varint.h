// Unsigned integers in as few bytes as they need: 7 bits a byte, low bits first, the high bit set
// on every byte but the last. Used to pack lengths and counts in front of the bytes they measure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace base {

inline void append_varint(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>(static_cast<unsigned char>((value & 0x7F) | 0x80)));
    value >>= 7;
  }
  out.push_back(static_cast<char>(static_cast<unsigned char>(value)));
}

// The value that starts at `pos`, which moves past it. Requires: append_varint wrote it there.
inline std::uint64_t read_varint(std::string_view bytes, std::size_t& pos) {
  std::uint64_t value = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(bytes[pos++]);
    value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return value;
  }
}

// `text` after its length as a varint.
inline void append_counted(std::string& out, std::string_view text) {
  append_varint(out, text.size());
  out.append(text);
}

// The text that append_counted wrote at `pos`, which moves past it.
inline std::string_view read_counted(std::string_view bytes, std::size_t& pos) {
  const auto length = static_cast<std::size_t>(read_varint(bytes, pos));
  const std::string_view text = bytes.substr(pos, length);
  pos += length;
  return text;
}

}  // namespace base

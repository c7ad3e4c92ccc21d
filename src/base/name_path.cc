#include "base/name_path.h"

namespace base {

std::string join_name_path(const NamePath& path, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i > 0) out += separator;
    out += path[i];
  }
  return out;
}

}  // namespace base

namespace base {
namespace {

// The part that starts at `pos`, which moves past it.
std::string_view next_part(std::string_view packed, std::size_t& pos) {
  std::size_t length = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(packed[pos++]);
    length |= static_cast<std::size_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) break;
  }
  const std::string_view part = packed.substr(pos, length);
  pos += length;
  return part;
}

}  // namespace

void append_name_part(std::string& packed, std::string_view part) {
  std::size_t length = part.size();
  while (length >= 0x80) {
    packed.push_back(static_cast<char>(static_cast<unsigned char>((length & 0x7F) | 0x80)));
    length >>= 7;
  }
  packed.push_back(static_cast<char>(static_cast<unsigned char>(length)));
  packed.append(part);
}

std::string pack_name_path(const NamePath& path) {
  std::string packed;
  for (const std::string& part : path) append_name_part(packed, part);
  return packed;
}

NamePath unpack_name_path(std::string_view packed) {
  NamePath path;
  for (std::size_t pos = 0; pos < packed.size();) path.emplace_back(next_part(packed, pos));
  return path;
}

std::string_view last_name_part(std::string_view packed) {
  std::string_view last;
  for (std::size_t pos = 0; pos < packed.size();) last = next_part(packed, pos);
  return last;
}

}  // namespace base

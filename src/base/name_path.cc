#include "base/name_path.h"

#include "base/varint.h"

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

void append_name_part(std::string& packed, std::string_view part) { append_counted(packed, part); }

std::string pack_name_path(const NamePath& path) {
  std::string packed;
  for (const std::string& part : path) append_name_part(packed, part);
  return packed;
}

NamePath unpack_name_path(std::string_view packed) {
  NamePath path;
  for (std::size_t pos = 0; pos < packed.size();) path.emplace_back(read_counted(packed, pos));
  return path;
}

std::string_view last_name_part(std::string_view packed) {
  std::string_view last;
  for (std::size_t pos = 0; pos < packed.size();) last = read_counted(packed, pos);
  return last;
}

}  // namespace base

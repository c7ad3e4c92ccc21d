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

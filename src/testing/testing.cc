/*
 * Implements the helpers that give tests a private directory on disk and in-memory byte input.
 * TempDir creates its directory on construction, resolves relative names against it and removes
 * the whole tree on destruction. Paths it returned are therefore usable only while it lives.
 */
#include "testing/testing.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/orvel-test-XXXXXX";
  // mkdtemp overwrites the six X in place, so the pattern must be a writable buffer and holds the
  // real path only afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // Errors are collected and dropped, since an exception leaving a destructor would end the test
  // program.
  std::error_code ignored;
  // Directories made unreadable by a test must become readable again to be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ignored);
       !ignored && it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::at(std::string_view relative) const {
  return path_ + "/" + std::string(relative);
}

std::string TempDir::write(std::string_view relative, std::string_view contents) const {
  const std::string full = at(relative);
  std::filesystem::create_directories(std::filesystem::path(full).parent_path());
  // Binary mode keeps bytes such as \r\n unchanged. The stream closes before the caller gets the
  // path, so the contents are there to read.
  std::ofstream out(full, std::ios::binary);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  return full;
}

std::string TempDir::mkdir(std::string_view relative) const {
  const std::string full = at(relative);
  std::filesystem::create_directories(full);
  return full;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

ByteSource string_source(std::string bytes, std::size_t chunk) {
  // Copies of the returned function share the data and the offset, so they continue one another's
  // reading.
  auto data = std::make_shared<std::string>(std::move(bytes));
  auto offset = std::make_shared<std::size_t>(0);
  return [data, offset, chunk](std::span<char> out) -> std::expected<std::size_t, int> {
    // Five bytes with a chunk of 2 come out as 2, 2, 1 and then 0 at the end.
    const std::size_t n = std::min({chunk, out.size(), data->size() - *offset});
    std::memcpy(out.data(), data->data() + *offset, n);
    *offset += n;
    return n;
  };
}

}  // namespace testing_support

// Test-only helpers: a temporary directory that removes itself, files written into it, and byte
// sources over strings.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace testing_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path()/relative
  std::string at(std::string_view relative) const;
  // Writes `contents` to path()/relative, creating the directories on the way; returns the path.
  std::string write(std::string_view relative, std::string_view contents) const;
  // Creates the directory path()/relative and its parents; returns the path.
  std::string mkdir(std::string_view relative) const;

 private:
  std::string path_;
};

// Puts the working directory back when a test has moved it.
class WorkingDirectoryGuard {
 public:
  WorkingDirectoryGuard() : saved_(std::filesystem::current_path()) {}
  ~WorkingDirectoryGuard() { std::filesystem::current_path(saved_); }
  WorkingDirectoryGuard(const WorkingDirectoryGuard&) = delete;
  WorkingDirectoryGuard& operator=(const WorkingDirectoryGuard&) = delete;

 private:
  std::filesystem::path saved_;
};

// The whole contents of a file; empty when it cannot be read.
std::string read_file(const std::string& path);

// A byte source over `bytes` that hands out at most `chunk` bytes per call: a base::ByteSource,
// spelled out so that the helpers need not link base.
using ByteSource = std::function<std::expected<std::size_t, int>(std::span<char>)>;
ByteSource string_source(std::string bytes, std::size_t chunk = 1 << 20);

}  // namespace testing_support

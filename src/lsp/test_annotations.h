// Fixture texts with marked ranges, for the tests of what the editor asks about names: each
// "$key[[text]]" marks `text` as a range named `key`, and the markers are left out of the text
// that is written. A fixture world is a few such files, each range naming what a feature must
// find there.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testing/testing.h"

namespace lsp {

// A marked range: its line (from 1) and columns (from 1, in characters; `end` one past).
struct Marked {
  std::string file;
  std::size_t line;
  std::size_t column;
  std::size_t end;
  auto operator<=>(const Marked&) const = default;
};

class Annotated {
 public:
  // Reads the markers of `annotated`, the text of the file `file`.
  Annotated(std::string file, std::string_view annotated) {
    std::size_t line = 1;
    std::size_t column = 1;
    std::vector<std::pair<std::string, Marked>> open;
    for (std::size_t i = 0; i < annotated.size();) {
      if (annotated[i] == '$') {
        const std::size_t bracket = annotated.find("[[", i);
        open.emplace_back(std::string(annotated.substr(i + 1, bracket - i - 1)),
                          Marked{file, line, column, 0});
        i = bracket + 2;
        continue;
      }
      if (annotated.substr(i, 2) == "]]" && !open.empty()) {
        open.back().second.end = column;
        ranges_[open.back().first].push_back(open.back().second);
        open.pop_back();
        i += 2;
        continue;
      }
      const char c = annotated[i++];
      text_ += c;
      if (c == '\n') {
        ++line;
        column = 1;
      } else if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) {
        ++column;
      }
    }
  }

  const std::string& text() const { return text_; }
  // Every range named `key`, in text order.
  std::vector<Marked> ranges(const std::string& key) const {
    const auto found = ranges_.find(key);
    return found == ranges_.end() ? std::vector<Marked>{} : found->second;
  }
  const std::map<std::string, std::vector<Marked>>& all() const { return ranges_; }

 private:
  std::string text_;
  std::map<std::string, std::vector<Marked>> ranges_;
};

// Writes each annotated file (a path below `dir` and its text) and gathers the ranges of them all
// by key, file by file.
inline std::map<std::string, std::vector<Marked>> write_annotated(
    const testing_support::TempDir& dir,
    const std::vector<std::pair<std::string, std::string>>& files) {
  std::map<std::string, std::vector<Marked>> out;
  for (const auto& [path, text] : files) {
    const Annotated annotated(dir.at(path), text);
    dir.write(path, annotated.text());
    for (const auto& [key, ranges] : annotated.all()) {
      out[key].insert(out[key].end(), ranges.begin(), ranges.end());
    }
  }
  return out;
}

}  // namespace lsp

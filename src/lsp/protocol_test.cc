#include "lsp/protocol.h"

#include <string>

#include <gtest/gtest.h>

namespace lsp {
namespace {

TEST(Positions, ColumnsInCharactersBecomeUtf16UnitsOrUtf8Bytes) {
  const struct {
    std::string line;
    std::size_t column;  // from 1, in characters
    std::size_t utf16;
    std::size_t utf8;
  } cases[] = {
      {"door: open", 7, 6, 6},
      {"état: été", 7, 6, 7},     // é is one unit, two bytes
      {"🌊 sea: calm", 3, 3, 5},  // a character past U+FFFF is two units, four bytes
      {"מצב: פתוח", 6, 5, 8},     // right-to-left letters count in the order stored
      {"a🌊b", 99, 4, 6},         // past the end: the whole line
      {"", 1, 0, 0},
      {"\xff"
       "ab",
       2, 1, 1},  // a byte that is not UTF-8 counts one
  };
  for (const auto& test : cases) {
    EXPECT_EQ(test.utf16, protocol_character(test.line, test.column, Encoding::Utf16)) << test.line;
    EXPECT_EQ(test.utf8, protocol_character(test.line, test.column, Encoding::Utf8)) << test.line;
    // And back to the byte where the character starts.
    std::size_t bytes = 0;
    for (std::size_t c = 1; c < test.column && bytes < test.line.size(); ++c) {
      do ++bytes;
      while (bytes < test.line.size() &&
             (static_cast<unsigned char>(test.line[bytes]) & 0xc0) == 0x80);
    }
    EXPECT_EQ(bytes, byte_offset(test.line, test.utf16, Encoding::Utf16)) << test.line;
    EXPECT_EQ(bytes, byte_offset(test.line, test.utf8, Encoding::Utf8)) << test.line;
  }
  // A count inside a character stands at its start.
  EXPECT_EQ(0u, byte_offset("🌊x", 1, Encoding::Utf16));
  EXPECT_EQ(0u, byte_offset("éx", 1, Encoding::Utf8));
}

TEST(Positions, OffsetsOfLinesAsTheLoadersReadThem) {
  const Lines lines("a\r\nété\nz");
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ("a", lines.line(0));
  EXPECT_EQ("été", lines.line(1));
  EXPECT_EQ("", lines.line(7));
  EXPECT_EQ(5u, lines.offset(1, 1, Encoding::Utf16));
  EXPECT_EQ(3u, lines.offset(1, 1, Encoding::Utf8));  // inside "é": at its start
  EXPECT_EQ(10u, lines.offset(2, 1, Encoding::Utf16));
  EXPECT_EQ(10u, lines.offset(9, 0, Encoding::Utf16));  // past the end
}

TEST(Positions, RangesRunFromTheColumnOrTheFirstTextToTheEndOfTheLine) {
  const Lines text("# Go\n  état: 🌊x\n");
  const auto range = [&](std::size_t line, std::size_t column, std::size_t end_column) {
    return location_range(diagnostics::Location{"f", line, column, end_column}, text,
                          Encoding::Utf16)
        .dump();
  };
  const auto expected = [](std::size_t line, std::size_t start, std::size_t end) {
    return range_json(line, start, end).dump();
  };
  EXPECT_EQ(expected(1, 8, 11), range(2, 9, 0));
  EXPECT_EQ(expected(1, 2, 11), range(2, 0, 0));  // no column: from the first character
  EXPECT_EQ(expected(1, 2, 6), range(2, 3, 7));   // an end column
  EXPECT_EQ(expected(0, 0, 4), range(0, 0, 0));   // no line: the first
  EXPECT_EQ(expected(8, 0, 0), range(9, 4, 0));   // a line past the end of the text
}

TEST(Uris, FilePathsAndBack) {
  const struct {
    std::string path;
    std::string uri;
  } cases[] = {
      {"/w/defs/hall.vrd", "file:///w/defs/hall.vrd"},
      {"/w/my world/côte #1%.vrd", "file:///w/my%20world/c%C3%B4te%20%231%25.vrd"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(test.uri, uri_of_path(test.path));
    EXPECT_EQ(test.path, path_of_uri(test.uri));
  }
  EXPECT_EQ("/w/é", path_of_uri("file://localhost/w/%c3%a9"));
  EXPECT_EQ("/w/a:b", path_of_uri("FILE:///w/a:b"));
  EXPECT_EQ("/w/%zz", path_of_uri("file:///w/%zz"));
  for (const char* uri :
       {"http://x/y", "file://host/y", "file:", "file://", "untitled:1", "file:///a%00b"}) {
    EXPECT_FALSE(path_of_uri(uri)) << uri;
  }
}

}  // namespace
}  // namespace lsp

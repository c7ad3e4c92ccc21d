#include "base/line_reader.h"

#include <cerrno>

#include <gtest/gtest.h>

#include "testing/testing.h"

namespace base {
namespace {

// Every line, or "error: " with the error's text in its place.
std::vector<std::string> read_all(std::string bytes, std::size_t buffer_size, std::size_t chunk) {
  LineReader reader(testing_support::string_source(std::move(bytes), chunk), buffer_size);
  std::vector<std::string> lines;
  std::string line;
  for (;;) {
    auto got = reader.next(line);
    if (!got) {
      lines.push_back("error: " + describe(got.error()));
      continue;
    }
    if (!*got) break;
    lines.push_back(line);
  }
  return lines;
}

TEST(LineReader, SplitsLinesWhateverTheBufferAndChunkSizes) {
  const std::string long_line(20000, 'x');
  const struct {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a\nb", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\r\r\n", {"a\r"}},
      {"a\rb\n", {"a\rb"}},
      {"last\r", {"last\r"}},
      {"\n\n", {"", ""}},
      {long_line + "\n" + long_line, {long_line, long_line}},
      {"ok\n\xFFno\nok again\n", {"ok", "error: stream did not contain valid UTF-8", "ok again"}},
  };
  for (const auto& c : cases) {
    for (std::size_t buffer : {std::size_t{1}, std::size_t{2}, std::size_t{3}, kLineBufferSize}) {
      for (std::size_t chunk : {std::size_t{1}, std::size_t{1} << 20}) {
        SCOPED_TRACE(testing::PrintToString(c.bytes.substr(0, 40)) + " buffer " +
                     std::to_string(buffer) + " chunk " + std::to_string(chunk));
        EXPECT_EQ(c.lines, read_all(c.bytes, buffer, chunk));
      }
    }
  }
}

TEST(LineReader, CountsLinesAndReportsSourceErrors) {
  int calls = 0;
  LineReader reader([&calls](std::span<char> out) -> std::expected<std::size_t, int> {
    if (calls++ > 0) return std::unexpected(EIO);
    out[0] = 'a';
    out[1] = '\n';
    return 2;
  });
  std::string line;
  ASSERT_EQ(true, reader.next(line).value());
  EXPECT_EQ(1u, reader.line_number());
  auto failed = reader.next(line);
  ASSERT_FALSE(failed);
  EXPECT_EQ(LineReadErrorKind::ReadFailed, failed.error().kind);
  EXPECT_EQ("Input/output error", describe(failed.error()));
  EXPECT_EQ(2u, reader.line_number());
  EXPECT_EQ(false, reader.next(line).value());
}

}  // namespace
}  // namespace base

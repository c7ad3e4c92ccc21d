/*
 * Feeds the reader from memory and compares what comes out line by line, errors included. The
 * table tests go through read_all, which puts each failure's text in the place of its line, so one
 * vector shows both the lines and how reading goes on after an error. They repeat each case over
 * several buffer and chunk sizes, since a terminator may be split by a refill. Two tests give the
 * reader a lambda as its source, to fail on demand or to make a huge line without storing it.
 */
#include "base/line_reader.h"

#include <algorithm>
#include <cerrno>

#include <gtest/gtest.h>

#include "testing/testing.h"

namespace base {
namespace {

// Every line, or "error: " with the error's text in its place.
std::vector<std::string> read_all(std::string bytes, std::size_t buffer_size, std::size_t chunk,
                                  std::size_t max_line_length = kMaxLineLength) {
  LineReader reader(testing_support::string_source(std::move(bytes), chunk), buffer_size,
                    max_line_length);
  std::vector<std::string> lines;
  std::string line;
  for (;;) {
    auto got = reader.next(line);
    // An error does not end the loop: the reader is past the bad line, or at its end after a
    // failed read, so the next call gets further.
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
    // With a buffer of 2, "a\r\nb\r\n" can arrive as "a\r", "\nb" and "\r\n", so a carriage return
    // must go even when its line feed comes with a later refill.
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
    // The first call delivers a whole line; each later one fails.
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
  // The line that could not be read is counted too.
  EXPECT_EQ(2u, reader.line_number());
  EXPECT_EQ(false, reader.next(line).value());
}

TEST(LineReader, RefusesLinesPastTheBoundAndGoesOnAfterThem) {
  const struct {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"abcd\nabcde\nab\n", {"abcd", "error: line 2 is longer than 16 MiB", "ab"}},
      // The carriage return before the line feed does not count; one without a line feed does.
      {"abcd\r\nabcd\r", {"abcd", "error: line 2 is longer than 16 MiB"}},
      {"abcdefghijklmnop", {"error: line 1 is longer than 16 MiB"}},
      {"abcdefghij\n\xFF\n",
       {"error: line 1 is longer than 16 MiB", "error: stream did not contain valid UTF-8"}},
  };
  for (const auto& c : cases) {
    for (std::size_t buffer : {std::size_t{1}, std::size_t{3}, kLineBufferSize}) {
      for (std::size_t chunk : {std::size_t{1}, std::size_t{1} << 20}) {
        SCOPED_TRACE(testing::PrintToString(c.bytes) + " buffer " + std::to_string(buffer) +
                     " chunk " + std::to_string(chunk));
        // The bound is 4 here, but describe() is not told it, so the expected text still says 16
        // MiB. Input that ends inside a refused line gives one error and then the end, without an
        // empty line.
        EXPECT_EQ(c.lines, read_all(c.bytes, buffer, chunk, 4));
      }
    }
  }
}

TEST(LineReader, TakesLinesUpTo16MiBAndSkipsALongerOneWithoutKeepingIt) {
  const std::string longest(kMaxLineLength, 'x');
  // The first line has one byte more than the bound before its line feed, and fits because that
  // carriage return is not counted.
  EXPECT_EQ((std::vector<std::string>{longest, "next"}),
            read_all(longest + "\r\nnext", kLineBufferSize, 1 << 20));

  // A source that never ends a line: 64 MiB of zero bytes, then a line feed and one more line.
  std::size_t left = std::size_t{64} << 20;
  bool ended_line = false;
  LineReader reader([&](std::span<char> out) -> std::expected<std::size_t, int> {
    if (left == 0) {
      if (ended_line) return 0;
      ended_line = true;
      const std::string_view rest = "\nafter";
      std::copy(rest.begin(), rest.end(), out.begin());
      return rest.size();  // the buffer is 8192 bytes
    }
    const std::size_t n = std::min(left, out.size());
    std::fill_n(out.begin(), n, '\0');
    left -= n;
    return n;
  });
  std::string line;
  auto refused = reader.next(line);
  ASSERT_FALSE(refused);
  EXPECT_EQ(LineReadErrorKind::LineTooLong, refused.error().kind);
  EXPECT_EQ(1u, refused.error().line);
  // Capacity shows what was kept: a string that had grown with the input would hold 64 MiB.
  EXPECT_LE(line.capacity(), kMaxLineLength + 64);
  ASSERT_EQ(true, reader.next(line).value());
  EXPECT_EQ("after", line);
  EXPECT_EQ(2u, reader.line_number());
}

}  // namespace
}  // namespace base

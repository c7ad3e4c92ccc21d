#include "lsp/transport.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/testing.h"

namespace lsp {
namespace {

// Every outcome of reading `input` to its end: each body, "error: TEXT" for a framing error,
// parted by "|".
std::string read_all(std::string input, std::size_t chunk, std::size_t max_length = 64) {
  MessageReader reader(testing_support::string_source(std::move(input), chunk), max_length);
  std::string out;
  for (int guard = 0; guard < 100; ++guard) {
    auto next = reader.next();
    if (next && !*next) return out;
    out += (out.empty() ? "" : "|") + (next ? **next : "error: " + describe(next.error()));
  }
  return out + "|no end";
}

TEST(MessageReader, ReadsEveryMessageAndGoesOnAfterAMalformedOne) {
  const struct {
    std::string input;
    std::string outcomes;
  } cases[] = {
      {"Content-Length: 2\r\n\r\n{}Content-Length: 3\r\n\r\n[1]", "{}|[1]"},
      // Names of any case, other headers, line feeds alone, blank lines between messages.
      {"content-length:5\r\nContent-Type: application/vscode-jsonrpc\r\n\r\nhello\r\n\r\n"
       "CONTENT-LENGTH:  1 \n\nx",
       "hello|x"},
      {"Content-Type: text\r\n\r\nContent-Length: 1\r\n\r\nx",
       "error: Content-Length header "
       "missing|x"},
      {"Content-Length: 1x\r\n\r\nContent-Length: 1\r\n\r\ny",
       "error: Content-Length is not a length|y"},
      {"Content-Length: -1\r\n\r\n", "error: Content-Length is not a length"},
      {"Content-Length: 99999999999999999999999\r\n\r\n", "error: Content-Length is not a length"},
      {"no colon here\r\nContent-Length: 1\r\n\r\nzContent-Length: 1\r\n\r\nw",
       "error: malformed header line|w"},
      {"X: " + std::string(2000, 'a') + "\r\nContent-Length: 1\r\n\r\nz",
       "error: malformed header line"},
      // A body over the bound is passed over, not kept, and the next message is read.
      {"Content-Length: 65\r\n\r\n" + std::string(65, 'b') + "Content-Length: 1\r\n\r\nc",
       "error: message longer than the server takes|c"},
      // A length far beyond what comes: the input ends first, and so does the reading.
      {"Content-Length: 18446744073709551615\r\n\r\nshort", ""},
      {"Content-Length: 60\r\n\r\nshort", ""},
      {"Content-Length: 1\r\n", ""},
  };
  for (const auto& test : cases) {
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{5}, std::size_t{1} << 20}) {
      EXPECT_EQ(test.outcomes, read_all(test.input, chunk))
          << test.input << " in parts of " << chunk;
    }
  }
}

TEST(MessageReader, KeepsABodyOnlyAsItArrives) {
  // Were the announced length taken up front, this would ask for a petabyte.
  EXPECT_EQ("", read_all("Content-Length: 1000000000000000\r\n\r\n{}", 3, SIZE_MAX));
}

TEST(MessageReader, AFailingInputEndsTheReading) {
  MessageReader reader(
      [](std::span<char>) -> std::expected<std::size_t, int> { return std::unexpected(5); });
  auto next = reader.next();
  ASSERT_FALSE(next);
  EXPECT_EQ(FramingError::ReadFailed, next.error());
}

TEST(Frame, PutsTheBodysLengthInBytesBeforeIt) {
  EXPECT_EQ("Content-Length: 5\r\n\r\n\"é\"x", frame("\"é\"x"));
  EXPECT_EQ("Content-Length: 0\r\n\r\n", frame(""));
}

}  // namespace
}  // namespace lsp

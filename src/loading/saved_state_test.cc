#include "loading/saved_state.h"

#include "loading/save_file.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testing/testing.h"

namespace loading {
namespace {

// Reads `bytes` as a saved state file: the values in list notation, or "error: " and the text.
std::string read_outcome(const testing_support::TempDir& dir, std::string_view bytes) {
  const std::string path = dir.write("state", bytes);
  base::File file = base::File::open_for_reading(path).value();
  auto values = read_saved_values(file.fd());
  if (!values) return "error: " + base::describe(values.error());
  std::string out = "[";
  for (std::size_t i = 0; i < values->size(); ++i) {
    out += (i ? ", " : "") + std::to_string((*values)[i]);
  }
  return out + "]";
}

TEST(SavedState, ThreeValuesAreStoredAsTwentyEightLittleEndianBytes) {
  const std::vector<std::uint64_t> values = {0, 2, 1};
  const std::string bytes = encode_saved_values(values);
  EXPECT_EQ(std::string("\x03\0\0\0"
                        "\0\0\0\0\0\0\0\0"
                        "\x02\0\0\0\0\0\0\0"
                        "\x01\0\0\0\0\0\0\0",
                        28),
            bytes);
  EXPECT_EQ(std::string("\0\0\0\0", 4), encode_saved_values({}));
  EXPECT_EQ(std::string("\x01\0\0\0\x08\x07\x06\x05\x04\x03\x02\x01", 12),
            encode_saved_values(std::vector<std::uint64_t>{0x0102030405060708ULL}));
}

TEST(SavedState, IsRefusedForAWorldOfAnotherSize) {
  testing_support::TempDir dir;
  const std::string path =
      dir.write("state", encode_saved_values(std::vector<std::uint64_t>{0, 2}));
  const struct {
    std::string path;
    std::size_t aspects;
    std::string outcome;
  } cases[] = {
      {path, 2, "2 values"},
      {path, 3, "Error loading state data: expected 3 values, found 2"},
      {path, 1, "Error loading state data: expected 1 values, found 2"},
      {dir.write("short", std::string("\x01\0\0\0", 4)), 1,
       "Error loading state data: failed to fill whole buffer"},
      {dir.at("missing"), 2, "not opened: Error loading state data: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto values = read_saved_state(c.path, c.aspects);
    std::string outcome =
        values ? std::to_string(values->size()) + " values" : describe(values.error());
    if (!values && values.error().kind == SavedStateErrorKind::OpenFailed) {
      outcome = "not opened: " + outcome;
    }
    EXPECT_EQ(c.outcome, outcome);
  }
}

TEST(SavedState, ReadOutcomes) {
  testing_support::TempDir dir;
  const std::string example = encode_saved_values(std::vector<std::uint64_t>{0, 2, 1});
  const struct {
    std::string bytes;
    std::string_view outcome;
  } cases[] = {
      {example, "[0, 2, 1]"},
      {example + "trailing bytes", "[0, 2, 1]"},
      {"", "error: failed to fill whole buffer"},
      {std::string("\x03\0\0", 3), "error: failed to fill whole buffer"},
      {example.substr(0, 27), "error: failed to fill whole buffer"},
      {std::string("\0\0\0\0", 4), "[]"},
      // A count of four billion with nothing behind it fails without reserving room for it.
      {std::string("\xFF\xFF\xFF\xFF\x01\0\0\0\0\0\0\0", 12), "error: failed to fill whole buffer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(c.outcome, read_outcome(dir, c.bytes));
  }
}

TEST(SavedState, ACountTheFileCannotHoldIsRefusedBeforeAnyValueIsRead) {
  testing_support::TempDir dir;
  // A sparse file of 1 GiB whose count asks for 2 GiB of values.
  const std::string path = dir.write("state", std::string("\0\0\0\x10", 4));
  ASSERT_EQ(0, ::truncate(path.c_str(), off_t{1} << 30));
  base::File file = base::File::open_for_reading(path).value();
  auto values = read_saved_values(file.fd());
  ASSERT_FALSE(values);
  EXPECT_EQ("failed to fill whole buffer", base::describe(values.error()));
  EXPECT_EQ(4, ::lseek(file.fd(), 0, SEEK_CUR));
}

TEST(SavedState, ReadsFromAPipeByItsCount) {
  int ends[2];
  ASSERT_EQ(0, ::pipe(ends));
  base::File reading(ends[0]);
  const std::string bytes = encode_saved_values(std::vector<std::uint64_t>{4, 5}) + "more";
  ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::write(ends[1], bytes.data(), bytes.size()));
  ::close(ends[1]);
  EXPECT_EQ((std::vector<std::uint64_t>{4, 5}), read_saved_values(reading.fd()).value());
}

TEST(SaveValues, APathHoldingNulIsRefused) {
  testing_support::TempDir dir;
  const auto saved =
      save_values(dir.at("state") + std::string("\0x", 2), std::vector<std::uint64_t>{1});
  ASSERT_FALSE(saved);
  EXPECT_EQ(EINVAL, saved.error());
  EXPECT_EQ(0u, std::distance(std::filesystem::directory_iterator(dir.path()),
                              std::filesystem::directory_iterator()));
}

TEST(SavedState, ReadingADirectoryGivesTheSystemError) {
  testing_support::TempDir dir;
  base::File file = base::File::open_for_reading(dir.path()).value();
  auto values = read_saved_values(file.fd());
  ASSERT_FALSE(values);
  EXPECT_EQ("Is a directory", base::describe(values.error()));
}

}  // namespace
}  // namespace loading

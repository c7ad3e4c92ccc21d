/*
 * Exercises FileWriter on real files with tiny buffers, so that a few short pieces cross the
 * capacity many times. Checks what is on disk after each append, and that failures surface from
 * create() or finish().
 */
#include "base/file_writer.h"

#include <cerrno>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "testing/testing.h"

namespace base {
namespace {

TEST(FileWriter, HoldsAtMostItsCapacityAndWritesTheRestAsItGoes) {
  testing_support::TempDir dir;
  const std::string path = dir.write("out.txt", "an older and longer text that is replaced");
  auto writer = FileWriter::create(path, 8);
  ASSERT_TRUE(writer.has_value());
  std::string appended;
  // With 8 bytes of capacity, "abc" and "defgh" fill the buffer exactly; "i" and the 33 bytes
  // after it make four writes and leave 2 buffered.
  for (const std::string piece :
       {"", "abc", "defgh", "i", "a piece longer than three buffers", "", "xyz", "0123456"}) {
    writer->append(piece);
    appended += piece;
    EXPECT_LE(writer->buffered(), 8u) << piece;
    EXPECT_EQ(appended.size() - writer->buffered(), std::filesystem::file_size(path)) << piece;
  }
  EXPECT_EQ(0, writer->finish());
  EXPECT_EQ(appended, testing_support::read_file(path));
}

TEST(FileWriter, KeepsTheFirstFailedWriteForFinish) {
  // Linux's /dev/full opens normally but fails writes with ENOSPC. "abc" is only buffered; the "d"
  // after it triggers the failing write.
  auto writer = FileWriter::create("/dev/full", 4);
  ASSERT_TRUE(writer.has_value());
  writer->append("abc");
  writer->append("defghijk");
  EXPECT_LE(writer->buffered(), 4u);
  EXPECT_EQ(ENOSPC, writer->finish());
}

TEST(FileWriter, CreateFailsWithTheErrno) {
  testing_support::TempDir dir;
  const struct {
    std::string path;
    int error;
  } cases[] = {
      {dir.at("missing/out.txt"), ENOENT},
      {dir.mkdir("a directory"), EISDIR},
      {dir.at("with a") + std::string(1, '\0') + "NUL", EINVAL},
  };
  for (const auto& c : cases) {
    auto writer = FileWriter::create(c.path);
    ASSERT_FALSE(writer.has_value()) << c.path;
    EXPECT_EQ(c.error, writer.error()) << c.path;
  }
}

}  // namespace
}  // namespace base

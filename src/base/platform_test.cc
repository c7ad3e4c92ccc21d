/*
 * Runs the platform functions against the real system, on files in a temporary directory of each
 * test. The tests cover locks between two opens of one path, the names and modes of new files, and
 * the layout of a sparse file. Descriptors go into File objects, and the lock test closes one
 * early to release its lock.
 */
#include "base/platform.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/file.h"
#include "testing/testing.h"

namespace base {
namespace {

TEST(Platform, ALockIsHeldAgainstEveryOtherOpenFileUntilClosed) {
  testing_support::TempDir dir;
  const std::string path = dir.write("lock", "");
  File first(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  // A second open rather than a dup: a duplicated descriptor would share the first one's lock, and
  // try_lock would give Locked.
  File second(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(LockOutcome::Locked, try_lock(first.fd()));
  EXPECT_EQ(LockOutcome::InUse, try_lock(second.fd()));
  first.close();
  EXPECT_EQ(LockOutcome::Locked, try_lock(second.fd()));
}

TEST(Platform, UniqueFilesGetNewNamesAndTheGivenMode) {
  testing_support::TempDir dir;
  // The suffix ".tmp" has four characters, the `suffix_length` passed below.
  const std::string pattern = dir.at(".state.XXXXXX.tmp");
  std::string first = pattern, second = pattern;
  // 0640 differs from the 0600 that mkostemps gives by itself, so the mode check further down
  // shows that `mode` was applied.
  auto a = create_unique_file(first, 4, 0640);
  auto b = create_unique_file(second, 4, 0600);
  ASSERT_TRUE(a && b);
  File closing_a(*a), closing_b(*b);
  EXPECT_NE(first, second);
  EXPECT_EQ(pattern.size(), first.size());
  EXPECT_TRUE(first.ends_with(".tmp") && first.find("XXXXXX") == std::string::npos);
  struct stat st;
  ASSERT_EQ(0, ::stat(first.c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777);
  EXPECT_TRUE(is_own_user(st.st_uid));
  // The directory does not exist, so creation itself fails and its errno must come back.
  std::string missing = dir.at("missing/XXXXXX");
  auto failed = create_unique_file(missing, 0, 0600);
  ASSERT_FALSE(failed);
  EXPECT_EQ(ENOENT, failed.error());
  EXPECT_EQ("No such file or directory", system_error_text(ENOENT));
  // Holds under any mask, since a mask only takes bits away from 0666.
  EXPECT_EQ(0u, default_file_mode() & ~0666u);
}

TEST(Platform, TellsTheHolesOfASparseFileFromItsData) {
  testing_support::TempDir dir;
  const std::string path = dir.at("sparse");
  File file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  // 1 MiB of data, 3 MiB of hole, 1 MiB of data, 3 MiB of hole to the end.
  constexpr std::uint64_t kMiB = 1 << 20;
  const std::string data(kMiB, 'x');
  // Growing the empty file first leaves it without data; the two writes then fill only the first
  // and the fifth MiB.
  ASSERT_EQ(0, ::ftruncate(file.fd(), 8 * kMiB));
  ASSERT_EQ(static_cast<ssize_t>(kMiB), ::pwrite(file.fd(), data.data(), kMiB, 0));
  ASSERT_EQ(static_cast<ssize_t>(kMiB), ::pwrite(file.fd(), data.data(), kMiB, 4 * kMiB));
  // Offset 1 MiB was never written, so 0 here means that holes are not reported and the
  // expectations below could not hold.
  if (hole_at(file.fd(), kMiB, 8 * kMiB) == 0) GTEST_SKIP() << "this file system shows no holes";
  EXPECT_EQ(0u, hole_at(file.fd(), 0, 8 * kMiB));
  EXPECT_EQ(kMiB, data_at(file.fd(), 0, 8 * kMiB));
  EXPECT_EQ(3 * kMiB, hole_at(file.fd(), kMiB, 8 * kMiB));
  // Starts in the middle of the second data block, which ends at 5 MiB: half a MiB is left.
  EXPECT_EQ(kMiB / 2, data_at(file.fd(), 4 * kMiB + kMiB / 2, 8 * kMiB));
  // No data follows 5 MiB, so this takes the ENXIO branch of hole_at: 8 - 5 = 3 MiB.
  EXPECT_EQ(3 * kMiB, hole_at(file.fd(), 5 * kMiB, 8 * kMiB));
  EXPECT_EQ(0u, hole_at(file.fd(), 8 * kMiB, 8 * kMiB));
}

}  // namespace
}  // namespace base

/*
 * Tests saving and locking against a real file system: each test sets up a temporary directory,
 * calls save_values, save_target or lock_save on paths in it, and then looks at what is left on
 * disk. Counting directory entries is how leftover temporary or lock files show up. Two tests
 * depend on file permissions, so they run their body in a forked child that gives up root's power
 * to pass them over. The child hands back a small number, which the parent turns into a pass, a
 * failure or a skip.
 */
#include "loading/save_file.h"

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "loading/saved_state.h"
#include "testing/testing.h"

namespace loading {
namespace {

// Names beginning with a dot are counted too, so a leftover ".NAME.XXXXXX.tmp" or a ".NAME.lock"
// changes the result; "." and ".." are not counted.
std::size_t entries_in(const std::string& directory) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(directory),
                                                std::filesystem::directory_iterator()));
}

std::string bytes_of(std::vector<std::uint64_t> values) { return encode_saved_values(values); }

// The largest exit status a process can report, so it stays clear of the small codes (0 to 3) that
// the test bodies return.
constexpr int kPermissionsDoNotBind = 255;

// Runs `body` in a child process that file permissions bind even when it runs as root; returns
// the child's result (below 255), or kPermissionsDoNotBind.
int with_permissions_binding(const std::function<int()>& body) {
  // Capabilities are dropped in the child only, so the test process keeps its own. A gtest failure
  // recorded in the child would not reach the parent, which is why bodies return codes. The child
  // leaves through _exit, which skips the exit handlers and buffered output copied from the
  // parent.
  const pid_t child = ::fork();
  if (child == 0) {
    if (::geteuid() == 0) {
      // Pid 0 means the calling thread. Version 3 of the interface passes the capability sets as
      // two 32-bit halves, hence the array of two.
      __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
      __user_cap_data_struct data[2] = {};
      if (::syscall(SYS_capget, &header, data) != 0) ::_exit(kPermissionsDoNotBind);
      // Both capabilities have numbers below 32, so their bits are in the first half. The sets
      // were read with capget first, so everything but these two bits is written back unchanged.
      data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
      if (::syscall(SYS_capset, &header, data) != 0) ::_exit(kPermissionsDoNotBind);
    }
    ::_exit(body() & 0xFF);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : kPermissionsDoNotBind;
}

// The first save creates the file and the second replaces it. save_values takes no lock itself, so
// no lock file is made and the save file is the single entry.
TEST(SaveValues, ReplacesTheFileWholeAndLeavesNoTemporaryFile) {
  testing_support::TempDir dir;
  const std::string path = dir.at("state.bin");
  ASSERT_TRUE(save_values(path, encode_saved_values(std::vector<std::uint64_t>{5, 6})));
  ASSERT_TRUE(save_values(path, encode_saved_values(std::vector<std::uint64_t>{0, 2, 1})));
  EXPECT_EQ(encode_saved_values(std::vector<std::uint64_t>{0, 2, 1}),
            testing_support::read_file(path));
  EXPECT_EQ(1u, std::distance(std::filesystem::directory_iterator(dir.path()),
                              std::filesystem::directory_iterator()));
}

TEST(SaveValues, AWriteFailingMidwayLeavesThePreviousStateWhole) {
  testing_support::TempDir dir;
  const std::string path = dir.at("state.bin");
  ASSERT_TRUE(save_values(path, encode_saved_values(std::vector<std::uint64_t>{7})));
  // Files may grow to 16 bytes only, so the 28-byte save fails after its first bytes.
  struct rlimit old_limit;
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  // By default SIGXFSZ ends the process when a write passes the size limit. Ignored, it lets the
  // write fail with an error that save_values can return.
  auto* old_handler = std::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit is lowered; with the hard limit untouched, the old value can be put back
  // without privileges.
  struct rlimit small = old_limit;
  small.rlim_cur = 16;
  ::setrlimit(RLIMIT_FSIZE, &small);
  // The result is kept and checked only after the limit and the handler are restored, so that a
  // failing check does not leave the test process limited to 16-byte files.
  const auto saved = save_values(path, encode_saved_values(std::vector<std::uint64_t>{0, 2, 1}));
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(saved);
  EXPECT_EQ(encode_saved_values(std::vector<std::uint64_t>{7}), testing_support::read_file(path));
  // The partly written temporary file was unlinked on the error path, before any rename, so only
  // the old save file remains.
  EXPECT_EQ(1u, std::distance(std::filesystem::directory_iterator(dir.path()),
                              std::filesystem::directory_iterator()));
}

// The temporary file is created and written normally here; it is the rename that fails, since a
// regular file cannot replace a directory. The one entry left is the directory "state.bin" itself.
TEST(SaveValues, ASaveOverADirectoryFailsAndRemovesItsTemporaryFile) {
  testing_support::TempDir dir;
  dir.mkdir("state.bin/inner");
  EXPECT_FALSE(
      save_values(dir.at("state.bin"), encode_saved_values(std::vector<std::uint64_t>{1})));
  EXPECT_EQ(1u, std::distance(std::filesystem::directory_iterator(dir.path()),
                              std::filesystem::directory_iterator()));
}

TEST(SaveValues, WritesThroughASymbolicLinkAndKeepsTheLink) {
  testing_support::TempDir dir;
  dir.mkdir("saves");
  dir.write("saves/real.bin", bytes_of({1}));
  // Relative link texts are resolved against the directory of the link, not the working directory.
  // "chained" takes two steps: to "relative" beside it, then to "saves/real.bin". "dangling" ends
  // at a file that does not exist yet, which its save then creates.
  const struct {
    std::string link;
    std::string points_to;
    std::string target;
  } cases[] = {
      {"absolute", dir.at("saves/real.bin"), dir.at("saves/real.bin")},
      {"relative", "saves/real.bin", dir.at("saves/real.bin")},
      {"chained", "relative", dir.at("saves/real.bin")},
      {"dangling", "saves/new.bin", dir.at("saves/new.bin")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    ASSERT_EQ(0, ::symlink(c.points_to.c_str(), dir.at(c.link).c_str()));
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    EXPECT_EQ(c.target, save_target(dir.at(c.link)));
    const std::vector<std::uint64_t> values = {c.link.size(), 3};
    ASSERT_TRUE(save_values(dir.at(c.link), encode_saved_values(values)));
    EXPECT_EQ(bytes_of(values), testing_support::read_file(c.target));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.at(c.link)));
  }
  // real.bin and new.bin. The temporary files are made beside the resolved target, so this is the
  // directory where a leftover would be.
  EXPECT_EQ(2u, entries_in(dir.at("saves")));
  EXPECT_EQ(dir.at("plain"), save_target(dir.at("plain")));
}

// The temporary name would take 1 + 250 + 11 = 262 bytes (a dot, the name, ".XXXXXX.tmp").
// Creating it fails with ENAMETOOLONG, one of the errors after which save_values overwrites the
// file itself.
TEST(SaveValues, WritesInPlaceWhenTheTemporaryNameIsTooLong) {
  testing_support::TempDir dir;
  // 250 bytes are a valid name, but the temporary name beside it passes 255.
  const std::string path = dir.write(std::string(250, 's'), bytes_of({4, 4}));
  ASSERT_TRUE(save_values(path, encode_saved_values(std::vector<std::uint64_t>{0, 2})));
  EXPECT_EQ(bytes_of({0, 2}), testing_support::read_file(path));
  // A shorter state cuts the file after its own bytes.
  ASSERT_TRUE(save_values(path, encode_saved_values(std::vector<std::uint64_t>{9})));
  EXPECT_EQ(bytes_of({9}), testing_support::read_file(path));
  EXPECT_EQ(1u, entries_in(dir.path()));
}

TEST(SaveValues, WritesInPlaceInADirectoryThatCannotBeWritten) {
  testing_support::TempDir dir;
  const std::string path = dir.write("locked/state.bin", bytes_of({1, 1}));
  ::chmod(dir.at("locked").c_str(), 0555);
  // The existing file is written in place; a new one cannot be made at all.
  const int outcome = with_permissions_binding([&] {
    if (!save_values(path, encode_saved_values(std::vector<std::uint64_t>{0, 3}))) return 1;
    auto missing =
        save_values(dir.at("locked/other.bin"), encode_saved_values(std::vector<std::uint64_t>{1}));
    // Both attempts fail for the missing file: the temporary file cannot be created, and neither
    // can the file itself when writing in place. The error returned is that of the second attempt.
    return !missing && missing.error() == EACCES ? 0 : 2;
  });
  ::chmod(dir.at("locked").c_str(), 0755);
  // Skipping comes after the chmod above, so the directory is writable again on this way out too.
  if (outcome == kPermissionsDoNotBind) GTEST_SKIP() << "root may not give up its powers here";
  EXPECT_EQ(0, outcome);
  EXPECT_EQ(bytes_of({0, 3}), testing_support::read_file(path));
  EXPECT_EQ(1u, entries_in(dir.at("locked")));
}

TEST(SaveValues, FailsWithTheSystemErrorWhereNothingCanBeWritten) {
  testing_support::TempDir dir;
  // The first two errors come from creating the temporary file and are not among those that lead
  // to writing in place. The path with a NUL inside is given its length, 9, because a plain
  // literal would end at "state"; it is refused before the file system is touched.
  const struct {
    std::string path;
    int error;
  } cases[] = {
      {dir.at("missing/state.bin"), ENOENT},
      {dir.write("file", "x") + "/state.bin", ENOTDIR},
      {std::string("state\0bin", 9), EINVAL},
      {"", ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto saved = save_values(c.path, encode_saved_values(std::vector<std::uint64_t>{1}));
    ASSERT_FALSE(saved);
    EXPECT_EQ(c.error, saved.error());
  }
}

// Both locks are requested by this one process, so the test passes only if base::try_lock ties a
// lock to the open file and not to the process.
TEST(SaveLock, KeepsASecondPlayerOffTheSameFileWhileItIsHeld) {
  testing_support::TempDir dir;
  const std::string path = dir.at("state.bin");
  // The link resolves to the same target, so locking through it arrives at the same
  // ".state.bin.lock". The save file need not exist for this.
  ASSERT_EQ(0, ::symlink("state.bin", dir.at("link").c_str()));
  {
    auto first = lock_save(path);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->held());
    for (const std::string& other : {path, dir.at("link")}) {
      SCOPED_TRACE(other);
      auto second = lock_save(other);
      ASSERT_FALSE(second);
      EXPECT_EQ(SaveLockErrorKind::InUse, second.error().kind);
    }
    // Saving replaces the file but not the lock.
    ASSERT_TRUE(save_values(path, encode_saved_values(std::vector<std::uint64_t>{1})));
    EXPECT_FALSE(lock_save(path));
  }
  // The lock went with `first` at the end of the block above; the lock file left behind does not
  // stop a new lock.
  auto again = lock_save(path);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->held());
  // The lock file stays beside the save file; nothing else was made.
  EXPECT_TRUE(std::filesystem::exists(dir.at(".state.bin.lock")));
  EXPECT_EQ(3u, entries_in(dir.path()));
}

// Tells an overwritten file from a replaced one: writing in place keeps the inode, while a rename
// puts another inode under the name. Gives 0 when stat fails.
ino_t inode_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(SaveLock, LocksTheSaveFileItselfWhenNoLockFileCanBeMade) {
  testing_support::TempDir dir;
  // 252 bytes are a valid name, but the lock file's name would take 1 + 252 + 5 = 258, past 255.
  // lock_save then opens and locks the save file itself.
  const std::string path = dir.write(std::string(252, 's'), bytes_of({1}));
  const ino_t inode = inode_of(path);
  auto first = lock_save(path);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->held());
  EXPECT_EQ(SaveMode::InPlace, first->save_mode());
  EXPECT_FALSE(lock_save(path));
  // Saved as the lock says, the file stays the one that is locked.
  ASSERT_TRUE(save_values(path, bytes_of({0, 2}), first->save_mode()));
  EXPECT_EQ(bytes_of({0, 2}), testing_support::read_file(path));
  EXPECT_EQ(inode, inode_of(path));
  EXPECT_FALSE(lock_save(path));
  EXPECT_EQ(1u, entries_in(dir.path()));
  // Nothing to lock where there is no directory: nothing can be saved there either.
  auto nowhere = lock_save(dir.at("missing/state.bin"));
  // Having nothing to lock counts as success with an empty SaveLock, not as an error, so callers
  // must ask held() to tell the two apart.
  ASSERT_TRUE(nowhere);
  EXPECT_FALSE(nowhere->held());
}

TEST(SaveLock, HoldsAcrossSavesWhenTheLockFileCannotBeOpenedInAWritableDirectory) {
  testing_support::TempDir dir;
  const std::string path = dir.write("state.bin", bytes_of({1}));
  // Another user's lock file that may not be read: a new file could still replace the save.
  ::chmod(dir.write(".state.bin.lock", "").c_str(), 0);
  const int outcome = with_permissions_binding([&] {
    auto first = lock_save(path);
    if (!first || !first->held() || first->save_mode() != SaveMode::InPlace) return 1;
    // The directory is writable, so a save with the default mode would succeed in renaming a new,
    // unlocked file into place, and the second lock_save below would get its lock. Passing on the
    // mode of the lock prevents that.
    if (!save_values(path, bytes_of({0, 3}), first->save_mode())) return 2;
    auto second = lock_save(path);
    return !second && second.error().kind == SaveLockErrorKind::InUse ? 0 : 3;
  });
  if (outcome == kPermissionsDoNotBind) GTEST_SKIP() << "root may not give up its powers here";
  EXPECT_EQ(0, outcome);
  EXPECT_EQ(bytes_of({0, 3}), testing_support::read_file(path));
}

// The path is examined with lstat, which does not follow links, so even a link to a regular file
// is refused. Each case gets its own directory because they all put something at the same lock
// path.
TEST(SaveLock, RefusesALockFileThatIsNotARegularFile) {
  const struct {
    std::string_view what;
    std::function<void(const testing_support::TempDir&, const std::string&)> make;
  } cases[] = {
      {"a FIFO", [](auto&, const std::string& at) { ASSERT_EQ(0, ::mkfifo(at.c_str(), 0600)); }},
      {"a directory", [](auto& dir, const std::string&) { dir.mkdir(".state.bin.lock"); }},
      {"a dangling link",
       [](auto&, const std::string& at) { ASSERT_EQ(0, ::symlink("missing", at.c_str())); }},
      {"a link to a file",
       [](auto&, const std::string& at) { ASSERT_EQ(0, ::symlink("state.bin", at.c_str())); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::TempDir dir;
    const std::string path = dir.write("state.bin", bytes_of({1}));
    c.make(dir, dir.at(".state.bin.lock"));
    auto locked = lock_save(path);
    ASSERT_FALSE(locked);
    EXPECT_EQ("The saved state file \"state.bin\" cannot be locked: \"" +
                  dir.at(".state.bin.lock") + "\" is not a regular file",
              describe(locked.error(), "state.bin"));
    EXPECT_EQ(bytes_of({1}), testing_support::read_file(path));
  }
}

TEST(SaveLock, RemovesTheTemporaryFilesOfItsSaveOnly) {
  testing_support::TempDir dir;
  const std::string path = dir.write("state.bin", bytes_of({1}));
  // A match for "state.bin" has exactly 1 + 9 + 1 + 6 + 4 = 21 characters. "a1B2c" makes the name
  // one too short, "a1-2c3" has the right length but a character that is no letter or digit, and
  // ".other.bin" fits in length but not in name.
  const struct {
    std::string name;
    bool removed;
  } cases[] = {
      {".state.bin.a1B2c3.tmp", true},  {".state.bin.zzzzzz.tmp", true},
      {".state.bin.backup", false},     {".state.bin.a1B2c.tmp", false},
      {".state.bin.a1-2c3.tmp", false}, {".other.bin.a1B2c3.tmp", false},
      {"state.bin.a1B2c3.tmp", false},
  };
  for (const auto& c : cases) dir.write(c.name, "partial");
  // The name matches, but only regular files are unlinked.
  dir.mkdir(".state.bin.dddddd.tmp");  // not a file this program made
  // Removal happens inside lock_save, so it is done although the returned lock is released at the
  // end of this statement.
  ASSERT_TRUE(lock_save(path));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.removed, !std::filesystem::exists(dir.at(c.name)));
  }
  EXPECT_TRUE(std::filesystem::exists(dir.at(".state.bin.dddddd.tmp")));
  EXPECT_EQ(bytes_of({1}), testing_support::read_file(path));
}

TEST(SaveLock, LeavesTheTemporaryFilesAloneWhenAnotherPlayerHoldsIt) {
  testing_support::TempDir dir;
  const std::string path = dir.at("state.bin");
  auto first = lock_save(path);
  ASSERT_TRUE(first);
  // Written after the first lock is taken, since taking it would have removed the file. The
  // refused second call returns before it reaches the removal, which protects a save the holder
  // may be in the middle of.
  dir.write(".state.bin.a1B2c3.tmp", "being written");
  EXPECT_FALSE(lock_save(path));
  EXPECT_TRUE(std::filesystem::exists(dir.at(".state.bin.a1B2c3.tmp")));
}

}  // namespace
}  // namespace loading

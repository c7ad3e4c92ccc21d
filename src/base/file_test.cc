/*
 * Checks opening, reading and path conversion against real files, a FIFO, a socket and device
 * links made in a temporary directory. Open outcomes are compared as text, so that one table holds
 * successes and failures side by side. Paths with an embedded NUL are tried on the conversion
 * itself and on calls that rely on it.
 */
#include "base/file.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/fs.h"
#include "testing/testing.h"

namespace base {
namespace {

// "open" or the text of the error the open fails with.
std::string open_outcome(const std::string& path) {
  auto file = File::open_for_reading(path);
  return file ? "open" : error_text(file.error());
}

TEST(OpenForReading, OpensOnlyRegularFilesAndDirectoriesWithoutBlocking) {
  testing_support::TempDir dir;
  const std::string regular = dir.write("regular", "text\n");
  const std::string fifo = dir.at("fifo");
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  const std::string socket_path = dir.at("socket");
  // Binding alone creates the socket's node in the directory; nothing has to listen, since the
  // open is expected to fail.
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, so that the zeroed array still ends in a NUL after the copy, which adds none.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  socket_path.copy(address.sun_path, socket_path.size());
  ASSERT_EQ(0, ::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address));
  const std::string link_to_zero = dir.at("zero");
  ASSERT_EQ(0, ::symlink("/dev/zero", link_to_zero.c_str()));

  const struct {
    std::string path;
    std::string_view outcome;
  } cases[] = {
      {regular, "open"},
      {dir.path(), "open"},          // its reads fail with "Is a directory"
      {fifo, "Not a regular file"},  // a FIFO without a writer would block a plain open
      {socket_path, "No such device or address"},  // a socket cannot be opened at all
      {"/dev/zero", "Not a regular file"},
      {link_to_zero, "Not a regular file"},
      {"/dev/null", "Not a regular file"},
      {dir.at("missing"), "No such file or directory"},
      {regular + std::string("\0garbage", 8), "Invalid argument"},
      {std::string("\0", 1), "Invalid argument"},
  };
  // The NUL cases are built with explicit lengths; cut at its NUL, the first would name the
  // existing regular file and open.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.path));
    EXPECT_EQ(c.outcome, open_outcome(c.path));
  }
  ::close(sock);
}

TEST(OpenForReading, ReadsAnOpenedFileBlockingAsUsual) {
  testing_support::TempDir dir;
  File file = File::open_for_reading(dir.write("regular", "text")).value();
  char bytes[8];
  // The buffer holds 8 bytes and the file 4, so a short count is a success.
  EXPECT_EQ(4u, File::read_some(file.fd(), bytes).value());
  EXPECT_EQ(0, ::fcntl(file.fd(), F_GETFL) & O_NONBLOCK);
}

TEST(CPath, RefusesAnEmbeddedNul) {
  EXPECT_STREQ("a/b", c_path("a/b").value());
  EXPECT_EQ(EINVAL, c_path(std::string("a\0b", 3)).error());
  // Cut at the NUL, this path would be ".", which exists and can be listed, so these two calls
  // would succeed.
  EXPECT_EQ(EINVAL, path_info(std::string(".\0", 2)).error());
  EXPECT_EQ(EINVAL, list_directory(std::string(".\0", 2)).error());
}

}  // namespace
}  // namespace base

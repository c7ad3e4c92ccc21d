#include "loading/save_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/core.h>

#include "base/fs.h"
#include "base/platform.h"
#include "base/quote.h"

namespace loading {
namespace {

constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr std::size_t kTemporaryRandom = 6;  // the XXXXXX of the unique name
constexpr std::string_view kTemporaryTemplate = ".XXXXXX.tmp";
// As the kernel follows links when it opens a path.
constexpr int kMaxLinks = 40;

int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

std::string beside(std::string_view target, std::string_view name) {
  const std::string_view parent = base::parent_of(target);
  return parent.empty() ? std::string(name) : base::join_path(parent, name);
}

// ".NAME" and `suffix` for the file `target` names: the name of a file kept beside it.
std::string hidden_name(std::string_view target, std::string_view suffix) {
  std::string name(".");
  name.append(base::file_name_of(target)).append(suffix);
  return name;
}

// Failures to make a new file beside the save file after which writing the file itself may still
// work: a directory that may not be written, or a temporary name past the longest name.
bool may_write_in_place(int error_number) {
  return error_number == EACCES || error_number == EPERM || error_number == EROFS ||
         error_number == ENAMETOOLONG;
}

// Overwrites the file from its start and cuts it after the new bytes. Nothing is cut first, so a
// write that fails (a full disk) leaves at least the bytes it did not reach; the state keeps its
// size from save to save, so the new bytes need no room the old ones did not have.
std::expected<void, int> write_in_place(const std::string& target, std::string_view bytes,
                                        mode_t mode) {
  // Not blocking: a FIFO put at the path would otherwise wait for a reader.
  const int fd = open_retrying(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, mode);
  if (fd < 0) return std::unexpected(errno);
  base::File file(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::unexpected(errno);
  if (!S_ISREG(st.st_mode)) return std::unexpected(EINVAL);
  if (auto written = base::write_all(fd, bytes); !written) {
    return std::unexpected(base::error_number_of(written.error()));
  }
  if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) return std::unexpected(errno);
  if (const int closed = file.close(); closed != 0) return std::unexpected(closed);
  return {};
}

void remove_stale_temporaries(const std::string& target) {
  const std::string_view parent = base::parent_of(target);
  const std::string directory = parent.empty() ? std::string(".") : std::string(parent);
  const std::string_view name = base::file_name_of(target);
  auto listing = base::list_directory(directory);
  if (!listing) return;
  for (const base::ListedEntry& entry : *listing) {
    if (!entry || !is_save_temporary(*entry, name)) continue;
    const std::string path = base::join_path(directory, *entry);
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && base::is_own_user(st.st_uid)) {
      ::unlink(path.c_str());
    }
  }
}

}  // namespace

std::string save_target(const std::string& path) {
  std::string current = path;
  for (int links = 0; links < kMaxLinks; ++links) {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::string link(PATH_MAX, '\0');
    const ssize_t length = ::readlink(current.c_str(), link.data(), link.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= link.size()) return current;
    link.resize(static_cast<std::size_t>(length));
    current = link.front() == '/' ? link : beside(current, link);
  }
  return current;
}

bool is_save_temporary(std::string_view entry_name, std::string_view target_name) {
  const std::size_t length =
      1 + target_name.size() + 1 + kTemporaryRandom + kTemporarySuffix.size();
  if (entry_name.size() != length || entry_name[0] != '.' ||
      entry_name.substr(1, target_name.size()) != target_name ||
      entry_name[1 + target_name.size()] != '.' || !entry_name.ends_with(kTemporarySuffix)) {
    return false;
  }
  for (char c : entry_name.substr(2 + target_name.size(), kTemporaryRandom)) {
    const bool letter_or_digit =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letter_or_digit) return false;
  }
  return true;
}

std::string describe(const SaveLockError& error, std::string_view save_path) {
  switch (error.kind) {
    case SaveLockErrorKind::InUse:
      return fmt::format("The saved state file \"{}\" is in use by another player",
                         base::safe_text(save_path));
    case SaveLockErrorKind::NotRegularFile:
      return fmt::format(
          "The saved state file \"{}\" cannot be locked: \"{}\" is not a regular file",
          base::safe_text(save_path), base::safe_text(error.lock_path));
  }
  std::abort();  // not reached: every kind returns above
}

std::expected<SaveLock, SaveLockError> lock_save(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return SaveLock();
  const std::string target = save_target(path);
  const std::string lock_path = beside(target, hidden_name(target, ".lock"));
  const auto not_regular = [&] {
    return std::unexpected(SaveLockError{SaveLockErrorKind::NotRegularFile, lock_path});
  };
  // Asked first, so that nothing else at the path (a device, a FIFO) is even opened.
  const auto something_else_there = [&] {
    struct stat st;
    return ::lstat(lock_path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
  };
  if (something_else_there()) return not_regular();
  // Read-only is enough for the lock, and a lock file of another user can still be locked. Not
  // blocking, and not following a link, should a FIFO or a link have been put there since.
  base::File file(open_retrying(lock_path.c_str(),
                                O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666));
  SaveMode mode = SaveMode::Replace;
  if (file.is_open()) {
    struct stat st;
    if (::fstat(file.fd(), &st) != 0 || !S_ISREG(st.st_mode)) return not_regular();
  } else {
    if (something_else_there()) return not_regular();
    file = base::File(open_retrying(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    mode = SaveMode::InPlace;
  }
  if (!file.is_open()) return SaveLock();
  switch (base::try_lock(file.fd())) {
    case base::LockOutcome::Locked:
      break;
    case base::LockOutcome::InUse:
      return std::unexpected(SaveLockError{SaveLockErrorKind::InUse});
    case base::LockOutcome::Unsupported:
      return SaveLock();  // a file system without locks: play goes on unlocked
  }
  remove_stale_temporaries(target);
  return SaveLock(std::move(file), mode);
}

std::expected<void, int> save_values(const std::string& path, std::string_view bytes,
                                     SaveMode save_mode) {
  if (path.empty()) return std::unexpected(ENOENT);
  if (path.find('\0') != std::string::npos) return std::unexpected(EINVAL);
  const std::string target = save_target(path);
  // The new file gets the mode of the file it replaces, or what creating it would give.
  struct stat existing;
  const mode_t mode =
      ::stat(target.c_str(), &existing) == 0 ? existing.st_mode & 07777 : base::default_file_mode();
  if (save_mode == SaveMode::InPlace) return write_in_place(target, bytes, mode);
  // ".NAME.XXXXXX.tmp", the X replaced by a unique name.
  std::string temporary = beside(target, hidden_name(target, kTemporaryTemplate));
  auto created =
      base::create_unique_file(temporary, static_cast<int>(kTemporarySuffix.size()), mode);
  if (!created) {
    if (may_write_in_place(created.error())) return write_in_place(target, bytes, mode);
    return std::unexpected(created.error());
  }
  base::File file(*created);
  int error = 0;
  if (auto written = base::write_all(file.fd(), bytes); !written) {
    error = base::error_number_of(written.error());
  }
  if (error == 0) error = file.close();
  // Renaming over the old file replaces it in one step. On ext4 this also makes the kernel write
  // the new file's data out before the rename is committed, so even a power failure right after a
  // save leaves the old state or the new one, never an empty file.
  if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return std::unexpected(error);
  }
  return {};
}

}  // namespace loading

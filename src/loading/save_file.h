// Keeping the saved state file safe while a player runs: the file a save path names once links
// are followed, the lock that keeps a second player off it, the removal of temporary files a
// killed player left, and the save itself, which replaces the file in one step where it can.
//
// The lock is an advisory lock (base::try_lock) on a lock file beside the save file, ".NAME.lock",
// and not on the save file itself: a save renames a new file over the old one, and a lock on the
// save file would stay with the replaced file, so a second player opening the path after the first
// save would find the new file unlocked. The lock file is never replaced or removed, so the lock
// holds for the whole run. Where no lock file can be made (a read-only directory, a name too long)
// the save file itself is locked, and the saves of that run are written in place
// (SaveMode::InPlace), so that it stays the same file. Anything but a regular file at the lock
// file's path (a FIFO, a directory, a symbolic link) is refused: no player made it, and locking the
// save file instead would not keep a second player off once a save replaced it.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "base/file.h"

namespace loading {

// The file that `path` names once symbolic links in its last component are followed; it need not
// exist (a link to a missing file names that file). `path` itself when it is no link.
std::string save_target(const std::string& path);

// The name of a temporary file of a save of the file `target_name`: ".NAME." six characters and
// ".tmp".
bool is_save_temporary(std::string_view entry_name, std::string_view target_name);

// How a save replaces the file.
enum class SaveMode {
  Replace,  // a new file renamed over the old one, so that an interrupted save loses nothing
  InPlace,  // the file itself overwritten, so that a lock on it stays on it
};

// Holds the lock on a save file while it lives.
class SaveLock {
 public:
  SaveLock() = default;
  SaveLock(base::File file, SaveMode mode) : file_(std::move(file)), mode_(mode) {}
  bool held() const { return file_.is_open(); }
  // How the saves must be written for the lock to hold.
  SaveMode save_mode() const { return mode_; }

 private:
  base::File file_;
  SaveMode mode_ = SaveMode::Replace;
};

enum class SaveLockErrorKind {
  InUse,           // another process holds the lock
  NotRegularFile,  // the lock file's path holds something else: `lock_path`
};

struct SaveLockError {
  SaveLockErrorKind kind;
  std::string lock_path = {};
};

// "The saved state file \"{save_path}\" is in use by another player", or "The saved state file
// \"{save_path}\" cannot be locked: \"{lock_path}\" is not a regular file".
std::string describe(const SaveLockError& error, std::string_view save_path);

// Takes the lock of the save file at `path` (links followed) and, once it is held, removes the
// temporary files that an interrupted save of that file left behind. InUse when another player
// holds it; NotRegularFile when the lock file's path holds anything but a regular file. When
// neither a lock file nor the save file can be opened (a missing directory, a read-only directory
// without a save yet), nothing is locked: nothing can be saved there either.
std::expected<SaveLock, SaveLockError> lock_save(const std::string& path);

// Replaces the file at `path` (links followed) with `bytes` (encode_saved_state): they are written
// in one write to a new file in the same directory, which is then renamed over it, so a failed or
// interrupted save leaves the previous file whole. When that new file cannot be made (a read-only
// directory, a name too long), or `mode` is InPlace, the file is written in place instead.
// Returns the errno of the failing step.
std::expected<void, int> save_values(const std::string& path, std::string_view bytes,
                                     SaveMode mode = SaveMode::Replace);

}  // namespace loading

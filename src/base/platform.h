// What the programs need of the operating system beyond opening, reading and writing files: the
// standard descriptors, the signal of the file-size limit, the system's error texts, advisory
// locks, new files of unique names, file ownership and modes, the holes of sparse files, when a
// file last changed, and a blocking sleep.
// This header declares it; one implementation file per kind of system defines it (the build's
// ORVEL_PLATFORM picks platform_NAME.cc), so that a system without these calls, a browser say,
// replaces that one file.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <sys/types.h>

namespace base {

// Makes sure that the descriptors of standard input, output and error are open, so that no file
// the program opens later takes one of their numbers (and receives the prompts, say). One that is
// closed is opened on /dev/null the wrong way round, so that using it fails as it would have.
void occupy_standard_descriptors();

// Makes a write past the file-size limit fail with EFBIG, which the program can tell, instead of
// ending the process.
void ignore_file_size_signal();

// Blocks the calling thread for `duration`.
void sleep_for(std::chrono::nanoseconds duration);

// The system's message for an errno value, without any suffix ("No such file or directory").
std::string system_error_text(int error_number);

enum class LockOutcome {
  Locked,       // the lock is held until the descriptor is closed
  InUse,        // another open file holds it
  Unsupported,  // the file system has no locks
};

// Takes the exclusive advisory lock of the open file `fd` without waiting for it.
LockOutcome try_lock(int fd);

// Creates and opens for writing a new file whose path is `path_template`: six "X" followed by the
// last `suffix_length` characters, the "X" replaced so that the name is new. The path is written
// back into `path_template`. The file has `mode`. The descriptor, or the errno on failure.
std::expected<int, int> create_unique_file(std::string& path_template, int suffix_length,
                                           mode_t mode);

// The mode that a file created with mode 0666 gets: 0666 without the process's mask.
mode_t default_file_mode();

// True when files owned by `owner` are this process's user's.
bool is_own_user(uid_t owner);

// The bytes from `at` on that lie in a hole of the open regular file `fd` of `size` bytes: zeros
// that need not be read. 0 when `at` is in data or the system does not tell.
std::uint64_t hole_at(int fd, std::uint64_t at, std::uint64_t size);

// The bytes from `at` on up to the next hole of the open regular file `fd` of `size` bytes; up to
// the end when the system does not tell. Requires: `at` is in data (hole_at gave 0).
std::uint64_t data_at(int fd, std::uint64_t at, std::uint64_t size);

// What tells a regular file from the same file changed since: its identity, its size and the
// times of its last change of text and of status, with the time now (nanoseconds since the
// epoch).
struct FileTimes {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  std::int64_t now_ns = 0;
};

// The times of the regular file at `path`; nothing when it is none or the system does not tell.
std::optional<FileTimes> file_times(const std::string& path);

}  // namespace base

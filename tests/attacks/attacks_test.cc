// The built player and checker attacked through their save file, the disk and standard output.
// Each case runs the program in a fresh small world and checks what it says on standard error,
// its exit status and the bytes of the save file afterwards.
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <linux/capability.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "testing/testing.h"

namespace {

using testing_support::TempDir;

// For any value but Captured the parent's output pipe has no writer left once the program has
// started, so Ended::out stays empty and the case is judged by standard error and the exit status.
enum class Output {
  Captured,    // a pipe the test reads
  DevFull,     // every write fails with ENOSPC
  Closed,      // descriptor 1 is not open
  ReaderGone,  // a pipe whose reader has closed it, with SIGPIPE ignored
};

// The defaults run the player with its output captured and no limits; attacks() copies a Launch
// and changes the fields a case needs.
struct Launch {
  std::string program = ORVEL_PATH;
  std::vector<std::string> args;
  Output output = Output::Captured;
  rlim_t file_size_limit = RLIM_INFINITY;
  // Take away root's power to ignore file permissions, so that they bind the program.
  bool permissions_bind = false;
};

// Used by the child before exec when prctl refuses. The test lists such a case as not run, while
// 126 (preparation failed) and 127 (exec failed) reach the status comparison and fail it.
constexpr int kCannotDropPowers = 125;

struct Ended {
  std::string out, err;
  int status = -1;  // the exit status, or 128 + the signal that ended the program
};

// A running program with its standard input, output and error on pipes.
class Child {
 public:
  Child(const std::string& directory, const Launch& launch) {
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
        ::pipe2(err, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe: " << errno;
      return;
    }
    std::vector<std::string> words = {launch.program};
    words.insert(words.end(), launch.args.begin(), launch.args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    // A program that ends before reading its input must not end the test that writes to it:
    // the test's writes then fail instead, while the program keeps the usual disposition.
    ::signal(SIGPIPE, SIG_IGN);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::signal(SIGPIPE, SIG_DFL);
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(err[1], STDERR_FILENO);
      switch (launch.output) {
        case Output::Captured:
          ::dup2(out[1], STDOUT_FILENO);
          break;
        case Output::DevFull:
          ::dup2(::open("/dev/full", O_WRONLY | O_CLOEXEC), STDOUT_FILENO);
          break;
        case Output::Closed:
          ::close(STDOUT_FILENO);
          break;
        case Output::ReaderGone: {
          int gone[2];
          if (::pipe(gone) != 0) ::_exit(126);
          ::close(gone[0]);
          ::dup2(gone[1], STDOUT_FILENO);
          ::signal(SIGPIPE, SIG_IGN);
          break;
        }
      }
      if (launch.file_size_limit != RLIM_INFINITY) {
        const struct rlimit limit = {launch.file_size_limit, launch.file_size_limit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
      }
      if (launch.permissions_bind && ::geteuid() == 0) {
        // Dropped from the bounding set, the powers are not given back by exec.
        if (::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
            ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0) {
          ::_exit(kCannotDropPowers);
        }
      }
      if (::chdir(directory.c_str()) != 0) ::_exit(126);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
  }

  // The object owns a process and three descriptors, and a copy would close and wait for them a
  // second time.
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // Covers a Child that nobody finished, such as the first player held by a setup: it gets the end
  // of its input and is waited for.
  ~Child() {
    if (pid_ > 0) (void)finish();
  }

  void write(std::string_view text) {
    while (!text.empty()) {
      // A pipe may take part of the text, so the loop drops what was taken and sends the rest.
      const ssize_t n = ::write(in_, text.data(), text.size());
      if (n <= 0) return;
      text.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // Reads standard output until it holds `text` or ends; true when it holds it.
  bool read_until(std::string_view text) {
    // The search covers everything read so far, so a text split between two reads is found. The
    // bytes stay in ended_.out and are part of what finish() returns.
    while (ended_.out.find(text) == std::string::npos) {
      if (!read_from(out_, ended_.out)) return false;
    }
    return true;
  }

  // Ends the input, reads both outputs to their end and waits for the program.
  Ended finish() {
    // This comes first because a program waiting for Enter would otherwise never end, and the loop
    // below would wait for it forever.
    if (in_ >= 0) ::close(in_);
    in_ = -1;
    // Both pipes are drained together: reading one to its end first could hang once the program
    // fills the other and blocks.
    struct pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      for (int i = 0; i < 2; ++i) {
        // Any event counts, not just POLLIN, because a pipe closed without data reports a hang-up;
        // the read then returns 0 and the descriptor is retired.
        if (fds[i].fd >= 0 && fds[i].revents != 0 &&
            !read_from(fds[i].fd, i == 0 ? ended_.out : ended_.err)) {
          ::close(fds[i].fd);
          // poll ignores an entry with a negative descriptor, and the outer loop stops when both
          // are negative.
          fds[i].fd = -1;
        }
      }
    }
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Marks the process as waited for, so that the destructor does not call finish() again.
    pid_ = -1;
    ended_.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return ended_;
  }

 private:
  // Appends at most 4096 bytes and returns false at the end or on an error. One call makes one
  // successful read, so after poll has reported the descriptor it does not block.
  static bool read_from(int fd, std::string& into) {
    char buffer[4096];
    ssize_t n;
    do {
      n = ::read(fd, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  Ended ended_;
};

// A lamp that is switched on and off: every turn offers one event, whose dialog waits for Enter,
// and saves. Lamp off is value 0, on is value 1.
constexpr std::string_view kConfig =
    "# Path\nvornet w.vrd\nstory w.dlg\naspects aspects\nsave state.save\n";
constexpr std::string_view kDefinitions = "# On\nlamp: off>on\n\n# Off\nlamp: on>off\n";
constexpr std::string_view kStory = "# On\nSwitch the lamp on.\n\n# Off\nSwitch the lamp off.\n";

// The bytes of the save file of one aspect at `value`, as the player writes them: the count, the
// value, and the names trailer with its CRC-32.
std::string state(char value) {
  // The argument is the raw number 0 or 1, not the digit character.
  const std::string name = value == 0 ? "off" : "on";
  // The checksums are fixed bytes for these two contents; a change to the aspect's name, the value
  // names or the layout needs new ones.
  const std::string crc = value == 0 ? "dY\x85\xDE" : ":\x8A*\xF4";
  // The explicit lengths keep the zero bytes, at which a plain literal would be cut. With "on" the
  // parts add up to 4 + 8 + 8 + 12 + 4 + 2 + 4 = 42 bytes, with "off" to 43.
  return std::string("\x01\0\0\0", 4) + value + std::string(7, '\0') + "orvelnam" +
         std::string("\x01\0\0\0\x04\0\0\0lamp", 12) + static_cast<char>(name.size()) +
         std::string(3, '\0') + name + crc;
}
const std::string kOff = state(0);
const std::string kOn = state(1);

// Writes four files, the number that the entries_in checks build on. A setup calls it again to
// replace the configuration with one naming another save path.
void make_world(const TempDir& dir, std::string_view config = kConfig) {
  dir.write("orvel", config);
  dir.write("w.vrd", kDefinitions);
  dir.write("w.dlg", kStory);
  dir.write("aspects", "lamp: off\n");
}

std::string save_config(std::string_view save) {
  return "# Path\nvornet w.vrd\nstory w.dlg\naspects aspects\nsave " + std::string(save) + "\n";
}

// Counts direct entries, subdirectories included, without descending into them.
std::size_t entries_in(const std::string& directory) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(directory),
                                                std::filesystem::directory_iterator()));
}

// attacks() fills this by position, so a new field belongs at the end with a default, or every
// case has to be adapted.
struct Attack {
  std::string name;
  // Prepares the world (the lamp world is there already); what it returns is kept until the
  // attacked program has ended (a first player holding the save, say).
  std::function<std::shared_ptr<void>(const TempDir&)> setup;
  Launch launch;
  std::string input;
  // Compared for equality, so a warning repeated on the second turn of a "\n\n" input fails the
  // case.
  std::string err;  // standard error, whole
  int status;
  std::string save_path;                          // relative to the world
  std::optional<std::string> saved;               // the save file's bytes afterwards; none: no file
  std::function<void(const TempDir&)> also = {};  // further checks afterwards
  std::string out_has = {};                       // a line standard output must hold
};

std::shared_ptr<void> nothing() { return nullptr; }

// The bytes of sparse_save(dir, 1 << 16, std::nullopt): a count of 65,536 and zeros.
const std::string kSparseOfAnotherWorld = std::string("\0\0\1\0", 4) + std::string(8 << 16, '\0');

// A save of `count` values of 0 that are a hole; with a trailer of `count` empty names (another
// hole) when its CRC is given.
void sparse_save(const TempDir& dir, std::uint32_t count, std::optional<std::string> crc) {
  const std::string path = dir.at("state.save");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  const auto put = [fd](std::uint64_t at, const std::string& bytes) {
    EXPECT_EQ(static_cast<ssize_t>(bytes.size()),
              ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)));
  };
  std::string le_count(4, '\0');
  for (int i = 0; i < 4; ++i) le_count[i] = static_cast<char>((count >> (8 * i)) & 0xFF);
  const std::uint64_t trailer_at = 4 + 8 * std::uint64_t{count};
  put(0, le_count);
  if (crc) {
    put(trailer_at, "orvelnam" + le_count);
    put(trailer_at + 12 + 8 * std::uint64_t{count}, *crc);
  } else {
    EXPECT_EQ(0, ::ftruncate(fd, static_cast<off_t>(trailer_at)));
  }
  ::close(fd);
}

const std::string kLockRefused =
    "The saved state file \"state.save\" cannot be locked: \".state.save.lock\" is not a regular "
    "file\n";

// A setup that puts something at the lock file's path with `block`, then plays a first player,
// which must be refused as the attacked second one is, and leave the save alone.
std::function<std::shared_ptr<void>(const TempDir&)> with_first_player(
    std::function<void(const TempDir&)> block) {
  return [block](const TempDir& dir) -> std::shared_ptr<void> {
    dir.write("state.save", kOn);
    block(dir);
    Child first(dir.path(), Launch{});
    first.write("\n");
    const Ended ended = first.finish();
    EXPECT_EQ(1, ended.status);
    EXPECT_EQ(kLockRefused, ended.err);
    return nothing();
  };
}

// 250 characters fit the usual limit of 255 bytes for a name, but a temporary name shaped like
// .state.save.Ab12Cd.tmp adds 12, which makes 262.
const std::string kLongName(250, 's');

std::vector<Attack> attacks() {
  Launch player;
  Launch bound = player;
  bound.permissions_bind = true;
  Launch full_disk = player;
  full_disk.file_size_limit = 8;  // the state does not fit
  Launch to_dev_full = player;
  to_dev_full.output = Output::DevFull;
  Launch closed = player;
  closed.output = Output::Closed;
  Launch reader_gone = player;
  reader_gone.output = Output::ReaderGone;
  Launch checker;
  checker.program = ORVEL_CHECK_PATH;
  checker.args = {"orvel"};
  Launch checker_to_dev_full = checker;
  checker_to_dev_full.output = Output::DevFull;
  Launch checker_closed = checker;
  checker_closed.output = Output::Closed;
  Launch checker_from_save = checker;
  checker_from_save.args = {"--from-save", "orvel"};
  checker_from_save.permissions_bind = true;

  const auto with_save = [](std::string bytes) {
    return [bytes](const TempDir& dir) {
      dir.write("state.save", bytes);
      return nothing();
    };
  };
  const auto unreadable_save = [](const TempDir& dir) {
    ::chmod(dir.write("state.save", kOn).c_str(), 0);
    return nothing();
  };
  const std::string warning = "Warning: the state could not be saved to ";

  return {
      {"an unreadable save file stops start-up and stays", unreadable_save, bound, "\n",
       "Error loading state data: Permission denied\n", 1, "state.save", kOn},
      {"a save file in a read-only directory is written in place",
       [](const TempDir& dir) {
         make_world(dir, save_config("saves/state.save"));
         dir.write("saves/state.save", kOn);
         ::chmod(dir.at("saves").c_str(), 0555);
         return nothing();
       },
       bound, "\n", "", 0, "saves/state.save", kOff},
      {"a read-only directory without a save file is warned about once",
       [](const TempDir& dir) {
         make_world(dir, save_config("saves/state.save"));
         ::chmod(dir.mkdir("saves").c_str(), 0555);
         return nothing();
       },
       bound, "\n\n", warning + "\"saves/state.save\": Permission denied\n", 0, "saves/state.save",
       std::nullopt},
      {"a full disk keeps the previous state and is warned about once", with_save(kOn), full_disk,
       "\n\n", warning + "\"state.save\": File too large\n", 0, "state.save", kOn,
       [](const TempDir& dir) { EXPECT_EQ(4u + 2u, entries_in(dir.path())); }},
      {"a second player on the same save is refused",
       [](const TempDir& dir) -> std::shared_ptr<void> {
         dir.write("state.save", kOn);
         auto first = std::make_shared<Child>(dir.path(), Launch{});
         EXPECT_TRUE(first->read_until("> "));
         return first;
       },
       player, "\n", "The saved state file \"state.save\" is in use by another player\n", 1,
       "state.save", kOn},
      {"a FIFO as the lock file is refused at once",
       [](const TempDir& dir) {
         dir.write("state.save", kOn);
         ::mkfifo(dir.at(".state.save.lock").c_str(), 0600);
         return nothing();
       },
       player, "\n", kLockRefused, 1, "state.save", kOn},
      {"a directory as the lock file keeps both players off the save",
       with_first_player([](const TempDir& dir) { dir.mkdir(".state.save.lock"); }), player, "\n",
       kLockRefused, 1, "state.save", kOn},
      {"a dangling link as the lock file keeps both players off the save",
       with_first_player(
           [](const TempDir& dir) { ::symlink("elsewhere", dir.at(".state.save.lock").c_str()); }),
       player, "\n", kLockRefused, 1, "state.save", kOn},
      {"a save locked itself in a read-only directory stays locked after a save",
       [bound](const TempDir& dir) -> std::shared_ptr<void> {
         make_world(dir, save_config("saves/state.save"));
         dir.write("saves/state.save", kOn);
         ::chmod(dir.at("saves").c_str(), 0555);
         auto first = std::make_shared<Child>(dir.path(), bound);
         first->write("\n");
         // The first player has saved its turn once the lamp is off in the file.
         for (int i = 0; i < 1000 && testing_support::read_file(dir.at("saves/state.save")) != kOff;
              ++i) {
           ::usleep(10'000);
         }
         return first;
       },
       bound, "\n", "The saved state file \"saves/state.save\" is in use by another player\n", 1,
       "saves/state.save", kOff},
      {"a sparse save of another world is refused and kept",
       [](const TempDir& dir) {
         sparse_save(dir, 1 << 16, std::nullopt);
         return nothing();
       },
       player, "\n", "Error loading state data: expected 1 values, found 65536\n", 1, "state.save",
       kSparseOfAnotherWorld},
      {"a sparse save naming millions of aspects is matched at once",
       [](const TempDir& dir) {
         sparse_save(dir, 1 << 24, std::string("\xEF\x24\xFB\x81", 4));
         return nothing();
       },
       player, "\n",
       "Saved state matched to the changed world by name: 0 of 1 aspects keep their saved values\n",
       0, "state.save", kOn},
      {"a symbolic link is written through and stays a link",
       [](const TempDir& dir) {
         dir.write("real/kept.save", kOn);
         ::symlink("real/kept.save", dir.at("state.save").c_str());
         return nothing();
       },
       player, "\n", "", 0, "real/kept.save", kOff,
       [](const TempDir& dir) {
         EXPECT_TRUE(std::filesystem::is_symlink(dir.at("state.save")));
         EXPECT_EQ(2u, entries_in(dir.at("real")));  // the save and its lock file
       }},
      {"temporary files of a killed player are removed at start-up",
       [](const TempDir& dir) {
         dir.write("state.save", kOn);
         dir.write(".state.save.Ab12Cd.tmp", "half a sta");
         return nothing();
       },
       player, "", "", 0, "state.save", kOn,
       [](const TempDir& dir) {
         EXPECT_FALSE(std::filesystem::exists(dir.at(".state.save.Ab12Cd.tmp")));
       }},
      {"standard output on /dev/full ends the player", with_save(kOn), to_dev_full, "\n",
       "Error writing to standard output: No space left on device\n", 1, "state.save", kOn},
      {"a closed standard output ends the player", with_save(kOn), closed, "\n",
       "Error writing to standard output: Bad file descriptor\n", 1, "state.save", kOn},
      {"standard output without a reader ends the player", with_save(kOn), reader_gone, "\n",
       "Error writing to standard output: Broken pipe\n", 1, "state.save", kOn},
      {"an empty save value saves nothing",
       [](const TempDir& dir) {
         make_world(dir, save_config(""));
         return nothing();
       },
       player, "\n", "", 0, "state.save", std::nullopt,
       [](const TempDir& dir) { EXPECT_EQ(4u, entries_in(dir.path())); }},
      {"a save in a missing directory is warned about once",
       [](const TempDir& dir) {
         make_world(dir, save_config("nowhere/state.save"));
         return nothing();
       },
       player, "\n\n", warning + "\"nowhere/state.save\": No such file or directory\n", 0,
       "nowhere/state.save", std::nullopt},
      {"a save name too long for a temporary file is written in place",
       [](const TempDir& dir) {
         make_world(dir, save_config(kLongName));
         return nothing();
       },
       player, "\n", "", 0, kLongName, kOn},
      {"a save path with control characters is shown escaped",
       [](const TempDir& dir) {
         make_world(dir, save_config("no\x1b]0;where/state.save"));
         return nothing();
       },
       player, "\n", warning + "\"no\\u{1b}]0;where/state.save\": No such file or directory\n", 0,
       "state.save", std::nullopt},
      {"the checker's report on /dev/full fails the check", with_save(kOn), checker_to_dev_full, "",
       "Error writing to standard output: No space left on device\n", 1, "state.save", kOn},
      {"the checker's report to a closed standard output fails the check", with_save(kOn),
       checker_closed, "", "Error writing to standard output: Bad file descriptor\n", 1,
       "state.save", kOn},
      {"the checker refuses a sparse save of another world at once",
       [](const TempDir& dir) {
         sparse_save(dir, 1 << 16, std::nullopt);
         return nothing();
       },
       checker_from_save,
       "",
       "",
       1,
       "state.save",
       kSparseOfAnotherWorld,
       {},
       "state.save: error: Error loading state data: expected 1 values, found 65536"},
      {"the checker refuses an unreadable save file as the player does",
       unreadable_save,
       checker_from_save,
       "",
       "",
       1,
       "state.save",
       kOn,
       {},
       "state.save: error: Error loading state data: Permission denied"},
  };
}

// The expectations do not stop the test, so one failing case leaves the others to run, each in its
// own directory and named by the trace.
TEST(Attacks, EachIsToldAndLosesNoSave) {
  std::string not_run;
  for (const Attack& attack : attacks()) {
    SCOPED_TRACE(attack.name);
    TempDir dir;
    make_world(dir);
    std::shared_ptr<void> kept = attack.setup(dir);
    Ended ended;
    {
      Child child(dir.path(), attack.launch);
      child.write(attack.input);
      ended = child.finish();
    }
    // Ends a first player that the setup left running, before the save file is examined.
    kept.reset();
    if (ended.status == kCannotDropPowers) {
      not_run += "\n  " + attack.name;
      continue;
    }
    EXPECT_EQ(attack.err, ended.err);
    EXPECT_EQ(attack.status, ended.status) << ended.out;
    if (!attack.out_has.empty()) {
      EXPECT_NE(std::string::npos, ended.out.find(attack.out_has)) << ended.out;
    }
    const std::string save = dir.at(attack.save_path);
    ::chmod(save.c_str(), 0600);
    // The save was made readable just above, since one case leaves it with mode 0; the mode is
    // therefore not something these checks can see.
    if (attack.saved) {
      // PrintToString escapes the binary bytes, so a mismatch can be read in the report.
      EXPECT_EQ(testing::PrintToString(*attack.saved),
                testing::PrintToString(testing_support::read_file(save)));
    } else {
      EXPECT_FALSE(std::filesystem::exists(save));
    }
    if (attack.also) attack.also(dir);
  }
  // Skipping returns from the test, so it waits until all the cases that could run have been
  // checked.
  if (!not_run.empty()) {
    GTEST_SKIP() << "root may not give up overriding file permissions here, so these did not run:"
                 << not_run;
  }
}

}  // namespace

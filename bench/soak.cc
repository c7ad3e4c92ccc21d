// A long run of the player with saves, and kills at random moments: the soak test.
//
//   soak --player ORVEL --generate GENERATE_WORLD [--events N] [--turns T] [--kills K]
//        [--seed S] [--work DIR] [--slack MIB]
//
// It writes a hub world of N events (default 1,000) with generate_world into DIR (default: a new
// directory under the temporary directory, removed at the end), then:
//
// 1. plays T turns (default 1,000,000) in one run of the player with the save file, reading the
//    player's resident memory every 1% of the turns; the memory is flat when, after the first
//    10% of the turns, it never grows by more than 1% and 1 MiB (or --slack MiB) over what it
//    was then;
// 2. starts the player K times (default 100) on that save and kills it (SIGKILL) after a random
//    number of turns (1 to 2,000, or to T when it is less) and a random pause (up to 1 ms), so that
//    a kill lands at any point of a save; after each kill the save must read back whole, as the
//    world's own save;
// 3. starts the player once more, which must remove any temporary file a killed save left.
//
// Every line of input is "1" or empty: at a menu "1" takes the first event and an empty line
// shows the menu again; in a dialog an empty line goes on and "1" is told to be no command. So
// play always goes on, whatever the state a kill left. Prints what it measured and exits with 1
// when a check fails, 2 when it cannot run.
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <random>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <CLI/CLI.hpp>
#include <fmt/core.h>

#include "loading/load_world.h"
#include "loading/save_file.h"
#include "loading/saved_state.h"
#include "loading/world_config.h"
#include "presentation/screen.h"

namespace {

// The player's resident memory in bytes, from /proc; 0 when it cannot be read.
std::uint64_t resident_bytes(pid_t pid) {
  std::ifstream status(fmt::format("/proc/{}/status", pid));
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

// A running player whose standard input the soak writes and whose standard output it reads,
// counting the forward turns by their heading.
class Player {
 public:
  Player(const std::string& program, const std::string& config) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      ::execl(program.c_str(), program.c_str(), config.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;
  ~Player() {
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
    if (pid_ > 0) (void)wait();
  }

  bool started() const { return pid_ > 0 && in_ >= 0; }
  pid_t pid() const { return pid_; }
  std::uint64_t turns() const { return turns_; }

  // Feeds input and reads output until `turns` turns were played or the player ended; false when
  // it ended first.
  bool play_until(std::uint64_t turns) {
    // "1" and an empty line, about what a turn takes: input is written only a little ahead of
    // the turns seen, so that the player has little left to play when its input ends.
    static constexpr std::string_view kUnit = "1\n\n";
    static constexpr std::uint64_t kUnitsAhead = 256;
    static const std::string input = [] {
      std::string lines;
      for (int i = 0; i < 16; ++i) lines += kUnit;
      return lines;
    }();
    while (turns_ < turns) {
      const bool may_write = in_ >= 0 && units_written_ < 4 * turns_ + kUnitsAhead;
      struct pollfd fds[2] = {{out_, POLLIN, 0}, {in_, POLLOUT, 0}};
      if (::poll(fds, may_write ? 2 : 1, -1) < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (fds[0].revents != 0 && !read_some()) return false;
      if (may_write && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
        const ssize_t n = ::write(in_, input.data(), input.size());
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        if (n > 0) units_written_ += static_cast<std::uint64_t>(n) / kUnit.size();
      }
    }
    return true;
  }

  // Ends the input and waits for the player; its exit status, or 128 + the signal.
  int finish() {
    ::close(in_);
    in_ = -1;
    while (read_some()) {
    }
    return wait();
  }

  int kill() {
    ::kill(pid_, SIGKILL);
    return wait();
  }

 private:
  bool read_some() {
    char buffer[1 << 16];
    const ssize_t n = ::read(out_, buffer, sizeof buffer);
    if (n <= 0) return n < 0 && errno == EINTR;
    // The heading may be cut between two reads: the end of the bytes before is kept.
    const std::string_view heading = presentation::kForwardHeading;
    carry_.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t at = carry_.find(heading); at != std::string::npos;
         at = carry_.find(heading, at + heading.size())) {
      ++turns_;
    }
    carry_.erase(0, carry_.size() > heading.size() ? carry_.size() - heading.size() + 1 : 0);
    return true;
  }

  int wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::uint64_t turns_ = 0;
  std::uint64_t units_written_ = 0;
  std::string carry_;
};

// Why the save at `path` is not the whole save of a state of the world `names` names, or nothing.
std::optional<std::string> save_fault(const std::string& path, const loading::StateNames& names) {
  auto restored = loading::read_saved_state(path, names);
  if (!restored) return loading::describe(restored.error());
  if (restored->kept_by_name) return "its names are not the world's";
  return std::nullopt;
}

std::size_t temporaries_in(const std::string& dir) {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (loading::is_save_temporary(entry.path().filename().string(), "state.bin")) ++count;
  }
  return count;
}

double mib(std::uint64_t bytes) { return static_cast<double>(bytes) / (1 << 20); }

struct Options {
  std::string player, generate, work;
  std::uint64_t events = 1000, turns = 1'000'000, kills = 100, seed = 1;
  double slack_mib = 1;  // what the memory may grow by beyond 1%
};

int soak(const Options& options) {
  const std::string dir = std::filesystem::absolute(options.work).string();
  const std::string generate =
      fmt::format("'{}' --shape hub --events {} --seed {} --out '{}' >/dev/null", options.generate,
                  options.events, options.seed, dir);
  if (std::system(generate.c_str()) != 0) {
    std::fprintf(stderr, "soak: generate_world failed\n");
    return 2;
  }
  const std::string config = dir + "/orvel-save";
  const std::string save = dir + "/state.bin";
  // The names the world's saves have, loaded as the player loads them.
  const std::filesystem::path here = std::filesystem::current_path();
  auto paths = loading::open_world_config(config);
  if (!paths) return 2;
  loading::StopAtFirstFailure observer(stderr);
  auto world = loading::whole(loading::load_world(*paths, observer));
  std::filesystem::current_path(here);
  if (!world) return 2;
  const loading::StateNames names(world->definitions.aspect_table);
  fmt::print("soak: a hub world of {} events and {} aspects, {} turns with saves, then {} kills\n",
             options.events, names.aspect_count(), options.turns, options.kills);

  bool failed = false;
  {
    Player player(options.player, config);
    if (!player.started()) return 2;
    const std::uint64_t step = std::max<std::uint64_t>(options.turns / 100, 1);
    std::uint64_t settled = 0, most = 0, last = 0;
    for (std::uint64_t turns = step; turns <= options.turns; turns += step) {
      if (!player.play_until(turns)) break;
      last = resident_bytes(player.pid());
      if (turns <= options.turns / 10 || settled == 0) settled = last;
      most = std::max(most, last);
    }
    const int status = player.finish();
    const std::uint64_t allowed =
        settled + settled / 100 + static_cast<std::uint64_t>(options.slack_mib * (1 << 20));
    fmt::print(
        "memory: {:.1f} MiB after a tenth of the turns, {:.1f} MiB at the end, {:.1f} MiB "
        "at most\n",
        mib(settled), mib(last), mib(most));
    if (status != 0 || player.turns() < options.turns) {
      fmt::print("FAIL: the player ended with status {} after {} turns\n", status, player.turns());
      failed = true;
    }
    if (most > allowed) {
      fmt::print("FAIL: the memory grew past {:.1f} MiB\n", mib(allowed));
      failed = true;
    }
  }
  if (const auto fault = save_fault(save, names)) {
    fmt::print("FAIL: the save after the long run: {}\n", *fault);
    failed = true;
  }

  std::mt19937_64 random(options.seed);
  std::uint64_t killed = 0;
  for (std::uint64_t k = 0; k < options.kills; ++k) {
    Player player(options.player, config);
    if (!player.started()) return 2;
    const bool playing =
        player.play_until(1 + random() % std::min<std::uint64_t>(2000, options.turns));
    ::usleep(static_cast<useconds_t>(random() % 1000));
    if (player.kill() == 128 + SIGKILL && playing) ++killed;
    if (const auto fault = save_fault(save, names)) {
      fmt::print("FAIL: the save after kill {}: {}\n", k + 1, *fault);
      failed = true;
    }
  }
  const std::size_t left = temporaries_in(dir);
  {
    Player player(options.player, config);
    if (!player.started() || player.finish() != 0) failed = true;
  }
  fmt::print(
      "kills: {} while playing, every save whole; {} temporary files left, {} after the "
      "next start\n",
      killed, left, temporaries_in(dir));
  if (temporaries_in(dir) != 0) {
    fmt::print("FAIL: the next start left temporary files\n");
    failed = true;
  }
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app("The player soaked: a long run with saves, then kills at random moments");
  Options options;
  app.add_option("--player", options.player, "The player (orvel)")->required();
  app.add_option("--generate", options.generate, "generate_world")->required();
  app.add_option("--events", options.events, "The events of the hub world");
  app.add_option("--turns", options.turns, "The turns of the long run");
  app.add_option("--kills", options.kills, "The runs killed at random moments");
  app.add_option("--seed", options.seed, "The seed of the world and of the kills");
  app.add_option("--work", options.work, "The directory of the world; missing or empty");
  app.add_option("--slack", options.slack_mib, "MiB the memory may grow by beyond 1%");
  CLI11_PARSE(app, argc, argv);
  std::signal(SIGPIPE, SIG_IGN);  // a killed player's input
  std::optional<std::filesystem::path> made;
  if (options.work.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvel-soak-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 2;
    options.work = pattern;
    made = pattern;
  }
  const int status = soak(options);
  if (made) std::filesystem::remove_all(*made);
  return status;
}

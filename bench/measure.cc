// Runs one command and reports what it cost: the wall time from start to exit and the peak
// resident memory of the child (getrusage's ru_maxrss), for the benchmark script.
//
//   measure [--in FILE] [--dir DIR] -- COMMAND [ARG...]
//
// The command runs in DIR (default: here) with standard input from FILE (default: /dev/null) and
// standard output thrown away; standard error is kept. Prints one line on standard output,
// "<wall milliseconds> <peak kilobytes> <exit status>", and exits with 0 when the command could
// be run at all (whatever its status), 2 otherwise.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  const char* input = "/dev/null";
  const char* directory = nullptr;
  int first = 1;
  for (; first < argc; ++first) {
    const std::string_view flag = argv[first];
    if (flag == "--") {
      ++first;
      break;
    }
    if ((flag == "--in" || flag == "--dir") && first + 1 < argc) {
      (flag == "--in" ? input : directory) = argv[++first];
      continue;
    }
    std::fprintf(stderr, "usage: measure [--in FILE] [--dir DIR] -- COMMAND [ARG...]\n");
    return 2;
  }
  if (first >= argc) {
    std::fprintf(stderr, "measure: no command\n");
    return 2;
  }

  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child < 0) {
    std::fprintf(stderr, "measure: fork: %s\n", std::strerror(errno));
    return 2;
  }
  if (child == 0) {
    if (directory != nullptr && ::chdir(directory) != 0) _exit(126);
    const int in = ::open(input, O_RDONLY);
    const int out = ::open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0) _exit(126);
    ::execvp(argv[first], argv + first);
    std::fprintf(stderr, "measure: cannot run %s: %s\n", argv[first], std::strerror(errno));
    _exit(127);
  }
  int status = 0;
  struct rusage usage{};
  while (::wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::fprintf(stderr, "measure: wait: %s\n", std::strerror(errno));
      return 2;
    }
  }
  const auto end = std::chrono::steady_clock::now();
  const double milliseconds = std::chrono::duration<double, std::milli>(end - start).count();
  const int exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf("%.3f %ld %d\n", milliseconds, usage.ru_maxrss, exit_status);
  return exit_status == 126 || exit_status == 127 ? 2 : 0;
}

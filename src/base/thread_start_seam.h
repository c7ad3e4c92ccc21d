// For tests only: thread starts that fail as they do when the system is out of threads, so that
// the code that then does the work itself can be tried.
#pragma once

#include <cstddef>

namespace base {

// While one exists, only the first `allowed` threads that ThreadGroup::start() is asked for start;
// the others fail.
class FailingThreadStarts {
 public:
  explicit FailingThreadStarts(std::size_t allowed);
  FailingThreadStarts(const FailingThreadStarts&) = delete;
  FailingThreadStarts& operator=(const FailingThreadStarts&) = delete;
  ~FailingThreadStarts();
};

}  // namespace base

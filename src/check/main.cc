/*
 * Runs the checker on the standard streams and returns its status.
 */
#include <cstdio>
#include <unistd.h>

#include "base/file.h"
#include "check/run.h"

int main(int argc, char** argv) {
  base::occupy_standard_descriptors();
  return check::run(argc, argv, stdout, stderr, ::isatty(STDERR_FILENO) == 1);
}

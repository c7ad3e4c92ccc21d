#include <cstdio>
#include <unistd.h>

#include "check/run.h"

int main(int argc, char** argv) {
  return check::run(argc, argv, stdout, stderr, ::isatty(STDERR_FILENO) == 1);
}

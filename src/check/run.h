// The command line of orvel-check: options, the check, the report on standard output, the exit
// status (0 without errors, 1 with errors or, with --werror, warnings, 2 for wrong usage).
#pragma once

#include <cstdio>

namespace check {

// Runs the checker on the arguments as main receives them. Usage errors are described on `err`;
// --help prints the options on `out`. The progress bar is drawn on `err` when `err_is_terminal`.
int run(int argc, const char* const* argv, std::FILE* out, std::FILE* err, bool err_is_terminal);

}  // namespace check

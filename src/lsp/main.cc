/*
 * Runs the language server as a process: the command line is parsed first, and only once it is
 * accepted does the serve loop take over standard input and output, its result becoming the exit
 * status.
 */
#include <cstdio>
#include <sstream>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "base/file.h"
#include "base/platform.h"
#include "lsp/server.h"

int main(int argc, char** argv) {
  base::occupy_standard_descriptors();
  CLI::App app(
      "The language server of orvel worlds: an editor starts it and speaks the Language Server "
      "Protocol with it on standard input and output. It finds the world of the files opened "
      "(the nearest configuration file \"orvel\" upwards, or the one named by the editor's "
      "initialization option \"config\"), loads it with the unsaved buffers laid over the disk, "
      "and publishes every error and every finding of the checker that needs no exploration "
      "while the author types.",
      "orvel-lsp");
  // CLI11 reports through exceptions; they end here, as an exit status.
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    std::ostringstream out_text;
    std::ostringstream err_text;
    const int code = app.exit(error, out_text, err_text);
    if (base::write_text(stdout, out_text.str()) != 0) return 1;
    (void)base::write_text(stderr, err_text.str());
    // Asking for help also ends up here, with code 0, and stays a success. A real parse error
    // becomes 2 whatever number CLI11 gives it, and 1 above means standard output could not be
    // written.
    return code == 0 ? 0 : 2;
  }
  return lsp::serve(base::fd_source(STDIN_FILENO), [](std::string_view bytes) {
    return base::write_all(STDOUT_FILENO, bytes).has_value();
  });
}

/*
 * Builds three files into the program's read-only data and hands each out as a view of its bytes,
 * so that nothing is opened at run time.
 */
#include "publish/page_parts.h"

// The files themselves, taken in whole by the assembler; their paths are the build's.
#define ORVEL_EMBED(name, path)         \
  asm(".section .rodata\n"              \
      ".global " #name "_start\n" #name \
      "_start:\n"                       \
      ".incbin \"" path                 \
      "\"\n"                            \
      ".global " #name "_end\n" #name   \
      "_end:\n"                         \
      ".previous\n")

// Each path must be a macro for a string literal, since it is joined to the assembler text around
// it.
ORVEL_EMBED(orvel_module, ORVEL_MODULE_FILE);
ORVEL_EMBED(orvel_page, ORVEL_PAGE_FILE);
ORVEL_EMBED(orvel_glue, ORVEL_GLUE_FILE);

// Declared as arrays, so that each name stands for the label's address; a pointer would be read
// from the file's own bytes. C linkage keeps the names equal to the labels.
extern "C" const char orvel_module_start[], orvel_module_end[];
extern "C" const char orvel_page_start[], orvel_page_end[];
extern "C" const char orvel_glue_start[], orvel_glue_end[];

namespace publish {

// The length is the distance between the labels: zero bytes inside count, and no terminator
// follows.
std::string_view player_module() {
  return {orvel_module_start, static_cast<std::size_t>(orvel_module_end - orvel_module_start)};
}
std::string_view page_template() {
  return {orvel_page_start, static_cast<std::size_t>(orvel_page_end - orvel_page_start)};
}
std::string_view page_script() {
  return {orvel_glue_start, static_cast<std::size_t>(orvel_glue_end - orvel_glue_start)};
}

}  // namespace publish

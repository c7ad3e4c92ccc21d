// What can be typed where a name goes: an aspect at the start of a condition, a value of the
// aspect after its ":", an event's name in a step of a story test script that names one, and a
// configuration key of the section it stands in. Nowhere else is anything offered. Where a name
// goes is decided by the readers' own rules (header lines, the condition syntax, the terms, the
// script steps, the configuration's key lines).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/features.h"
#include "lsp/workspace.h"

namespace lsp {

// The protocol's kinds of completion items this server offers.
enum CompletionKind : int {
  kPropertyItem = 10,  // a configuration key
  kVariableItem = 6,   // an aspect
  kValueItem = 12,     // a value
  kEventItem = 23,     // an event
};

struct Completions {
  // Where the name being typed starts (from 1, in characters): an item replaces the text from
  // there to the place asked about.
  std::size_t column = 0;
  std::vector<std::string> names;
  int kind = 0;
};

// What can be typed at `column` (from 1, in characters) of `line` (from 0) of `text`, a file of
// the world whose role is `role`.
Completions completions_at(const LoadedSources& world, const WorldFiles& files, FileRole role,
                           std::string_view text, std::size_t line, std::size_t column);

}  // namespace lsp

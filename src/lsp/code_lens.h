// The lens above each event header of a definition file: how many places name the event, and,
// once an exploration of the world has run, in how few calls it can be called or that it never
// can.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/occurrences.h"
#include "lsp/reach.h"

namespace lsp {

// "3 references" (or "1 reference"), after "reachable in 4 calls · " ("in 1 call") when `reach`
// (null before any exploration) has `event` callable, "never callable · " when it has it never
// callable in a complete exploration, "not reached within the bound · " when an exploration that
// stopped at its bound never called it; nothing before when `reach` has no word of the event.
std::string lens_title(const Reachability* reach, std::string_view event, std::size_t references);

struct Lens {
  Place place;  // the header's name
  std::string title;
};

// The lens of every event whose header stands in the file `path`, in the order of the file. An
// event's references are the places references_to gives without the declaration: the headers
// of its dialogs, the steps of test scripts and the "# Check" lines that name it.
std::vector<Lens> code_lenses(const WorldNames& world, const std::string& path,
                              const Reachability* reach);

}  // namespace lsp

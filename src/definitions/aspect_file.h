// The aspect file: one aspect per line, "name: default", declared before any definition file is
// read, so that these aspects take the lowest indices and their defaults are value 0. The same
// line rule serves the aspect default lines at the top of a single definition file.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "definitions/aspect_table.h"
#include "world/event_system.h"

namespace definitions {

enum class AspectLineErrorKind {
  InvalidDefault,  // a non-blank line without ":"
  AddingAspect,    // the declaration was refused
};

struct AspectLineError {
  AspectLineErrorKind kind;
  std::string line = {};       // InvalidDefault only: the trimmed line
  AddAspectError adding = {};  // AddingAspect only
};

std::string describe(const AspectLineError& error);

enum class AspectFileErrorKind {
  OpenFailed,
  ReadFailed,  // a line could not be read or is not valid UTF-8
  Line,        // a line broke the line rule
};

struct AspectFileError {
  AspectFileErrorKind kind;
  std::string path;                 // the aspect file
  AspectLineError line_error = {};  // Line only
};

// "Error parsing aspect file \"path\": " and the kind's text.
std::string describe(const AspectFileError& error);

// Declares the aspect of one line (untrimmed): blank lines declare nothing; otherwise the text
// before the first ":" names the aspect and the text after it the default (a second ":" belongs
// to the default, where the name rule refuses it).
std::expected<void, AspectLineError> read_aspect_line(std::string_view line,
                                                      world::EventSystem& system,
                                                      AspectTable& aspects);

// The column (from 1, in characters) at which read_aspect_line finds the default of the aspect
// line `line` (untrimmed): where it starts, or for an empty default the column after the line.
// Requires: `line` holds a ":".
std::size_t aspect_default_column(std::string_view line);

// Declares the aspects of every line of the file at `path`, stopping at the first failure (the
// aspects of earlier lines stay declared). The file is closed before this returns.
// The text below the level of the file: the kind's text, with the line's for a failing line.
std::string describe_in_file(const AspectFileError& error);

// `declared` is told of every aspect a line declares, with the line's number (from 1).
std::expected<void, AspectFileError> load_aspect_file(
    const std::string& path, world::EventSystem& system, AspectTable& aspects,
    const std::function<void(world::Index aspect, std::size_t line)>& declared = {});

}  // namespace definitions

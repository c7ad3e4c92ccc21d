// The report of a check, printed for people or for programs.
//
// As text, errors and warnings come first, one line each in the form compilers and editors use,
// "FILE:LINE: error: TEXT" ("FILE: error: TEXT" without a line), each followed by its notes
// ("FILE:LINE: note: TEXT"); then a summary of the world, its exploration and the files written,
// and the counts of errors and warnings.
//
// As JSON, one object: "config", "errors" and "warnings" (arrays of objects with "kind", "file",
// "line" and "column" (null without one), "message" and "notes", and for some warnings "event",
// "dialog", "aspect", "value", "key", "ending", "path", "paths", "values", "did_you_mean" or
// "never_callable"), "world", "exploration" (null when the world was not explored), "graph",
// "state_graph" and "status".
#pragma once

#include <string>

#include "check/findings.h"

namespace check {

std::string report_text(const Report& report, bool werror);

// The JSON document, indented, with a final line break.
std::string report_json(const Report& report, bool werror);

// Any document as report_json writes its own: indented, invalid UTF-8 replaced, a final line
// break.
std::string json_text(const Json& document);

}  // namespace check

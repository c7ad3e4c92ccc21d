// Findings as every tool reports them: the checker's errors and warnings, the failures of story
// tests, the notes of random games. A finding has a severity, a place in a file, a message, notes
// at places of their own, and a kind code that programs may rely on. Findings are printed in one
// text form, the one compilers and editors use:
//
//   FILE:LINE:COLUMN: warning: MESSAGE
//   FILE:LINE: note: NOTE
//
// (the line and the column left out where unknown), and in one JSON form. Names and input quoted
// in messages are quoted by quote(), so that they read the same from every tool.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/name_path.h"

namespace diagnostics {

using Json = nlohmann::ordered_json;

enum class Severity { Error, Warning, Note };

// "error", "warning", "note".
std::string_view severity_text(Severity severity);

// A place in a file as the loaders know it; 0 for what is not known.
struct Location {
  std::string file;            // as it can be opened from where the program was started
  std::size_t line = 0;        // from 1
  std::size_t column = 0;      // from 1, in characters
  std::size_t end_column = 0;  // the column after the last character of the place
  bool operator==(const Location&) const = default;
  auto operator<=>(const Location&) const = default;
};

// "FILE:LINE:COLUMN", "FILE:LINE" or "FILE": the start of a line an editor can follow. What would
// act on a terminal is escaped in the path.
std::string where(const Location& location);

// A hint below a finding, at its own place.
struct Note {
  Location where;
  std::string text;
};

// A name that looks misspelt and the names it may have been meant to be, nearest first: a fix
// puts one of them in place of the text at `where` (its line, column and end column).
struct Suggestion {
  Location where;
  std::vector<std::string> names;
  bool operator==(const Suggestion&) const = default;
};

struct Diagnostic {
  Severity severity = Severity::Error;
  // A short code that stays the same from release to release ("never-callable"); the JSON
  // form's "kind". Codes are constants: the view outlives every diagnostic.
  std::string_view kind = {};
  Location where = {};
  std::string message = {};
  std::vector<Note> notes = {};
  // What a program reading the JSON form may want beyond the message (the names, the counts), as
  // members of an object placed after "notes".
  Json fields = Json::object();
  // For a did-you-mean finding whose misspelt name has a known place: the name's place and what
  // it may have been meant to be (the hint of its notes, for programs that fix it); no names for
  // the others.
  Suggestion suggestion = {};
};

// The finding's line and the lines of its notes, each ending with a line break.
std::string text(const Diagnostic& diagnostic);
// Writes text(diagnostic) to `out`.
void print(std::FILE* out, const Diagnostic& diagnostic);

// {"file", "line", "column"}: the line and the column null where unknown, and "end_column" only
// where known.
Json to_json(const Location& location);
// {"kind", the place as to_json(Location) has it, "message", "notes": [{place, "message"}], and
// then the fields}. The severity is the array's the caller places it in.
Json to_json(const Diagnostic& diagnostic);

// A name or a text of the input as messages quote it: between double quotes, with control,
// invisible and combining characters escaped as base::quoted() escapes them, and cut after 200
// characters ("..." then added), so that no input reaches a terminal raw or at length.
std::string quote(std::string_view text);

// A name path as one name: its parts joined by "/", a part that holds "/" itself quoted, so that
// the name of "# a/b" and the name of "# a" with "## b" under it differ. Not yet quoted.
std::string name_text(const base::NamePath& path);

}  // namespace diagnostics

/*
 * Turns findings into text lines and into ordered JSON, and quotes names for their messages. Both
 * forms build on the place: text() starts each line with where(), and to_json(Diagnostic) merges
 * in the object that to_json(Location) returns. The path is escaped in where() alone; the JSON
 * form takes it as stored.
 */
#include "diagnostics/diagnostic.h"

#include <cstdlib>

#include <fmt/format.h>

#include "base/quote.h"
#include "base/text.h"

namespace diagnostics {

std::string_view severity_text(Severity severity) {
  switch (severity) {
    case Severity::Error:
      return "error";
    case Severity::Warning:
      return "warning";
    case Severity::Note:
      return "note";
  }
  std::abort();  // not reached: every severity returns above
}

std::string where(const Location& location) {
  // Paths come from the file system, the configuration and the command line.
  const std::string file = base::safe_text(location.file);
  // A column without a line is dropped: {"a", 0, 7} gives just "a".
  if (!location.line) return file;
  if (!location.column) return fmt::format("{}:{}", file, location.line);
  return fmt::format("{}:{}:{}", file, location.line, location.column);
}

std::string text(const Diagnostic& diagnostic) {
  std::string out = fmt::format("{}: {}: {}\n", where(diagnostic.where),
                                severity_text(diagnostic.severity), diagnostic.message);
  for (const Note& note : diagnostic.notes) {
    out += fmt::format("{}: note: {}\n", where(note.where), note.text);
  }
  return out;
}

void print(std::FILE* out, const Diagnostic& diagnostic) {
  fmt::print(out, "{}", text(diagnostic));
}

Json to_json(const Location& location) {
  Json out = Json::object();
  out["file"] = location.file;
  out["line"] = location.line ? Json(location.line) : Json(nullptr);
  out["column"] = location.column ? Json(location.column) : Json(nullptr);
  if (location.end_column) out["end_column"] = location.end_column;
  return out;
}

Json to_json(const Diagnostic& diagnostic) {
  Json out = Json{{"kind", diagnostic.kind}};
  // Json keeps the order of insertion, so merging here puts the place between "kind" and
  // "message".
  out.update(to_json(diagnostic.where));
  out["message"] = diagnostic.message;
  Json notes = Json::array();
  for (const Note& note : diagnostic.notes) {
    Json entry = to_json(note.where);
    entry["message"] = note.text;
    notes.push_back(std::move(entry));
  }
  out["notes"] = std::move(notes);
  // A field with the key of an earlier member, such as "message", replaces that member's value and
  // keeps its position.
  for (const auto& [key, value] : diagnostic.fields.items()) out[key] = value;
  return out;
}

std::string quote(std::string_view text) {
  // The cut comes before the quoting, so the closing quote is never cut off and the quotes don't
  // count towards the 200 characters.
  return base::quoted(base::shortened(base::to_display(text)));
}

std::string name_text(const base::NamePath& path) {
  std::string out;
  for (const std::string& part : path) {
    if (!out.empty()) out += '/';
    out += part.find('/') == std::string::npos ? part : base::quoted(part);
  }
  return out;
}

}  // namespace diagnostics

#include "lsp/completion.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>
#include <variant>

#include "base/text.h"
#include "conditions/condition_parser.h"
#include "config/config_file.h"
#include "definitions/condition_term.h"
#include "diagnostics/diagnostic.h"
#include "headers/header_line.h"
#include "loading/world_config.h"
#include "playtest/script.h"

namespace lsp {
namespace {

// The headers open at the start of line `line` (from 0), and whether that line is a header, as
// every reader of headers reads them.
struct HeadersAt {
  headers::HeaderStack open;
  bool header = false;
  bool any_before = false;  // a header stands before the line
};

HeadersAt headers_at(const Lines& lines, std::size_t line) {
  HeadersAt out;
  for (std::size_t n = 0; n <= line && n < lines.size(); ++n) {
    auto outcome = headers::parse_header_line(out.open, lines.line(n));
    if (!std::holds_alternative<headers::NotAHeader>(outcome)) {
      if (n == line) {
        out.header = true;
        return out;
      }
      out.any_before = true;
      if (auto* header = std::get_if<headers::HeaderLine>(&outcome)) {
        headers::commit_header(out.open, std::move(*header));
      }
    }
  }
  return out;
}

// The byte offset of `column` (from 1, in characters) in `line`; its length past its end.
std::size_t offset_of(std::string_view line, std::size_t column) {
  std::size_t seen = 0;
  for (std::size_t pos = 0; pos < line.size(); ++pos) {
    if ((static_cast<unsigned char>(line[pos]) & 0xc0) == 0x80) continue;
    if (++seen == column) return pos;
  }
  return line.size();
}

// `typed`, a part of `before` that ends it, as the place where it starts.
std::size_t start_of(std::string_view before, std::string_view typed) {
  return base::character_count(before.substr(0, before.size() - typed.size())) + 1;
}

// The names of a condition expression that starts at the byte `start` of `before`, the text of a
// line before the place.
Completions in_expression(const LoadedSources& world, std::string_view before, std::size_t start) {
  const std::string_view term =
      before.substr(std::max(start, conditions::condition_begin(before, before.size())));
  const definitions::TermName name = definitions::term_name_at_end(term);
  Completions out;
  out.column = start_of(before, name.typed);
  if (!world.definitions) return out;
  const definitions::AspectTable& aspects = world.definitions->aspect_table;
  for (world::Index a = 0; a < aspects.size(); ++a) {
    const definitions::AspectEntry& aspect = aspects.at(a);
    if (!name.value) {
      out.names.push_back(aspect.name);
    } else if (aspect.name == name.aspect) {
      for (const std::string& value : aspect.value_names) {
        if (!value.empty()) out.names.push_back(value);
      }
    }
  }
  out.kind = name.value ? kValueItem : kVariableItem;
  return out;
}

Completions in_condition(const LoadedSources& world, const WorldFiles& files, const Lines& lines,
                         std::size_t line, std::string_view before) {
  const HeadersAt at = headers_at(lines, line);
  if (at.header) return {};
  // Before the first header of a single definition file, lines declare aspects.
  std::error_code error;
  if (!at.any_before && std::filesystem::is_regular_file(files.definitions, error)) return {};
  // "#" starts a comment.
  if (before.find('#') != std::string_view::npos) return {};
  return in_expression(world, before, 0);
}

constexpr char kBegun = '\x01';

Completions in_script(const LoadedSources& world, std::string_view before) {
  // The step the line would be with a name begun where the place is (a control character no
  // name holds): a step that names an event takes the name from there. Without it, the place
  // is in a comment.
  const auto step = playtest::parse_script_line(std::string(before) + kBegun);
  if (!step || !*step || !(*step)->argument.ends_with(kBegun)) return {};
  const std::string_view argument = (*step)->argument;
  if ((*step)->kind == playtest::StepKind::Expect) {
    // A condition of requirements, read as definition files read theirs.
    return in_expression(world, before, before.size() - (argument.size() - 1));
  }
  if (!playtest::names_event((*step)->kind)) return {};
  Completions out;
  out.column = start_of(before, argument.substr(0, argument.size() - 1));
  out.kind = kEventItem;
  if (!world.definitions) return out;
  std::set<std::string> seen;
  const definitions::EventNameTable& events = world.definitions->event_names;
  for (std::size_t e = 0; e < events.size(); ++e) {
    std::string name = diagnostics::name_text(events.at(e));
    if (seen.insert(name).second) out.names.push_back(std::move(name));
  }
  return out;
}

Completions in_config(const LoadedSources& world, const Lines& lines, std::size_t line,
                      std::string_view before) {
  const HeadersAt at = headers_at(lines, line);
  if (at.header) return {};
  const std::string_view typed = base::trim_start(before);
  if (!typed.empty()) {
    const auto [key, value] = config::split_key_value(typed);
    if (key != typed) {
      // The endings are conditions.
      const std::string full = config::full_key(at.open, key);
      if (full == loading::kEndingKey || full == loading::kFailureKey) {
        return in_expression(world, before, before.size() - value.size());
      }
      return {};
    }
  }
  Completions out;
  out.column = start_of(before, typed);
  out.kind = kPropertyItem;
  const std::string section = config::full_key(at.open, "");
  for (const std::string& key : loading::known_keys()) {
    if (!key.starts_with(section)) continue;
    const std::string_view own = std::string_view(key).substr(section.size());
    // A key of a section below this one is none that can stand here.
    if (!section.empty() && own.find(':') != std::string_view::npos) continue;
    out.names.emplace_back(own);
  }
  return out;
}

}  // namespace

Completions completions_at(const LoadedSources& world, const WorldFiles& files, FileRole role,
                           std::string_view text, std::size_t line, std::size_t column) {
  const Lines lines(text);
  if (line >= lines.size()) return {};
  const std::string_view whole = lines.line(line);
  const std::string_view before = whole.substr(0, offset_of(whole, column));
  switch (role) {
    case FileRole::Definitions:
      return in_condition(world, files, lines, line, before);
    case FileRole::TestScript:
      return in_script(world, before);
    case FileRole::Configuration:
      return in_config(world, lines, line, before);
    case FileRole::Aspects:
    case FileRole::Story:
    case FileRole::Outside:
      break;
  }
  return {};
}

}  // namespace lsp

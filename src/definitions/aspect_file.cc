/*
 * Reads aspect declarations line by line into the event system and the aspect table, and words the
 * failures. load_aspect_file opens the file and hands each line to read_aspect_line, which splits
 * it at the first colon and leaves trimming and checking of the names to
 * AspectTable::declare_aspect. Errors are wrapped on the way up, from table to line to file, and
 * the describe functions unwrap them in the same layers.
 */
#include "definitions/aspect_file.h"

#include <cstdlib>

#include <fmt/format.h>

#include "base/file.h"
#include "base/line_reader.h"
#include "base/quote.h"
#include "base/text.h"
#include "base/text_input.h"

namespace definitions {
namespace {

// Gives the text without the path, so that describe can put the path in front and describe_in_file
// can leave it out.
std::string describe_kind(const AspectFileError& error) {
  switch (error.kind) {
    case AspectFileErrorKind::OpenFailed:
      return "Failed to open vornet aspect file";
    case AspectFileErrorKind::ReadFailed:
      return "Failed to read vornet aspect file";
    case AspectFileErrorKind::Line:
      return describe(error.line_error);
  }
  std::abort();  // not reached: every kind returns above
}

}  // namespace

std::string describe(const AspectLineError& error) {
  switch (error.kind) {
    case AspectLineErrorKind::InvalidDefault:
      return fmt::format("Invalid aspect default: {}", base::shown_input(error.line));
    case AspectLineErrorKind::AddingAspect:
      return fmt::format("Error adding default aspect: {}", describe(error.adding));
  }
  std::abort();  // not reached: every kind returns above
}

std::string describe_in_file(const AspectFileError& error) { return describe_kind(error); }

std::string describe(const AspectFileError& error) {
  return fmt::format("Error parsing aspect file \"{}\": {}", base::safe_text(error.path),
                     describe_kind(error));
}

std::expected<void, AspectLineError> read_aspect_line(std::string_view line,
                                                      world::EventSystem& system,
                                                      AspectTable& aspects) {
  line = base::trim(line);
  if (line.empty()) return {};
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) {
    return std::unexpected(
        AspectLineError{.kind = AspectLineErrorKind::InvalidDefault, .line = std::string(line)});
  }
  // Only the first colon splits: "door:a:b" passes "a:b" as the default, and the name rule then
  // refuses it. Both parts go in untrimmed, as declare_aspect trims them itself.
  auto declared = aspects.declare_aspect(system, line.substr(0, colon), line.substr(colon + 1));
  if (!declared) {
    return std::unexpected(
        AspectLineError{.kind = AspectLineErrorKind::AddingAspect, .adding = declared.error()});
  }
  return {};
}

// Trimming only the front leaves a suffix of the line, so the difference in size is the prefix
// before the default. For "door: closed" that is 12 - 6 = 6 characters, giving column 7; for
// "door: " the value is empty and the result is again 7, just past the end.
std::size_t aspect_default_column(std::string_view line) {
  const std::string_view value = base::trim_start(line.substr(line.find(':') + 1));
  return base::characters(line.substr(0, line.size() - value.size())) + 1;
}

std::expected<void, AspectFileError> load_aspect_file(
    const std::string& path, world::EventSystem& system, AspectTable& aspects,
    const std::function<void(world::Index aspect, std::size_t line)>& declared) {
  auto file = base::TextInput::open(path);
  if (!file)
    return std::unexpected(AspectFileError{.kind = AspectFileErrorKind::OpenFailed, .path = path});
  base::LineReader reader(file->source());
  std::string line;
  for (;;) {
    // The result has three outcomes: an error, false at the end of the input, or true with the
    // text in line.
    auto got = reader.next(line);
    if (!got)
      return std::unexpected(
          AspectFileError{.kind = AspectFileErrorKind::ReadFailed, .path = path});
    if (!*got) return {};
    // A line adds at most one aspect, at the index equal to the old size. Comparing sizes
    // afterwards also tells a declaration from a blank line, which succeeds without adding
    // anything.
    const std::size_t before = aspects.size();
    if (auto read = read_aspect_line(line, system, aspects); !read) {
      return std::unexpected(AspectFileError{
          .kind = AspectFileErrorKind::Line, .path = path, .line_error = read.error()});
    }
    // An empty std::function tests false; calling it would throw, so the test must come first.
    if (declared && aspects.size() > before) declared(before, reader.line_number());
  }
}

}  // namespace definitions

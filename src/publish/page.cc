/*
 * Builds the page by filling the template's marks with the title, the world's data and the script.
 * The data is one JSON object: names go through json_string, while file contents and the module go
 * through base64, so that arbitrary bytes fit into text. The title goes through html_text instead,
 * because it lands in markup.
 */
#include "publish/page.h"

#include <fmt/format.h>

#include "publish/page_parts.h"

namespace publish {
namespace {

// A JSON string of `text`, safe inside a script element: "<" is escaped too, so that no
// "</script>" can close it.
std::string json_string(std::string_view text) {
  std::string out(1, '"');
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the test for control
    // characters below; unsigned, the bytes of UTF-8 text are copied as they are.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || c == '<' || c == '>' || c == '&') {
      out += fmt::format("\\u{:04x}", byte);
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

// `text` safe as HTML text.
std::string html_text(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four digits for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      group = group << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    }
    for (std::size_t k = 0; k < 4; ++k) {
      // n bytes fill n + 1 digits and the rest is padding: "f" makes the group 0x660000, whose
      // first two digits are 25 and 32, so "Zg==".
      out += k <= n ? kDigits[(group >> (18 - 6 * k)) & 0x3F] : '=';
    }
  }
  return out;
}

std::string make_page(const PageWorld& world, std::string_view module) {
  // Doubled braces are literal ones in the format. The "files" object stays open here for the loop
  // to add to, and is closed just before "module".
  std::string data =
      fmt::format(R"({{"key":{},"save":{},"files":{{"/orvel":"{}")", json_string(world.key),
                  world.save ? json_string(*world.save) : "null", base64(world.configuration));
  for (const PageFile& file : world.files) {
    data += fmt::format(R"(,{}:"{}")", json_string(file.path), base64(file.bytes));
  }
  data += fmt::format(R"(}},"module":"{}"}})", base64(module));
  // One pass over the template: what is put in is never searched for the marks.
  const std::string_view marks[] = {"@TITLE@", "@WORLD@", "@GLUE@"};
  const std::string title = html_text(world.title);
  // These are views, so `title` and `data` must outlive the loop. The order must match `marks`.
  const std::string_view values[] = {title, data, page_script()};
  std::string out;
  const std::string_view page = page_template();
  for (std::size_t at = 0; at < page.size();) {
    const std::size_t mark = page.find('@', at);
    if (mark == std::string_view::npos) {
      out.append(page.substr(at));
      break;
    }
    out.append(page.substr(at, mark - at));
    at = mark;
    bool put = false;
    for (std::size_t m = 0; m < std::size(marks) && !put; ++m) {
      if (page.substr(at).starts_with(marks[m])) {
        out.append(values[m]);
        at += marks[m].size();
        put = true;
      }
    }
    // An "@" that starts no mark is ordinary text; stepping past it keeps the loop moving.
    if (!put) out += page[at++];
  }
  return out;
}

}  // namespace publish

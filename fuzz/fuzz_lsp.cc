// The language server fed a stream of bytes as an editor would send them, in memory: framed
// messages or anything else. "@WORLD@" in the input stands for the directory of a small world
// written once (with_world), so that inputs can open, change and close its files by URI. Whatever
// comes, the server writes framed JSON messages and nothing else.
#include <algorithm>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "lsp/server.h"
#include "lsp/transport.h"

namespace {

constexpr std::pair<std::string_view, std::string_view> kFiles[] = {
    {"orvel",
     "# Path\nvornet world\nstory story\naspects names.list\n# Check\nending door: open\n"},
    {"names.list", "door: shut\nplace: hall\n"},
    {"world/hall.vrd", "# Open\ndoor: shut>open\n\n# Leave\ndoor: open\nplace: hall>yard\n"},
    {"story/hall.dlg", "# Open\nAnna: It creaks.\n\n# Leave\nOut.\n"},
};

const std::string& world_directory() {
  static const std::string directory = [] {
    for (const auto& [name, text] : kFiles) {
      std::filesystem::create_directories(
          std::filesystem::path(fuzz::work_directory() + "/" + std::string(name)).parent_path());
      fuzz::write_input(name, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    }
    return fuzz::work_directory();
  }();
  return directory;
}

// The input with "@WORLD@" replaced by the world's directory, inside the bodies of messages framed
// as "Content-Length: N\r\n\r\n" too, whose lengths then grow to match; every other byte as it
// is.
constexpr std::string_view kHeader = "Content-Length: ";
constexpr std::string_view kPlaceholder = "@WORLD@";

std::string with_world(std::string_view input) {
  auto replaced = [](std::string_view text) {
    std::string out;
    for (std::size_t at = 0;;) {
      const std::size_t found = text.find(kPlaceholder, at);
      out += text.substr(at, found - at);
      if (found == std::string_view::npos) return out;
      out += world_directory();
      at = found + kPlaceholder.size();
    }
  };
  std::string out;
  while (!input.empty()) {
    std::size_t digits = kHeader.size();
    while (digits < input.size() && digits < kHeader.size() + 9 && input[digits] >= '0' &&
           input[digits] <= '9') {
      ++digits;
    }
    if (!input.starts_with(kHeader) || digits == kHeader.size() ||
        !input.substr(digits).starts_with("\r\n\r\n")) {
      out += input.front();
      input.remove_prefix(1);
      continue;
    }
    const std::size_t length =
        std::stoul(std::string(input.substr(kHeader.size(), digits - kHeader.size())));
    if (length > input.size() - digits - 4) {  // cut short by the end of the input: left so
      out += input;
      break;
    }
    input.remove_prefix(digits + 4);
    out += lsp::frame(replaced(input.substr(0, length)));
    input.remove_prefix(length);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = with_world(fuzz::as_text(data, size));
  std::string output;
  std::size_t offered = 0;
  (void)lsp::serve(
      [&input, &offered](std::span<char> out) -> std::expected<std::size_t, int> {
        const std::size_t count = std::min(out.size(), input.size() - offered);
        input.copy(out.data(), count, offered);
        offered += count;
        return count;
      },
      [&output](std::string_view bytes) {
        output += bytes;
        return true;
      });
  std::size_t read = 0;
  lsp::MessageReader reader(
      [&output, &read](std::span<char> out) -> std::expected<std::size_t, int> {
        const std::size_t count = std::min(out.size(), output.size() - read);
        output.copy(out.data(), count, read);
        read += count;
        return count;
      });
  std::string again;
  for (;;) {
    auto next = reader.next();
    if (!next) fuzz::broken("the server wrote a malformed frame");
    if (!*next) break;
    if (nlohmann::json::parse(**next, nullptr, false).is_discarded()) {
      fuzz::broken("the server wrote a message that is not JSON");
    }
    again += lsp::frame(**next);
  }
  if (again != output) fuzz::broken("the server wrote outside its messages");
  return 0;
}

// orvel-publish [CONFIG] [--key NAME] -o FILE.html: the world of the configuration CONFIG (default
// "orvel"), read as the player reads it, written as one web page that plays it (publish/page.h). A
// world that does not load gets the player's message and exit status 1, and no page is written.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "base/crc32.h"
#include "base/file.h"
#include "base/fs.h"
#include "base/platform.h"
#include "base/quote.h"
#include "player/console.h"
#include "player/startup.h"
#include "publish/page.h"
#include "publish/page_parts.h"

namespace {

constexpr std::string_view kUsage = "Usage: orvel-publish [CONFIG] [--key NAME] -o FILE.html\n";

std::expected<std::string, int> read_whole(const std::string& path) {
  auto file = base::File::open_for_reading(path);
  if (!file) return std::unexpected(file.error());
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    auto got = base::File::read_some(file->fd(), buffer);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return bytes;
    bytes.append(buffer, *got);
  }
}

// `path` as it is from the working directory now, which the load is about to change.
std::string absolute(const std::string& path) {
  if (path.starts_with('/')) return path;
  std::string directory(4096, '\0');
  if (::getcwd(directory.data(), directory.size()) == nullptr) return path;
  directory.resize(directory.find('\0'));
  return base::join_path(directory, path);
}

void say(std::string_view text) { (void)base::write_text(stderr, text); }

}  // namespace

int main(int argc, char** argv) {
  base::occupy_standard_descriptors();
  std::string config_path = "orvel";
  std::string output;
  std::optional<std::string> key;
  bool config_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "-o" && i + 1 < argc) {
      output = argv[++i];
    } else if (argument == "--key" && i + 1 < argc && *argv[i + 1] != '\0' && !key) {
      key = argv[++i];
    } else if (!argument.starts_with('-') && !config_given) {
      config_path = argument;
      config_given = true;
    } else {
      say(kUsage);
      return 2;
    }
  }
  if (output.empty()) {
    say(kUsage);
    return 2;
  }
  output = absolute(output);

  auto configuration = read_whole(config_path);
  player::Console console = player::Console::standard();
  // The player's own messages for a configuration or world that does not load.
  auto read = player::load_only(config_path, console);
  if (!read) return 1;
  if (!configuration) {
    say(fmt::format("Cannot read \"{}\": {}\n", base::safe_text(config_path),
                    base::error_text(configuration.error())));
    return 1;
  }

  // Named after the configuration's directory, which is the working directory now.
  const std::string here = absolute(".");
  const std::string_view directory = std::string_view(here).substr(0, here.size() - 2);
  std::string title(base::file_name_of(directory));
  if (title.empty()) title = "orvel";
  // The saved state is the file at one place, as at the console: unless the author names the
  // world, it is told apart by where the configuration is (a CRC-32 of its directory's path, which
  // the page does not show), and by the saved state file's name.
  if (!key) key = fmt::format("{}@{:08x}", title, base::crc32(0, directory));
  if (read->save) *key = fmt::format("{}/{}", *key, *read->save);
  publish::PageWorld world{.title = title,
                           .key = std::move(*key),
                           .save = read->save,
                           .configuration = std::move(*configuration),
                           .files = {}};
  std::vector<std::string> seen;
  for (const std::string& path : read->files) {
    if (std::find(seen.begin(), seen.end(), path) != seen.end()) continue;
    seen.push_back(path);
    auto bytes = read_whole(path);
    if (!bytes) {
      say(fmt::format("Cannot read \"{}\": {}\n", base::safe_text(path),
                      base::error_text(bytes.error())));
      return 1;
    }
    world.files.push_back({path, std::move(*bytes)});
  }

  const std::string page = publish::make_page(world, publish::player_module());
  std::FILE* out = std::fopen(output.c_str(), "wb");
  const bool written =
      out != nullptr && std::fwrite(page.data(), 1, page.size(), out) == page.size();
  const int error = errno;
  if (out != nullptr && std::fclose(out) != 0 && written) {
    say(fmt::format("Cannot write \"{}\": {}\n", base::safe_text(output), base::error_text(errno)));
    return 1;
  }
  if (!written) {
    say(fmt::format("Cannot write \"{}\": {}\n", base::safe_text(output), base::error_text(error)));
    if (out != nullptr) std::remove(output.c_str());
    return 1;
  }
  return 0;
}

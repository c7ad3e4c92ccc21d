// The page that orvel-publish writes: one self-contained HTML file holding the player's module, its
// script and the world's files, which plays the world as the console player does.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace publish {

// A file of the world as the player opens it.
struct PageFile {
  std::string path;  // relative to the configuration file's directory, or absolute
  std::string bytes;
};

struct PageWorld {
  std::string title;                // shown as the page's heading
  std::string key;                  // the name of the page's saved state in the browser's storage
  std::optional<std::string> save;  // the configuration's saved state file, if any
  std::string configuration;        // the configuration file's bytes
  std::vector<PageFile> files;
};

// The page for `world`, running `module` (the gzip-compressed module of the player).
std::string make_page(const PageWorld& world, std::string_view module);

// The standard base64 form of `bytes`, with padding.
std::string base64(std::string_view bytes);

}  // namespace publish

// The parts of the page built with orvel-publish (page_parts.cc): the module, the page's template
// and its script.
#pragma once

#include <string_view>

namespace publish {

// The player's module for the page, compressed with gzip.
std::string_view player_module();
// page/page.html, with the marks @TITLE@, @WORLD@ and @GLUE@.
std::string_view page_template();
// page/glue.js.
std::string_view page_script();

}  // namespace publish

/*
 * Gives the fuzz targets a temporary directory, files in it that hold given bytes, and one small
 * world. write_input asks work_directory for the place, and the first request creates it and
 * registers its removal at exit. small_world sends its definition text through write_input and
 * loads the file from there. Directory and world are function-local statics, so each is built once
 * per process and shared by later inputs.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include "base/file.h"

namespace fuzz {

const std::string& work_directory() {
  // Never destroyed, so that the exit handler that removes the directory can still name it.
  static const std::string* directory = [] {
    auto* pattern =
        new std::string((std::filesystem::temp_directory_path() / "orvel-fuzz-XXXXXX").string());
    // mkdtemp replaces the six X in place, so the same string then holds the real path.
    if (::mkdtemp(pattern->data()) == nullptr) broken("cannot make the work directory");
    std::atexit([] {
      std::error_code ignored;
      // The overload with an error code reports failures there instead of throwing them out of the
      // exit handler.
      std::filesystem::remove_all(work_directory(), ignored);
    });
    return pattern;
  }();
  return *directory;
}

std::string write_input(std::string_view name, const std::uint8_t* data, std::size_t size) {
  const std::string path = work_directory() + "/" + std::string(name);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) broken("cannot write the input file");
  if (size > 0 && std::fwrite(data, 1, size, file) != size) broken("cannot write the input file");
  // Closing flushes what is still buffered, so a full disk may show only here.
  if (std::fclose(file) != 0) broken("cannot write the input file");
  return path;
}

}  // namespace fuzz

namespace fuzz {

const SmallWorld& small_world() {
  static const SmallWorld world = [] {
    const std::string_view text =
        "lamp: dark\ndoor: shut\nplace: in\n\n"
        "# Lamp\nlamp: dark>lit\n\nlamp: lit>dark\n"
        "# Door\n## Open\ndoor: shut>open\n## Close\ndoor: open>shut\n"
        "# Leave\ndoor: open\nplace: in>out\n"
        "# Return\nplace: out>in\n"
        "# Wait\nplace: out\nlamp: lit\n";
    const std::string path =
        write_input("small.vrd", reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    auto loaded = definitions::load_definitions(path, std::nullopt);
    if (!loaded) broken("the small world does not load");
    SmallWorld out{std::move(loaded->system), {}, loading::StateNames(loaded->aspect_table)};
    using story::Dialog;
    using story::DialogBlock;
    // The dialogs stand in the order in which the text defines its events: Lamp, Open, Close,
    // Leave, Return, Wait. An event added to the text needs a dialog at the same position.
    out.dialogs.push_back(
        Dialog{{DialogBlock{"Keeper", {"Light it.", "Now."}}, DialogBlock{{}, {"The lamp burns."}},
                DialogBlock{"Keeper", {}}}});
    out.dialogs.push_back(Dialog{});
    out.dialogs.push_back(Dialog{{DialogBlock{{}, {"Shut the door."}}}});
    out.dialogs.push_back(Dialog{{DialogBlock{{}, {}}, DialogBlock{{}, {"Out."}}}});
    out.dialogs.push_back(Dialog{{DialogBlock{"Keeper", {"Back in."}}}});
    out.dialogs.push_back(Dialog{{DialogBlock{{}, {"Wait."}}, DialogBlock{{}, {"Nothing."}}}});
    if (out.dialogs.size() != out.system.event_count()) broken("the small world's dialogs");
    return out;
  }();
  return world;
}

}  // namespace fuzz

// The saved state file: read as the player reads it, the names trailer included; the values must
// encode back to the bytes they came from, a trailer is matched to the small world by name, values
// that fit the world are loaded into a simulation, and the world's own save of them must read back
// by name to the same values without a match to tell. The same bytes are also read from a file
// whose blocks of zeros are holes, and from a pipe: each must read as the whole file does.
#include <array>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/file.h"
#include "fuzz_support.h"
#include "loading/saved_state.h"
#include "simulation/simulation.h"

namespace {

constexpr std::size_t kBlock = 4096;

// The input written to `name` with only the blocks that are not all zeros: the others are holes.
std::string write_sparse(std::string_view name, const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::work_directory() + "/" + std::string(name);
  base::File file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!file.is_open() || ::ftruncate(file.fd(), static_cast<off_t>(size)) != 0) {
    fuzz::broken("cannot write the sparse input file");
  }
  static const std::array<std::uint8_t, kBlock> zeros = {};
  for (std::size_t at = 0; at < size; at += kBlock) {
    const std::size_t n = std::min(kBlock, size - at);
    if (std::memcmp(data + at, zeros.data(), n) == 0) continue;
    if (::pwrite(file.fd(), data + at, n, static_cast<off_t>(at)) != static_cast<ssize_t>(n)) {
      fuzz::broken("cannot write the sparse input file");
    }
  }
  return path;
}

// What read_saved_file gives for the small world, as one text.
std::string outcome(int fd) {
  auto saved = loading::read_saved_file(fd, fuzz::small_world().names);
  if (!saved) return "error: " + base::describe(saved.error());
  std::string out = fmt::format("{} [{}]", saved->count, fmt::join(saved->values, ", "));
  if (saved->by_name) {
    out += fmt::format(" by name [{}]", fmt::join(saved->by_name->values, ", "));
    if (saved->by_name->kept_by_name) out += fmt::format(" {}", *saved->by_name->kept_by_name);
  }
  return out;
}

std::string outcome_of_file(const std::string& path) {
  auto file = base::File::open_for_reading(path);
  if (!file) fuzz::broken("a written file does not open");
  return outcome(file->fd());
}

// The outcome of the input read from a pipe, when the pipe holds it whole.
std::optional<std::string> outcome_of_pipe(const std::uint8_t* data, std::size_t size) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) fuzz::broken("no pipe");
  base::File reading(ends[0]);
  base::File writing(ends[1]);
  if (size > static_cast<std::size_t>(::fcntl(writing.fd(), F_GETPIPE_SZ))) return std::nullopt;
  if (auto written = base::write_all(writing.fd(), {reinterpret_cast<const char*>(data), size});
      !written) {
    fuzz::broken("cannot write the pipe");
  }
  writing.close();
  return outcome(reading.fd());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::write_input("state.bin", data, size);
  const std::string whole = outcome_of_file(path);
  if (outcome_of_file(write_sparse("sparse.bin", data, size)) != whole) {
    fuzz::broken("a file with holes reads otherwise than the same bytes written whole");
  }
  if (const auto piped = outcome_of_pipe(data, size); piped && *piped != whole) {
    fuzz::broken("a pipe reads otherwise than a file of the same bytes");
  }

  auto file = base::File::open_for_reading(path);
  if (!file) fuzz::broken("the input file does not open");
  if (auto values = loading::read_saved_values(file->fd())) {
    const std::string bytes = loading::encode_saved_values(*values);
    if (bytes.size() > size || std::memcmp(bytes.data(), data, bytes.size()) != 0) {
      fuzz::broken("the values do not encode back to their bytes");
    }
  }
  file = base::File::open_for_reading(path);
  if (!file) fuzz::broken("the input file does not open");
  const fuzz::SmallWorld& world = fuzz::small_world();
  auto saved = loading::read_saved_file(file->fd(), world.names);
  if (!saved) {
    (void)base::describe(saved.error());
    return 0;
  }
  if (!saved->values.empty() && saved->values.size() != world.system.aspect_count()) {
    fuzz::broken("values are kept that are not as many as the world's aspects");
  }
  std::vector<std::uint64_t> values;
  if (saved->by_name) {
    const loading::RestoredState& restored = *saved->by_name;
    if (restored.values.size() != world.system.aspect_count()) {
      fuzz::broken("a match by name gives a value to other aspects than the world's");
    }
    for (std::size_t a = 0; a < restored.values.size(); ++a) {
      if (restored.values[a] >= world.names.value_count(a)) {
        fuzz::broken("a match by name gives a value its aspect does not have");
      }
    }
    values = restored.values;
  } else {
    if (saved->count != world.system.aspect_count()) return 0;
    values = std::move(saved->values);
  }

  std::string own;
  loading::encode_saved_state(values, world.names, own);
  const std::string again =
      fuzz::write_input("again.bin", reinterpret_cast<const std::uint8_t*>(own.data()), own.size());
  auto reread = base::File::open_for_reading(again);
  if (!reread) fuzz::broken("a written file does not open");
  auto back = loading::read_saved_file(reread->fd(), world.names);
  if (!back) fuzz::broken("a written file does not read");
  if (back->values != values) fuzz::broken("a save does not read back to its values");
  bool named = true;
  for (std::size_t a = 0; a < values.size(); ++a)
    named = named && values[a] < world.names.value_count(a);
  if (named != back->by_name.has_value())
    fuzz::broken("a save has a trailer exactly when all values have names");
  if (back->by_name && (back->by_name->values != values || back->by_name->kept_by_name)) {
    fuzz::broken("the world's own save does not match it by name unchanged");
  }

  auto simulation = simulation::create_simulation(world.system);
  simulation::load_values(simulation, std::move(values));
  (void)simulation::callable_choices(simulation).size();
  (void)simulation::revertable_choices(simulation).size();
  return 0;
}

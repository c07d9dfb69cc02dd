// libFuzzer target: arbitrary bytes as the configuration file (config.json in a private working
// directory), loaded and validated as at start-up. Loading must end in a configuration or a clean
// error: no crash, no sanitizer report, no hang.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "config/loader.h"
#include "util/files.h"

namespace {

// A directory of this process's own for the whole run, removed when the process exits.
const std::filesystem::path& workingDirectory() {
  static const std::filesystem::path* const directory = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "config-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    auto* made = new std::filesystem::path(pattern);
    std::atexit([] { std::filesystem::remove_all(workingDirectory()); });
    return made;
  }();
  return *directory;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  if (!zarvel::util::WriteFile(workingDirectory() / "config.json", text)) std::abort();
  zarvel::config::LoadOptions options;
  options.workingDirectory = workingDirectory();
  options.lookupEnv = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
  auto config = zarvel::config::Load(options);
  if (!config) {
    if (config.error().Message().empty()) std::abort();
    return 0;
  }
  if (auto valid = config->Validate(); !valid && valid.error().Message().empty()) std::abort();
  return 0;
}

// libFuzzer target: arbitrary bytes as a downloaded icon archive, extracted as a build would. The
// extraction must end in success or a clean error (no crash, no sanitizer report, no hang), write
// nothing outside its destination and nothing but launcher icons inside it.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "android/appdata/asset_downloader.h"
#include "logging/logger.h"

namespace fs = std::filesystem;

namespace {

// Drops every entry, so that logging neither slows the run nor fills its output.
class NoSink : public zarvel::logging::Sink {
 public:
  void Write(const zarvel::logging::Entry&) override {}
};

// The archive lives in memory and is reached by its /proc/self/fd path, because ExtractIconZip
// takes a path; the descriptor stays open for the whole run.
struct Workspace {
  Workspace() {
    std::string pattern = (fs::temp_directory_path() / "icon-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    archiveFd = ::memfd_create("icons.zip", MFD_CLOEXEC);
    if (archiveFd < 0) std::abort();
    archive = "/proc/self/fd/" + std::to_string(archiveFd);
  }
  fs::path root;
  int archiveFd = -1;
  fs::path archive;
};

Workspace& workspace() {
  // Never deleted, so the exit handler can still read root.
  static Workspace* const made = [] {
    auto* w = new Workspace();
    std::atexit([] { fs::remove_all(workspace().root); });
    return w;
  }();
  return *made;
}

const zarvel::android::appdata::AssetDownloader& downloader() {
  static const zarvel::android::appdata::AssetDownloader made(
      std::make_shared<zarvel::logging::Logger>(std::make_shared<NoSink>(), zarvel::logging::Level::Debug),
      workspace().root / "cache");
  return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  Workspace& w = workspace();
  // Emptying the file first keeps the tail of a longer earlier input from following a shorter one.
  if (::ftruncate(w.archiveFd, 0) != 0 || ::pwrite(w.archiveFd, bytes, size, 0) != static_cast<ssize_t>(size)) {
    std::abort();
  }
  const fs::path destination = w.root / "cache" / "icons" / "build";
  const auto extracted = downloader().ExtractIconZip(w.archive, destination);
  if (!extracted && extracted.error().Message().empty()) std::abort();

  std::error_code error;
  // Walks the whole root rather than the destination alone, so that a file written beside or above
  // it is found too.
  for (auto it = fs::recursive_directory_iterator(w.root, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    // A path outside the destination comes out with leading dots: cache/x becomes ../../x seen
    // from cache/icons/build.
    const fs::path relative = it->path().lexically_relative(destination);
    const bool inside = !relative.empty() && *relative.begin() != "..";
    if (it->is_regular_file() && !(inside && zarvel::android::appdata::IsIconEntry(relative.string()))) {
      std::fprintf(stderr, "extraction wrote %s\n", it->path().c_str());
      std::abort();
    }
  }
  // Each input starts without a cache, so a file is never blamed on a later input.
  fs::remove_all(w.root / "cache", error);
  return 0;
}

#include "android/appdata/asset_downloader.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>

#include "util/files.h"
#include "util/strings.h"

namespace zarvel::android::appdata {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDensities[] = {"mdpi", "hdpi", "xhdpi", "xxhdpi", "xxxhdpi"};
// The cache, whose names come from the build's identity, is private to the server's user; what
// goes into the project takes the project's modes.
constexpr mode_t kCacheFileMode = 0600;
constexpr mode_t kCacheDirectoryMode = 0700;
constexpr mode_t kProjectFileMode = 0666;
constexpr mode_t kProjectDirectoryMode = 0755;
constexpr size_t kCopyBufferSize = 64 * 1024;

// Whether something is at `path`. A failure to look other than absence counts as presence, so
// that the error shows where the path is used.
bool present(const fs::path& path) {
  std::error_code error;
  return fs::status(path, error).type() != fs::file_type::not_found;
}

// The names of a directory's entries in name order, each with whether it is a directory.
struct Listed {
  std::string name;
  bool directory = false;
};

Result<std::vector<Listed>> listDirectory(const fs::path& directory) {
  std::error_code error;
  fs::directory_iterator it(directory, error);
  if (error) return Fail("open " + directory.string() + ": " + error.message());
  std::vector<Listed> entries;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    std::error_code typeError;
    entries.push_back({it->path().filename().string(), it->is_directory(typeError)});
  }
  if (error) return Fail("read " + directory.string() + ": " + error.message());
  std::ranges::sort(entries, {}, &Listed::name);
  return entries;
}

// Creates or truncates `path` for writing, without following a symbolic link there.
Result<util::UniqueFd> createFile(const fs::path& path, mode_t mode) {
  util::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode));
  if (!fd.Valid()) return Fail("open " + path.string() + ": " + util::ErrnoText(errno));
  return fd;
}

Status copyFile(const fs::path& source, const fs::path& destination) {
  const util::UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.Valid()) return Fail("open " + source.string() + ": " + util::ErrnoText(errno));
  auto out = createFile(destination, kProjectFileMode);
  if (!out) return Fail(out.error());
  if (auto copied = util::CopyContents(in.Get(), source, out->Get(), destination); !copied) return copied;
  return out->Close(destination.native());
}

fs::path drawableDir(const fs::path& projectDir) { return projectDir / "app" / "src" / "main" / "res" / "drawable"; }

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

bool isSymbolicLink(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return false;
  if (system != ZIP_OPSYS_UNIX) return false;
  return ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// The entry's name as stored, not re-encoded. libzip hands it over as a C string and has
// already turned any NUL byte in it into a blank.
Result<std::string_view> entryName(zip_t* archive, zip_uint64_t index) {
  const char* rawName = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
  if (rawName == nullptr) return Fail(fmt::format("read entry {}: {}", index, zip_strerror(archive)));
  return std::string_view(rawName);
}

// Where the entry would be written below `destination` (lexically clean, without a trailing
// "/"), or the refusal of an entry that would leave it.
Result<std::string> entryTarget(zip_t* archive, zip_uint64_t index, std::string_view name, const fs::path& destination) {
  const auto illegal = [&] { return Fail(fmt::format("illegal file path: {}", name)); };
  if (name.empty() || name.front() == '/' || isSymbolicLink(archive, index)) return illegal();
  std::string target = (destination / name).lexically_normal().string();
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  const std::string prefix = destination.string() + "/";
  if (target.size() <= prefix.size() || !target.starts_with(prefix)) return illegal();
  for (const auto& component : fs::path(target.substr(prefix.size()))) {
    if (!util::IsSafePathComponent(component.native())) return illegal();
  }
  return target;
}

// Writes one icon entry to `target`, counting its bytes against `budget`.
Status extractIconFile(zip_t* archive, zip_uint64_t index, std::string_view name, const std::string& target,
                       uint64_t& budget) {
  if (auto made = util::MakeDirs(fs::path(target).parent_path(), kCacheDirectoryMode); !made) return made;
  std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive, index, 0));
  if (!entry) return Fail(fmt::format("open entry {}: {}", name, zip_strerror(archive)));
  auto out = createFile(target, kCacheFileMode);
  if (!out) return Fail(out.error());
  std::vector<char> buffer(kCopyBufferSize);
  while (true) {
    const zip_int64_t n = zip_fread(entry.get(), buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) return Fail(fmt::format("read entry {}: {}", name, zip_file_strerror(entry.get())));
    if (static_cast<uint64_t>(n) > budget) return Fail(fmt::format("entry {} holds more than the archive claims", name));
    budget -= static_cast<uint64_t>(n);
    const std::string_view piece(buffer.data(), static_cast<size_t>(n));
    if (auto written = util::WriteAll(out->Get(), piece, target); !written) return written;
  }
  return out->Close(target);
}

}  // namespace

bool IsIconEntry(std::string_view name) {
  for (const std::string_view base : {"android/res/", "android/", ""}) {
    if (!name.starts_with(base)) continue;
    const std::string_view rest = name.substr(base.size());
    for (const std::string_view density : kDensities) {
      const std::string directory = fmt::format("mipmap-{}/", density);
      if (!rest.starts_with(directory)) continue;
      const std::string_view file = rest.substr(directory.size());
      if (file.starts_with("ic_launcher") && file.find('/') == std::string_view::npos) return true;
    }
  }
  return false;
}

AssetDownloader::AssetDownloader(std::shared_ptr<logging::Logger> logger, std::filesystem::path cacheDir,
                                 AssetDownloaderOptions options)
    : logger_(std::move(logger)),
      httpClient_(options.timeout, site::ClientLimits{options.maxBytes, options.checkPeer}),
      cacheDir_(std::move(cacheDir)),
      options_(std::move(options)) {
  if (!options_.sleep) options_.sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
}

Status AssetDownloader::DownloadFile(std::string_view url, const std::filesystem::path& destination) const {
  Error last;
  int attempt = 1;
  for (;; ++attempt) {
    site::FailureKind failure = site::FailureKind::Transport;
    auto done = downloadAttempt(url, destination, failure);
    if (done) return Ok();
    last = done.error();
    if (failure != site::FailureKind::Transport) {
      logger_->Warn(failure == site::FailureKind::Refused ? "Download refused" : "Download too large",
                    {{"url", url}, {"error", last}});
      break;
    }
    logger_->Warn("Download attempt failed, retrying...", {{"url", url}, {"attempt", attempt}, {"error", last}});
    if (attempt == kAttempts) break;
    options_.sleep(options_.retryPauses[static_cast<size_t>(attempt - 1)]);
  }
  // What a broken or refused body left is no asset.
  std::error_code ignored;
  fs::remove(destination, ignored);
  return Fail(Wrap(fmt::format("failed to download after {} attempts", attempt), last));
}

Status AssetDownloader::downloadAttempt(std::string_view url, const std::filesystem::path& destination,
                                        site::FailureKind& failure) const {
  if (auto valid = site::CheckURL(url); !valid) {
    return Fail(fmt::format("invalid URL {}: {}", util::Quote(url), valid.error().Message()));
  }
  site::HttpRequest request;
  request.URL = std::string(url);
  const auto checkHead = [&destination](const site::ResponseHead& head) -> Status {
    if (head.StatusCode != 200) return Fail("bad status: " + head.StatusText());
    return util::MakeDirs(destination.parent_path(), kCacheDirectoryMode);
  };
  auto head = httpClient_.DownloadToFile(request, destination, checkHead, kCacheFileMode, &failure);
  if (!head) {
    if (failure == site::FailureKind::TooLarge) return Fail(Wrap("answer larger than asset_max_bytes", head.error()));
    return Fail(head.error());
  }
  return Ok();
}

Result<std::string> AssetDownloader::DownloadImage(std::string_view url, std::string_view prefix,
                                                   std::string_view name) const {
  if (url.empty()) return std::string();
  std::string_view extension = ".png";
  const size_t dot = url.rfind('.');
  const size_t slash = url.rfind('/');
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) extension = url.substr(dot);

  const std::string fileName = fmt::format("{}_{}{}", prefix, name, extension);
  const std::string context = fmt::format("failed to download image {}", url);
  if (!util::IsSafePathComponent(fileName)) {
    return Fail(Wrap(context, Error(fmt::format("unsafe file name {}", util::Quote(fileName)))));
  }
  const fs::path output = (cacheDir_ / "images" / fileName).lexically_normal();
  if (auto done = DownloadFile(url, output); !done) return Fail(Wrap(context, done.error()));
  logger_->Debug("Downloaded image", {{"url", url}, {"output", output.string()}});
  return output.string();
}

Status AssetDownloader::ExtractIconZip(const std::filesystem::path& zipPath,
                                       const std::filesystem::path& destination) const {
  int code = 0;
  std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open(zipPath.c_str(), ZIP_RDONLY, &code));
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return Fail(Wrap("failed to open ZIP", Error("open " + zipPath.string() + ": " + text)));
  }
  std::string cleanDestination = destination.lexically_normal().string();
  while (cleanDestination.size() > 1 && cleanDestination.back() == '/') cleanDestination.pop_back();

  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  if (count < 0 || static_cast<uint64_t>(count) > options_.maxArchiveEntries) {
    return Fail(fmt::format("too many entries: {} (at most {})", count, options_.maxArchiveEntries));
  }
  uint64_t claimed = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t info;
    zip_stat_init(&info);
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &info) != 0 || !(info.valid & ZIP_STAT_SIZE)) {
      return Fail(fmt::format("read entry {}: {}", i, zip_strerror(archive.get())));
    }
    if (info.size > options_.maxArchiveBytes - claimed) {
      return Fail(fmt::format("too large: more than {} bytes uncompressed", options_.maxArchiveBytes));
    }
    claimed += info.size;
  }
  // Entries that hold more than they claim are stopped at the claimed total.
  uint64_t budget = claimed;
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    auto name = entryName(archive.get(), index);
    if (!name) return Fail(name.error());
    auto target = entryTarget(archive.get(), index, *name, cleanDestination);
    if (!target) return Fail(target.error());
    if (!IsIconEntry(*name)) continue;
    if (auto done = extractIconFile(archive.get(), index, *name, *target, budget); !done) return done;
  }
  logger_->Debug("Extracted icon ZIP", {{"zip", zipPath.string()}, {"extract", destination.string()}});
  return Ok();
}

Status AssetDownloader::ProcessIconsForAndroid(const std::filesystem::path& sourceDir,
                                               const std::filesystem::path& projectDir) const {
  for (const std::string_view density : kDensities) {
    const std::string mipmap = fmt::format("mipmap-{}", density);
    fs::path iconDir = sourceDir / mipmap;
    for (const fs::path& candidate : {sourceDir / "android" / "res" / mipmap, sourceDir / "android" / mipmap}) {
      if (present(candidate)) {
        iconDir = candidate;
        break;
      }
    }
    const fs::path destination = projectDir / "app" / "src" / "main" / "res" / mipmap;
    if (auto copied = copyIcons(iconDir, destination); !copied) {
      return Fail(Wrap(fmt::format("failed to copy {} icons", density), copied.error()));
    }
  }
  logger_->Debug("Processed Android icons", {{"source", sourceDir.string()}, {"dest", projectDir.string()}});
  return Ok();
}

Status AssetDownloader::copyIcons(const std::filesystem::path& source, const std::filesystem::path& destination) const {
  if (!present(source)) {
    logger_->Debug("Icon directory not found, skipping", {{"dir", source.string()}});
    return Ok();
  }
  if (auto made = util::MakeDirs(destination, kProjectDirectoryMode); !made) return made;
  if (auto cleaned = cleanExistingIcons(destination); !cleaned) {
    return Fail(Wrap("failed to clean existing icons", cleaned.error()));
  }
  auto entries = listDirectory(source);
  if (!entries) return Fail(entries.error());
  for (const Listed& entry : *entries) {
    if (entry.directory || !entry.name.starts_with("ic_launcher")) continue;
    if (auto copied = copyFile(source / entry.name, destination / entry.name); !copied) {
      return Fail(Wrap(fmt::format("failed to copy {}", entry.name), copied.error()));
    }
  }
  return Ok();
}

Status AssetDownloader::cleanExistingIcons(const std::filesystem::path& directory) const {
  if (!present(directory)) return Ok();
  auto entries = listDirectory(directory);
  if (!entries) return Fail(entries.error());
  for (const Listed& entry : *entries) {
    // ic_launcher.png or ic_launcher.webp, which the new icons replace; not ic_launcher_round.*.
    if (entry.directory || !entry.name.starts_with("ic_launcher.")) continue;
    const fs::path file = directory / entry.name;
    std::error_code error;
    if (!fs::remove(file, error) && error) {
      logger_->Warn("Failed to delete existing icon file", {{"file", file.string()}, {"error", Error(error.message())}});
    }
  }
  return Ok();
}

Status AssetDownloader::copyToDrawable(const std::filesystem::path& source, std::string_view fileName,
                                       const std::filesystem::path& drawable, std::string_view what) const {
  if (source.empty()) return Ok();
  const fs::path destination = drawable / fileName;
  if (auto copied = copyFile(source, destination); !copied) {
    return Fail(Wrap(fmt::format("failed to copy {}", what), copied.error()));
  }
  logger_->Debug(fmt::format("Copied {} to drawable", what),
                 {{"source", source.string()}, {"dest", destination.string()}});
  return Ok();
}

Status AssetDownloader::ProcessSplashImages(const std::filesystem::path& logo, const std::filesystem::path& background,
                                            const std::filesystem::path& projectDir) const {
  const fs::path drawable = drawableDir(projectDir);
  if (auto made = util::MakeDirs(drawable, kProjectDirectoryMode); !made) {
    return Fail(Wrap("failed to create drawable directory", made.error()));
  }
  if (auto done = copyToDrawable(logo, "splash_logo.png", drawable, "splash logo"); !done) return done;
  return copyToDrawable(background, "splash_background.png", drawable, "splash background");
}

Status AssetDownloader::ProcessDrawerImages(const std::filesystem::path& lightLogo,
                                            const std::filesystem::path& darkLogo,
                                            const std::filesystem::path& background,
                                            const std::filesystem::path& projectDir) const {
  const fs::path drawable = drawableDir(projectDir);
  if (auto made = util::MakeDirs(drawable, kProjectDirectoryMode); !made) {
    return Fail(Wrap("failed to create drawable directory", made.error()));
  }
  if (auto done = copyToDrawable(lightLogo, "drawer_logo_light.png", drawable, "drawer light logo"); !done) {
    return done;
  }
  if (auto done = copyToDrawable(darkLogo, "drawer_logo_dark.png", drawable, "drawer dark logo"); !done) return done;
  return copyToDrawable(background, "drawer_background.png", drawable, "drawer background");
}

void AssetDownloader::Cleanup(const std::vector<std::filesystem::path>& paths) const {
  for (const fs::path& path : paths) {
    std::error_code error;
    fs::remove_all(path, error);
    if (error) logger_->Warn("Failed to cleanup path", {{"path", path.string()}, {"error", Error(error.message())}});
  }
}

}  // namespace zarvel::android::appdata

/*
 * Brings a build's icons and images into a private cache and from there into the Android project.
 * An image goes through DownloadImage, which downloads with retries and checks the result, and
 * then through ProcessSplashImages or ProcessDrawerImages. An icon archive goes through
 * ExtractIconZip and then ProcessIconsForAndroid, which looks for the same three directory layouts
 * that extraction lets through. Failures come back as wrapped errors, and a step that fails midway
 * can leave files behind. Cache files are told apart by name alone, so builds that run together
 * need different names or directories.
 */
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

#include "android/appdata/image_info.h"
#include "metrics/server_metrics.h"
#include "util/files.h"
#include "util/strings.h"

namespace zarvel::android::appdata {
namespace {

namespace fs = std::filesystem;

// Extraction and the copy into the project both build their mipmap directory names from this list,
// so a density added here is known to both.
constexpr std::string_view kDensities[] = {"mdpi", "hdpi", "xhdpi", "xxhdpi", "xxxhdpi"};
// The cache, whose names come from the build's identity, is private to the server's user; what
// goes into the project takes the project's modes.
constexpr mode_t kCacheFileMode = 0600;
// Directories need the execute bit to be entered, which files do not.
constexpr mode_t kCacheDirectoryMode = 0700;
// The process's umask still takes bits away from this: with 022 a new file gets 0644.
constexpr mode_t kProjectFileMode = 0666;
constexpr mode_t kProjectDirectoryMode = 0755;
constexpr size_t kCopyBufferSize = 64 * 1024;

// Whether something is at `path`. A failure to look other than absence counts as presence, so
// that the error shows where the path is used.
bool present(const fs::path& path) {
  // The status follows symbolic links, so a link whose target is missing counts as absent.
  std::error_code error;
  return fs::status(path, error).type() != fs::file_type::not_found;
}

// The names of a directory's entries in name order, each with whether it is a directory.
struct Listed {
  std::string name;
  bool directory = false;
};

// The listing is complete before it is returned, so a caller may remove entries while going
// through it.
Result<std::vector<Listed>> listDirectory(const fs::path& directory) {
  std::error_code error;
  fs::directory_iterator it(directory, error);
  if (error) return Fail("open " + directory.string() + ": " + error.message());
  std::vector<Listed> entries;
  // A failed increment turns the iterator into the end iterator, so the loop stops and the check
  // after it reports the error.
  for (; it != fs::directory_iterator(); it.increment(error)) {
    // Kept apart from the loop's error: an entry whose type cannot be read is listed as no
    // directory and does not fail the listing.
    std::error_code typeError;
    entries.push_back({it->path().filename().string(), it->is_directory(typeError)});
  }
  if (error) return Fail("read " + directory.string() + ": " + error.message());
  // The file system gives entries in no fixed order; sorting makes copies, warnings and the first
  // error repeatable.
  std::ranges::sort(entries, {}, &Listed::name);
  return entries;
}

// Creates or truncates `path` for writing, without following a symbolic link there.
Result<util::UniqueFd> createFile(const fs::path& path, mode_t mode) {
  // O_NOFOLLOW covers only the last component, so links among the parent directories are still
  // followed. The mode counts only for a new file; an existing one is emptied and keeps its own.
  util::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode));
  if (!fd.Valid()) return Fail("open " + path.string() + ": " + util::ErrnoText(errno));
  return fd;
}

// The source is opened first, so a missing source neither creates nor empties the destination. A
// copy that fails later leaves a partial file there.
Status copyFile(const fs::path& source, const fs::path& destination) {
  const util::UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.Valid()) return Fail("open " + source.string() + ": " + util::ErrnoText(errno));
  auto out = createFile(destination, kProjectFileMode);
  if (!out) return Fail(out.error());
  if (auto copied = util::CopyContents(in.Get(), source, out->Get(), destination); !copied) return copied;
  // The result of closing is returned, so that a write error which shows only at this point still
  // fails the copy.
  return out->Close(destination.native());
}

// Images that Android must not scale by density (a large photo scaled up for a dense screen can
// exhaust the app's memory) go where it never does.
fs::path drawableDir(const fs::path& projectDir) {
  return projectDir / "app" / "src" / "main" / "res" / "drawable-nodpi";
}

// A launcher icon file that Android's build takes: "ic_launcher" and more letters, digits or "_",
// as PNG, WebP or (adaptive icon) XML.
bool isLauncherIcon(std::string_view name) {
  // The last dot splits the name, so "ic_launcher.old.png" has the stem "ic_launcher.old", which
  // the letter check refuses because of its dot.
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || !name.starts_with("ic_launcher")) return false;
  const std::string_view stem = name.substr(0, dot), extension = name.substr(dot + 1);
  if (extension != "png" && extension != "webp" && extension != "xml") return false;
  // Lower case only, as Android requires of resource file names: "ic_launcher-2.png" and
  // "ic_launcher_Big.png" are both refused.
  return std::ranges::all_of(stem, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

// Discarding closes the archive without writing anything back, which fits one that is opened for
// reading only.
struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
// An open entry must be closed before its archive; extractIconFile does so by holding the entry
// only within its own scope.
struct EntryCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// Archives made on Unix keep the file mode in the upper 16 bits of the attributes. A link of mode
// 0120777 is stored as 0xA1FF0000; the shift gives 0xA1FF, and the mask leaves 0xA000, which is
// S_IFLNK. Attributes that cannot be read, or come from another system, count as no link.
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
  // The string belongs to the archive, so the returned view is valid only while the archive stays
  // open.
  const char* rawName = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
  if (rawName == nullptr) return Fail(fmt::format("read entry {}: {}", index, zip_strerror(archive)));
  return std::string_view(rawName);
}

// Where the entry would be written below `destination` (lexically clean, without a trailing
// "/"), or the refusal of an entry that would leave it.
Result<std::string> entryTarget(zip_t* archive, zip_uint64_t index, std::string_view name, const fs::path& destination) {
  const auto illegal = [&] { return Fail(fmt::format("illegal file path: {}", name)); };
  // An absolute name must go before the join below, since joining a path with an absolute one
  // drops the destination altogether.
  if (name.empty() || name.front() == '/' || isSymbolicLink(archive, index)) return illegal();
  // Normalising resolves the dots before the prefix is compared: below /c/icons, the name
  // "a/../../x" becomes /c/x and is refused.
  std::string target = (destination / name).lexically_normal().string();
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  // The closing slash matters: without it "../icons-old/x" would give /c/icons-old/x and pass as
  // lying below /c/icons. An entry that names the destination itself, such as "./", is refused by
  // the length check.
  const std::string prefix = destination.string() + "/";
  if (target.size() <= prefix.size() || !target.starts_with(prefix)) return illegal();
  // The trailing slash is gone by now; it would have added an empty last component to a directory
  // entry.
  for (const auto& component : fs::path(target.substr(prefix.size()))) {
    if (!util::IsSafePathComponent(component.native())) return illegal();
  }
  return target;
}

// Writes one icon entry to `target`, counting its bytes against `budget`.
Status extractIconFile(zip_t* archive, zip_uint64_t index, std::string_view name, const std::string& target,
                       uint64_t& budget) {
  // The parents are made from the file's own path, because an archive need not list its
  // directories and the loop in ExtractIconZip skips those it does list.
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
    // Checked before the subtraction, which would otherwise wrap around, and before the write, so
    // that no excess byte reaches the disk. With a budget of 100, a first piece of 60 leaves 40,
    // and a second of 50 ends the extraction.
    if (static_cast<uint64_t>(n) > budget) return Fail(fmt::format("entry {} holds more than the archive claims", name));
    budget -= static_cast<uint64_t>(n);
    const std::string_view piece(buffer.data(), static_cast<size_t>(n));
    if (auto written = util::WriteAll(out->Get(), piece, target); !written) return written;
  }
  return out->Close(target);
}

}  // namespace

// Tells by the stored name whether an entry is extracted:
// "android/res/mipmap-hdpi/ic_launcher.png" is, "res/mipmap-hdpi/ic_launcher.png" is not. The
// extension is not looked at here; launcherIcons later skips what Android cannot use, with a
// warning.
bool IsIconEntry(std::string_view name) {
  for (const std::string_view base : {"android/res/", "android/", ""}) {
    if (!name.starts_with(base)) continue;
    const std::string_view rest = name.substr(base.size());
    for (const std::string_view density : kDensities) {
      const std::string directory = fmt::format("mipmap-{}/", density);
      if (!rest.starts_with(directory)) continue;
      const std::string_view file = rest.substr(directory.size());
      // A further slash means a file in a subdirectory, which the copy into the project would not
      // look at.
      if (file.starts_with("ic_launcher") && file.find('/') == std::string_view::npos) return true;
    }
  }
  return false;
}

// The two clients share timeout and size limit and differ only in the check they apply to the
// peer. Both read from options before it is moved into options_. Members are initialised in the
// order of their declaration, so options_ has to stay declared after the clients.
AssetDownloader::AssetDownloader(std::shared_ptr<logging::Logger> logger, std::filesystem::path cacheDir,
                                 AssetDownloaderOptions options)
    : logger_(std::move(logger)),
      httpClient_(options.timeout, site::ClientLimits{options.maxBytes, options.checkPeer}),
      trustedClient_(options.timeout, site::ClientLimits{options.maxBytes, options.trustedCheck}),
      cacheDir_(std::move(cacheDir)),
      options_(std::move(options)) {
  // A caller may pass its own sleep; this default blocks the calling thread for the pause.
  if (!options_.sleep) options_.sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
}

// Tries up to kAttempts times, but only a Transport failure is tried again, since a refused or too
// large answer would end the same way. Transport is also the starting value, so a failure that
// downloadAttempt does not classify is retried as well.
Status AssetDownloader::DownloadFile(std::string_view url, const std::filesystem::path& destination) const {
  Error last;
  int attempt = 1;
  for (;; ++attempt) {
    site::FailureKind failure = site::FailureKind::Transport;
    auto done = downloadAttempt(url, destination, failure);
    if (done) {
      metrics::AssetDownloadDone(true, destination);
      return Ok();
    }
    last = done.error();
    if (failure != site::FailureKind::Transport) {
      logger_->Warn(failure == site::FailureKind::Refused ? "Download refused" : "Download too large",
                    {{"url", url}, {"error", last}});
      break;
    }
    logger_->Warn("Download attempt failed, retrying...", {{"url", url}, {"attempt", attempt}, {"error", last}});
    if (attempt == kAttempts) break;
    // The pause after attempt 1 is retryPauses[0], so the list needs at least kAttempts - 1
    // entries. The break above keeps the last attempt from pausing or reading past them.
    options_.sleep(options_.retryPauses[static_cast<size_t>(attempt - 1)]);
  }
  metrics::AssetDownloadDone(false, destination);
  // What a broken or refused body left is no asset.
  std::error_code ignored;
  // An error here is dropped, because the download's own failure is the one to report.
  fs::remove(destination, ignored);
  // The counter holds the attempts really made: a download refused at once reports 1.
  return Fail(Wrap(fmt::format("failed to download after {} attempts", attempt), last));
}

// Makes one try and leaves the kind of its failure in the last parameter, from which DownloadFile
// decides whether to go on.
Status AssetDownloader::downloadAttempt(std::string_view url, const std::filesystem::path& destination,
                                        site::FailureKind& failure) const {
  if (auto valid = site::CheckURL(url); !valid) {
    return Fail(fmt::format("invalid URL {}: {}", util::Quote(url), valid.error().Message()));
  }
  site::HttpRequest request;
  request.URL = std::string(url);
  // Any status but 200 fails, other successes such as 204 included. The directories are made only
  // after a 200, so a bad status leaves no empty ones behind.
  const auto checkHead = [&destination](const site::ResponseHead& head) -> Status {
    if (head.StatusCode != 200) return Fail("bad status: " + head.StatusText());
    return util::MakeDirs(destination.parent_path(), kCacheDirectoryMode);
  };
  bool trusted = false;
  // Without a configured origin, or when the URL's origin cannot be told, the request goes through
  // httpClient_ and its check.
  if (options_.trustedOrigin) {
    const auto origin = site::OriginOf(url);
    trusted = origin && *origin == *options_.trustedOrigin;
  }
  const site::HttpClient& client = trusted ? trustedClient_ : httpClient_;
  auto head = client.DownloadToFile(request, destination, checkHead, kCacheFileMode, &failure);
  if (!head) {
    if (failure == site::FailureKind::TooLarge) return Fail(Wrap("answer larger than asset_max_bytes", head.error()));
    return Fail(head.error());
  }
  return Ok();
}

// Returns the path of the cached file. An empty URL is no error: it gives an empty path, which
// copyToDrawable takes as nothing to copy.
Result<std::string> AssetDownloader::DownloadImage(std::string_view url, std::string_view prefix,
                                                   std::string_view name) const {
  if (url.empty()) return std::string();
  std::string_view extension = ".png";
  const size_t dot = url.rfind('.');
  const size_t slash = url.rfind('/');
  // The dot must follow the last slash, or a host name would supply it: "site.example/logo" keeps
  // ".png", while "site.example/a.webp" gives ".webp". This only names the cache file; the project
  // file's extension comes from its content.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) extension = url.substr(dot);

  const std::string fileName = fmt::format("{}_{}{}", prefix, name, extension);
  const std::string context = fmt::format("failed to download image {}", url);
  // The extension is text from the URL and part of the name, so the whole name is checked before
  // it is joined to the cache directory.
  if (!util::IsSafePathComponent(fileName)) {
    return Fail(Wrap(context, Error(fmt::format("unsafe file name {}", util::Quote(fileName)))));
  }
  const fs::path output = (cacheDir_ / "images" / fileName).lexically_normal();
  if (auto done = DownloadFile(url, output); !done) return Fail(Wrap(context, done.error()));
  // By now the metrics have counted the download as done; a refusal here removes the file but
  // leaves that count as it is.
  if (auto checked = checkImage(output); !checked) {
    std::error_code ignored;
    fs::remove(output, ignored);
    logger_->Warn("Image refused, using the default", {{"url", url}, {"error", checked.error()}});
    return Fail(Wrap(context, checked.error()));
  }
  logger_->Debug("Downloaded image", {{"url", url}, {"output", output.string()}});
  return output.string();
}

// Works in two passes: the first holds the number of entries and their claimed sizes against the
// limits before anything is written, the second checks names and writes the icons. A failure in
// the second pass leaves the icons written so far in the destination for the caller to remove.
Status AssetDownloader::ExtractIconZip(const std::filesystem::path& zipPath,
                                       const std::filesystem::path& destination) const {
  int code = 0;
  std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open(zipPath.c_str(), ZIP_RDONLY, &code));
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    // The text belongs to the error object, so it is copied before zip_error_fini releases it.
    const std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return Fail(Wrap("failed to open ZIP", Error("open " + zipPath.string() + ": " + text)));
  }
  // entryTarget needs the destination in this form: with a trailing slash its prefix would end in
  // two, and every entry would be refused.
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
    // An entry that does not state its size cannot be counted against the limit, so it fails the
    // archive.
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &info) != 0 || !(info.valid & ZIP_STAT_SIZE)) {
      return Fail(fmt::format("read entry {}: {}", i, zip_strerror(archive.get())));
    }
    // Comparing with what is left avoids a sum that could overflow, and the claimed total never
    // passes the maximum, so the subtraction cannot wrap. With a maximum of 100 and 70 claimed, an
    // entry of 40 is refused because only 30 are left. Entries that are not icons count too.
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
    // Runs before the icon test, so one illegal path refuses the archive even if that entry would
    // have been skipped.
    auto target = entryTarget(archive.get(), index, *name, cleanDestination);
    if (!target) return Fail(target.error());
    if (!IsIconEntry(*name)) continue;
    if (auto done = extractIconFile(archive.get(), index, *name, *target, budget); !done) return done;
  }
  logger_->Debug("Extracted icon ZIP", {{"zip", zipPath.string()}, {"extract", destination.string()}});
  return Ok();
}

// Collects the usable icons of every density before it changes the project, so an archive without
// any leaves the template's icons in place.
Status AssetDownloader::ProcessIconsForAndroid(const std::filesystem::path& sourceDir,
                                               const std::filesystem::path& projectDir) const {
  // Where the archive keeps each density's icons, and which they are.
  struct Source {
    std::string mipmap;
    fs::path directory;
    std::vector<std::string> icons;
  };
  std::vector<Source> sources;
  for (const std::string_view density : kDensities) {
    const std::string mipmap = fmt::format("mipmap-{}", density);
    fs::path iconDir = sourceDir / mipmap;
    for (const fs::path& candidate : {sourceDir / "android" / "res" / mipmap, sourceDir / "android" / mipmap}) {
      // The first layout that exists is taken for this density. If neither does, the directory at
      // the archive's top is used, and launcherIcons gives an empty list when that is absent too.
      if (present(candidate)) {
        iconDir = candidate;
        break;
      }
    }
    auto icons = launcherIcons(iconDir);
    if (!icons) return Fail(Wrap(fmt::format("failed to copy {} icons", density), icons.error()));
    // Densities without icons are left out, so copyIcons makes no empty mipmap directories.
    if (!icons->empty()) sources.push_back({mipmap, iconDir, std::move(*icons)});
  }
  if (sources.empty()) return Fail("no launcher icons (ic_launcher*.png, .webp or .xml) in the archive");

  // The archive replaces every launcher icon of the template, so that no icon of another format
  // stays beside one of the archive's (two resources of one name).
  const fs::path res = projectDir / "app" / "src" / "main" / "res";
  // Must come before the copies, which it would otherwise delete. From here on a failure leaves
  // the project with some or all of its launcher icons gone.
  if (auto removed = removeLauncherIcons(res); !removed) return Fail(Wrap("failed to clean existing icons", removed.error()));
  for (const Source& source : sources) {
    if (auto copied = copyIcons(source.directory, source.icons, res / source.mipmap); !copied) {
      // Drops the 7 characters of "mipmap-", so "mipmap-xhdpi" is reported as "xhdpi".
      return Fail(Wrap(fmt::format("failed to copy {} icons", source.mipmap.substr(7)), copied.error()));
    }
  }
  logger_->Debug("Processed Android icons", {{"source", sourceDir.string()}, {"dest", projectDir.string()}});
  return Ok();
}

// Gives the names in sorted order; a directory that does not exist gives an empty list, not an
// error.
Result<std::vector<std::string>> AssetDownloader::launcherIcons(const std::filesystem::path& directory) const {
  std::vector<std::string> names;
  if (!present(directory)) return names;
  auto entries = listDirectory(directory);
  if (!entries) return Fail(entries.error());
  for (const Listed& entry : *entries) {
    if (entry.directory) continue;
    if (isLauncherIcon(entry.name)) {
      names.push_back(entry.name);
    } else if (entry.name.starts_with("ic_launcher")) {
      logger_->Warn("Icon file not usable as an Android resource, skipping", {{"file", entry.name}});
    }
  }
  return names;
}

Status AssetDownloader::copyIcons(const std::filesystem::path& source, const std::vector<std::string>& names,
                                  const std::filesystem::path& destination) const {
  if (auto made = util::MakeDirs(destination, kProjectDirectoryMode); !made) return made;
  bool round = false, square = false;
  for (const std::string& name : names) {
    if (auto copied = copyFile(source / name, destination / name); !copied) {
      return Fail(Wrap(fmt::format("failed to copy {}", name), copied.error()));
    }
    // The dot in both tests keeps other icons, such as "ic_launcher_foreground.png", from counting
    // as the round or the square one.
    round = round || name.starts_with("ic_launcher_round.");
    square = square || name.starts_with("ic_launcher.");
  }
  // The manifest names both icons: an archive without a round icon gives its icon for both.
  if (square && !round) {
    // Goes through every format present, and each copy keeps its extension: "ic_launcher.webp"
    // also becomes "ic_launcher_round.webp".
    for (const std::string& name : names) {
      if (!name.starts_with("ic_launcher.")) continue;
      const std::string roundName = "ic_launcher_round" + name.substr(std::string_view("ic_launcher").size());
      if (auto copied = copyFile(source / name, destination / roundName); !copied) {
        return Fail(Wrap(fmt::format("failed to copy {}", roundName), copied.error()));
      }
    }
  }
  return Ok();
}

// Takes every folder that starts with "mipmap", not just the five densities: an adaptive icon left
// in mipmap-anydpi-v26 would be shown by newer Android versions instead of the archive's images.
Status AssetDownloader::removeLauncherIcons(const std::filesystem::path& res) const {
  if (!present(res)) return Ok();
  auto folders = listDirectory(res);
  if (!folders) return Fail(folders.error());
  for (const Listed& folder : *folders) {
    if (!folder.directory || !folder.name.starts_with("mipmap")) continue;
    auto entries = listDirectory(res / folder.name);
    if (!entries) return Fail(entries.error());
    for (const Listed& entry : *entries) {
      // Looks at the prefix alone, so the template's foreground and background layers go as well,
      // whatever their format.
      if (entry.directory || !entry.name.starts_with("ic_launcher")) continue;
      const fs::path file = res / folder.name / entry.name;
      std::error_code error;
      // Removing a file that is already gone returns false without an error, which is fine here.
      if (!fs::remove(file, error) && error) return Fail("remove " + file.string() + ": " + error.message());
    }
  }
  return Ok();
}

// The file's size is checked first, before anything is read from it. The limits are inclusive: an
// image of exactly kMaxImageSide pixels on a side passes.
Status AssetDownloader::checkImage(const std::filesystem::path& file) const {
  std::error_code error;
  const auto size = fs::file_size(file, error);
  if (error) return Fail("stat " + file.string() + ": " + error.message());
  if (size > kMaxImageBytes) return Fail(fmt::format("image of {} bytes is larger than {} bytes", size, kMaxImageBytes));
  auto info = ReadImageInfo(file);
  if (!info) return Fail(info.error());
  if (info->Width > kMaxImageSide || info->Height > kMaxImageSide) {
    return Fail(fmt::format("image of {}x{} pixels is larger than {} pixels on a side", info->Width, info->Height,
                            kMaxImageSide));
  }
  if (info->Width == 0 || info->Height == 0) return Fail("image without pixels");
  return Ok();
}

// The extension comes from what ReadImageInfo finds in the file, not from the cached name, which
// only repeats the URL's. An empty source means that the image was not set and is skipped.
Status AssetDownloader::copyToDrawable(const std::filesystem::path& source, std::string_view name,
                                       const std::filesystem::path& drawable, std::string_view what) const {
  if (source.empty()) return Ok();
  auto info = ReadImageInfo(source);
  if (!info) return Fail(Wrap(fmt::format("failed to copy {}", what), info.error()));
  const fs::path destination = drawable / fmt::format("{}.{}", name, info->Extension);
  if (auto copied = copyFile(source, destination); !copied) {
    return Fail(Wrap(fmt::format("failed to copy {}", what), copied.error()));
  }
  logger_->Debug(fmt::format("Copied {} to drawable", what),
                 {{"source", source.string()}, {"dest", destination.string()}});
  return Ok();
}

// Either image may be empty, and the directory is made even if both are. A logo that fails stops
// the work before the background.
Status AssetDownloader::ProcessSplashImages(const std::filesystem::path& logo, const std::filesystem::path& background,
                                            const std::filesystem::path& projectDir) const {
  const fs::path drawable = drawableDir(projectDir);
  if (auto made = util::MakeDirs(drawable, kProjectDirectoryMode); !made) {
    return Fail(Wrap("failed to create drawable directory", made.error()));
  }
  if (auto done = copyToDrawable(logo, "splash_logo", drawable, "splash logo"); !done) return done;
  return copyToDrawable(background, "splash_background", drawable, "splash background");
}

// Like ProcessSplashImages, with three optional images copied in a fixed order; the first failure
// ends it and leaves the earlier copies in the project.
Status AssetDownloader::ProcessDrawerImages(const std::filesystem::path& lightLogo,
                                            const std::filesystem::path& darkLogo,
                                            const std::filesystem::path& background,
                                            const std::filesystem::path& projectDir) const {
  const fs::path drawable = drawableDir(projectDir);
  if (auto made = util::MakeDirs(drawable, kProjectDirectoryMode); !made) {
    return Fail(Wrap("failed to create drawable directory", made.error()));
  }
  if (auto done = copyToDrawable(lightLogo, "drawer_logo_light", drawable, "drawer light logo"); !done) return done;
  if (auto done = copyToDrawable(darkLogo, "drawer_logo_dark", drawable, "drawer dark logo"); !done) return done;
  return copyToDrawable(background, "drawer_background", drawable, "drawer background");
}

// Removes each path with everything below it, without asking where it lies, so callers must pass
// only what belongs to the build. A missing path is no error, and a failure is logged and does not
// stop the rest.
void AssetDownloader::Cleanup(const std::vector<std::filesystem::path>& paths) const {
  for (const fs::path& path : paths) {
    std::error_code error;
    fs::remove_all(path, error);
    if (error) logger_->Warn("Failed to cleanup path", {{"path", path.string()}, {"error", Error(error.message())}});
  }
}

}  // namespace zarvel::android::appdata

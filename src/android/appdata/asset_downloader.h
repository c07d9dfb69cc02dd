// AssetDownloader: fetches a build's images and icon archive into the download cache, unpacks the
// archive, and copies the results into the Android project under the names the app expects.
//
// Downloads are GET requests through one HttpClient (a 60-second limit on each whole request,
// redirects followed, http and https only), tried three times with pauses of 1 and 2 seconds, and
// streamed to disk: only a 200 answer creates the destination file. Icon archives are read with
// libzip entry by entry; an entry that is absolute, climbs out of the destination, resolves to the
// destination itself or is a symbolic link is refused ("illegal file path: <entry>"). The cache
// below `cacheDir` holds "images/<prefix>_<name><extension>" and whatever the caller downloads
// itself (the icon archive and its extraction directory below "icons"). Directories are created
// with mode 0755, files with 0666 (before the umask).
//
// The downloader knows nothing of build requests: callers pass a per-build prefix for the cache
// names (the build identity's DiskName) so that builds never share a cache file.
//
// Thread safety: the downloader keeps no state between calls; any number of threads may use one
// downloader at once, on different destinations. The injected sleep function must be callable
// from several threads.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "logging/logger.h"
#include "site/http_client.h"
#include "util/error.h"

namespace zarvel::android::appdata {

struct AssetDownloaderOptions {
  // Bounds each whole request: connecting, redirects and reading the body.
  std::chrono::milliseconds timeout = std::chrono::seconds(60);
  // The waits after the first and after the second failed attempt.
  std::array<std::chrono::milliseconds, 2> retryPauses = {std::chrono::seconds(1), std::chrono::seconds(2)};
  // How to wait; empty: std::this_thread::sleep_for. Tests record the waits instead.
  std::function<void(std::chrono::milliseconds)> sleep;
};

class AssetDownloader {
 public:
  static constexpr int kAttempts = 3;
  // The largest image the app takes: 10 MB, 4096 pixels on a side.
  static constexpr uint64_t kMaxImageBytes = 10 * 1000 * 1000;
  static constexpr uint32_t kMaxImageSide = 4096;

  AssetDownloader(std::shared_ptr<logging::Logger> logger, std::filesystem::path cacheDir,
                  AssetDownloaderOptions options = {});

  const std::filesystem::path& CacheDir() const { return cacheDir_; }

  // Fetches `url` into `destination` (parents created), trying three times. A failed attempt is
  // logged at warn ("Download attempt failed, retrying..." with url, attempt and error), the third
  // too. Fails with "failed to download after 3 attempts: <last attempt's error>"; an attempt
  // fails on an invalid URL, a transport error or time-out, a status other than 200 ("bad status:
  // 404 Not Found") or a file error. A body that breaks off leaves a partial file, which the next
  // attempt truncates.
  Status DownloadFile(std::string_view url, const std::filesystem::path& destination) const;

  // Fetches an image into "<cacheDir>/images/<prefix>_<name><extension>" and returns that path.
  // The extension is the URL's text from its last "." after its last "/" (query included), else
  // ".png". An empty URL returns an empty path and fetches nothing. Fails with "failed to download
  // image <url>: ...", also when the file name would not be one plain path component, and when
  // what arrived is no PNG, JPEG or WebP image (by its first bytes), is larger than
  // kMaxImageBytes or has more than kMaxImageSide pixels on a side (the file is then removed).
  Result<std::string> DownloadImage(std::string_view url, std::string_view prefix, std::string_view name) const;

  // Writes every entry of the archive below `destination`, in archive order; the first failure
  // stops the work and entries already written stay. Fails with "failed to open ZIP: ...",
  // "illegal file path: <entry>" or the file error as it comes.
  Status ExtractIconZip(const std::filesystem::path& zipPath, const std::filesystem::path& destination) const;

  // Installs the archive's launcher icons: for each density (mdpi, hdpi, xhdpi, xxhdpi, xxxhdpi)
  // the launcher icon files (ic_launcher, then letters, digits or "_", as .png, .webp or .xml;
  // other ic_launcher* files are skipped with a warning) of the first of
  // android/res/mipmap-<d>, android/mipmap-<d> and mipmap-<d> below `sourceDir` go into
  // app/src/main/res/mipmap-<d>, after every ic_launcher* file of every mipmap folder of the
  // project is removed: the archive replaces the template's icons, whatever their format. A
  // density without a round icon gets its ic_launcher as ic_launcher_round too (the manifest
  // names both). Fails, changing nothing, when the archive has no launcher icon; else with
  // "failed to copy <density> icons: ...".
  Status ProcessIconsForAndroid(const std::filesystem::path& sourceDir, const std::filesystem::path& projectDir) const;

  // Copies the given images (empty paths are skipped) into app/src/main/res/drawable-nodpi of
  // the project (where Android does not scale them by density) as splash_logo and
  // splash_background, each with the extension of its real format (.png, .jpg or .webp).
  Status ProcessSplashImages(const std::filesystem::path& logo, const std::filesystem::path& background,
                             const std::filesystem::path& projectDir) const;

  // The same for drawer_logo_light, drawer_logo_dark and drawer_background.
  Status ProcessDrawerImages(const std::filesystem::path& lightLogo, const std::filesystem::path& darkLogo,
                             const std::filesystem::path& background, const std::filesystem::path& projectDir) const;

  // Removes each path with everything below it; a missing path is fine, a failure is logged at
  // warn ("Failed to cleanup path") and the next path is tried.
  void Cleanup(const std::vector<std::filesystem::path>& paths) const;

 private:
  Status downloadAttempt(std::string_view url, const std::filesystem::path& destination) const;
  Status checkImage(const std::filesystem::path& file) const;
  Result<std::vector<std::string>> launcherIcons(const std::filesystem::path& directory) const;
  Status copyIcons(const std::filesystem::path& source, const std::vector<std::string>& names,
                   const std::filesystem::path& destination) const;
  Status removeLauncherIcons(const std::filesystem::path& res) const;
  Status copyToDrawable(const std::filesystem::path& source, std::string_view name,
                        const std::filesystem::path& drawable, std::string_view what) const;

  std::shared_ptr<logging::Logger> logger_;
  site::HttpClient httpClient_;
  std::filesystem::path cacheDir_;
  AssetDownloaderOptions options_;
};

}  // namespace zarvel::android::appdata

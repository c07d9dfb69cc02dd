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
  // image <url>: ...", also when the file name would not be one plain path component.
  Result<std::string> DownloadImage(std::string_view url, std::string_view prefix, std::string_view name) const;

  // Writes every entry of the archive below `destination`, in archive order; the first failure
  // stops the work and entries already written stay. Fails with "failed to open ZIP: ...",
  // "illegal file path: <entry>" or the file error as it comes.
  Status ExtractIconZip(const std::filesystem::path& zipPath, const std::filesystem::path& destination) const;

  // For each density (mdpi, hdpi, xhdpi, xxhdpi, xxxhdpi) copies the files named ic_launcher* of
  // the first of android/res/mipmap-<d>, android/mipmap-<d> and mipmap-<d> below `sourceDir` into
  // app/src/main/res/mipmap-<d> of the project, after removing the project's "ic_launcher.*"
  // files there (ic_launcher_round and ic_launcher_foreground files stay). A density the archive
  // lacks is skipped. Fails with "failed to copy <density> icons: ...".
  Status ProcessIconsForAndroid(const std::filesystem::path& sourceDir, const std::filesystem::path& projectDir) const;

  // Copies the given files (empty paths are skipped) into app/src/main/res/drawable of the
  // project as splash_logo.png and splash_background.png.
  Status ProcessSplashImages(const std::filesystem::path& logo, const std::filesystem::path& background,
                             const std::filesystem::path& projectDir) const;

  // The same for drawer_logo_light.png, drawer_logo_dark.png and drawer_background.png.
  Status ProcessDrawerImages(const std::filesystem::path& lightLogo, const std::filesystem::path& darkLogo,
                             const std::filesystem::path& background, const std::filesystem::path& projectDir) const;

  // Removes each path with everything below it; a missing path is fine, a failure is logged at
  // warn ("Failed to cleanup path") and the next path is tried.
  void Cleanup(const std::vector<std::filesystem::path>& paths) const;

 private:
  Status downloadAttempt(std::string_view url, const std::filesystem::path& destination) const;
  Status copyIcons(const std::filesystem::path& source, const std::filesystem::path& destination) const;
  Status cleanExistingIcons(const std::filesystem::path& directory) const;
  Status copyToDrawable(const std::filesystem::path& source, std::string_view fileName,
                        const std::filesystem::path& drawable, std::string_view what) const;

  std::shared_ptr<logging::Logger> logger_;
  site::HttpClient httpClient_;
  std::filesystem::path cacheDir_;
  AssetDownloaderOptions options_;
};

}  // namespace zarvel::android::appdata

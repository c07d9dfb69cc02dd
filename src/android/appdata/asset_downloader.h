// AssetDownloader: fetches a build's images and icon archive into the download cache, unpacks the
// archive, and copies the results into the Android project under the names the app expects.
//
// Downloads are GET requests through one HttpClient (a 60-second limit on each whole request,
// redirects followed, http and https only), tried three times with pauses of 1 and 2 seconds, and
// streamed to disk: only a 200 answer creates the destination file. What the site names is
// outside input: a download may hold asset_max_bytes (counted as it arrives, after content
// decoding), and its peer is checked (checkPeer; the server refuses special-purpose addresses,
// site/destination.h) unless the URL is of the trusted origin (the configured site's own, in
// single-site mode), whose peers pass trustedCheck instead. A download refused or over the limit
// is not tried again, and a failed download leaves no file.
//
// Icon archives are read with libzip entry by entry. An archive of more than 1,000 entries, or
// whose entries claim more than 100 MiB in all, is refused before anything is written, and so is
// one whose entries turn out larger than they claim; of the rest only the icon entries
// (IsIconEntry) are written. Any entry that is absolute, climbs out of the destination, resolves
// to the destination itself or is a symbolic link is refused ("illegal file path: <entry>"). The
// cache below `cacheDir` holds "images/<prefix>_<name><extension>" and whatever the caller
// downloads itself (the icon archive and its extraction directory below "icons"); its names come
// from the build's identity, so the cache is private to the server's user: directories 0700,
// files 0600. Files copied into the project get 0666 and its directories 0755 (before the
// umask), like the rest of the project.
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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logging/logger.h"
#include "site/destination.h"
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
  // The most bytes of one download (asset_max_bytes); 0: no limit.
  uint64_t maxBytes = 20 << 20;
  // The check of every peer a download connects to; unset: any peer.
  site::PeerCheck checkPeer;
  // Downloads whose URL has this origin (scheme, host, port) are checked with trustedCheck
  // instead (unset: any peer); none: every download is checked with checkPeer.
  std::optional<site::SiteOrigin> trustedOrigin;
  site::PeerCheck trustedCheck;
  // What an icon archive may hold.
  size_t maxArchiveEntries = 1000;
  uint64_t maxArchiveBytes = 100 << 20;
};

// Whether an archive entry is a launcher icon, the only entries extracted:
// "[android/res/ or android/]mipmap-<mdpi|hdpi|xhdpi|xxhdpi|xxxhdpi>/ic_launcher<anything>".
bool IsIconEntry(std::string_view name);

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
  // 404 Not Found") or a file error. A refused peer or a body over the limit ends the download at
  // once (logged at warn: "Download refused" or "Download too large"; "failed to download after 1
  // attempts: ..."). A body that breaks off leaves a partial file, which the next attempt
  // truncates; a failed download removes it.
  Status DownloadFile(std::string_view url, const std::filesystem::path& destination) const;

  // Fetches an image into "<cacheDir>/images/<prefix>_<name><extension>" and returns that path.
  // The extension is the URL's text from its last "." after its last "/" (query included), else
  // ".png". An empty URL returns an empty path and fetches nothing. Fails with "failed to download
  // image <url>: ...", also when the file name would not be one plain path component, and when
  // what arrived is no PNG, JPEG or WebP image (by its first bytes), is larger than
  // kMaxImageBytes or has more than kMaxImageSide pixels on a side (the file is then removed).
  Result<std::string> DownloadImage(std::string_view url, std::string_view prefix, std::string_view name) const;

  // Writes the icon entries of the archive below `destination`, in archive order; the first
  // failure stops the work and entries already written stay. Fails with "failed to open ZIP:
  // ...", "illegal file path: <entry>", "too many entries: <n> (at most 1000)", "too large: more
  // than 104857600 bytes uncompressed", "entry <name> holds more than the archive claims" or the
  // file error as it comes.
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
  Status downloadAttempt(std::string_view url, const std::filesystem::path& destination,
                         site::FailureKind& failure) const;
  Status checkImage(const std::filesystem::path& file) const;
  Result<std::vector<std::string>> launcherIcons(const std::filesystem::path& directory) const;
  Status copyIcons(const std::filesystem::path& source, const std::vector<std::string>& names,
                   const std::filesystem::path& destination) const;
  Status removeLauncherIcons(const std::filesystem::path& res) const;
  Status copyToDrawable(const std::filesystem::path& source, std::string_view name,
                        const std::filesystem::path& drawable, std::string_view what) const;

  std::shared_ptr<logging::Logger> logger_;
  site::HttpClient httpClient_;
  site::HttpClient trustedClient_;  // for URLs of options_.trustedOrigin
  std::filesystem::path cacheDir_;
  AssetDownloaderOptions options_;
};

}  // namespace zarvel::android::appdata

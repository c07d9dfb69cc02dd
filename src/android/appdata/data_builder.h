// DataBuilder: derives a build's TemplateData from its request, fetching and installing the
// request's images and launcher icons into the Android project on the way.
//
// It maps the site's settings onto the values the templates understand (orientation, progress
// indicator, layout), validates the application id (shared/package_name.h; a refusal is the only
// failure: "invalid package configuration: <reason>", before anything is fetched), derives the
// package path and the theme name, builds the colour scheme (ThemeProcessor) and the item lists
// (NavigationProcessor), and drives the AssetDownloader for the drawer and splash images and the
// icon archive. A failed download or copy only leaves its flag false (with warnings logged); the
// build goes on.
//
// Colours are checked before they reach the record, since the generated sources place them after
// "0xFF": every colour field holds six hexadecimal digits or is empty, Splash.BackgroundColor is
// "#" and six digits (else "#FFFFFF") and ProgressColor "#" and six or eight digits or empty. A
// configured colour of any other form is logged at warn ("Invalid colour, ignoring" with the
// fields `field`, the configuration key, and `value`) and counts as not configured.
//
// Relative asset paths ("uploads/logo.png") are completed to "<site>/storage/<path>", where the
// site is the build's own site in hosted mode (its identity's SiteURL) and the configured site URL
// otherwise. Cache files are named by the build identity's DiskName.
//
// Thread safety: the builder keeps no per-build state; BuildTemplateData may run for different
// builds on any number of threads at once.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "android/appdata/asset_downloader.h"
#include "android/appdata/navigation_processor.h"
#include "android/appdata/template_data.h"
#include "android/appdata/template_data_builder.h"
#include "android/appdata/theme_processor.h"
#include "logging/logger.h"
#include "models/records.h"
#include "util/error.h"

namespace zarvel::android::appdata {

class DataBuilder final : public appdata::TemplateDataBuilder {
 public:
  DataBuilder(std::shared_ptr<logging::Logger> logger, ThemeProcessor themeProc, NavigationProcessor navProc,
              std::shared_ptr<const AssetDownloader> assetProc, std::string zarvelBaseURL);

  // `projectDir` is the root of the build's Android project (the directory holding "app").
  Result<appdata::TemplateData> BuildTemplateData(const models::BuildRequest& request,
                                                 const std::filesystem::path& projectDir) const override;

 private:
  struct BuildContext;

  std::string checkedColor(const BuildContext& build, std::string_view field, std::string_view value) const;
  std::string normalizeAssetURL(const BuildContext& build, std::string_view path) const;
  std::string downloadImage(const BuildContext& build, std::string_view url, std::string_view name) const;
  appdata::DrawerConfig buildDrawerConfig(const BuildContext& build) const;
  appdata::SplashConfig buildSplashConfig(const BuildContext& build) const;
  Status processIcons(const BuildContext& build, const std::filesystem::path& projectDir) const;

  std::shared_ptr<logging::Logger> logger_;
  ThemeProcessor themeProc_;
  NavigationProcessor navProc_;
  std::shared_ptr<const AssetDownloader> assetProc_;
  std::string zarvelBaseURL_;
};

// The template data builder the Android builder uses: theme and navigation processors, an asset
// downloader over `cacheDir` (60-second limit per request, pauses of 1 and 2 seconds between
// attempts, with the given size limit and peer check) and `zarvelBaseURL` (the configured
// site_url) for relative asset paths. The server passes "./storage/cache".
std::shared_ptr<appdata::TemplateDataBuilder> NewDataBuilder(std::shared_ptr<logging::Logger> logger,
                                                            std::string zarvelBaseURL,
                                                            std::filesystem::path cacheDir,
                                                            AssetDownloaderOptions assets = {});

}  // namespace zarvel::android::appdata

/*
 * Turns a build request into the data the Android templates are filled with, and installs the
 * build's images and icons into the project on the way. Settings are copied, mapped to known
 * values or checked, with a fallback where one is unusable. The package name is validated ahead of
 * the first download and is the one input that fails the call; a bad colour, host, image or icon
 * archive is logged and left out. The layout is resolved early, since it decides which item list
 * is read and whether a drawer is built.
 */
#include "android/appdata/data_builder.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

#include "android/appdata/color_text.h"
#include "android/appdata/layouts.h"
#include "android/appdata/own_site.h"
#include "android/appdata/package_name.h"
#include "util/files.h"
#include "util/strings.h"

namespace zarvel::android::appdata {
namespace {

namespace fs = std::filesystem;

// Reaches GenerateColorScheme with its "#", while a configured colour arrives there without one,
// stripped by checkedColor.
constexpr std::string_view kDefaultThemeColor = "#6200EE";
constexpr std::string_view kDefaultSplashColor = "#FFFFFF";
constexpr std::string_view kDefaultVersionName = "1.0.0";

// The comparison is case-sensitive, and whatever is not listed, the empty text included, becomes
// "portrait": "Landscape" does too.
std::string mapOrientation(std::string_view orientation) {
  if (orientation == "portrait" || orientation == "landscape") return std::string(orientation);
  if (orientation == "auto" || orientation == "system") return "unspecified";
  return "portrait";
}

// "disable" is accepted as another word for "none"; an empty or unknown value gives "linear".
std::string mapProgressIndicator(std::string_view indicator) {
  if (indicator == "linear" || indicator == "circular" || indicator == "none") return std::string(indicator);
  if (indicator == "disable") return "none";
  return "linear";
}

// Sets the layout flag and the layout name the templates see; a value no layout has is blank.
void applyLayout(TemplateData& data, std::string_view value) {
  // The name and the flags are taken from the same layout record, so they cannot disagree, and at
  // most one flag is set. The templates get the record's name, not the configured text.
  const Layout* found = FindLayout(value);
  const Layout& layout = found != nullptr ? *found : BlankLayout();
  data.LayoutTemplate = layout.Name;
  data.IsBlank = layout.Kind == LayoutKind::Blank;
  data.IsAppBar = layout.Kind == LayoutKind::AppBar;
  data.IsTabs = layout.Kind == LayoutKind::Tabs;
  data.IsDrawer = layout.Kind == LayoutKind::Drawer;
}

// Plain range checks do not depend on the locale, and the bytes of a non-ASCII UTF-8 character
// fall outside them whether char is signed or not.
bool isASCIILetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isASCIIAlnum(char c) { return isASCIILetter(c) || (c >= '0' && c <= '9'); }

// The app name's ASCII letters and digits, "App" in front when that is empty or starts with a
// digit, and "Theme". "App" goes in front too where the name would hide Material's own theme
// (an app named "Material"), which the generated sources use beside it.
std::string themeName(std::string_view appName) {
  std::string name;
  for (const char c : appName) {
    if (isASCIIAlnum(c)) name.push_back(c);
  }
  // Only letters and digits are left here, so a first character that is no letter is a digit: "2
  // Fast!" becomes "2Fast" and then "App2FastTheme". A name with no ASCII letter or digit ends as
  // "AppTheme".
  if (name.empty() || !isASCIILetter(name.front()) || name == "Material") name.insert(0, "App");
  return name + "Theme";
}

// A host name as in_app_hosts lists it, in lower case, without a leading "*." (a listed host
// covers its subdomains anyway) or a trailing "."; empty when it is not a host name: labels of
// ASCII letters, digits and "-" (not at either end), 1 to 63 characters each, 253 at most in all.
std::string inAppHost(std::string_view given) {
  // Trimming and lower-casing come first so that the prefix and suffix tests see the bare name: "
  // *.Example.COM. " becomes "example.com".
  std::string host = util::ToLowerASCII(util::TrimSpace(given));
  if (host.starts_with("*.")) host.erase(0, 2);
  if (host.ends_with('.')) host.pop_back();
  // Tested after the stripping, because "*." and "." only become empty there.
  if (host.empty() || host.size() > 253) return "";
  size_t start = 0;
  // "<=" gives an empty last label its turn: "a.." has become "a.", and after the label "a" start
  // is 2, equal to the size, so the empty label is seen and the host refused. With "<" it would
  // pass. For plain "a" start also becomes 2, which is beyond the size of 1, and the loop ends.
  while (start <= host.size()) {
    size_t end = host.find('.', start);
    if (end == std::string::npos) end = host.size();
    const std::string_view label = std::string_view(host).substr(start, end - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return "";
    for (const char c : label) {
      // This also turns away a port, a path or a whole URL, since ":" and "/" are not allowed in a
      // label.
      if (!isASCIIAlnum(c) && c != '-') return "";
    }
    start = end + 1;
  }
  return host;
}

}  // namespace

// What one call of BuildTemplateData works with.
struct DataBuilder::BuildContext {
  // The configuration and the build ID are references into the request, so a context must not
  // outlive the call it was made for.
  const models::BuildConfig& config;
  const std::string& buildID;
  std::string cacheName;  // the prefix of the build's cache files
  std::string siteURL;    // the base of relative asset paths
};

DataBuilder::DataBuilder(std::shared_ptr<logging::Logger> logger, ThemeProcessor themeProc,
                         NavigationProcessor navProc, std::shared_ptr<const AssetDownloader> assetProc,
                         std::string zarvelBaseURL)
    : logger_(std::move(logger)),
      themeProc_(themeProc),
      navProc_(navProc),
      assetProc_(std::move(assetProc)),
      zarvelBaseURL_(std::move(zarvelBaseURL)) {}

Result<appdata::TemplateData> DataBuilder::BuildTemplateData(const models::BuildRequest& request,
                                                            const std::filesystem::path& projectDir) const {
  const models::BuildConfig& c = request.Config;
  // The request's own site is the base for relative asset paths; the builder's base URL serves
  // only when the identity names none.
  const BuildContext build{c, request.ID, request.Identity.DiskName(),
                           request.Identity.SiteURL().empty() ? zarvelBaseURL_ : request.Identity.SiteURL()};

  appdata::TemplateData data;
  data.AppName = c.AppName;
  data.AppID = c.AppID;
  data.WebsiteURL = c.WebsiteURL;
  data.Site = OwnSite(c.WebsiteURL);
  data.UserAgent = c.UserAgent;
  // Duplicates are compared after normalising, so "Example.com" and "*.example.com" yield one
  // entry, at the place of the first. The warning shows the value as it was given.
  for (const std::string& given : c.InAppHosts) {
    const std::string host = inAppHost(given);
    if (host.empty()) {
      logger_->Warn("Invalid host, ignoring", {{"build_id", build.buildID}, {"field", "in_app_hosts"}, {"value", given}});
    } else if (std::ranges::find(data.InAppHosts, host) == data.InAppHosts.end()) {
      data.InAppHosts.push_back(host);
    }
  }
  data.ShowPageTitle = c.ShowPageTitle;
  // Handed to Android's colour parser: "#RRGGBB" or "#AARRGGBB".
  if (const std::string_view progress = c.ProgressColor; !progress.empty()) {
    const std::string_view digits = StripHashPrefix(progress);
    // Unlike the colours that go through checkedColor, this one must have its "#" and keeps it:
    // "6200EE" is refused, "#6200EE" and "#FF6200EE" pass unchanged.
    if (progress.starts_with('#') && (IsHexDigits(digits, 6) || IsHexDigits(digits, 8))) {
      data.ProgressColor = c.ProgressColor;
    } else {
      logger_->Warn("Invalid colour, ignoring",
                    {{"build_id", build.buildID}, {"field", "progress_color"}, {"value", progress}});
    }
  }
  data.EnableJavaScript = c.EnableJavaScript;
  data.EnableDOMStorage = c.EnableDOMStorage;
  data.EnableZoom = c.EnableZoom;
  data.EnableCache = c.EnableCache;
  data.EnableDynamicColors = c.EnableDynamicColors;
  data.CustomCSS = c.CustomCSS;
  data.FirebaseEnabled = c.FirebaseEnabled;
  data.GoogleServicesJSON = c.GoogleServicesJSON;
  data.PreserveTabState = c.PreserveTabState;
  data.Orientation = mapOrientation(c.Orientation);
  data.TextColorLight = checkedColor(build, "text_color_light", c.TextColorLight);
  data.TextColorDark = checkedColor(build, "text_color_dark", c.TextColorDark);
  data.ProgressType = mapProgressIndicator(c.ProgressIndicator);
  data.CustomJS = c.CustomJavaScript;
  data.PullToRefreshEnabled = c.PullToRefresh;
  data.SwipeNavigationEnabled = c.SwipeNavigation;
  data.Permissions = {.Location = c.PermissionLocation,
                      .Camera = c.PermissionCamera,
                      .Storage = c.PermissionStorage,
                      .RecordAudio = c.PermissionRecordAudio,
                      .ReadContacts = c.PermissionReadContacts,
                      .Vibrate = c.PermissionVibrate};
  // Android takes only positive version codes, so 0 and negative values become 1.
  data.VersionCode = c.VersionCode >= 1 ? c.VersionCode : 1;
  data.AndroidVersionName = c.AndroidVersionName.empty() ? std::string(kDefaultVersionName) : c.AndroidVersionName;

  // Must run before the item lists and the drawer are handled below, which read IsDrawer and
  // IsTabs.
  applyLayout(data, c.LayoutTemplate);

  // Has to precede the next step, which makes a directory path of the ID: "com.example.app"
  // becomes "com/example/app". Returning here also means that nothing has been downloaded or
  // copied into the project yet.
  if (auto valid = appdata::ValidatePackageName(c.AppID); !valid) {
    return Fail(Wrap("invalid package configuration", valid.error()));
  }
  data.PackagePath = util::ReplaceAll(c.AppID, ".", "/");
  data.PackageName = c.AppID;
  data.KotlinPackage = KotlinPackageName(c.AppID);
  data.ThemeName = themeName(c.AppName);

  const std::string themeColor = checkedColor(build, "theme_color", c.ThemeColor);
  // Replaces the whole colour set, so the tab and drawer colours have to be assigned after it or
  // they would be lost.
  data.Colors = themeProc_.GenerateColorScheme(themeColor.empty() ? kDefaultThemeColor : themeColor);
  data.Colors.TabIconColor = checkedColor(build, "tab_icon_color_light", c.TabIconColorLight);
  data.Colors.ActiveTabColor = checkedColor(build, "active_tab_color_light", c.ActiveTabColorLight);
  data.Colors.DarkTabIconColor = checkedColor(build, "tab_icon_color_dark", c.TabIconColorDark);
  data.Colors.DarkActiveTabColor = checkedColor(build, "active_tab_color_dark", c.ActiveTabColorDark);
  data.Colors.DrawerIconColorLight = checkedColor(build, "drawer_icon_color_light", c.DrawerIconColorLight);
  data.Colors.DrawerIconColorDark = checkedColor(build, "drawer_icon_color_dark", c.DrawerIconColorDark);
  data.Colors.DrawerActiveColorLight = checkedColor(build, "drawer_active_color_light", c.DrawerActiveColorLight);
  data.Colors.DrawerActiveColorDark = checkedColor(build, "drawer_active_color_dark", c.DrawerActiveColorDark);

  // Tab and drawer lists pass validation twice: the second pass separates a route that the first
  // pass's home rule made equal to another ("home" twice becomes "home" and "home_1").
  const bool hasItemList = data.IsDrawer || data.IsTabs;
  // Bottom tabs are also what this names for a layout with neither list, but then hasItemList is
  // false and the reference is not read.
  const auto& configured = data.IsDrawer ? c.DrawerItems : c.BottomTabs;
  if (hasItemList) {
    data.NavigationItems = configured.empty()
                               ? std::vector<appdata::NavItem>{NavigationProcessor::DefaultHomeItem()}
                               : navProc_.ValidateNavigationItems(navProc_.ProcessNavigationItems(configured));
  }
  data.NavigationItems = navProc_.ValidateNavigationItems(std::move(data.NavigationItems));
  // The generated tab bar and drawer need at least one entry.
  if (hasItemList && data.NavigationItems.empty()) data.NavigationItems = {NavigationProcessor::DefaultHomeItem()};
  // Comes after the fallback above so that an entry added there is covered as well. A home item
  // with a URL of its own keeps it.
  for (auto& item : data.NavigationItems) {
    if (item.IsHome && item.URL.empty()) item.URL = c.WebsiteURL;
  }

  // Taken whatever the layout is; an empty list gets no fallback entry, unlike tabs and drawers.
  if (!c.AppBarButtons.empty()) data.AppBarButtons = navProc_.ProcessNavigationItems(c.AppBarButtons);

  if (data.IsDrawer) {
    data.Drawer = buildDrawerConfig(build);
    const auto& drawer = data.Drawer;
    // A path is non-empty only when its download succeeded, so with no image fetched the project
    // is left alone.
    if (!drawer.LogoLightPath.empty() || !drawer.LogoDarkPath.empty() || !drawer.BackgroundImagePath.empty()) {
      if (auto copied = assetProc_->ProcessDrawerImages(drawer.LogoLightPath, drawer.LogoDarkPath,
                                                        drawer.BackgroundImagePath, projectDir);
          !copied) {
        logger_->Warn("Failed to process drawer images", {{"error", copied.error()}});
      }
    }
  }

  // Built for every layout; its downloads do not depend on Enabled, which is why the copying below
  // tests it and keeps the images of a disabled splash screen out of the project.
  data.Splash = buildSplashConfig(build);
  if (const auto& splash = data.Splash;
      splash.Enabled && (!splash.LogoPath.empty() || !splash.BackgroundImagePath.empty())) {
    if (auto copied = assetProc_->ProcessSplashImages(splash.LogoPath, splash.BackgroundImagePath, projectDir);
        !copied) {
      logger_->Warn("Failed to process splash images", {{"error", copied.error()}});
    }
  }

  // Without an archive URL the icons already in the project stay as they are.
  if (!c.IconZipURL.empty()) {
    if (auto installed = processIcons(build, projectDir); !installed) {
      logger_->Warn("Failed to process icons, using defaults", {{"error", installed.error()}});
    }
  }
  return data;
}

// Returns the digits without "#", or an empty text when there is nothing usable. "#6200EE" gives
// "6200EE"; "#FFF" and eight-digit colours are logged and dropped; an empty value or a lone "#"
// counts as unset and is not logged. Callers can therefore treat empty as "no colour" without
// checking again.
std::string DataBuilder::checkedColor(const BuildContext& build, std::string_view field, std::string_view value) const {
  const std::string_view digits = StripHashPrefix(value);
  if (digits.empty() || IsHexDigits(digits, 6)) return std::string(digits);
  logger_->Warn("Invalid colour, ignoring", {{"build_id", build.buildID}, {"field", field}, {"value", value}});
  return "";
}

// Absolute URLs, colours and the empty text pass unchanged; the empty text must stay empty because
// DownloadImage takes it as "nothing to fetch". For the rest one leading "/" is dropped, so
// "/logos/a.png" and "logos/a.png" both become "<site>/storage/logos/a.png".
std::string DataBuilder::normalizeAssetURL(const BuildContext& build, std::string_view path) const {
  if (path.empty() || path.starts_with("http://") || path.starts_with("https://") || path.starts_with('#')) {
    return std::string(path);
  }
  if (path.starts_with('/')) path.remove_prefix(1);
  return fmt::format("{}/storage/{}", build.siteURL, path);
}

// The cached path of the image, or empty when it could not be fetched (the downloader has
// logged each failed attempt).
std::string DataBuilder::downloadImage(const BuildContext& build, std::string_view url, std::string_view name) const {
  auto path = assetProc_->DownloadImage(normalizeAssetURL(build, url), build.cacheName, name);
  // Dropping the error here is what lets a build go on without the image; callers test for an
  // empty path.
  return path ? std::move(*path) : std::string();
}

appdata::DrawerConfig DataBuilder::buildDrawerConfig(const BuildContext& build) const {
  const models::BuildConfig& c = build.config;
  appdata::DrawerConfig drawer;
  drawer.Enabled = true;
  drawer.Mode = c.DrawerMode;
  drawer.Title = c.DrawerTitle;
  drawer.Subtitle = c.DrawerSubtitle;
  drawer.TextColorMode = c.DrawerTextColorMode;
  drawer.LogoEnabled = c.DrawerLogoEnabled;
  // A size outside 40 to 200 is replaced, not clamped: 201 gives 120, while 200 is kept.
  drawer.LogoSize = c.DrawerLogoSize >= 40 && c.DrawerLogoSize <= 200 ? c.DrawerLogoSize : 120;
  drawer.BackgroundColor = checkedColor(build, "drawer_background_color", c.DrawerBackgroundColor);

  // Sets the flag and the path together, so the flag is true exactly when there is a file. An
  // empty URL leaves both untouched.
  const auto fetch = [&](std::string_view url, std::string_view name, bool& has, std::string& path) {
    if (url.empty()) return;
    path = downloadImage(build, url, name);
    has = !path.empty();
  };
  // Fetched whether or not the logo is enabled, as the switch covers only the logos.
  fetch(c.DrawerBackgroundImage, "drawer_bg", drawer.HasBackgroundImage, drawer.BackgroundImagePath);
  if (drawer.LogoEnabled) {
    fetch(c.DrawerLogoLight, "drawer_logo_light", drawer.HasLogoLight, drawer.LogoLightPath);
    fetch(c.DrawerLogoDark, "drawer_logo_dark", drawer.HasLogoDark, drawer.LogoDarkPath);
    // One logo for both modes.
    if (!drawer.HasLogoLight && !drawer.HasLogoDark) {
      // Tried when neither mode has a logo, be it unset or not fetched; a single missing mode is
      // not filled in. The same image is fetched under two names because each mode has its own
      // file in the cache and in the project.
      fetch(c.DrawerLogo, "drawer_logo_light", drawer.HasLogoLight, drawer.LogoLightPath);
      fetch(c.DrawerLogo, "drawer_logo_dark", drawer.HasLogoDark, drawer.LogoDarkPath);
    }
  }

  // The scrim contrasts with the text: dark text gets a white scrim at 0.7, and any other mode,
  // the empty one included, gets white text over a black scrim at 0.4.
  const bool dark = drawer.TextColorMode == "dark";
  drawer.TextColor = dark ? "000000" : "FFFFFF";
  drawer.ScrimColor = dark ? "FFFFFF" : "000000";
  drawer.ScrimOpacity = dark ? "0.7" : "0.4";
  return drawer;
}

appdata::SplashConfig DataBuilder::buildSplashConfig(const BuildContext& build) const {
  const models::BuildConfig& c = build.config;
  appdata::SplashConfig splash;
  // A background or a logo URL alone does not turn the splash screen on, but any non-empty
  // animation does, even "none".
  splash.Enabled = c.SplashLogoEnabled || !c.SplashTitle.empty() || !c.SplashSubtitle.empty() ||
                   !c.SplashAnimation.empty();
  static constexpr std::array<std::string_view, 4> kAnimations = {"fade", "none", "zoom", "slide"};
  // Empty and unknown animations become "fade", so the templates see one of these four names.
  splash.Animation = std::ranges::find(kAnimations, c.SplashAnimation) != kAnimations.end() ? c.SplashAnimation : "fade";
  splash.BackgroundType = c.SplashBackgroundType;
  splash.Title = c.SplashTitle;
  splash.Subtitle = c.SplashSubtitle;
  splash.TextColorMode = c.SplashTextColorMode;
  splash.LogoEnabled = c.SplashLogoEnabled;
  // As with the drawer logo, a size out of range is replaced, not clamped: 300 gives 160.
  splash.LogoSize = c.SplashLogoSize >= 60 && c.SplashLogoSize <= 240 ? c.SplashLogoSize : 160;

  splash.Duration = c.SplashDelay;
  // The two ends differ: 0 or a negative delay means unset and gives 3, while 15 is cut to 10. The
  // warning reports the configured value.
  if (splash.Duration < 1) {
    splash.Duration = 3;
  } else if (splash.Duration > 10) {
    logger_->Warn("Splash duration exceeds maximum of 10 seconds, capping to 10s",
                  {{"requested_duration", c.SplashDelay}});
    splash.Duration = 10;
  }

  const std::string& background = c.SplashBackground;
  // A leading "#" wins over the type, so "#112233" with the type "image" is used as a colour and
  // not downloaded. With the type "color" the "#" is required: "112233" is logged and replaced by
  // white.
  if (splash.BackgroundType == "color" || background.starts_with('#')) {
    // An empty text or a lone "#" means no colour was chosen, so the default is used without a
    // warning.
    if (background.empty() || background == "#") {
      splash.BackgroundColor = kDefaultSplashColor;
    } else if (background.starts_with('#') && IsHexDigits(StripHashPrefix(background), 6)) {
      // Kept with its "#", like the default, whereas the drawer's background colour is stored
      // without one.
      splash.BackgroundColor = background;
    } else {
      logger_->Warn("Invalid colour, ignoring",
                    {{"build_id", build.buildID}, {"field", "splash_background"}, {"value", background}});
      splash.BackgroundColor = kDefaultSplashColor;
    }
  } else if (splash.BackgroundType == "image" && !background.empty()) {
    splash.BackgroundImagePath = downloadImage(build, background, "splash_bg");
    splash.HasBackgroundImage = !splash.BackgroundImagePath.empty();
  }
  // Covers the image branch and unknown types, so the colour is set in every case, also when the
  // image could not be fetched.
  if (splash.BackgroundColor.empty()) splash.BackgroundColor = kDefaultSplashColor;

  if (!c.SplashLogo.empty()) {
    splash.LogoPath = downloadImage(build, c.SplashLogo, "splash_logo");
    splash.HasLogo = !splash.LogoPath.empty();
  }
  splash.TextColor = splash.TextColorMode == "dark" ? "000000" : "FFFFFF";
  return splash;
}

// Downloads, unpacks and installs the archive, stopping at the first failure. The error names the
// step, and BuildTemplateData logs it and carries on.
Status DataBuilder::processIcons(const BuildContext& build, const std::filesystem::path& projectDir) const {
  const std::string url = normalizeAssetURL(build, build.config.IconZipURL);
  const fs::path iconsDir = (assetProc_->CacheDir() / "icons").lexically_normal();
  const std::string archiveName = build.cacheName + "_icons.zip";
  // Checked before any path is built, because the extraction directory is later removed with
  // everything in it. The cache name is checked by itself too: if it were empty or "..", the
  // archive name would still look like a plain file name, but the directory would be the icons
  // folder itself or its parent.
  if (!util::IsSafePathComponent(build.cacheName) || !util::IsSafePathComponent(archiveName)) {
    return Fail(Wrap("failed to download icon ZIP", Error(fmt::format("unsafe file name {}", util::Quote(archiveName)))));
  }
  const fs::path archive = iconsDir / archiveName;
  const fs::path extracted = iconsDir / build.cacheName;

  if (auto done = assetProc_->DownloadFile(url, archive); !done) {
    return Fail(Wrap("failed to download icon ZIP", done.error()));
  }
  // What an earlier failed run for the same build left must not mix with this archive's icons.
  assetProc_->Cleanup({extracted});
  if (auto done = assetProc_->ExtractIconZip(archive, extracted); !done) {
    return Fail(Wrap("failed to extract icon ZIP", done.error()));
  }
  if (auto done = assetProc_->ProcessIconsForAndroid(extracted, projectDir); !done) {
    return Fail(Wrap("failed to process icons", done.error()));
  }
  // Reached only on success. A failed step can leave the archive or a partial extraction behind;
  // the next run with the same cache name overwrites the one and removes the other.
  assetProc_->Cleanup({archive, extracted});
  return Ok();
}

std::shared_ptr<appdata::TemplateDataBuilder> NewDataBuilder(std::shared_ptr<logging::Logger> logger,
                                                            std::string zarvelBaseURL,
                                                            std::filesystem::path cacheDir,
                                                            AssetDownloaderOptions assets) {
  // The logger is copied here and moved only in the next statement, as the downloader and the
  // builder share it; moving it here would leave the builder with a null pointer.
  auto downloader = std::make_shared<const AssetDownloader>(logger, std::move(cacheDir), std::move(assets));
  return std::make_shared<DataBuilder>(std::move(logger), ThemeProcessor{}, NavigationProcessor{},
                                       std::move(downloader), std::move(zarvelBaseURL));
}

}  // namespace zarvel::android::appdata

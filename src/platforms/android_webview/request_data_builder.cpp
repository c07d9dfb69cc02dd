#include "platforms/android_webview/request_data_builder.h"

#include <fmt/format.h>

#include "util/strings.h"

namespace zarvel::android_webview {
namespace {

Status checkPackageName(std::string_view name) {
  if (name.find('.') == std::string_view::npos) {
    return Fail("package name must have at least 2 segments (e.g., com.example)");
  }
  size_t start = 0;
  while (start <= name.size()) {
    const size_t end = std::min(name.find('.', start), name.size());
    const std::string_view segment = name.substr(start, end - start);
    if (segment.empty()) return Fail("package name cannot have empty segments");
    if (segment[0] < 'a' || segment[0] > 'z') return Fail(fmt::format("package segment '{}' must start with a letter", segment));
    for (const char c : segment) {
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) {
        return Fail(fmt::format("package segment '{}' contains an invalid character", segment));
      }
    }
    start = end + 1;
  }
  return Ok();
}

// The app name's ASCII letters and digits, led by "App" unless they begin with a letter, and
// "Theme".
std::string themeName(std::string_view appName) {
  std::string name;
  for (const char c : appName) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) name += c;
  }
  const bool letterFirst = !name.empty() && ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'));
  return (letterFirst ? "" : "App") + name + "Theme";
}

}  // namespace

Result<shared::TemplateData> RequestDataBuilder::BuildTemplateData(const models::BuildRequest& request,
                                                                   const std::filesystem::path&) const {
  const models::BuildConfig& c = request.Config;
  shared::TemplateData data;
  data.AppName = c.AppName;
  data.AppID = c.AppID;
  data.WebsiteURL = c.WebsiteURL;
  data.HomeURL = c.WebsiteURL;
  data.UserAgent = c.UserAgent;
  data.ShowPageTitle = c.ShowPageTitle;
  data.EnableJavaScript = c.EnableJavaScript;
  data.EnableDOMStorage = c.EnableDOMStorage;
  data.EnableZoom = c.EnableZoom;
  data.EnableCache = c.EnableCache;
  data.EnableDynamicColors = c.EnableDynamicColors;
  data.CustomCSS = c.CustomCSS;
  data.CustomJS = c.CustomJavaScript;
  data.PullToRefreshEnabled = c.PullToRefresh;
  data.SwipeNavigationEnabled = c.SwipeNavigation;
  data.PreserveTabState = c.PreserveTabState;
  data.FirebaseEnabled = c.FirebaseEnabled;
  data.GoogleServicesJSON = c.GoogleServicesJSON;
  data.BuildConfigJSON = c.BuildConfigJSON;
  data.EnvironmentVariables = c.EnvironmentVariables;
  data.Permissions = {c.PermissionLocation, c.PermissionCamera, c.PermissionStorage,
                      c.PermissionRecordAudio, c.PermissionReadContacts, c.PermissionVibrate};
  data.VersionName = "1.0.0";
  data.VersionCode = c.VersionCode >= 1 ? c.VersionCode : 1;
  data.AndroidVersionName = c.AndroidVersionName.empty() ? "1.0.0" : c.AndroidVersionName;
  data.BuildFormat = c.BuildFormat == "aab" ? "aab" : "apk";
  data.Splash.Enabled = c.SplashLogoEnabled || !c.SplashTitle.empty() || !c.SplashSubtitle.empty() ||
                        !c.SplashAnimation.empty();
  data.Config = c;

  const std::string& layout = c.LayoutTemplate;
  data.LayoutTemplate = layout;
  if (layout == "appbar" || layout == "app_bar") {
    data.IsAppBar = true;
  } else if (layout == "tabs" || layout == "app_bar_tabs") {
    data.IsTabs = true;
  } else if (layout == "drawer" || layout == "app_bar_drawer") {
    data.IsDrawer = true;
  } else {
    data.IsBlank = true;
    if (layout != "content") data.LayoutTemplate = "blank";
  }

  if (c.AppID.empty()) return Fail("invalid package configuration: package name cannot be empty");
  if (auto status = checkPackageName(c.AppID); !status) {
    return Fail(Wrap("invalid package configuration", status.error()));
  }
  data.PackageName = c.AppID;
  data.ThemeName = themeName(c.AppName);
  data.PackagePath = util::ReplaceAll(c.AppID, ".", "/");
  return data;
}

}  // namespace zarvel::android_webview

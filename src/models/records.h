// The build records exchanged with the Zarvel site, and the server's own record of a build.
//
// PendingBuildsResponse, BuildRequest, BuildConfig and NavigationItem are what the site answers
// when asked for its pending builds; StatusUpdateRequest is what the server posts back when a
// build ends; TriggerRequest is the body of a trigger in hosted (multi-site) mode; BuildStatus is
// the in-memory record of one build's progress. Their JSON form is in json.h.
//
// Thread safety: plain values; copies may be used from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "models/build_identity.h"

namespace zarvel::models {

// A point in time, to the microsecond. The zero value (the epoch) stands for "not set".
using Time = std::chrono::sys_time<std::chrono::microseconds>;

// One entry of a tab bar, drawer or app-bar list.
struct NavigationItem {
  std::string Label;
  std::string Icon;
  std::string ActionType;
  std::string URL;
  std::string Value;
  bool IsHome = false;

  friend bool operator==(const NavigationItem&, const NavigationItem&) = default;
};

// The app's settings as designed on the site.
struct BuildConfig {
  std::string AppName;
  std::string WebsiteURL;
  std::string AppID;
  std::string Orientation;
  std::string Language;
  std::string UserAgent;
  bool EnableJavaScript = false;
  bool EnableDOMStorage = false;
  bool EnableZoom = false;
  bool EnableCache = false;
  std::string ThemeColor;
  std::string TextColorLight;
  std::string TextColorDark;
  bool EnableDynamicColors = false;
  std::string ProgressIndicator;
  std::string ProgressColor;
  bool ShowPageTitle = false;
  std::string TabIconColorLight;
  std::string TabIconColorDark;
  std::string ActiveTabColorLight;
  std::string ActiveTabColorDark;
  std::string LayoutTemplate;
  std::string DrawerMode;
  std::string DrawerBackgroundColor;
  std::string DrawerBackgroundImage;
  bool DrawerLogoEnabled = false;
  std::string DrawerLogo;
  std::string DrawerLogoLight;
  std::string DrawerLogoDark;
  int64_t DrawerLogoSize = 0;
  std::string DrawerTitle;
  std::string DrawerSubtitle;
  std::string DrawerTextColorMode;
  std::string DrawerIconColorLight;
  std::string DrawerIconColorDark;
  std::string DrawerActiveColorLight;
  std::string DrawerActiveColorDark;
  std::string CustomCSS;
  std::string CustomJavaScript;
  std::string IconZipURL;
  std::string SplashBackgroundType;
  std::string SplashBackground;
  bool SplashLogoEnabled = false;
  std::string SplashLogo;
  int64_t SplashLogoSize = 0;
  std::string SplashTitle;
  std::string SplashSubtitle;
  std::string SplashTextColorMode;
  int64_t SplashDelay = 0;
  std::vector<NavigationItem> BottomTabs;
  std::vector<NavigationItem> DrawerItems;
  std::vector<NavigationItem> AppBarButtons;
  bool PullToRefresh = false;
  bool SwipeNavigation = false;
  bool PreserveTabState = false;
  std::string SplashAnimation;
  bool PermissionLocation = false;
  bool PermissionCamera = false;
  bool PermissionStorage = false;
  bool PermissionRecordAudio = false;
  bool PermissionReadContacts = false;
  bool PermissionVibrate = false;
  std::string BuildFormat;
  std::string BuildConfigJSON;
  std::string EnvironmentVariables;
  std::string AndroidVersionName;
  int64_t VersionCode = 0;
  std::string KeystoreFile;
  std::string KeystorePassword;
  std::string KeyAlias;
  std::string KeyPassword;
  bool FirebaseEnabled = false;
  std::string GoogleServicesJSON;
  std::string SiteURL;
  std::string SiteID;
  std::string APINamespace;
  int64_t PostsPerPage = 0;
  bool ShowAuthor = false;
  bool ShowDate = false;
  bool ShowExcerpt = false;
  bool ShowFeaturedImage = false;
  bool ShowCategories = false;
  bool ShowReadingTime = false;
  std::string LayoutStyle;
  bool EnableComments = false;
  bool EnableSearch = false;
  bool EnableBookmarks = false;
  bool EnableOfflineReading = false;
  bool EnableShare = false;
  bool EnableUserAuth = false;
  bool OAuthEnabled = false;
  std::string OAuthClientID;
  std::string OAuthClientSecret;
  std::string OAuthRedirectScheme;
  std::string OAuthScopes;
  std::string HomeScreen;
  std::vector<std::string> PostTypes;
  std::vector<int64_t> CategoriesFilter;
  std::vector<int64_t> TagsFilter;

  friend bool operator==(const BuildConfig&, const BuildConfig&) = default;
};

// One build as the site describes it.
struct BuildRequest {
  std::string ID;
  std::string Platform;  // empty: the default platform
  BuildConfig Config;
  std::string BuildType;  // "release" asks for a signed release build
  Time CreatedAt{};

  // Never read from or written to JSON: the build's site, its key and the names derived from
  // them, set where the build enters the server (build_identity.h). They decide where the keystore
  // download and the status report go, and how the build's files are named.
  BuildIdentity Identity;

  friend bool operator==(const BuildRequest&, const BuildRequest&) = default;
};

// The site's answer to a pending-builds request.
struct PendingBuildsResponse {
  std::vector<BuildRequest> Builds;
};

// Posted to the site when a build ends.
struct StatusUpdateRequest {
  std::string Status;  // "completed" or "failed"
  std::string Message;
  std::string ArtifactPath;
  std::string Error;
  std::string BuildLogs;
  int64_t BuildDuration = 0;  // whole seconds

  friend bool operator==(const StatusUpdateRequest&, const StatusUpdateRequest&) = default;
};

// The server's record of one build.
struct BuildStatus {
  std::string BuildID;
  std::string Status;  // "pending", "processing", "completed" or "failed"
  std::string Message;
  std::string ArtifactPath;
  std::string Error;
  std::string BuildLogs;
  Time StartedAt{};
  Time EndedAt{};

  friend bool operator==(const BuildStatus&, const BuildStatus&) = default;
};

// The body of a trigger in hosted mode.
struct TriggerRequest {
  std::string SiteURL;
};

}  // namespace zarvel::models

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
#include "util/record_fields.h"

namespace zarvel::models {

// A point in time, to the microsecond. The zero value (the epoch) stands for "not set".
using Time = std::chrono::sys_time<std::chrono::microseconds>;

// One entry of a tab bar, drawer or app-bar list.
#define ZARVEL_NAVIGATION_ITEM_FIELDS(FIELD)    \
  FIELD(std::string, Label, "label")            \
  FIELD(std::string, Icon, "icon")              \
  FIELD(std::string, ActionType, "action_type") \
  FIELD(std::string, URL, "url")                \
  FIELD(std::string, Value, "value")            \
  FIELD(bool, IsHome, "is_home")

struct NavigationItem {
  ZARVEL_RECORD(NavigationItem, ZARVEL_NAVIGATION_ITEM_FIELDS)
};

// The app's settings as designed on the site.
#define ZARVEL_BUILD_CONFIG_FIELDS(FIELD)                                 \
  FIELD(std::string, AppName, "app_name")                                 \
  FIELD(std::string, WebsiteURL, "website_url")                           \
  FIELD(std::string, AppID, "app_id")                                     \
  FIELD(std::string, Orientation, "orientation")                          \
  FIELD(std::string, Language, "language")                                \
  FIELD(std::string, UserAgent, "user_agent")                             \
  FIELD(bool, EnableJavaScript, "enable_javascript")                      \
  FIELD(bool, EnableDOMStorage, "enable_dom_storage")                     \
  FIELD(bool, EnableZoom, "enable_zoom")                                  \
  FIELD(bool, EnableCache, "enable_cache")                                \
  FIELD(std::string, ThemeColor, "theme_color")                           \
  FIELD(std::string, TextColorLight, "text_color_light")                  \
  FIELD(std::string, TextColorDark, "text_color_dark")                    \
  FIELD(bool, EnableDynamicColors, "enable_dynamic_colors")               \
  FIELD(std::string, ProgressIndicator, "progress_indicator")             \
  FIELD(std::string, ProgressColor, "progress_color")                     \
  FIELD(bool, ShowPageTitle, "show_page_title")                           \
  FIELD(std::string, TabIconColorLight, "tab_icon_color_light")           \
  FIELD(std::string, TabIconColorDark, "tab_icon_color_dark")             \
  FIELD(std::string, ActiveTabColorLight, "active_tab_color_light")       \
  FIELD(std::string, ActiveTabColorDark, "active_tab_color_dark")         \
  FIELD(std::string, LayoutTemplate, "layout_template")                   \
  FIELD(std::string, DrawerMode, "drawer_mode")                           \
  FIELD(std::string, DrawerBackgroundColor, "drawer_background_color")    \
  FIELD(std::string, DrawerBackgroundImage, "drawer_background_image")    \
  FIELD(bool, DrawerLogoEnabled, "drawer_logo_enabled")                   \
  FIELD(std::string, DrawerLogo, "drawer_logo")                           \
  FIELD(std::string, DrawerLogoLight, "drawer_logo_light")                \
  FIELD(std::string, DrawerLogoDark, "drawer_logo_dark")                  \
  FIELD(int64_t, DrawerLogoSize, "drawer_logo_size")                      \
  FIELD(std::string, DrawerTitle, "drawer_title")                         \
  FIELD(std::string, DrawerSubtitle, "drawer_subtitle")                   \
  FIELD(std::string, DrawerTextColorMode, "drawer_text_color_mode")       \
  FIELD(std::string, DrawerIconColorLight, "drawer_icon_color_light")     \
  FIELD(std::string, DrawerIconColorDark, "drawer_icon_color_dark")       \
  FIELD(std::string, DrawerActiveColorLight, "drawer_active_color_light") \
  FIELD(std::string, DrawerActiveColorDark, "drawer_active_color_dark")   \
  FIELD(std::string, CustomCSS, "custom_css")                             \
  FIELD(std::string, CustomJavaScript, "custom_javascript")               \
  FIELD(std::string, IconZipURL, "icon_zip_url")                          \
  FIELD(std::string, SplashBackgroundType, "splash_background_type")      \
  FIELD(std::string, SplashBackground, "splash_background")               \
  FIELD(bool, SplashLogoEnabled, "splash_logo_enabled")                   \
  FIELD(std::string, SplashLogo, "splash_logo")                           \
  FIELD(int64_t, SplashLogoSize, "splash_logo_size")                      \
  FIELD(std::string, SplashTitle, "splash_title")                         \
  FIELD(std::string, SplashSubtitle, "splash_subtitle")                   \
  FIELD(std::string, SplashTextColorMode, "splash_text_color_mode")       \
  FIELD(int64_t, SplashDelay, "splash_delay")                             \
  FIELD(std::vector<NavigationItem>, BottomTabs, "bottom_tabs")           \
  FIELD(std::vector<NavigationItem>, DrawerItems, "drawer_items")         \
  FIELD(std::vector<NavigationItem>, AppBarButtons, "appbar_buttons")     \
  FIELD(bool, PullToRefresh, "pull_to_refresh")                           \
  FIELD(bool, SwipeNavigation, "swipe_navigation")                        \
  FIELD(bool, PreserveTabState, "preserve_tab_state")                     \
  FIELD(std::vector<std::string>, InAppHosts, "in_app_hosts")             \
  FIELD(std::string, SplashAnimation, "splash_animation")                 \
  FIELD(bool, PermissionLocation, "permission_location")                  \
  FIELD(bool, PermissionCamera, "permission_camera")                      \
  FIELD(bool, PermissionStorage, "permission_storage")                    \
  FIELD(bool, PermissionRecordAudio, "permission_record_audio")           \
  FIELD(bool, PermissionReadContacts, "permission_read_contacts")         \
  FIELD(bool, PermissionVibrate, "permission_vibrate")                    \
  FIELD(std::string, BuildFormat, "build_format")                         \
  FIELD(std::string, BuildConfigJSON, "build_config")                     \
  FIELD(std::string, EnvironmentVariables, "environment_variables")       \
  FIELD(std::string, AndroidVersionName, "android_version_name")          \
  FIELD(int64_t, VersionCode, "version_code")                             \
  FIELD(std::string, KeystoreFile, "keystore_file")                       \
  FIELD(std::string, KeystorePassword, "keystore_password")               \
  FIELD(std::string, KeyAlias, "key_alias")                               \
  FIELD(std::string, KeyPassword, "key_password")                         \
  FIELD(std::vector<std::string>, PlaySigningSHA256, "play_signing_sha256") \
  FIELD(bool, FirebaseEnabled, "firebase_enabled")                        \
  FIELD(std::string, GoogleServicesJSON, "google_services_json")          \
  FIELD(std::string, SiteURL, "site_url")                                 \
  FIELD(std::string, SiteID, "site_id")                                   \
  FIELD(std::string, APINamespace, "api_namespace")                       \
  FIELD(int64_t, PostsPerPage, "posts_per_page")                          \
  FIELD(bool, ShowAuthor, "show_author")                                  \
  FIELD(bool, ShowDate, "show_date")                                      \
  FIELD(bool, ShowExcerpt, "show_excerpt")                                \
  FIELD(bool, ShowFeaturedImage, "show_featured_image")                   \
  FIELD(bool, ShowCategories, "show_categories")                          \
  FIELD(bool, ShowReadingTime, "show_reading_time")                       \
  FIELD(std::string, LayoutStyle, "layout_style")                         \
  FIELD(bool, EnableComments, "enable_comments")                          \
  FIELD(bool, EnableSearch, "enable_search")                              \
  FIELD(bool, EnableBookmarks, "enable_bookmarks")                        \
  FIELD(bool, EnableOfflineReading, "enable_offline_reading")             \
  FIELD(bool, EnableShare, "enable_share")                                \
  FIELD(bool, EnableUserAuth, "enable_user_auth")                         \
  FIELD(bool, OAuthEnabled, "oauth_enabled")                              \
  FIELD(std::string, OAuthClientID, "oauth_client_id")                    \
  FIELD(std::string, OAuthClientSecret, "oauth_client_secret")            \
  FIELD(std::string, OAuthRedirectScheme, "oauth_redirect_scheme")        \
  FIELD(std::string, OAuthScopes, "oauth_scopes")                         \
  FIELD(std::string, HomeScreen, "home_screen")                           \
  FIELD(std::vector<std::string>, PostTypes, "post_types")                \
  FIELD(std::vector<int64_t>, CategoriesFilter, "categories_filter")      \
  FIELD(std::vector<int64_t>, TagsFilter, "tags_filter")

struct BuildConfig {
  ZARVEL_RECORD(BuildConfig, ZARVEL_BUILD_CONFIG_FIELDS)
};

// One build as the site describes it. Platform empty: the default platform; BuildType "release"
// asks for a signed release build. Identity is never read from or written to JSON: the build's
// site, its key and the names derived from them, set where the build enters the server
// (build_identity.h). It decides where the keystore download and the status report go, and how
// the build's files are named.
#define ZARVEL_BUILD_REQUEST_FIELDS(FIELD)    \
  FIELD(std::string, ID, "id")                \
  FIELD(std::string, Platform, "platform")    \
  FIELD(BuildConfig, Config, "config")        \
  FIELD(std::string, BuildType, "build_type") \
  FIELD(Time, CreatedAt, "created_at")        \
  FIELD(BuildIdentity, Identity)

struct BuildRequest {
  ZARVEL_RECORD(BuildRequest, ZARVEL_BUILD_REQUEST_FIELDS)
};

// The site's answer to a pending-builds request.
#define ZARVEL_PENDING_BUILDS_RESPONSE_FIELDS(FIELD) FIELD(std::vector<BuildRequest>, Builds, "builds")

struct PendingBuildsResponse {
  ZARVEL_RECORD(PendingBuildsResponse, ZARVEL_PENDING_BUILDS_RESPONSE_FIELDS)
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
#define ZARVEL_TRIGGER_REQUEST_FIELDS(FIELD) FIELD(std::string, SiteURL, "site_url")

struct TriggerRequest {
  ZARVEL_RECORD(TriggerRequest, ZARVEL_TRIGGER_REQUEST_FIELDS)
};

}  // namespace zarvel::models

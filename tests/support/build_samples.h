// Build requests with every field set, as the site sends them and as they decode, for tests and
// benchmarks of the build records. Every text field holds a value of its own, so a field read from
// the wrong key shows.
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>

#include "models/records.h"

namespace zarvel::testing {

// The "config" object of a build, every member set.
inline std::string FullConfigJSON() {
  // The raw literal passes backslashes through untouched, so each \" is an escape for the JSON
  // decoder, not for C++. It ends at the first closing parenthesis followed directly by a double
  // quote; in custom_javascript the semicolon after the call keeps those two apart. Flags can hold
  // only two values, so neighbouring ones mostly alternate, which makes a swap of two neighbours
  // show. A key added or changed here needs the same change in FullConfig.
  return R"({
  "app_name": "app_name-v", "website_url": "https://example.com", "app_id": "com.example.app",
  "orientation": "orientation-v", "language": "language-v", "user_agent": "user_agent-v",
  "enable_javascript": true, "enable_dom_storage": false, "enable_zoom": true, "enable_cache": false,
  "theme_color": "#112233", "text_color_light": "#222222", "text_color_dark": "#333333",
  "enable_dynamic_colors": true, "progress_indicator": "linear", "progress_color": "#444444",
  "show_page_title": false, "tab_icon_color_light": "#555555", "tab_icon_color_dark": "#666666",
  "active_tab_color_light": "#777777", "active_tab_color_dark": "#888888", "layout_template": "tabs",
  "drawer_mode": "drawer_mode-v", "drawer_background_color": "#999999",
  "drawer_background_image": "https://example.com/bg.png", "drawer_logo_enabled": true,
  "drawer_logo": "drawer_logo-v", "drawer_logo_light": "drawer_logo_light-v", "drawer_logo_dark": "drawer_logo_dark-v",
  "drawer_logo_size": 48, "drawer_title": "drawer_title-v", "drawer_subtitle": "drawer_subtitle-v",
  "drawer_text_color_mode": "drawer_text_color_mode-v", "drawer_icon_color_light": "#AAAAAA",
  "drawer_icon_color_dark": "#BBBBBB", "drawer_active_color_light": "#CCCCCC", "drawer_active_color_dark": "#DDDDDD",
  "custom_css": "body { margin: 0; }", "custom_javascript": "console.log(\"hi\");",
  "icon_zip_url": "https://example.com/icons.zip", "splash_background_type": "color",
  "splash_background": "#EEEEEE", "splash_logo_enabled": false, "splash_logo": "splash_logo-v",
  "splash_logo_size": 96, "splash_title": "splash_title-v", "splash_subtitle": "splash_subtitle-v",
  "splash_text_color_mode": "splash_text_color_mode-v", "splash_delay": 1500,
  "bottom_tabs": [
    {"label": "Home", "icon": "home", "action_type": "url", "url": "https://example.com/", "value": "", "is_home": true},
    {"label": "Shop", "icon": "cart", "action_type": "url", "url": "https://example.com/shop", "value": "v", "is_home": false}
  ],
  "drawer_items": [{"label": "About", "icon": "info", "action_type": "page", "url": "", "value": "about", "is_home": false}],
  "appbar_buttons": [{"label": "Share", "icon": "share", "action_type": "share", "url": "", "value": "", "is_home": false}],
  "pull_to_refresh": true, "swipe_navigation": false, "preserve_tab_state": true, "in_app_hosts": ["shop.example.net"],
  "splash_animation": "fade",
  "permission_location": true, "permission_camera": false, "permission_storage": true,
  "permission_record_audio": false, "permission_read_contacts": true, "permission_vibrate": false,
  "build_format": "aab", "build_config": "{\"minify\": true}", "environment_variables": "A=1",
  "android_version_name": "1.2.3", "version_code": 42, "keystore_file": "keystore_file-v",
  "keystore_password": "keystore_password-v", "key_alias": "key_alias-v", "key_password": "key_password-v",
  "play_signing_sha256": ["14:6D:E9:83:C5:73:06:50:D8:EE:B9:95:2F:34:FC:64:16:A0:83:42:E6:1D:BE:A8:8A:04:96:B2:3F:CF:44:E5"],
  "firebase_enabled": true, "google_services_json": "{\"project_info\": {}}", "site_url": "https://wp.example.com",
  "site_id": "site_id-v", "api_namespace": "wp/v2", "posts_per_page": 12, "show_author": true, "show_date": false,
  "show_excerpt": true, "show_featured_image": false, "show_categories": true, "show_reading_time": false,
  "layout_style": "cards", "enable_comments": true, "enable_search": false, "enable_bookmarks": true,
  "enable_offline_reading": false, "enable_share": true, "enable_user_auth": false, "oauth_enabled": true,
  "oauth_client_id": "oauth_client_id-v", "oauth_client_secret": "oauth_client_secret-v",
  "oauth_redirect_scheme": "oauth_redirect_scheme-v", "oauth_scopes": "read write", "home_screen": "home_screen-v",
  "post_types": ["post", "page"], "categories_filter": [3, 5, 8], "tags_filter": [-1, 13]
})";
}

// A google-services.json with one Android client, for `applicationID`.
inline std::string GoogleServicesJSON(std::string_view applicationID) {
  // In a fmt format string a doubled brace stands for one literal brace, and only the single {} in
  // package_name is filled in. The id is inserted as it is, without JSON escaping, so it must hold
  // no quote or backslash. Passing "com.example.app" matches the app_id of FullConfigJSON.
  return fmt::format(R"({{"project_info": {{"project_number": "123456789012", "project_id": "sample"}},
  "client": [{{"client_info": {{"mobilesdk_app_id": "1:123456789012:android:0123456789abcdef",
    "android_client_info": {{"package_name": "{}"}}}}, "api_key": [{{"current_key": "sample-key"}}]}}],
  "configuration_version": "1"}})",
                     applicationID);
}

// One build object with the full configuration.
inline std::string FullBuildJSON(std::string_view id) {
  // The configuration goes in as an argument, so its own braces are not read as format fields and
  // need no doubling. In the run of braces that ends the literal, the first two are the field for
  // it and the last two give the one brace that closes the build. The creation time carries a
  // fraction and an offset on purpose to exercise both: it is the instant 10:30:00.250 in UTC. The
  // id is not escaped.
  return fmt::format(R"({{"id": "{}", "platform": "android-webview", "build_type": "release",
  "created_at": "2024-05-01T12:30:00.250+02:00", "config": {}}})",
                     id, FullConfigJSON());
}

// A pending-builds answer with `count` full builds, ids "build-1" on.
inline std::string PendingBuildsJSON(size_t count) {
  // A count of 0 skips the loop and gives {"builds": []}, a valid answer with an empty list. The
  // builds differ in their ids alone; configuration and creation time are the same in each.
  std::string json = R"({"builds": [)";
  for (size_t i = 1; i <= count; ++i) {
    // The comma goes before each build but the first, since JSON allows none after the last
    // element.
    if (i > 1) json += ",";
    json += FullBuildJSON("build-" + std::to_string(i));
  }
  json += "]}";
  return json;
}

// What FullConfigJSON decodes to.
inline models::BuildConfig FullConfig() {
  // The values are written out by hand instead of being decoded from FullConfigJSON, so a decoding
  // mistake cannot appear on both sides of a comparison and cancel out. The assignments follow the
  // order of the keys in the JSON, which makes a missing one easy to spot.
  models::BuildConfig c;
  c.AppName = "app_name-v";
  c.WebsiteURL = "https://example.com";
  c.AppID = "com.example.app";
  c.Orientation = "orientation-v";
  c.Language = "language-v";
  c.UserAgent = "user_agent-v";
  c.EnableJavaScript = true;
  // The false flags are assigned as well, so the expected value does not depend on what a new
  // BuildConfig starts with.
  c.EnableDOMStorage = false;
  c.EnableZoom = true;
  c.EnableCache = false;
  c.ThemeColor = "#112233";
  c.TextColorLight = "#222222";
  c.TextColorDark = "#333333";
  c.EnableDynamicColors = true;
  c.ProgressIndicator = "linear";
  c.ProgressColor = "#444444";
  c.ShowPageTitle = false;
  c.TabIconColorLight = "#555555";
  c.TabIconColorDark = "#666666";
  c.ActiveTabColorLight = "#777777";
  c.ActiveTabColorDark = "#888888";
  c.LayoutTemplate = "tabs";
  c.DrawerMode = "drawer_mode-v";
  c.DrawerBackgroundColor = "#999999";
  c.DrawerBackgroundImage = "https://example.com/bg.png";
  c.DrawerLogoEnabled = true;
  c.DrawerLogo = "drawer_logo-v";
  c.DrawerLogoLight = "drawer_logo_light-v";
  c.DrawerLogoDark = "drawer_logo_dark-v";
  // 48 here and 96 for the splash logo: two different numbers, so reading one size from the
  // other's key shows.
  c.DrawerLogoSize = 48;
  c.DrawerTitle = "drawer_title-v";
  c.DrawerSubtitle = "drawer_subtitle-v";
  c.DrawerTextColorMode = "drawer_text_color_mode-v";
  c.DrawerIconColorLight = "#AAAAAA";
  c.DrawerIconColorDark = "#BBBBBB";
  c.DrawerActiveColorLight = "#CCCCCC";
  c.DrawerActiveColorDark = "#DDDDDD";
  c.CustomCSS = "body { margin: 0; }";
  // The backslashes here belong to C++. The string holds plain quotes, just what the JSON text
  // yields once its own escapes are decoded.
  c.CustomJavaScript = "console.log(\"hi\");";
  c.IconZipURL = "https://example.com/icons.zip";
  c.SplashBackgroundType = "color";
  c.SplashBackground = "#EEEEEE";
  c.SplashLogoEnabled = false;
  c.SplashLogo = "splash_logo-v";
  c.SplashLogoSize = 96;
  c.SplashTitle = "splash_title-v";
  c.SplashSubtitle = "splash_subtitle-v";
  c.SplashTextColorMode = "splash_text_color_mode-v";
  c.SplashDelay = 1500;
  // The items are filled by position: label, icon, action type, URL, value, home flag. The first
  // five are all text, so a change in the order of the members would still compile and put values
  // in the wrong place. The second tab has both a URL and a value, which tells these two
  // neighbours apart.
  c.BottomTabs = {{"Home", "home", "url", "https://example.com/", "", true},
                  {"Shop", "cart", "url", "https://example.com/shop", "v", false}};
  // The reverse of the Home tab: the URL is empty and the value is set.
  c.DrawerItems = {{"About", "info", "page", "", "about", false}};
  c.AppBarButtons = {{"Share", "share", "share", "", "", false}};
  c.PullToRefresh = true;
  c.SwipeNavigation = false;
  c.PreserveTabState = true;
  c.InAppHosts = {"shop.example.net"};
  c.SplashAnimation = "fade";
  c.PermissionLocation = true;
  c.PermissionCamera = false;
  c.PermissionStorage = true;
  c.PermissionRecordAudio = false;
  c.PermissionReadContacts = true;
  c.PermissionVibrate = false;
  c.BuildFormat = "aab";
  // The JSON carries this as a string, not as an object, so it is expected back as the same text,
  // with the space after the colon kept.
  c.BuildConfigJSON = "{\"minify\": true}";
  c.EnvironmentVariables = "A=1";
  c.AndroidVersionName = "1.2.3";
  c.VersionCode = 42;
  c.KeystoreFile = "keystore_file-v";
  c.KeystorePassword = "keystore_password-v";
  c.KeyAlias = "key_alias-v";
  c.KeyPassword = "key_password-v";
  // 32 pairs of hex digits, the 256 bits of a SHA-256 digest. The text must stay the same, colons
  // and capitals included, as in FullConfigJSON.
  c.PlaySigningSHA256 = {"14:6D:E9:83:C5:73:06:50:D8:EE:B9:95:2F:34:FC:64:16:A0:83:42:E6:1D:BE:A8:8A:04:96:B2:3F:CF:44:E5"};
  c.FirebaseEnabled = true;
  // Also text that is not decoded further. It names no client; GoogleServicesJSON() above builds a
  // document that has one.
  c.GoogleServicesJSON = "{\"project_info\": {}}";
  c.SiteURL = "https://wp.example.com";
  c.SiteID = "site_id-v";
  c.APINamespace = "wp/v2";
  c.PostsPerPage = 12;
  c.ShowAuthor = true;
  c.ShowDate = false;
  c.ShowExcerpt = true;
  c.ShowFeaturedImage = false;
  c.ShowCategories = true;
  c.ShowReadingTime = false;
  c.LayoutStyle = "cards";
  c.EnableComments = true;
  c.EnableSearch = false;
  c.EnableBookmarks = true;
  c.EnableOfflineReading = false;
  c.EnableShare = true;
  c.EnableUserAuth = false;
  c.OAuthEnabled = true;
  c.OAuthClientID = "oauth_client_id-v";
  c.OAuthClientSecret = "oauth_client_secret-v";
  c.OAuthRedirectScheme = "oauth_redirect_scheme-v";
  c.OAuthScopes = "read write";
  c.HomeScreen = "home_screen-v";
  c.PostTypes = {"post", "page"};
  c.CategoriesFilter = {3, 5, 8};
  // The negative entry shows whether the sign survives decoding.
  c.TagsFilter = {-1, 13};
  return c;
}

}  // namespace zarvel::testing

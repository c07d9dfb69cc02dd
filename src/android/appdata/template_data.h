// The per-build record that the generated app's source templates and the project customizer read.
//
// The template data builder makes one TemplateData per build from the build request; nothing
// changes it afterwards. Templates address its fields by these exact names and this nesting
// (".Colors.LightPrimary", "$item.Route"); ToValue (template_data_value.h) exposes exactly them.
// A colour written "hex" is six hexadecimal digits without "#", or empty.
//
// Thread safety: plain values; a finished record may be read from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "models/records.h"

namespace zarvel::android::appdata {

// The light and dark colour roles (hex, computed from the theme colour) and the tab and drawer
// colours (hex, copied from the configuration).
struct ColorScheme {
  std::string LightPrimary, LightOnPrimary, LightPrimaryContainer, LightOnPrimaryContainer;
  std::string LightSecondary, LightOnSecondary, LightSecondaryContainer, LightOnSecondaryContainer;
  std::string LightTertiary, LightOnTertiary, LightTertiaryContainer, LightOnTertiaryContainer;
  std::string LightError, LightOnError, LightErrorContainer, LightOnErrorContainer;
  std::string LightBackground, LightOnBackground, LightSurface, LightOnSurface;
  std::string DarkPrimary, DarkOnPrimary, DarkPrimaryContainer, DarkOnPrimaryContainer;
  std::string DarkSecondary, DarkOnSecondary, DarkSecondaryContainer, DarkOnSecondaryContainer;
  std::string DarkTertiary, DarkOnTertiary, DarkTertiaryContainer, DarkOnTertiaryContainer;
  std::string DarkError, DarkOnError, DarkErrorContainer, DarkOnErrorContainer;
  std::string DarkBackground, DarkOnBackground, DarkSurface, DarkOnSurface;
  std::string TabIconColor, ActiveTabColor;
  std::string DarkTabIconColor, DarkActiveTabColor;
  std::string DrawerIconColorLight, DrawerIconColorDark;
  std::string DrawerActiveColorLight, DrawerActiveColorDark;

  friend bool operator==(const ColorScheme&, const ColorScheme&) = default;
};

// One tab, drawer entry or app-bar button.
struct NavItem {
  std::string Label;
  std::string Icon;        // a Kotlin expression naming a Material icon, e.g. "Icons.Default.Home"
  std::string ActionType;  // "internal" opens URL inside the app
  std::string URL;
  bool IsHome = false;
  std::string Route;  // lower-case letters, digits and underscores; unique within its list
  // A Kotlin identifier derived from the label, unique within its list: the generated sources
  // name the item's objects by it.
  std::string ClassName;

  friend bool operator==(const NavItem&, const NavItem&) = default;
};

struct DrawerConfig {
  bool Enabled = false;
  std::string Mode;
  std::string BackgroundColor;
  bool HasBackgroundImage = false;
  std::string BackgroundImagePath;
  bool LogoEnabled = false;
  bool HasLogoLight = false;
  std::string LogoLightPath;
  bool HasLogoDark = false;
  std::string LogoDarkPath;
  int64_t LogoSize = 0;
  std::string Title;
  std::string Subtitle;
  std::string TextColorMode;
  std::string TextColor;
  std::string ScrimColor;
  std::string ScrimOpacity;

  friend bool operator==(const DrawerConfig&, const DrawerConfig&) = default;
};

struct SplashConfig {
  bool Enabled = false;
  std::string BackgroundType;
  std::string BackgroundColor;  // "#" and six digits
  bool HasBackgroundImage = false;
  std::string BackgroundImagePath;
  bool LogoEnabled = false;
  bool HasLogo = false;
  std::string LogoPath;
  int64_t LogoSize = 0;
  std::string Title;
  std::string Subtitle;
  std::string TextColorMode;
  std::string TextColor;
  int64_t Duration = 0;   // whole seconds, 1 to 10
  std::string Animation;  // "fade", "none", "zoom" or "slide"

  friend bool operator==(const SplashConfig&, const SplashConfig&) = default;
};

struct PermissionConfig {
  bool Location = false;
  bool Camera = false;
  bool Storage = false;
  bool RecordAudio = false;
  bool ReadContacts = false;
  bool Vibrate = false;

  friend bool operator==(const PermissionConfig&, const PermissionConfig&) = default;
};

struct TemplateData {
  std::string AppName;
  std::string AppID;
  std::string WebsiteURL;
  std::string PackagePath;  // AppID with "/" for "."
  std::string PackageName;  // AppID
  std::string ThemeName;
  std::string LayoutTemplate;
  bool IsBlank = false;
  bool IsAppBar = false;
  bool IsTabs = false;
  bool IsDrawer = false;
  std::string Orientation;  // "portrait", "landscape" or "unspecified"
  std::string UserAgent;
  bool ShowPageTitle = false;
  std::string TextColorLight;  // hex
  std::string TextColorDark;   // hex
  std::string ProgressType;    // "linear", "circular" or "none"
  std::string ProgressColor;
  bool LightStatusBarLight = false;
  bool LightStatusBarDark = false;
  bool EnableJavaScript = false;
  bool EnableDOMStorage = false;
  bool EnableZoom = false;
  bool EnableCache = false;
  ColorScheme Colors;
  bool EnableDynamicColors = false;
  std::vector<NavItem> NavigationItems;
  std::vector<NavItem> AppBarButtons;
  std::string HomeURL;
  DrawerConfig Drawer;
  SplashConfig Splash;
  std::string CustomCSS;
  std::string CustomJS;
  bool HasCustomIcons = false;
  bool PullToRefreshEnabled = false;
  bool SwipeNavigationEnabled = false;
  bool PreserveTabState = false;
  PermissionConfig Permissions;
  bool FirebaseEnabled = false;
  std::string GoogleServicesJSON;
  std::string VersionName;
  int64_t VersionCode = 0;
  std::string AndroidVersionName;
  std::string BuildConfigJSON;
  std::string EnvironmentVariables;
  std::string BuildFormat;  // "aab" or "apk"
  models::BuildConfig Config;

  friend bool operator==(const TemplateData&, const TemplateData&) = default;
};

}  // namespace zarvel::android::appdata

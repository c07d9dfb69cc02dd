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

#include "util/record_fields.h"

namespace zarvel::android::appdata {

// The light and dark colour roles (hex, computed from the theme colour) and the tab and drawer
// colours (hex, copied from the configuration).
#define ZARVEL_COLOR_SCHEME_FIELDS(FIELD)       \
  FIELD(std::string, LightPrimary)              \
  FIELD(std::string, LightOnPrimary)            \
  FIELD(std::string, LightPrimaryContainer)     \
  FIELD(std::string, LightOnPrimaryContainer)   \
  FIELD(std::string, LightSecondary)            \
  FIELD(std::string, LightOnSecondary)          \
  FIELD(std::string, LightSecondaryContainer)   \
  FIELD(std::string, LightOnSecondaryContainer) \
  FIELD(std::string, LightTertiary)             \
  FIELD(std::string, LightOnTertiary)           \
  FIELD(std::string, LightTertiaryContainer)    \
  FIELD(std::string, LightOnTertiaryContainer)  \
  FIELD(std::string, LightError)                \
  FIELD(std::string, LightOnError)              \
  FIELD(std::string, LightErrorContainer)       \
  FIELD(std::string, LightOnErrorContainer)     \
  FIELD(std::string, LightBackground)           \
  FIELD(std::string, LightOnBackground)         \
  FIELD(std::string, LightSurface)              \
  FIELD(std::string, LightOnSurface)            \
  FIELD(std::string, DarkPrimary)               \
  FIELD(std::string, DarkOnPrimary)             \
  FIELD(std::string, DarkPrimaryContainer)      \
  FIELD(std::string, DarkOnPrimaryContainer)    \
  FIELD(std::string, DarkSecondary)             \
  FIELD(std::string, DarkOnSecondary)           \
  FIELD(std::string, DarkSecondaryContainer)    \
  FIELD(std::string, DarkOnSecondaryContainer)  \
  FIELD(std::string, DarkTertiary)              \
  FIELD(std::string, DarkOnTertiary)            \
  FIELD(std::string, DarkTertiaryContainer)     \
  FIELD(std::string, DarkOnTertiaryContainer)   \
  FIELD(std::string, DarkError)                 \
  FIELD(std::string, DarkOnError)               \
  FIELD(std::string, DarkErrorContainer)        \
  FIELD(std::string, DarkOnErrorContainer)      \
  FIELD(std::string, DarkBackground)            \
  FIELD(std::string, DarkOnBackground)          \
  FIELD(std::string, DarkSurface)               \
  FIELD(std::string, DarkOnSurface)             \
  FIELD(std::string, TabIconColor)              \
  FIELD(std::string, ActiveTabColor)            \
  FIELD(std::string, DarkTabIconColor)          \
  FIELD(std::string, DarkActiveTabColor)        \
  FIELD(std::string, DrawerIconColorLight)      \
  FIELD(std::string, DrawerIconColorDark)       \
  FIELD(std::string, DrawerActiveColorLight)    \
  FIELD(std::string, DrawerActiveColorDark)

struct ColorScheme {
  ZARVEL_RECORD(ColorScheme, ZARVEL_COLOR_SCHEME_FIELDS)
};

// One tab, drawer entry or app-bar button. Icon is a Kotlin expression naming a Material icon
// ("Icons.Default.Home"); ActionType "internal" opens URL inside the app; Route is lower-case
// letters, digits and underscores, unique within its list; ClassName is a Kotlin identifier derived
// from the label, unique within its list: the generated sources name the item's objects by it.
#define ZARVEL_NAV_ITEM_FIELDS(FIELD) \
  FIELD(std::string, Label)           \
  FIELD(std::string, Icon)            \
  FIELD(std::string, ActionType)      \
  FIELD(std::string, URL)             \
  FIELD(bool, IsHome)                 \
  FIELD(std::string, Route)           \
  FIELD(std::string, ClassName)

struct NavItem {
  ZARVEL_RECORD(NavItem, ZARVEL_NAV_ITEM_FIELDS)
};

#define ZARVEL_DRAWER_CONFIG_FIELDS(FIELD) \
  FIELD(bool, Enabled)                     \
  FIELD(std::string, Mode)                 \
  FIELD(std::string, BackgroundColor)      \
  FIELD(bool, HasBackgroundImage)          \
  FIELD(std::string, BackgroundImagePath)  \
  FIELD(bool, LogoEnabled)                 \
  FIELD(bool, HasLogoLight)                \
  FIELD(std::string, LogoLightPath)        \
  FIELD(bool, HasLogoDark)                 \
  FIELD(std::string, LogoDarkPath)         \
  FIELD(int64_t, LogoSize)                 \
  FIELD(std::string, Title)                \
  FIELD(std::string, Subtitle)             \
  FIELD(std::string, TextColorMode)        \
  FIELD(std::string, TextColor)            \
  FIELD(std::string, ScrimColor)           \
  FIELD(std::string, ScrimOpacity)

struct DrawerConfig {
  ZARVEL_RECORD(DrawerConfig, ZARVEL_DRAWER_CONFIG_FIELDS)
};

// BackgroundColor is "#" and six digits; Duration whole seconds, 1 to 10; Animation "fade",
// "none", "zoom" or "slide".
#define ZARVEL_SPLASH_CONFIG_FIELDS(FIELD) \
  FIELD(bool, Enabled)                     \
  FIELD(std::string, BackgroundType)       \
  FIELD(std::string, BackgroundColor)      \
  FIELD(bool, HasBackgroundImage)          \
  FIELD(std::string, BackgroundImagePath)  \
  FIELD(bool, LogoEnabled)                 \
  FIELD(bool, HasLogo)                     \
  FIELD(std::string, LogoPath)             \
  FIELD(int64_t, LogoSize)                 \
  FIELD(std::string, Title)                \
  FIELD(std::string, Subtitle)             \
  FIELD(std::string, TextColorMode)        \
  FIELD(std::string, TextColor)            \
  FIELD(int64_t, Duration)                 \
  FIELD(std::string, Animation)

struct SplashConfig {
  ZARVEL_RECORD(SplashConfig, ZARVEL_SPLASH_CONFIG_FIELDS)
};

#define ZARVEL_PERMISSION_CONFIG_FIELDS(FIELD) \
  FIELD(bool, Location)                        \
  FIELD(bool, Camera)                          \
  FIELD(bool, Storage)                         \
  FIELD(bool, RecordAudio)                     \
  FIELD(bool, ReadContacts)                    \
  FIELD(bool, Vibrate)

struct PermissionConfig {
  ZARVEL_RECORD(PermissionConfig, ZARVEL_PERMISSION_CONFIG_FIELDS)
};

// The app's own site (own_site.h): OriginRules are androidx.webkit origin rules
// ("https://example.com", "https://*.example.com"); LinkHost is the host that App Links open in the
// app (https sites with a host name only), CleartextHost the host reachable over plain HTTP (http
// sites only); each empty when it does not apply.
#define ZARVEL_SITE_CONFIG_FIELDS(FIELD)        \
  FIELD(std::vector<std::string>, OriginRules) \
  FIELD(std::string, LinkHost)                 \
  FIELD(std::string, CleartextHost)

struct SiteConfig {
  ZARVEL_RECORD(SiteConfig, ZARVEL_SITE_CONFIG_FIELDS)
};

// The record of one build. PackageName is the AppID, PackagePath the AppID with "/" for ".",
// KotlinPackage the package as `package` and `import` lines write it (keyword segments in
// backticks: appdata/package_name.h);
// LayoutTemplate the layout's name (appdata/layouts.h) with one of the four Is* flags; Orientation
// "portrait", "landscape" or "unspecified"; ProgressType "linear", "circular" or "none"; the text
// colours are hex. The customizer reads PackagePath, LayoutTemplate, GoogleServicesJSON and the
// versions; everything else is for the templates.
#define ZARVEL_TEMPLATE_DATA_FIELDS(FIELD)     \
  FIELD(std::string, AppName)                  \
  FIELD(std::string, AppID)                    \
  FIELD(std::string, WebsiteURL)               \
  FIELD(SiteConfig, Site)                      \
  FIELD(std::string, PackagePath)              \
  FIELD(std::string, PackageName)              \
  FIELD(std::string, KotlinPackage)            \
  FIELD(std::string, ThemeName)                \
  FIELD(std::string, LayoutTemplate)           \
  FIELD(bool, IsBlank)                         \
  FIELD(bool, IsAppBar)                        \
  FIELD(bool, IsTabs)                          \
  FIELD(bool, IsDrawer)                        \
  FIELD(std::string, Orientation)              \
  FIELD(std::string, UserAgent)                \
  FIELD(bool, ShowPageTitle)                   \
  FIELD(std::string, TextColorLight)           \
  FIELD(std::string, TextColorDark)            \
  FIELD(std::string, ProgressType)             \
  FIELD(std::string, ProgressColor)            \
  FIELD(bool, EnableJavaScript)                \
  FIELD(bool, EnableDOMStorage)                \
  FIELD(bool, EnableZoom)                      \
  FIELD(bool, EnableCache)                     \
  FIELD(ColorScheme, Colors)                   \
  FIELD(bool, EnableDynamicColors)             \
  FIELD(std::vector<NavItem>, NavigationItems) \
  FIELD(std::vector<NavItem>, AppBarButtons)   \
  FIELD(DrawerConfig, Drawer)                  \
  FIELD(SplashConfig, Splash)                  \
  FIELD(std::string, CustomCSS)                \
  FIELD(std::string, CustomJS)                 \
  FIELD(bool, PullToRefreshEnabled)            \
  FIELD(bool, SwipeNavigationEnabled)          \
  FIELD(bool, PreserveTabState)                \
  FIELD(std::vector<std::string>, InAppHosts)  \
  FIELD(PermissionConfig, Permissions)         \
  FIELD(bool, FirebaseEnabled)                 \
  FIELD(std::string, GoogleServicesJSON)       \
  FIELD(int64_t, VersionCode)                  \
  FIELD(std::string, AndroidVersionName)

struct TemplateData {
  ZARVEL_RECORD(TemplateData, ZARVEL_TEMPLATE_DATA_FIELDS)
};

}  // namespace zarvel::android::appdata

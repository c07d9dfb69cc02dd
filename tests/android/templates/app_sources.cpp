/*
 * Builds sample records for a generated Android app, renders the embedded templates with them and
 * checks the results. One complete tabs record is the base, and the matrix makes each variant by
 * editing a fresh copy of it. RenderMatrix turns each variant into template values once, renders
 * the listed templates with them and writes the files under a directory per variant. The Kotlin
 * and XML checks then hand those paths to external programs. The remaining helpers search rendered
 * text or decode its string literals, so that tests can compare values instead of escaped source.
 */
#include "android/templates/app_sources.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "android/app_templates.h"
#include "android/appdata/own_site.h"
#include "android/appdata/template_data_value.h"
#include "util/files.h"
#include "util/process.h"
#include "util/strings.h"

namespace zarvel::testing::app_sources {
namespace {

namespace fs = std::filesystem;
using android::appdata::ColorScheme;
using android::appdata::NavItem;
using android::appdata::TemplateData;

// The root of the source tree, compiled in through a macro that the build has to define.
// CheckKotlinSyntax looks for its tool below this directory, so the tree must still be there when
// the tests run.
const fs::path kSourceDir = ZARVEL_SOURCE_DIR;

// Every colour of the scheme, in field order.
std::string ColorScheme::* const kSchemeColours[] = {
    &ColorScheme::LightPrimary, &ColorScheme::LightOnPrimary, &ColorScheme::LightPrimaryContainer,
    &ColorScheme::LightOnPrimaryContainer, &ColorScheme::LightSecondary, &ColorScheme::LightOnSecondary,
    &ColorScheme::LightSecondaryContainer, &ColorScheme::LightOnSecondaryContainer, &ColorScheme::LightTertiary,
    &ColorScheme::LightOnTertiary, &ColorScheme::LightTertiaryContainer, &ColorScheme::LightOnTertiaryContainer,
    &ColorScheme::LightError, &ColorScheme::LightOnError, &ColorScheme::LightErrorContainer,
    &ColorScheme::LightOnErrorContainer, &ColorScheme::LightBackground, &ColorScheme::LightOnBackground,
    &ColorScheme::LightSurface, &ColorScheme::LightOnSurface, &ColorScheme::DarkPrimary, &ColorScheme::DarkOnPrimary,
    &ColorScheme::DarkPrimaryContainer, &ColorScheme::DarkOnPrimaryContainer, &ColorScheme::DarkSecondary,
    &ColorScheme::DarkOnSecondary, &ColorScheme::DarkSecondaryContainer, &ColorScheme::DarkOnSecondaryContainer,
    &ColorScheme::DarkTertiary, &ColorScheme::DarkOnTertiary, &ColorScheme::DarkTertiaryContainer,
    &ColorScheme::DarkOnTertiaryContainer, &ColorScheme::DarkError, &ColorScheme::DarkOnError,
    &ColorScheme::DarkErrorContainer, &ColorScheme::DarkOnErrorContainer, &ColorScheme::DarkBackground,
    &ColorScheme::DarkOnBackground, &ColorScheme::DarkSurface, &ColorScheme::DarkOnSurface,
};

// The colours copied from the site's configuration, which may be empty.
std::string ColorScheme::* const kConfiguredColours[] = {
    &ColorScheme::TabIconColor,         &ColorScheme::ActiveTabColor,         &ColorScheme::DarkTabIconColor,
    &ColorScheme::DarkActiveTabColor,   &ColorScheme::DrawerIconColorLight,   &ColorScheme::DrawerIconColorDark,
    &ColorScheme::DrawerActiveColorLight, &ColorScheme::DrawerActiveColorDark,
};

// The values go into NavItem by position, so this order must stay the order of its fields. Six of
// the seven are strings, and two of them swapped would still compile.
NavItem item(std::string label, std::string icon, std::string actionType, std::string url, bool isHome,
             std::string route, std::string className) {
  return {std::move(label), std::move(icon), std::move(actionType), std::move(url), isHome, std::move(route),
          std::move(className)};
}

// Derives the four layout flags from one word, so at most one of them is true; a word outside
// these four leaves them all false. Variants call it a second time on the tabs sample, so it has
// to undo what the earlier layout set.
void setLayout(TemplateData& data, std::string_view layout) {
  data.LayoutTemplate = std::string(layout);
  data.IsBlank = layout == "blank";
  data.IsAppBar = layout == "app_bar";
  data.IsTabs = layout == "app_bar_tabs";
  data.IsDrawer = layout == "app_bar_drawer";
  // Only tabs and drawers keep their items. The clearing is final for a record: going from
  // "app_bar" on to "app_bar_tabs" would give a tabs layout without items, whereas "app_bar_tabs"
  // to "app_bar_drawer" keeps the sample's three.
  if (!data.IsTabs && !data.IsDrawer) data.NavigationItems.clear();
  // Resets the whole drawer before filling it, so a variant's own drawer settings must come after
  // this call or they are lost.
  data.Drawer = {};
  if (data.IsDrawer) {
    data.Drawer.Enabled = true;
    data.Drawer.Mode = "color";
    data.Drawer.BackgroundColor = "1C1B1F";
    data.Drawer.LogoEnabled = true;
    data.Drawer.HasLogoLight = true;
    data.Drawer.LogoLightPath = "storage/cache/images/3f2a.png";
    data.Drawer.LogoSize = 96;
    data.Drawer.Title = "Corner Shop";
    data.Drawer.Subtitle = "Open every day";
    data.Drawer.TextColorMode = "light";
    data.Drawer.TextColor = "FFFFFF";
    data.Drawer.ScrimColor = "000000";
    data.Drawer.ScrimOpacity = "0.4";
  }
}

// Sets only the switch and the animation. Background, logo size, text colour and the duration of 3
// come from SampleData() unless the variant changes them.
void enableSplash(TemplateData& data, std::string animation) {
  data.Splash.Enabled = true;
  data.Splash.Animation = std::move(animation);
}

void setAllPermissions(TemplateData& data) {
  data.Permissions = {.Location = true,
                      .Camera = true,
                      .Storage = true,
                      .RecordAudio = true,
                      .ReadContacts = true,
                      .Vibrate = true};
}

}  // namespace

TemplateData SampleData() {
  TemplateData data;
  data.AppName = "Corner Shop";
  data.AppID = "com.example.cornershop";
  data.WebsiteURL = "https://www.example.com/";
  data.Site = android::appdata::OwnSite(data.WebsiteURL);
  data.PackagePath = "com/example/cornershop";
  data.PackageName = "com.example.cornershop";
  data.KotlinPackage = data.PackageName;
  data.ThemeName = "CornerShopTheme";
  data.Orientation = "portrait";
  data.ShowPageTitle = true;
  data.TextColorLight = "FFFFFF";
  data.TextColorDark = "E6E1E5";
  data.ProgressType = "linear";
  // This colour carries its "#", because the web view template hands the text to a colour parser
  // as it is. The scheme and text colours have six bare digits, since the tests expect them
  // directly behind a prefix: "FFFFFF" becomes Color(0xFFFFFFFF).
  data.ProgressColor = "#6750A4";
  data.EnableJavaScript = true;
  data.EnableDOMStorage = true;
  data.EnableZoom = false;
  data.EnableCache = true;
  // Every colour its own value, so a constant read from the wrong field shows.
  int n = 0;
  // The counter gives each field its own first byte: the 40 scheme colours run from 104080 to
  // 374080. It is not reset for the next loop, so the eight configured colours start at 0xA0 + 40
  // and run from C83020 to CF3020.
  for (auto member : kSchemeColours) data.Colors.*member = fmt::format("{:02X}{:02X}{:02X}", 0x10 + n++, 0x40, 0x80);
  for (auto member : kConfiguredColours) data.Colors.*member = fmt::format("{:02X}{:02X}{:02X}", 0xA0 + n++, 0x30, 0x20);
  data.EnableDynamicColors = false;
  data.NavigationItems = {
      item("Home", "Icons.Default.Home", "internal", "https://www.example.com/", true, "home", "Home"),
      item("Shop", "Icons.Default.ShoppingCart", "internal", "https://www.example.com/shop", false, "shop", "Shop"),
      item("Call us", "Icons.Default.Phone", "call", "+15550100", false, "call_us", "CallUs"),
  };
  data.AppBarButtons = {
      item("Share", "Icons.Default.Share", "share", "https://www.example.com/", false, "share", "Share"),
  };
  // Comes after the items are filled in, because setLayout decides whether they stay. With tabs
  // they do, and the drawer is left at its defaults.
  setLayout(data, "app_bar_tabs");
  data.Splash.BackgroundType = "color";
  data.Splash.BackgroundColor = "#FFFBFE";
  data.Splash.LogoSize = 120;
  data.Splash.TextColorMode = "dark";
  data.Splash.TextColor = "000000";
  data.Splash.Duration = 3;
  data.Splash.Animation = "fade";
  data.PullToRefreshEnabled = true;
  data.SwipeNavigationEnabled = false;
  data.PreserveTabState = true;
  data.VersionCode = 12;
  data.AndroidVersionName = "2.3.1";
  return data;
}

// Returns a view of a string literal, so it stays valid for the whole run. One line break is a
// bare "\n" and the other "\r\n", since templates may treat them differently. The backslash before
// "u0041" is a real character: if a template failed to double it, Kotlin would read the six
// characters as the letter A.
std::string_view HostileText() {
  return "Tom & Jerry's \"Café\" \\ \\\" $HOME ${price} $ `tick` {{.AppName}} \"\"\" */ </style> <b>&amp;</b>\n"
         "second line\r\n\tZoë – 日本語 \\u0041 \\$";
}

std::vector<DataVariant> DataMatrix() {
  std::vector<DataVariant> variants;
  // Each edit gets a new sample, so variants never see each other's changes and their order does
  // not matter. The name becomes a directory in RenderMatrix and has to be unique: two variants of
  // one name would overwrite each other's files.
  auto add = [&](std::string name, const std::function<void(TemplateData&)>& edit) {
    TemplateData data = SampleData();
    edit(data);
    variants.push_back({std::move(name), std::move(data)});
  };

  // The sample unedited. The test of the colour file picks "tabs", "empty-colours" and
  // "no-colours" by name and skips all others, so renaming one of these would drop it from that
  // test without a failure.
  add("tabs", [](TemplateData&) {});
  add("blank", [](TemplateData& d) {
    setLayout(d, "blank");
    d.Orientation = "unspecified";
    d.ProgressType = "none";
    d.PullToRefreshEnabled = false;
    d.SwipeNavigationEnabled = true;
  });
  add("appbar", [](TemplateData& d) {
    setLayout(d, "app_bar");
    d.Orientation = "landscape";
    d.ProgressType = "circular";
    d.AppBarButtons.push_back(item("About", "Icons.Default.Info", "internal", "https://www.example.com/about", false,
                                   "about", "About"));
  });
  add("drawer", [](TemplateData& d) {
    setLayout(d, "app_bar_drawer");
    d.ProgressType = "none";
    d.SwipeNavigationEnabled = true;
    d.EnableDynamicColors = true;
    d.EnableJavaScript = false;
    d.EnableDOMStorage = false;
    d.EnableZoom = true;
    d.EnableCache = false;
  });

  add("splash-fade", [](TemplateData& d) {
    enableSplash(d, "fade");
    // Two separate flags: LogoEnabled is the wish for a logo, HasLogo says that there is a file.
    // The splash theme test expects the logo drawable with HasLogo and the launcher icon when only
    // LogoEnabled is set.
    d.Splash.LogoEnabled = d.Splash.HasLogo = true;
    d.Splash.LogoPath = "storage/cache/images/77ab.png";
    d.Splash.Title = "Corner Shop";
    d.Splash.Subtitle = "Fresh every morning";
  });
  add("splash-slide", [](TemplateData& d) {
    enableSplash(d, "slide");
    d.Splash.BackgroundType = "image";
    d.Splash.HasBackgroundImage = true;
    d.Splash.BackgroundImagePath = "storage/cache/images/91c0.jpg";
    d.Splash.LogoEnabled = d.Splash.HasLogo = true;
    d.Splash.LogoSize = 0;
    d.Splash.Title = "Corner Shop";
    d.Splash.TextColorMode = "light";
    d.Splash.TextColor = "FFFFFF";
  });
  add("splash-image-dark-text", [](TemplateData& d) {
    enableSplash(d, "none");
    d.Splash.BackgroundType = "image";
    d.Splash.HasBackgroundImage = true;
    d.Splash.BackgroundImagePath = "storage/cache/images/91c1.jpg";
    d.Splash.Title = "Corner Shop";
    d.Splash.TextColorMode = "dark";
  });
  add("splash-zoom", [](TemplateData& d) {
    enableSplash(d, "zoom");
    d.Splash.BackgroundType = "image";  // the image did not download
    d.Splash.LogoEnabled = true;        // nor did the logo
  });
  add("splash-none", [](TemplateData& d) {
    enableSplash(d, "none");
    // The longest duration in the matrix. Rendered as milliseconds it is 10000, the same as the
    // cap SPLASH_MAX_MS that the activity is tested for, so waiting time and cap end together.
    d.Splash.Duration = 10;
    d.Splash.Subtitle = "Loading";
  });
  add("splash-other-animation", [](TemplateData& d) {
    // An animation that none of the other variants names, to show that the templates still give
    // files that parse when the word is unfamiliar.
    enableSplash(d, "spin");
    d.Splash.Duration = 1;
    d.Splash.Title = "Corner Shop";
  });

  const std::pair<const char*, bool android::appdata::PermissionConfig::*> permissions[] = {
      {"location", &android::appdata::PermissionConfig::Location},         {"camera", &android::appdata::PermissionConfig::Camera},
      {"storage", &android::appdata::PermissionConfig::Storage},           {"record-audio", &android::appdata::PermissionConfig::RecordAudio},
      {"read-contacts", &android::appdata::PermissionConfig::ReadContacts}, {"vibrate", &android::appdata::PermissionConfig::Vibrate},
  };
  for (const auto& [name, flag] : permissions) {
    // Gives six variants, "permission-location" to "permission-vibrate", each with one flag on top
    // of the sample. The init-capture stores a copy of the member pointer in the lambda instead of
    // capturing the structured binding.
    add(std::string("permission-") + name, [flag = flag](TemplateData& d) { d.Permissions.*flag = true; });
  }
  add("all-permissions-firebase", [](TemplateData& d) {
    setAllPermissions(d);
    d.FirebaseEnabled = true;
    d.ProgressType = "circular";
    d.SwipeNavigationEnabled = true;
    d.InAppHosts = {"accounts.example.org", "pay.example.net"};
  });
  add("firebase", [](TemplateData& d) { d.FirebaseEnabled = true; });

  // The app's own site: an http site on a port of its own (plain HTTP to its host, no App Links),
  // an IP address (no subdomains), and an address that is no web site (no own origins at all).
  add("http-site-every-feature", [](TemplateData& d) {
    d.WebsiteURL = "http://shop.example.com:8080/";
    d.Site = android::appdata::OwnSite(d.WebsiteURL);
    setAllPermissions(d);
    d.FirebaseEnabled = true;
  });
  add("address-site-camera", [](TemplateData& d) {
    setLayout(d, "blank");
    d.WebsiteURL = "http://192.168.1.20:8000/";
    d.Site = android::appdata::OwnSite(d.WebsiteURL);
    d.Permissions.Camera = true;
  });
  add("no-own-site", [](TemplateData& d) {
    setLayout(d, "app_bar");
    d.WebsiteURL = "file:///android_asset/index.html";
    d.Site = android::appdata::OwnSite(d.WebsiteURL);
    d.Permissions.Location = d.Permissions.RecordAudio = true;
  });
  add("progress-other", [](TemplateData& d) {
    // Neither "linear" nor "circular", so the web view gets no progress indicator, just as with
    // "none".
    d.ProgressType = "bar";
    d.PullToRefreshEnabled = false;
  });

  add("hostile-texts", [](TemplateData& d) {
    const std::string text(HostileText());
    d.AppName = text;
    d.WebsiteURL = "https://www.example.com/search?q=\"a\"&x=$y`z`\\";
    d.Site = android::appdata::OwnSite(d.WebsiteURL);
    // Orientation is one of three words by then (the data builder's mapping); its XML escaping
    // has a test of its own.
    d.Orientation = "landscape";
    d.UserAgent = text;
    d.InAppHosts = {text};
    d.CustomCSS = text;
    d.CustomJS = text;
    d.ProgressColor = text;
    for (auto& navItem : d.NavigationItems) {
      navItem.Label = text;
      navItem.URL += "?q=" + text;
    }
    for (auto& button : d.AppBarButtons) button.Label = text;
    enableSplash(d, "slide");
    d.Splash.Title = text;
    d.Splash.Subtitle = text;
    setAllPermissions(d);
    d.FirebaseEnabled = true;
  });
  add("empty-colours", [](TemplateData& d) {
    // Empties only the eight colours that a site may leave out; the 40 scheme colours stay. In the
    // colour file an empty one must become Color.Unspecified, because the usual prefix with
    // nothing behind it would be the invalid Color(0xFF).
    for (auto member : kConfiguredColours) d.Colors.*member = "";
    d.TextColorLight = d.TextColorDark = "";
    d.ProgressColor = "";
    enableSplash(d, "zoom");
    d.Splash.Title = "Corner Shop";
    d.Splash.Subtitle = "Fresh every morning";
    d.Splash.TextColor = "";
  });
  add("no-colours", [](TemplateData& d) {
    d.Colors = {};
    d.TextColorLight = d.TextColorDark = "";
    d.ProgressColor = "";
    setLayout(d, "app_bar_drawer");
    // Has to follow setLayout, which has just set this colour to "1C1B1F".
    d.Drawer.BackgroundColor = "";
    enableSplash(d, "fade");
    // A "#" with no digits is not an empty string, so a plain test for emptiness does not catch
    // it. The splash theme is expected to fall back to #FFFFFF.
    d.Splash.BackgroundColor = "#";
    d.Splash.Title = "Corner Shop";
    d.Splash.TextColor = "";
  });

  // The layouts' own settings: drawer sheets and headers, tab counts, app-bar buttons of every
  // action type, titles and state preservation.
  add("drawer-image-both-logos", [](TemplateData& d) {
    setLayout(d, "app_bar_drawer");
    d.Drawer.Mode = "image";
    d.Drawer.HasBackgroundImage = true;
    d.Drawer.BackgroundImagePath = "storage/cache/images/aa01.png";
    d.Drawer.HasLogoDark = true;
    d.Drawer.LogoDarkPath = "storage/cache/images/aa02.png";
    d.Drawer.LogoSize = 0;
    d.Drawer.TextColorMode = "dark";
    d.Drawer.TextColor = "000000";
    d.Drawer.ScrimColor = "FFFFFF";
    d.Drawer.ScrimOpacity = "0.7";
    d.NavigationItems[0].ActionType = "external";
    d.ShowPageTitle = false;
    d.PreserveTabState = false;
    enableSplash(d, "fade");
    d.Splash.TextColorMode = "light";
  });
  add("drawer-image-not-downloaded-no-logo", [](TemplateData& d) {
    setLayout(d, "app_bar_drawer");
    // HasBackgroundImage stays at the default that setLayout restored, so the mode asks for an
    // image that the record does not have. The subtitle is kept, which leaves the header one text;
    // the next variant removes that too.
    d.Drawer.Mode = "image";
    d.Drawer.HasLogoLight = false;
    d.Drawer.Title = "";
    d.AppBarButtons.clear();
  });
  // Nothing for the header but the drawer's image: the app's name, in the image's text colour.
  add("drawer-image-header-app-name", [](TemplateData& d) {
    setLayout(d, "app_bar_drawer");
    d.Drawer.Mode = "image";
    d.Drawer.HasBackgroundImage = true;
    d.Drawer.BackgroundImagePath = "storage/cache/images/aa03.png";
    d.Drawer.HasLogoLight = false;
    d.Drawer.Title = "";
    d.Drawer.Subtitle = "";
  });
  add("drawer-default-sheet-dark-logo", [](TemplateData& d) {
    setLayout(d, "app_bar_drawer");
    d.Drawer.Mode = "";
    d.Drawer.HasLogoLight = false;
    d.Drawer.HasLogoDark = true;
    d.Drawer.LogoSize = 200;
    d.Drawer.Subtitle = "";
  });
  add("drawer-without-logo-one-item", [](TemplateData& d) {
    setLayout(d, "app_bar_drawer");
    d.Drawer.LogoEnabled = false;
    // Keeps the first item, which is the one marked as home. Items are dropped from the end, so
    // the home item has to stay first in the sample.
    d.NavigationItems.resize(1);
  });
  add("tabs-one-item", [](TemplateData& d) { d.NavigationItems.resize(1); });
  add("tabs-five-items", [](TemplateData& d) {
    // The home mark sits on an external link here, and the item called "Home" does not have it, so
    // templates cannot rely on label or action type to find the start item. "2 Go" has the class
    // name "Item2Go" because a Kotlin identifier cannot begin with a digit.
    d.NavigationItems = {
        item("Offers", "Icons.Default.Whatshot", "external", "https://offers.example.org/", true, "offers", "Offers"),
        item("Home", "Icons.Default.Home", "internal", "https://www.example.com/", false, "home", "Home"),
        item("Tell a friend", "Icons.Default.Share", "share", "https://www.example.com/", false, "tell_a_friend",
             "TellAFriend"),
        item("Mail us", "Icons.Default.Email", "email", "shop@example.com", false, "mail_us", "MailUs"),
        item("2 Go", "Icons.Default.Circle", "internal", "https://www.example.com/2go", false, "2_go", "Item2Go"),
    };
    d.ShowPageTitle = false;
    d.PreserveTabState = false;
  });
  add("appbar-every-action", [](TemplateData& d) {
    setLayout(d, "app_bar");
    // Five action types in use, then "sparkle", which is none of them. The first and last buttons
    // share icon, action and address and differ only in label, route and class name, so code
    // generated per button must not clash.
    d.AppBarButtons = {
        item("About", "Icons.Default.Info", "internal", "https://www.example.com/about", false, "about", "About"),
        item("Web", "Icons.Default.Language", "external", "https://example.org/", false, "web", "Web"),
        item("Share", "Icons.Default.Share", "share", "https://www.example.com/", false, "share", "Share"),
        item("Mail", "Icons.Default.Email", "email", "shop@example.com", false, "mail", "Mail"),
        item("Call", "Icons.Default.Phone", "call", "+15550100", false, "call", "Call"),
        item("Odd", "Icons.Default.Circle", "sparkle", "https://www.example.com/", false, "odd", "Odd"),
        item("About again", "Icons.Default.Info", "internal", "https://www.example.com/about", false, "about_again",
             "AboutAgain"),
    };
  });
  add("appbar-no-buttons-splash", [](TemplateData& d) {
    setLayout(d, "app_bar");
    d.AppBarButtons.clear();
    enableSplash(d, "none");
  });
  // Segments that are Kotlin keywords ("in" for India), with every service on.
  add("keyword-package", [](TemplateData& d) {
    setLayout(d, "app_bar_drawer");
    d.AppID = d.PackageName = "in.is.shop";
    d.PackagePath = "in/is/shop";
    // The backticks belong only in Kotlin source; directory and application ID go without them.
    // The parse test strips them from the package line before comparing, so
    // "`in`.`is`.shop.ui.theme" matches in/is/shop/ui/theme.
    d.KotlinPackage = "`in`.`is`.shop";
    enableSplash(d, "fade");
    setAllPermissions(d);
    d.FirebaseEnabled = true;
  });
  add("blank-splash-all-permissions", [](TemplateData& d) {
    setLayout(d, "blank");
    enableSplash(d, "slide");
    setAllPermissions(d);
    d.FirebaseEnabled = true;
  });
  add("drawer-hostile-texts", [](TemplateData& d) {
    const std::string text(HostileText());
    setLayout(d, "app_bar_drawer");
    d.AppName = text;
    d.Drawer.Title = text;
    d.Drawer.Subtitle = text;
    for (auto& navItem : d.NavigationItems) {
      navItem.Label = text;
      // Home and Shop stay "internal", while the "call" item gets the hostile text as its action
      // type. One record thus holds both a normal action and one that no template can know.
      navItem.ActionType = navItem.ActionType == "internal" ? "internal" : text;
    }
    for (auto& button : d.AppBarButtons) button.URL = text;
  });
  return variants;
}

const std::vector<AppTemplate>& AppTemplates() {
  // None of these twelve entries sets a render condition, so each variant yields twelve files, 444
  // for the present 37 variants. The list is a local static, which keeps the references that
  // FindTemplate returns valid.
  static const std::vector<AppTemplate> templates = {
      {"AndroidManifest.xml.tmpl", "app/src/main/AndroidManifest.xml"},
      {"themes.xml.tmpl", "app/src/main/res/values/themes.xml"},
      {"themes-v29.xml.tmpl", "app/src/main/res/values-v29/themes.xml"},
      {"Color.kt.tmpl", "app/src/main/java/<PackagePath>/ui/theme/Color.kt"},
      {"Theme.kt.tmpl", "app/src/main/java/<PackagePath>/ui/theme/Theme.kt"},
      {"WebView.kt.tmpl", "app/src/main/java/<PackagePath>/ui/components/WebView.kt"},
      {"NetworkErrorOverlay.kt.tmpl", "app/src/main/java/<PackagePath>/ui/components/NetworkErrorOverlay.kt"},
      {"AppIcons.kt.tmpl", "app/src/main/java/<PackagePath>/AppIcons.kt"},
      {"NetworkMonitor.kt.tmpl", "app/src/main/java/<PackagePath>/utils/NetworkMonitor.kt"},
      {"MainActivity.kt.tmpl", "app/src/main/java/<PackagePath>/MainActivity.kt"},
      {"PermissionBridge.kt.tmpl", "app/src/main/java/<PackagePath>/PermissionBridge.kt"},
      {"network_security_config.xml.tmpl", "app/src/main/res/xml/network_security_config.xml"},
  };
  return templates;
}

::testing::AssertionResult InOrder(std::string_view text, const std::vector<std::string>& parts) {
  size_t at = 0;
  for (const auto& part : parts) {
    const size_t found = text.find(part, at);
    if (found == std::string_view::npos) return ::testing::AssertionFailure() << "missing, or out of order: " << part;
    // The next search starts behind the part just found, so parts may not overlap: "ab" then "bc"
    // fails in "abc". The same part listed twice must stand in the text twice.
    at = found + part.size();
  }
  return ::testing::AssertionSuccess();
}

const template_engine::Engine& AppEngine() {
  static const template_engine::Engine engine(android::EmbeddedTemplates());
  return engine;
}

std::string Render(std::string_view name, const android::appdata::TemplateData& data) {
  auto text = AppEngine().Render(name, android::appdata::ToValue(data));
  if (!text) {
    // Records the failure without stopping the test, so the caller goes on with an empty text.
    // Checks that something is absent then pass on it, but the test as a whole has already failed.
    ADD_FAILURE() << name << ": " << text.error().Message();
    return "";
  }
  return *text;
}

const AppTemplate& FindTemplate(std::string_view name) {
  const auto& templates = AppTemplates();
  const auto found = std::find_if(templates.begin(), templates.end(), [&](const auto& t) { return t.name == name; });
  if (found == templates.end()) {
    ADD_FAILURE() << "no app template " << name;
    // The caller needs a reference to a real entry, so it gets the first one after the failure is
    // recorded. This relies on the list never being empty.
    return templates.front();
  }
  return *found;
}

fs::path OutputPath(const AppTemplate& appTemplate, const TemplateData& data) {
  return util::ReplaceAll(appTemplate.output, "<PackagePath>", data.PackagePath);
}

Result<std::vector<RenderedFile>> RenderMatrix(const template_engine::Engine& engine, const std::vector<DataVariant>& variants,
                                               const fs::path& root) {
  std::vector<RenderedFile> files;
  for (const auto& variant : variants) {
    // Converted once per variant and shared by all its templates; only the path and the render
    // condition read the record itself.
    const template_engine::Value value = android::appdata::ToValue(variant.data);
    for (const auto& appTemplate : AppTemplates()) {
      if (appTemplate.rendered != nullptr && !appTemplate.rendered(variant.data)) continue;
      auto text = engine.Render(appTemplate.name, value);
      if (!text) return std::unexpected(Wrap(variant.name, text.error()));
      const fs::path path = root / variant.name / OutputPath(appTemplate, variant.data);
      if (auto made = util::MakeDirs(path.parent_path()); !made) return std::unexpected(made.error());
      if (auto written = util::WriteFile(path, *text); !written) return std::unexpected(written.error());
      // The text is moved into the result only after it has been written, as WriteFile still needs
      // it. When a later file fails, the caller gets the error alone, while the files written
      // before it stay on disk.
      files.push_back({variant.name, appTemplate.name, path, std::move(*text)});
    }
  }
  return files;
}

namespace {

CheckOutput run(std::vector<std::string> argv) {
  util::SpawnOptions options;
  options.argv = std::move(argv);
  auto result = util::RunCollect(options);
  // A checker that cannot be started counts as a failed check with the reason as its output, never
  // as a pass. A test that expects a failure must therefore also look for the broken file's name
  // in the output, as the parse test does.
  if (!result) return {false, result.error().Message()};
  return {result->status.Success(), result->output};
}

}  // namespace

CheckOutput CheckKotlinSyntax(const std::vector<fs::path>& files) {
  // All paths go to one process, which saves starting the checker for each file. The result is for
  // the whole set; which file is at fault shows only in the output.
  std::vector<std::string> argv = {(kSourceDir / "tools/kotlin-syntax-check/kotlin-syntax-check").string()};
  for (const auto& file : files) argv.push_back(file.string());
  return run(std::move(argv));
}

CheckOutput CheckXmlWellFormed(const std::vector<fs::path>& files) {
  std::vector<std::string> argv = {"xmllint", "--noout"};
  for (const auto& file : files) argv.push_back(file.string());
  return run(std::move(argv));
}

// Reads the escaped, single-line form of a literal and stops at its closing quote, so text after
// it is ignored. Characters that need no escape are copied byte by byte, which keeps UTF-8 intact.
Result<std::string> DecodeKotlinString(std::string_view text, size_t at) {
  if (at >= text.size() || text[at] != '"') return std::unexpected(Error("no string literal here"));
  auto isIdentifierStart = [](char c) {
    // Any byte from 0x80 up counts as a letter, because names may start with non-ASCII letters,
    // such as the two UTF-8 bytes of "ë". The cast is needed where char is signed and such bytes
    // are negative.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
  };
  std::string value;
  for (size_t i = at + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') return value;
    if (c == '\n' || c == '\r') return std::unexpected(Error("line break inside a string literal"));
    // An unescaped "$" is an error only where Kotlin would start a template: "$HOME" and
    // "${price}" are refused, while "$ 5" and "$5" are plain text. This is how a missing escape in
    // a template shows up.
    if (c == '$' && i + 1 < text.size() && (text[i + 1] == '{' || isIdentifierStart(text[i + 1]))) {
      return std::unexpected(Error("string template inside a string literal"));
    }
    if (c != '\\') {
      value += c;
      continue;
    }
    // Steps to the character after the backslash. If the text ends there, this break leaves the
    // loop for the unterminated error; the breaks inside the switch leave only the switch.
    if (++i == text.size()) break;
    switch (text[i]) {
      case 't': value += '\t'; break;
      case 'b': value += '\b'; break;
      case 'n': value += '\n'; break;
      case 'r': value += '\r'; break;
      case '\'': value += '\''; break;
      case '"': value += '"'; break;
      case '\\': value += '\\'; break;
      case '$': value += '$'; break;
      default: return std::unexpected(Error(fmt::format("unknown escape \\{}", text[i])));
    }
  }
  return std::unexpected(Error("unterminated string literal"));
}

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

size_t Count(std::string_view text, std::string_view part) {
  size_t n = 0;
  // Moves on by the length of the part, so "aa" is counted twice in "aaaa", not three times. The
  // part must not be empty, because the search would then never advance.
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

std::string Block(std::string_view text, std::string_view start) {
  const size_t from = text.find(start);
  if (from == std::string_view::npos) return "";
  int depth = 0;
  // The search for the brace begins at the start text itself, so a "{" within it opens the block.
  // With no brace at all the position is npos and the loop does not run. Braces are counted as
  // plain characters, in strings and comments too; "${x}" does no harm because it is balanced.
  for (size_t i = text.find('{', from); i < text.size(); ++i) {
    if (text[i] == '{') ++depth;
    // The depth drops only on a closing brace, and the block ends when it is back at zero. For
    // "a{b{c}d}e" and the start "b" the count goes 1, 0 and the result is "b{c}"; the outer braces
    // play no part.
    if (text[i] == '}' && --depth == 0) return std::string(text.substr(from, i + 1 - from));
  }
  return "";
}

}  // namespace zarvel::testing::app_sources

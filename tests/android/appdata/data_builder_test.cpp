/*
 * Runs a DataBuilder against a fake web site and a temporary project directory, and checks the
 * TemplateData it returns, the files it puts into the project and cache, and the warnings it logs.
 * Most tests are tables: a case changes a basic request, the build runs, and a small reader turns
 * the part of interest into text to compare. A bad colour, host, image or icon archive costs a
 * warning and a default, while an invalid application id fails the build. The last tests compare a
 * whole record, render it with the template engine and try the factory function.
 */
#include "android/appdata/data_builder.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "android/appdata/template_data_value.h"
#include "android/appdata/zip_fixture.h"
#include "support/fake_site.h"
#include "support/images.h"
#include "support/memory_sink.h"
#include "support/temp_dir.h"
#include "template_engine/template.h"
#include "util/files.h"
#include "util/strings.h"

namespace zarvel::android::appdata {
namespace {

namespace fs = std::filesystem;

// A small PNG image that carries `tag`, as the fake site serves images.
std::string img(std::string_view tag) { return testing::PngImage(16, 16, tag); }
using models::BuildConfig;
using models::BuildRequest;
using models::NavigationItem;
using android::appdata::TemplateData;
using testing::FakeSite;
using testing::SiteAnswer;

// An unreadable file gives a marker instead of an error, so a comparison fails with a readable
// message and the test goes on to its other checks.
std::string content(const fs::path& path) {
  auto text = util::ReadFile(path);
  return text ? *text : "<missing>";
}

// Joins the fields in a fixed order: label, icon, action, URL, home flag, route, class name. The
// expected strings in the navigation tests depend on that order.
std::string describe(const android::appdata::NavItem& i) {
  return fmt::format("{}|{}|{}|{}|{}|{}|{}", i.Label, i.Icon, i.ActionType, i.URL, i.IsHome, i.Route, i.ClassName);
}
std::vector<std::string> describe(const std::vector<android::appdata::NavItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(describe(item));
  return out;
}
// Names every value, so that a failed comparison shows which setting differs. A field that is not
// printed here goes unnoticed where only these texts are compared, as in the check for an empty
// drawer.
std::string describe(const android::appdata::DrawerConfig& d) {
  return fmt::format("Enabled={} Mode={} BackgroundColor={} HasBackgroundImage={} BackgroundImagePath={} LogoEnabled={} "
                     "HasLogoLight={} LogoLightPath={} HasLogoDark={} LogoDarkPath={} LogoSize={} Title={} Subtitle={} "
                     "TextColorMode={} TextColor={} ScrimColor={} ScrimOpacity={}",
                     d.Enabled, d.Mode, d.BackgroundColor, d.HasBackgroundImage, d.BackgroundImagePath, d.LogoEnabled,
                     d.HasLogoLight, d.LogoLightPath, d.HasLogoDark, d.LogoDarkPath, d.LogoSize, d.Title, d.Subtitle,
                     d.TextColorMode, d.TextColor, d.ScrimColor, d.ScrimOpacity);
}
// Like the drawer text above: a failure then names the splash setting that differs instead of just
// reporting two unequal records.
std::string describe(const android::appdata::SplashConfig& s) {
  return fmt::format("Enabled={} BackgroundType={} BackgroundColor={} HasBackgroundImage={} BackgroundImagePath={} "
                     "LogoEnabled={} HasLogo={} LogoPath={} LogoSize={} Title={} Subtitle={} TextColorMode={} "
                     "TextColor={} Duration={} Animation={}",
                     s.Enabled, s.BackgroundType, s.BackgroundColor, s.HasBackgroundImage, s.BackgroundImagePath,
                     s.LogoEnabled, s.HasLogo, s.LogoPath, s.LogoSize, s.Title, s.Subtitle, s.TextColorMode,
                     s.TextColor, s.Duration, s.Animation);
}

// Gives each test its own directory, log, fake site, downloader and builder. GoogleTest creates a
// new fixture object per test, so request counts, log counts and cached files start empty every
// time.
class DataBuilderTest : public ::testing::Test {
 protected:
  DataBuilderTest() {
    AssetDownloaderOptions options;
    options.timeout = std::chrono::seconds(20);
    // The pauses between attempts are skipped, so a test with a failing download runs all its
    // attempts without waiting.
    options.sleep = [](std::chrono::milliseconds) {};
    downloader_ = std::make_shared<AssetDownloader>(log_.logger, temp_ / "cache", options);
    builder_ = std::make_unique<DataBuilder>(log_.logger, ThemeProcessor{}, NavigationProcessor{}, downloader_,
                                             site_.URL());
    // Any address without an answer of its own gets a real PNG tagged with its path. A test can
    // thus tell from the bytes in the project which address was fetched, for example "IMG
    // /storage/bg.jpg".
    site_.SetDefault([](const testing::SiteRequest& request) { return SiteAnswer(200, img("IMG " + request.Path), "image/png"); });
  }

  // The smallest request the tests start from: a valid name, application id and website, and an
  // identity made from the id alone. Cache files of such a build begin with b42. The callback
  // changes the configuration last, so it can override the basics.
  static BuildRequest request(std::function<void(BuildConfig&)> configure = {}) {
    BuildRequest r;
    r.ID = "b42";
    r.Identity = models::BuildIdentity(r.ID);
    r.Config.AppName = "Shop";
    r.Config.AppID = "com.example.shop";
    r.Config.WebsiteURL = "https://shop.example";
    // The default argument is an empty std::function, and calling one throws
    // std::bad_function_call.
    if (configure) configure(r.Config);
    return r;
  }

  // Returns the raw result, for tests that expect the build to fail. Every build of a test uses
  // the same project directory, so files from an earlier build in that test are still there for
  // the next.
  Result<TemplateData> build(const BuildRequest& r) const { return builder_->BuildTemplateData(r, project()); }

  // For builds that have to succeed. ASSERT_TRUE cannot be used in a function that returns a
  // value, so a failure is recorded with EXPECT_TRUE and an empty record is returned; the caller's
  // own checks then run on defaults.
  TemplateData mustBuild(const BuildRequest& r) const {
    auto data = build(r);
    EXPECT_TRUE(data) << data.error().Message();
    return data ? *data : TemplateData{};
  }

  fs::path project() const { return temp_ / "project"; }
  // Downloaded images land here under names that start with the build, and are copied from here to
  // the drawable directory under fixed names.
  fs::path images() const { return temp_ / "cache" / "images"; }
  fs::path drawable() const { return project() / "app/src/main/res/drawable-nodpi"; }

  // The paths the site was asked for, in order and with repeats, so that a test can check both the
  // sequence and the number of downloads.
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& request : site_.Requests()) out.push_back(request.Path);
    return out;
  }

  // The order of these members matters. The downloader and the builder are made from the
  // directory, the log and the site, and members are destroyed in reverse order, so the users go
  // before what they use.
  testing::TempDir temp_;
  testing::CapturedLogger log_;
  FakeSite site_;
  std::shared_ptr<AssetDownloader> downloader_;
  std::unique_ptr<DataBuilder> builder_;
};

// Each case sets one option and reads back what became of it, which shows the default and the
// fallback for each setting. An unknown value never fails the build.
TEST_F(DataBuilderTest, MapsSettings) {
  struct Case {
    const char* name;
    std::function<void(BuildConfig&)> configure;
    std::function<std::string(const TemplateData&)> read;
    std::string want;
  };
  // Prints the layout name with all four flags, so each case also proves that the flags of the
  // other layouts are off.
  const auto layout = [](const TemplateData& d) {
    return fmt::format("{} blank={} appbar={} tabs={} drawer={}", d.LayoutTemplate, d.IsBlank, d.IsAppBar, d.IsTabs,
                       d.IsDrawer);
  };
  const auto orientation = [](const TemplateData& d) { return d.Orientation; };
  const auto progress = [](const TemplateData& d) { return d.ProgressType; };
  const auto versions = [](const TemplateData& d) {
    return fmt::format("{} {}", d.VersionCode, d.AndroidVersionName);
  };
  const auto theme = [](const TemplateData& d) { return d.ThemeName; };
  const auto textColors = [](const TemplateData& d) {
    return fmt::format("{} {}", d.TextColorLight, d.TextColorDark);
  };
  // Short and long layout names lead to the same long name, so "tabs" and "app_bar_tabs" both give
  // app_bar_tabs. Matching respects case: "Tabs" is unknown and becomes blank. For the theme name
  // all but ASCII letters and digits is dropped, so "Café" gives CafTheme; a leading digit gets
  // App in front, as in App123NewsTheme, and so does the bare word Material, since MaterialTheme
  // is already a name in Compose.
  const Case cases[] = {
      {"blank", [](BuildConfig& c) { c.LayoutTemplate = "blank"; }, layout, "blank blank=true appbar=false tabs=false drawer=false"},
      {"content", [](BuildConfig& c) { c.LayoutTemplate = "content"; }, layout, "blank blank=true appbar=false tabs=false drawer=false"},
      {"appbar", [](BuildConfig& c) { c.LayoutTemplate = "appbar"; }, layout, "app_bar blank=false appbar=true tabs=false drawer=false"},
      {"app_bar", [](BuildConfig& c) { c.LayoutTemplate = "app_bar"; }, layout, "app_bar blank=false appbar=true tabs=false drawer=false"},
      {"tabs", [](BuildConfig& c) { c.LayoutTemplate = "tabs"; }, layout, "app_bar_tabs blank=false appbar=false tabs=true drawer=false"},
      {"app_bar_tabs", [](BuildConfig& c) { c.LayoutTemplate = "app_bar_tabs"; }, layout, "app_bar_tabs blank=false appbar=false tabs=true drawer=false"},
      {"drawer", [](BuildConfig& c) { c.LayoutTemplate = "drawer"; }, layout, "app_bar_drawer blank=false appbar=false tabs=false drawer=true"},
      {"app_bar_drawer", [](BuildConfig& c) { c.LayoutTemplate = "app_bar_drawer"; }, layout, "app_bar_drawer blank=false appbar=false tabs=false drawer=true"},
      {"Tabs", [](BuildConfig& c) { c.LayoutTemplate = "Tabs"; }, layout, "blank blank=true appbar=false tabs=false drawer=false"},
      {"no layout", [](BuildConfig&) {}, layout, "blank blank=true appbar=false tabs=false drawer=false"},
      {"portrait", [](BuildConfig& c) { c.Orientation = "portrait"; }, orientation, "portrait"},
      {"landscape", [](BuildConfig& c) { c.Orientation = "landscape"; }, orientation, "landscape"},
      {"auto", [](BuildConfig& c) { c.Orientation = "auto"; }, orientation, "unspecified"},
      {"system", [](BuildConfig& c) { c.Orientation = "system"; }, orientation, "unspecified"},
      {"sensor", [](BuildConfig& c) { c.Orientation = "sensor"; }, orientation, "portrait"},
      {"no orientation", [](BuildConfig&) {}, orientation, "portrait"},
      {"linear", [](BuildConfig& c) { c.ProgressIndicator = "linear"; }, progress, "linear"},
      {"circular", [](BuildConfig& c) { c.ProgressIndicator = "circular"; }, progress, "circular"},
      {"none", [](BuildConfig& c) { c.ProgressIndicator = "none"; }, progress, "none"},
      {"disable", [](BuildConfig& c) { c.ProgressIndicator = "disable"; }, progress, "none"},
      {"no indicator", [](BuildConfig&) {}, progress, "linear"},
      {"Linear", [](BuildConfig& c) { c.ProgressIndicator = "Linear"; }, progress, "linear"},
      {"no versions", [](BuildConfig&) {}, versions, "1 1.0.0"},
      {"negative version code", [](BuildConfig& c) { c.VersionCode = -5; }, versions, "1 1.0.0"},
      {"versions",
       [](BuildConfig& c) {
         // Both values are passed through as they are. The cases above show what replaces them: a
         // code of 0 or below becomes 1 and an empty name becomes 1.0.0.
         c.VersionCode = 7;
         c.AndroidVersionName = "2.1";
       },
       versions, "7 2.1"},
      {"My Shop!", [](BuildConfig& c) { c.AppName = "My Shop!"; }, theme, "MyShopTheme"},
      {"123 News", [](BuildConfig& c) { c.AppName = "123 News"; }, theme, "App123NewsTheme"},
      {"Café", [](BuildConfig& c) { c.AppName = "Caf\xC3\xA9"; }, theme, "CafTheme"},
      {"no letters", [](BuildConfig& c) { c.AppName = "\xE2\x98\x85 !"; }, theme, "AppTheme"},
      {"Material", [](BuildConfig& c) { c.AppName = "Material"; }, theme, "AppMaterialTheme"},
      {"Material Shop", [](BuildConfig& c) { c.AppName = "Material Shop"; }, theme, "MaterialShopTheme"},
      {"text colours", [](BuildConfig& c) { c.TextColorLight = "#FFFFFF"; c.TextColorDark = "000000"; }, textColors, "FFFFFF 000000"},
      {"three digits", [](BuildConfig& c) { c.TextColorLight = "#FFF"; }, textColors, " "},
      {"package", [](BuildConfig& c) { c.AppID = "com.example.my_shop"; },
       [](const TemplateData& d) { return d.PackageName + " " + d.PackagePath + " " + d.AppID; },
       "com.example.my_shop com/example/my_shop com.example.my_shop"},
      {"own site", [](BuildConfig& c) { c.WebsiteURL = "http://www.Example.com:8080/shop"; },
       [](const TemplateData& d) {
         return fmt::format("{} links={} cleartext={}", util::Join(d.Site.OriginRules, " "), d.Site.LinkHost,
                            d.Site.CleartextHost);
       },
       "http://example.com:8080 http://*.example.com:8080 https://example.com https://*.example.com links= "
       "cleartext=www.example.com"},
  };
  for (const Case& c : cases) {
    const TemplateData data = mustBuild(request(c.configure));
    EXPECT_EQ(c.read(data), c.want) << c.name;
  }
  // No case names an image or an archive, so the builder must not have asked the site for
  // anything.
  EXPECT_TRUE(site_.Requests().empty());
}

// Colours follow different rules by destination. Theme, text, tab and drawer colours are stored
// without "#" and accept six digits with or without it; progress and splash colours keep the "#"
// and require it. A value of the wrong form is replaced by the field's default and logged once
// with the field's configuration name.
TEST_F(DataBuilderTest, ChecksEveryColour) {
  struct Case {
    const char* name;
    std::function<void(BuildConfig&)> configure;
    std::function<std::string(const TemplateData&)> read;
    std::string want;
    const char* warnedField;  // nullptr: no warning
  };
  // Reads the secondary colour too, because it is derived from the primary. It shows that a
  // rejected theme colour leaves a complete default scheme: "#zzzzzz" gives 6200EE with 4E00FF,
  // the same pair as no colour at all.
  const auto primary = [](const TemplateData& d) { return d.Colors.LightPrimary + " " + d.Colors.LightSecondary; };
  const auto tabs = [](const TemplateData& d) {
    const auto& c = d.Colors;
    return fmt::format("{},{},{},{}", c.TabIconColor, c.ActiveTabColor, c.DarkTabIconColor, c.DarkActiveTabColor);
  };
  const auto drawerColors = [](const TemplateData& d) {
    const auto& c = d.Colors;
    return fmt::format("{},{},{},{},{}", c.DrawerIconColorLight, c.DrawerIconColorDark, c.DrawerActiveColorLight,
                       c.DrawerActiveColorDark, d.Drawer.BackgroundColor);
  };
  const auto progress = [](const TemplateData& d) { return d.ProgressColor; };
  const auto splash = [](const TemplateData& d) { return d.Splash.BackgroundColor; };
  // Empty is no mistake and gives no warning, and neither does a lone "#" as splash colour. Digits
  // keep the case they were written in. A progress colour may have eight digits, as in #80ff5722,
  // but a drawer icon colour may not.
  const Case cases[] = {
      {"no theme colour", [](BuildConfig&) {}, primary, "6200EE 4E00FF", nullptr},
      {"lower-case theme colour kept", [](BuildConfig& c) { c.ThemeColor = "#6200ee"; }, primary, "6200ee 4E00FF", nullptr},
      {"theme colour without #", [](BuildConfig& c) { c.ThemeColor = "FFEB3B"; }, primary, "FFEB3B EBD74F", nullptr},
      {"theme colour not hexadecimal", [](BuildConfig& c) { c.ThemeColor = "#zzzzzz"; }, primary, "6200EE 4E00FF", "theme_color"},
      {"three-digit theme colour", [](BuildConfig& c) { c.ThemeColor = "#FFF"; }, primary, "6200EE 4E00FF", "theme_color"},
      {"theme colour with injected code", [](BuildConfig& c) { c.ThemeColor = "#12)//"; }, primary, "6200EE 4E00FF", "theme_color"},
      {"text colour", [](BuildConfig& c) { c.TextColorDark = "#12345G"; },
       [](const TemplateData& d) { return d.TextColorDark; }, "", "text_color_dark"},
      {"tab colours stripped of #", [](BuildConfig& c) {
         // One of the four is given without "#", to show that both spellings end up in the same
         // form.
         c.TabIconColorLight = "#111111";
         c.ActiveTabColorLight = "abcdef";
         c.TabIconColorDark = "#333333";
         c.ActiveTabColorDark = "#444444";
       }, tabs, "111111,abcdef,333333,444444", nullptr},
      {"empty tab colours stay empty", [](BuildConfig&) {}, tabs, ",,,", nullptr},
      {"tab colour of another form", [](BuildConfig& c) { c.ActiveTabColorDark = "red"; }, tabs, ",,,", "active_tab_color_dark"},
      {"drawer colours", [](BuildConfig& c) {
         // The drawer layout is needed for the background colour, as the drawer record stays empty
         // in other layouts. The icon and active colours belong to the colour scheme and are
         // checked in any layout, as the eight-digit case below shows.
         c.LayoutTemplate = "drawer";
         c.DrawerIconColorLight = "#555555";
         c.DrawerIconColorDark = "666666";
         c.DrawerActiveColorLight = "#777777";
         c.DrawerActiveColorDark = "#888888";
         c.DrawerBackgroundColor = "#3F51B5";
       }, drawerColors, "555555,666666,777777,888888,3F51B5", nullptr},
      {"drawer background of another form", [](BuildConfig& c) {
         c.LayoutTemplate = "drawer";
         // Five digits, one short of a colour. The background is left empty instead of being
         // padded or cut.
         c.DrawerBackgroundColor = "#3F51B";
       }, drawerColors, ",,,,", "drawer_background_color"},
      {"drawer icon colour with 8 digits", [](BuildConfig& c) { c.DrawerIconColorDark = "#FF3F51B5"; }, drawerColors, ",,,,", "drawer_icon_color_dark"},
      {"progress colour", [](BuildConfig& c) { c.ProgressColor = "#FF5722"; }, progress, "#FF5722", nullptr},
      {"progress colour with alpha", [](BuildConfig& c) { c.ProgressColor = "#80ff5722"; }, progress, "#80ff5722", nullptr},
      {"progress colour without #", [](BuildConfig& c) { c.ProgressColor = "FF5722"; }, progress, "", "progress_color"},
      {"progress colour named", [](BuildConfig& c) { c.ProgressColor = "red"; }, progress, "", "progress_color"},
      {"splash colour", [](BuildConfig& c) { c.SplashBackgroundType = "color"; c.SplashBackground = "#abcdef"; }, splash, "#abcdef", nullptr},
      {"empty splash colour", [](BuildConfig& c) { c.SplashBackgroundType = "color"; }, splash, "#FFFFFF", nullptr},
      {"splash colour #", [](BuildConfig& c) { c.SplashBackgroundType = "color"; c.SplashBackground = "#"; }, splash, "#FFFFFF", nullptr},
      {"splash colour without #", [](BuildConfig& c) { c.SplashBackgroundType = "color"; c.SplashBackground = "123456"; }, splash, "#FFFFFF", "splash_background"},
      {"splash colour of another form", [](BuildConfig& c) { c.SplashBackground = "#12G456"; }, splash, "#FFFFFF", "splash_background"},
      {"image type with a colour", [](BuildConfig& c) { c.SplashBackgroundType = "image"; c.SplashBackground = "#123456"; }, splash, "#123456", nullptr},
  };
  for (const Case& c : cases) {
    // A log and a builder for each case, so that the warnings counted below come from this case
    // alone. The downloader of the fixture can be shared because nothing is downloaded.
    testing::CapturedLogger log;
    const DataBuilder builder(log.logger, ThemeProcessor{}, NavigationProcessor{}, downloader_, site_.URL());
    auto data = builder.BuildTemplateData(request(c.configure), project());
    ASSERT_TRUE(data) << c.name;
    EXPECT_EQ(c.read(*data), c.want) << c.name;
    const auto warnings = log.sink->WithMessage("Invalid colour, ignoring");
    if (c.warnedField == nullptr) {
      EXPECT_TRUE(warnings.empty()) << c.name;
    } else {
      // Fatal on purpose: the lines below index the first warning, which must exist.
      ASSERT_EQ(warnings.size(), 1u) << c.name;
      EXPECT_EQ(warnings[0].level, logging::Level::Warn);
      // The warning names the option as the configuration spells it, such as theme_color, and the
      // build it belongs to, so that a log shared by many builds can still be followed.
      EXPECT_EQ(warnings[0].Find("field")->Text(), c.warnedField) << c.name;
      EXPECT_EQ(warnings[0].Find("build_id")->Text(), "b42") << c.name;
    }
  }
  EXPECT_TRUE(site_.Requests().empty());
}

// The hosts whose pages stay in the app: host names in lower case, without a leading "*." or a
// trailing ".", each once; anything else is left out with a warning naming it.
TEST_F(DataBuilderTest, ChecksTheInAppHosts) {
  testing::CapturedLogger log;
  const DataBuilder builder(log.logger, ThemeProcessor{}, NavigationProcessor{}, downloader_, site_.URL());
  auto data = builder.BuildTemplateData(request([](BuildConfig& c) {
                                           // " Pay.Example.NET " is trimmed and put in lower case,
                                           // after which the later "pay.example.net" is a
                                           // duplicate and is dropped without a warning. An IPv4
                                           // address counts as a host. The last entry has a label
                                           // of 64 characters, one more than DNS allows.
                                           c.InAppHosts = {"accounts.example.org", " Pay.Example.NET ", "*.shop-cdn.io",
                                                           "checkout.example.com.", "pay.example.net", "192.168.1.20",
                                                           "https://login.example.org/", "bad_host.com", "-dash.com",
                                                           "a..b", "", std::string(64, 'a') + ".com"};
                                         }),
                                         project());
  ASSERT_TRUE(data) << data.error().Message();
  // The order of the configuration is kept, and a repeated host stays at its first position.
  EXPECT_EQ(data->InAppHosts, (std::vector<std::string>{"accounts.example.org", "pay.example.net", "shop-cdn.io",
                                                        "checkout.example.com", "192.168.1.20"}));
  std::vector<std::string> ignored;
  // Each refused entry has its own warning with the value as it was written. Even the empty entry
  // is reported, and the warnings come in the order of the list.
  for (const auto& warning : log.sink->WithMessage("Invalid host, ignoring")) {
    EXPECT_EQ(warning.Find("field")->Text(), "in_app_hosts");
    ignored.push_back(warning.Find("value")->Text());
  }
  EXPECT_EQ(ignored, (std::vector<std::string>{"https://login.example.org/", "bad_host.com", "-dash.com", "a..b", "",
                                               std::string(64, 'a') + ".com"}));
  EXPECT_TRUE(mustBuild(request()).InAppHosts.empty());
}

// The package is checked before anything else happens. The request also asks for a drawer image, a
// splash logo and an icon archive, so a build that downloaded first would be noticed by the checks
// below.
TEST_F(DataBuilderTest, AnInvalidApplicationIdFailsBeforeAnyDownload) {
  auto data = build(request([this](BuildConfig& c) {
    c.AppID = "com.Example.shop";
    c.LayoutTemplate = "drawer";
    c.DrawerBackgroundImage = site_.URL() + "/img/bg.png";
    c.SplashLogo = "uploads/logo.png";
    c.IconZipURL = site_.URL() + "/icons.zip";
  }));
  ASSERT_FALSE(data);
  EXPECT_EQ(data.error().Message(), "invalid package configuration: package segment 'Example' must start with a letter");
  EXPECT_TRUE(site_.Requests().empty());
  EXPECT_FALSE(fs::exists(project()));
  // The downloader was given this directory when the fixture was made, but creates it only when it
  // has something to store.
  EXPECT_FALSE(fs::exists(temp_ / "cache"));
}

// Tabs and drawer items are validated: items that cannot work are dropped, one item becomes the
// home item, and routes are kept apart. If nothing is left, a home item for the website takes
// their place. App-bar buttons skip the validation.
TEST_F(DataBuilderTest, NavigationItemsPerLayout) {
  // Builds an item that passes the checks unless a case spoils it: an internal page at /p with the
  // home icon and no home mark.
  const auto item = [](std::string label, std::string action = "internal", std::string url = "/p", bool home = false) {
    return NavigationItem{std::move(label), "home", std::move(action), std::move(url), "", home};
  };
  struct Case {
    const char* name;
    std::function<void(BuildConfig&)> configure;
    std::vector<std::string> wantItems;
    std::vector<std::string> wantButtons;
  };
  // The item made up when no usable one remains. It points to the website address of the request
  // and is the home item.
  const std::string home = "Home|Icons.Default.Home|internal|https://shop.example|true|home|Home";
  const Case cases[] = {
      {"tabs without tabs", [](BuildConfig& c) { c.LayoutTemplate = "tabs"; }, {home}, {}},
      {"drawer without items", [](BuildConfig& c) { c.LayoutTemplate = "drawer"; }, {home}, {}},
      {"tabs all dropped", [&](BuildConfig& c) {
         c.LayoutTemplate = "app_bar_tabs";
         // Both items are dropped, the first for its blank label, the second because this
         // validation leaves out share items without an address.
         c.BottomTabs = {item(" "), item("Share", "share", "")};
       }, {home}, {}},
      {"drawer all dropped", [&](BuildConfig& c) {
         c.LayoutTemplate = "app_bar_drawer";
         // An external item has nowhere to lead without an address, so it is dropped and the
         // made-up home item replaces it.
         c.DrawerItems = {item("Out", "external", "")};
       }, {home}, {}},
      {"the home item gets the website when it has no URL", [&](BuildConfig& c) {
         c.LayoutTemplate = "tabs";
         // Neither item is marked, so the first becomes home and takes over the website as its
         // address. The second keeps its empty address and stays in the list.
         c.BottomTabs = {item("Start", "internal", ""), item("Shop", "internal", "")};
       }, {"Start|Icons.Default.Home|internal|https://shop.example|true|home|Start", "Shop|Icons.Default.Home|internal||false|shop|Shop"}, {}},
      {"tabs: a second pass separates the home routes", [&](BuildConfig& c) {
         c.LayoutTemplate = "tabs";
         // Start is first, so it becomes home and gets the route home. The label Home leads to the
         // same route and therefore becomes home_1. The class names Start and Home already differ
         // and stay as they are.
         c.BottomTabs = {item("Start"), item("News"), item("Home")};
       }, {"Start|Icons.Default.Home|internal|/p|true|home|Start", "News|Icons.Default.Home|internal|/p|false|news|News",
           "Home|Icons.Default.Home|internal|/p|false|home_1|Home"}, {}},
      {"drawer items are validated; bottom tabs are ignored", [&](BuildConfig& c) {
         c.LayoutTemplate = "drawer";
         c.BottomTabs = {item("Tab")};
         // The item marked as home moves to the front, ahead of A, and keeps its own route b.
         c.DrawerItems = {item("A"), item("B", "internal", "/b", true)};
       }, {"B|Icons.Default.Home|internal|/b|true|b|B", "A|Icons.Default.Home|internal|/p|false|a|A"}, {}},
      {"blank keeps app-bar buttons unvalidated", [&](BuildConfig& c) {
         c.BottomTabs = {item("Tab")};
         // All three buttons survive, even the blank one, whose route becomes "_" and whose class
         // becomes Item. The two Share buttons keep the same route, but the second class is called
         // Share2, because two classes of one name could not be generated side by side.
         c.AppBarButtons = {item(" "), item("Share", "share", ""), item("Share", "share", "")};
       }, {}, {" |Icons.Default.Home|internal|/p|false|_|Item", "Share|Icons.Default.Home|share||false|share|Share",
               "Share|Icons.Default.Home|share||false|share|Share2"}},
  };
  for (const Case& c : cases) {
    const TemplateData data = mustBuild(request(c.configure));
    EXPECT_EQ(describe(data.NavigationItems), c.wantItems) << c.name;
    EXPECT_EQ(describe(data.AppBarButtons), c.wantButtons) << c.name;
  }
}

// Checks the values the drawer derives from its options, then that the drawer stays empty in a
// layout without one.
TEST_F(DataBuilderTest, Drawer) {
  struct Case {
    const char* name;
    std::function<void(BuildConfig&)> configure;
    std::function<std::string(const android::appdata::DrawerConfig&)> read;
    std::string want;
  };
  const auto size = [](const android::appdata::DrawerConfig& d) { return std::to_string(d.LogoSize); };
  const auto text = [](const android::appdata::DrawerConfig& d) { return d.TextColor + " " + d.ScrimColor + " " + d.ScrimOpacity; };
  // A logo size from 40 to 200 is kept, and any other is replaced by 120, not moved to the nearest
  // limit: 30 gives 120, not 40. Only the exact word "dark" gives black text on a white scrim at
  // 0.7; every other mode gives white text on a black scrim at 0.4.
  const Case cases[] = {
      {"size 30", [](BuildConfig& c) { c.DrawerLogoSize = 30; }, size, "120"},
      {"size 40", [](BuildConfig& c) { c.DrawerLogoSize = 40; }, size, "40"},
      {"size 200", [](BuildConfig& c) { c.DrawerLogoSize = 200; }, size, "200"},
      {"size 201", [](BuildConfig& c) { c.DrawerLogoSize = 201; }, size, "120"},
      {"dark text", [](BuildConfig& c) { c.DrawerTextColorMode = "dark"; }, text, "000000 FFFFFF 0.7"},
      {"Dark is not dark", [](BuildConfig& c) { c.DrawerTextColorMode = "Dark"; }, text, "FFFFFF 000000 0.4"},
      {"no mode", [](BuildConfig&) {}, text, "FFFFFF 000000 0.4"},
  };
  for (const Case& c : cases) {
    // Sets the layout before the case runs its own change, since without it the drawer would stay
    // empty and every case would read defaults.
    const TemplateData data = mustBuild(request([&](BuildConfig& config) {
      config.LayoutTemplate = "drawer";
      c.configure(config);
    }));
    EXPECT_TRUE(data.Drawer.Enabled);
    EXPECT_EQ(c.read(data.Drawer), c.want) << c.name;
  }

  // Other layouts leave the drawer empty, whatever is configured.
  const TemplateData tabs = mustBuild(request([&](BuildConfig& c) {
    c.LayoutTemplate = "tabs";
    c.DrawerTitle = "Title";
    c.DrawerBackgroundImage = site_.URL() + "/img/bg.png";
  }));
  // Compares with a default record, so even the title that was configured must not have been taken
  // over.
  EXPECT_EQ(describe(tabs.Drawer), describe(android::appdata::DrawerConfig{}));
  EXPECT_TRUE(site_.Requests().empty());
}

TEST_F(DataBuilderTest, DrawerLogos) {
  // Only the generic logo: it serves both modes.
  TemplateData data = mustBuild(request([&](BuildConfig& c) {
    c.LayoutTemplate = "drawer";
    c.DrawerLogoEnabled = true;
    c.DrawerLogo = "/uploads/logo.webp";
  }));
  // The generic logo is downloaded once for each mode, so the same address is asked for twice. A
  // path with a leading slash and one without both end up below /storage/ on the site.
  EXPECT_EQ(paths(), (std::vector<std::string>{"/storage/uploads/logo.webp", "/storage/uploads/logo.webp"}));
  // The cache name is made of the build, the role of the image and the extension of its address,
  // here .webp.
  EXPECT_EQ(data.Drawer.LogoLightPath, (images() / "b42_drawer_logo_light.webp").string());
  EXPECT_EQ(data.Drawer.LogoDarkPath, (images() / "b42_drawer_logo_dark.webp").string());
  EXPECT_TRUE(data.Drawer.HasLogoLight && data.Drawer.HasLogoDark);
  // The answer was a PNG although its address ends in .webp. The file in the project is named
  // after what the image is, not after its address.
  EXPECT_EQ(content(drawable() / "drawer_logo_light.png"), img("IMG /storage/uploads/logo.webp"));
  EXPECT_EQ(content(drawable() / "drawer_logo_dark.png"), img("IMG /storage/uploads/logo.webp"));
  EXPECT_FALSE(fs::exists(drawable() / "drawer_background.png"));

  // A light logo of its own: the generic one is not fetched; a failed dark logo stays unset.
  FakeSite other;
  // A second site with its own request list, so the counts below do not include the downloads of
  // the first build.
  other.SetDefault([](const testing::SiteRequest&) { return SiteAnswer(200, img("IMG"), "image/png"); });
  other.On("GET", "/dark.png", {{404, ""}});
  data = mustBuild(request([&](BuildConfig& c) {
    c.LayoutTemplate = "drawer";
    c.DrawerLogoEnabled = true;
    c.DrawerLogo = other.URL() + "/generic.png";
    c.DrawerLogoLight = other.URL() + "/light.png";
    c.DrawerLogoDark = other.URL() + "/dark.png";
  }));
  EXPECT_EQ(other.Count("/generic.png"), 0u);
  // A 404 is tried again like any other failure, three attempts in all, and the single configured
  // answer serves all three.
  EXPECT_EQ(other.Count("/dark.png"), 3u);
  EXPECT_TRUE(data.Drawer.HasLogoLight);
  EXPECT_FALSE(data.Drawer.HasLogoDark);
  // The generic logo does not stand in for a dark logo that failed; the path stays empty and the
  // build still succeeds.
  EXPECT_EQ(data.Drawer.LogoDarkPath, "");

  // Logos switched off: none is fetched, the background still is.
  const size_t before = site_.Requests().size();
  data = mustBuild(request([&](BuildConfig& c) {
    c.LayoutTemplate = "drawer";
    // DrawerLogoEnabled keeps its default of false, and that alone turns off the downloads of both
    // logos.
    c.DrawerLogo = "logo.png";
    c.DrawerLogoLight = "light.png";
    c.DrawerBackgroundImage = "bg.jpg";
  }));
  // Exactly one more request than before, the background, which does not depend on the logo
  // switch.
  EXPECT_EQ(site_.Requests().size(), before + 1);
  EXPECT_EQ(site_.Requests().back().Path, "/storage/bg.jpg");
  EXPECT_FALSE(data.Drawer.HasLogoLight);
  EXPECT_TRUE(data.Drawer.HasBackgroundImage);
  EXPECT_EQ(content(drawable() / "drawer_background.png"), img("IMG /storage/bg.jpg"));
}

// Covers the limits of the numbers, what makes a splash screen appear at all, and the cap on its
// duration.
TEST_F(DataBuilderTest, Splash) {
  struct Case {
    const char* name;
    std::function<void(BuildConfig&)> configure;
    std::function<std::string(const android::appdata::SplashConfig&)> read;
    std::string want;
  };
  const auto size = [](const android::appdata::SplashConfig& s) { return std::to_string(s.LogoSize); };
  const auto duration = [](const android::appdata::SplashConfig& s) { return std::to_string(s.Duration); };
  const auto enabled = [](const android::appdata::SplashConfig& s) { return fmt::format("{} {}", s.Enabled, s.Animation); };
  const auto text = [](const android::appdata::SplashConfig& s) { return s.TextColor; };
  // A logo size from 60 to 240 is kept, otherwise it becomes 160. A delay of 0 or less becomes 3
  // seconds. The logo switch, a title, a subtitle or an animation is each enough to enable the
  // splash. Even the unknown animation "spin" enables it, though fade is then used.
  const Case cases[] = {
      {"size 59", [](BuildConfig& c) { c.SplashLogoSize = 59; }, size, "160"},
      {"size 60", [](BuildConfig& c) { c.SplashLogoSize = 60; }, size, "60"},
      {"size 240", [](BuildConfig& c) { c.SplashLogoSize = 240; }, size, "240"},
      {"size 241", [](BuildConfig& c) { c.SplashLogoSize = 241; }, size, "160"},
      {"delay 0", [](BuildConfig&) {}, duration, "3"},
      {"delay -1", [](BuildConfig& c) { c.SplashDelay = -1; }, duration, "3"},
      {"delay 1", [](BuildConfig& c) { c.SplashDelay = 1; }, duration, "1"},
      {"delay 10", [](BuildConfig& c) { c.SplashDelay = 10; }, duration, "10"},
      {"nothing configured", [](BuildConfig&) {}, enabled, "false fade"},
      {"logo enabled", [](BuildConfig& c) { c.SplashLogoEnabled = true; }, enabled, "true fade"},
      {"title", [](BuildConfig& c) { c.SplashTitle = "Hi"; }, enabled, "true fade"},
      {"subtitle", [](BuildConfig& c) { c.SplashSubtitle = "Hi"; }, enabled, "true fade"},
      {"animation", [](BuildConfig& c) { c.SplashAnimation = "slide"; }, enabled, "true slide"},
      {"unknown animation", [](BuildConfig& c) { c.SplashAnimation = "spin"; }, enabled, "true fade"},
      {"dark text", [](BuildConfig& c) { c.SplashTextColorMode = "dark"; }, text, "000000"},
      {"light text", [](BuildConfig& c) { c.SplashTextColorMode = "light"; }, text, "FFFFFF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.read(mustBuild(request(c.configure)).Splash), c.want) << c.name;
  }
  // Ten seconds is itself allowed, so the delay of 10 above must not have been reported as capped.
  EXPECT_EQ(log_.sink->Count("Splash duration exceeds maximum of 10 seconds, capping to 10s"), 0u);

  // A delay of 15 is lowered to 10, while too small a delay gets the default of 3. Only the
  // lowering is logged, with the requested number.
  const TemplateData capped = mustBuild(request([](BuildConfig& c) { c.SplashDelay = 15; }));
  EXPECT_EQ(capped.Splash.Duration, 10);
  const auto warnings = log_.sink->WithMessage("Splash duration exceeds maximum of 10 seconds, capping to 10s");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].Find("requested_duration")->Text(), "15");
  // Enabling the logo without naming an image does not cause a download.
  EXPECT_TRUE(site_.Requests().empty());
}

// Images keep the format they really have, whatever their address says, and what is no image
// Android takes (an SVG, an error page) counts as not downloaded: the default is used.
TEST_F(DataBuilderTest, ImagesKeepTheirRealFormatAndOthersAreRefused) {
  // The content type and the address both say PNG, but the bytes are a JPEG, and the bytes decide:
  // the project gets splash_logo.jpg.
  site_.On("GET", "/storage/logo.png", {{200, testing::JpegImage(300, 200, "JPEG LOGO"), "image/png"}});
  // An address without an extension. The image is recognised from its bytes and installed as
  // .webp.
  site_.On("GET", "/storage/bg", {{200, testing::WebpImage(1080, 1920, "WEBP BG"), "image/webp"}});
  // The download itself succeeds with status 200. The content is what gets it refused, so the
  // drawer is left without a background image.
  site_.On("GET", "/storage/drawer.svg", {{200, "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "image/svg+xml"}});
  const TemplateData data = mustBuild(request([](BuildConfig& c) {
    c.LayoutTemplate = "drawer";
    c.DrawerBackgroundImage = "drawer.svg";
    c.SplashTitle = "Welcome";
    c.SplashLogo = "logo.png";
    c.SplashBackgroundType = "image";
    c.SplashBackground = "bg";
  }));
  EXPECT_TRUE(data.Splash.HasLogo);
  EXPECT_TRUE(data.Splash.HasBackgroundImage);
  EXPECT_FALSE(data.Drawer.HasBackgroundImage);
  EXPECT_EQ(content(drawable() / "splash_logo.jpg"), testing::JpegImage(300, 200, "JPEG LOGO"));
  EXPECT_EQ(content(drawable() / "splash_background.webp"), testing::WebpImage(1080, 1920, "WEBP BG"));
  // The refused image must not appear under either name, neither the usual one nor one with the
  // extension of its address.
  EXPECT_FALSE(fs::exists(drawable() / "drawer_background.png"));
  EXPECT_FALSE(fs::exists(drawable() / "drawer_background.svg"));
  EXPECT_EQ(log_.sink->Count("Image refused, using the default"), 1u);
}

TEST_F(DataBuilderTest, SplashImages) {
  // Images are fetched in every layout, but copied into the project only for a shown splash.
  TemplateData data = mustBuild(request([](BuildConfig& c) {
    // The background is treated as an image only with this type. A value such as "#123456" is
    // still taken as a colour under it, as the colour test shows.
    c.SplashBackgroundType = "image";
    c.SplashBackground = "uploads/bg.jpg";
    c.SplashLogo = "/uploads/logo";
  }));
  // No title, subtitle, animation or logo switch is set, so the splash is off, although both
  // images were downloaded and their cache paths are filled in.
  EXPECT_FALSE(data.Splash.Enabled);
  // The background is fetched before the logo, one after the other.
  EXPECT_EQ(paths(), (std::vector<std::string>{"/storage/uploads/bg.jpg", "/storage/uploads/logo"}));
  EXPECT_EQ(data.Splash.BackgroundImagePath, (images() / "b42_splash_bg.jpg").string());
  // The address of the logo has no extension, so the cache name falls back to .png.
  EXPECT_EQ(data.Splash.LogoPath, (images() / "b42_splash_logo.png").string());
  EXPECT_EQ(data.Splash.BackgroundColor, "#FFFFFF");
  // Nothing was copied, so not even the directory was made.
  EXPECT_FALSE(fs::exists(drawable()));

  data = mustBuild(request([](BuildConfig& c) {
    // The title enables the splash, and now the background is copied into the project. No logo is
    // configured, so its file must be missing.
    c.SplashTitle = "Welcome";
    c.SplashBackgroundType = "image";
    c.SplashBackground = "uploads/bg.jpg";
  }));
  EXPECT_TRUE(data.Splash.HasBackgroundImage);
  EXPECT_FALSE(data.Splash.HasLogo);
  EXPECT_EQ(content(drawable() / "splash_background.png"), img("IMG /storage/uploads/bg.jpg"));
  EXPECT_FALSE(fs::exists(drawable() / "splash_logo.png"));

  // A failed download leaves the flag unset; the build goes on.
  site_.On("GET", "/storage/missing.png", {{404, ""}});
  data = mustBuild(request([](BuildConfig& c) {
    c.SplashLogoEnabled = true;
    c.SplashLogo = "missing.png";
  }));
  EXPECT_FALSE(data.Splash.HasLogo);
  EXPECT_EQ(data.Splash.LogoPath, "");
  // Every failed attempt logs this message, the last one too, which gives three for three
  // attempts.
  EXPECT_EQ(log_.sink->Count("Download attempt failed, retrying..."), 3u);
  // A missing image is not an error of the copying step, which simply has no logo to copy.
  EXPECT_EQ(log_.sink->Count("Failed to process splash images"), 0u);
}

TEST_F(DataBuilderTest, ImageCopyFailuresAreWarnings) {
  // A file where the drawable directory belongs.
  util::MakeDirs(project() / "app/src/main/res");
  // A plain file occupies the path, so the directory cannot be created and both copying steps fail
  // while the downloads still work.
  util::WriteFile(drawable(), "in the way");
  const TemplateData data = mustBuild(request([](BuildConfig& c) {
    c.LayoutTemplate = "drawer";
    c.DrawerBackgroundImage = "bg.png";
    c.SplashTitle = "Welcome";
    c.SplashLogo = "logo.png";
  }));
  // The flags report the download, not the copy, so they stay set even though neither image
  // reached the project.
  EXPECT_TRUE(data.Drawer.HasBackgroundImage);
  EXPECT_TRUE(data.Splash.HasLogo);
  // The drawer and the splash are copied separately. Each logs its own single warning, and the
  // failure of the first does not stop the second.
  for (const char* message : {"Failed to process drawer images", "Failed to process splash images"}) {
    const auto warnings = log_.sink->WithMessage(message);
    ASSERT_EQ(warnings.size(), 1u) << message;
    // Only the start of the message is compared, since the rest is the reason the operating system
    // gives and can differ.
    EXPECT_TRUE(warnings[0].Find("error")->Text().starts_with("failed to create drawable directory: ")) << message;
  }
}

// Shows how an image address is resolved: a path is looked up below /storage/ of a site, while a
// full address is used as it is. The site is the one in the request's identity if there is one,
// otherwise the one given to the builder.
TEST_F(DataBuilderTest, AssetURLs) {
  FakeSite hosted;
  hosted.SetDefault([](const testing::SiteRequest& request) { return SiteAnswer(200, img("HOSTED " + request.Path), "image/png"); });
  struct Case {
    std::string configured;
    std::string siteURL;  // the request's own site (hosted mode)
    // The site that has to receive the request. The two sites run side by side, so a path resolved
    // against the wrong one shows up as a missing request here.
    const FakeSite* want;
    std::string wantPath;
  };
  const Case cases[] = {
      {"uploads/logo.png", "", &site_, "/storage/uploads/logo.png"},
      {"/uploads/logo.png", "", &site_, "/storage/uploads/logo.png"},
      {site_.URL() + "/direct/logo.png", "", &site_, "/direct/logo.png"},
      {"uploads/logo.png", hosted.URL(), &hosted, "/storage/uploads/logo.png"},
      {site_.URL() + "/direct/logo.png", hosted.URL(), &site_, "/direct/logo.png"},
  };
  for (const Case& c : cases) {
    // Cases share the sites, so each one measures the growth of the request list from this point.
    const size_t before = c.want->Requests().size();
    BuildRequest r = request([&](BuildConfig& config) { config.SplashLogo = c.configured; });
    // An identity with an empty address and key belongs to a request without its own site, which
    // then falls back to the site of the builder.
    r.Identity = models::BuildIdentity(c.siteURL, c.siteURL.empty() ? "" : "site-key", r.ID);
    const TemplateData data = mustBuild(r);
    // Fatal, because the next line reads the last request, which would otherwise belong to an
    // earlier case or not exist.
    ASSERT_EQ(c.want->Requests().size(), before + 1) << c.configured;
    EXPECT_EQ(c.want->Requests().back().Path, c.wantPath) << c.configured;
    EXPECT_TRUE(data.Splash.HasLogo) << c.configured;
  }
}

// Adds the places where launcher icons are kept: the cache that holds an archive and its extracted
// files, and the mipmap directories of the project.
class IconsTest : public DataBuilderTest {
 protected:
  fs::path icons() const { return temp_ / "cache" / "icons"; }
  fs::path mipmap(std::string_view density) const {
    return project() / "app/src/main/res" / ("mipmap-" + std::string(density));
  }
  // Returns the bytes of the archive, ready to be served. The fixture file is overwritten by each
  // call, so only the returned string should be kept.
  std::string zip(const std::vector<testing::ZipEntry>& entries) const {
    return testing::MakeZip(temp_ / "fixture.zip", entries);
  }
};

// A successful installation puts the new icons in place, removes the old ones of the same name and
// leaves nothing in the cache.
TEST_F(IconsTest, InstallsTheArchiveAndCleansTheCache) {
  // Stands for the icon a project starts with. It has the same resource name as the new icon but
  // another extension.
  temp_.Write("project/app/src/main/res/mipmap-hdpi/ic_launcher.webp", "OLD");
  // The density directory lies below android/res/ in this archive and at the top level in others.
  // The installation finds it in both places.
  site_.On("GET", "/storage/uploads/icons.zip",
           {{200, zip({{"android/res/mipmap-hdpi/ic_launcher.png", "NEW HDPI"}}), "application/zip"}});
  mustBuild(request([](BuildConfig& c) { c.IconZipURL = "uploads/icons.zip"; }));
  EXPECT_EQ(content(mipmap("hdpi") / "ic_launcher.png"), "NEW HDPI");
  // Android names a resource without its extension, so the old .webp beside the new .png would be
  // a duplicate and break the build of the app.
  EXPECT_FALSE(fs::exists(mipmap("hdpi") / "ic_launcher.webp"));
  EXPECT_FALSE(fs::exists(icons() / "b42_icons.zip"));
  EXPECT_FALSE(fs::exists(icons() / "b42"));
  EXPECT_EQ(log_.sink->Count("Failed to process icons, using defaults"), 0u);
}

// A failed download and an archive that cannot be extracted both leave the build successful, with
// one warning that carries the whole chain of causes.
TEST_F(IconsTest, FailuresKeepTheDefaultIcons) {
  struct Case {
    const char* name;
    SiteAnswer answer;
    std::string wantError;
    // Whether the archive is still in the cache afterwards. A failed download leaves none, while a
    // failed extraction stops before the step that cleans up.
    bool archiveStays;
  };
  const Case cases[] = {
      {"download", {404, ""},
       "failed to download icon ZIP: failed to download after 3 attempts: bad status: 404 Not Found", false},
      {"extraction", {200, zip({{"../evil.png", "EVIL"}}), "application/zip"},
       "failed to extract icon ZIP: illegal file path: ../evil.png", true},
  };
  for (const Case& c : cases) {
    // A separate log keeps the warning of one case from being counted in the next.
    testing::CapturedLogger log;
    const DataBuilder builder(log.logger, ThemeProcessor{}, NavigationProcessor{}, downloader_, site_.URL());
    // Sets new answers for the same address, replacing those of the case before.
    site_.On("GET", "/icons.zip", {c.answer});
    auto data = builder.BuildTemplateData(request([&](BuildConfig& config) { config.IconZipURL = site_.URL() + "/icons.zip"; }),
                                          project());
    ASSERT_TRUE(data) << c.name;
    const auto warnings = log.sink->WithMessage("Failed to process icons, using defaults");
    ASSERT_EQ(warnings.size(), 1u) << c.name;
    EXPECT_EQ(warnings[0].Find("error")->Text(), c.wantError) << c.name;
    EXPECT_EQ(fs::exists(icons() / "b42_icons.zip"), c.archiveStays) << c.name;
    // Archives are extracted into the directory b42 below the icon cache, so "../evil.png" would
    // land here if the entry were followed.
    EXPECT_FALSE(fs::exists(icons() / "evil.png")) << c.name;
  }
}

// Cache names are built from the disk name of the identity. The test fills the cache with every
// kind of file and then looks for the key in every path below the temporary directory.
TEST_F(IconsTest, CacheFilesNeverNameTheSiteKey) {
  const std::string key = "per-site-secret-key";
  site_.On("GET", "/icons.zip", {{200, zip({{"mipmap-hdpi/ic_launcher.png", "I"}}), "application/zip"}});
  // Keep the icon archive in the cache: its extraction fails half-way on the second build.
  BuildRequest r = request([&](BuildConfig& c) {
    // The options from here on cause one cached image of each kind: drawer background, light and
    // dark logo, splash background and splash logo.
    c.LayoutTemplate = "drawer";
    c.DrawerLogoEnabled = true;
    c.DrawerLogo = "logo.png";
    c.DrawerBackgroundImage = "bg.png";
    c.SplashBackgroundType = "image";
    c.SplashBackground = "splash.png";
    c.SplashLogo = "slogo.png";
    c.IconZipURL = site_.URL() + "/icons.zip";
  });
  r.Identity = models::BuildIdentity(site_.URL(), key, r.ID);
  // The first build installs its icons and cleans up, so it leaves only images in the cache.
  mustBuild(r);
  EXPECT_EQ(log_.sink->Count("Failed to process icons, using defaults"), 0u);
  // The first entry is extracted before the absolute path of the second stops the work. That
  // leaves both the archive and the extraction directory behind, so their names can be checked
  // too.
  site_.On("GET", "/icons.zip", {{200, zip({{"mipmap-hdpi/ic_launcher.png", "I"}, {"/abs.png", ""}}), "application/zip"}});
  const TemplateData data = mustBuild(r);
  EXPECT_EQ(log_.sink->Count("Failed to process icons, using defaults"), 1u);

  const std::string prefix = r.Identity.DiskName();
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(temp_.Path())) {
    const std::string name = entry.path().filename().string();
    // Searches the full path and not just the last part, so a directory named after the key would
    // be found as well.
    EXPECT_EQ(entry.path().string().find(key), std::string::npos) << entry.path();
    // Collects only what lies directly in the two cache directories; the extracted files further
    // down and the project files do not belong in the list.
    if (entry.path().parent_path() == images() || entry.path().parent_path() == icons()) names.push_back(name);
  }
  // The order in which a directory is walked is not specified, so the names are sorted before they
  // are compared.
  std::ranges::sort(names);
  // The bare prefix is the extraction directory, and the sort puts it first because it is the
  // start of all the others. The generic logo gives two files, one for each mode.
  EXPECT_EQ(names, (std::vector<std::string>{prefix, prefix + "_drawer_bg.png", prefix + "_drawer_logo_dark.png",
                                              prefix + "_drawer_logo_light.png", prefix + "_icons.zip",
                                              prefix + "_splash_bg.png", prefix + "_splash_logo.png"}));
  EXPECT_EQ(data.Splash.LogoPath, (images() / (prefix + "_splash_logo.png")).string());
}

// Every option set, every image served by the site.
TEST_F(IconsTest, FullRequest) {
  site_.On("GET", "/storage/uploads/icons.zip",
           {{200, zip({{"android/res/mipmap-xxhdpi/ic_launcher.png", "XXHDPI"}}), "application/zip"}});
  BuildRequest r;
  r.ID = "b7";
  r.Identity = models::BuildIdentity(r.ID);
  r.Platform = "android-webview";
  r.BuildType = "release";
  BuildConfig& c = r.Config;
  c.AppName = "My Shop!";
  c.WebsiteURL = "https://shop.example";
  c.AppID = "com.example.shop";
  c.Orientation = "landscape";
  c.UserAgent = "ShopApp/1.0";
  c.EnableJavaScript = true;
  c.EnableDOMStorage = true;
  c.EnableCache = true;
  c.ThemeColor = "#6200EE";
  c.TextColorLight = "#FFFFFF";
  c.TextColorDark = "#1C1B1F";
  c.EnableDynamicColors = true;
  c.ProgressIndicator = "circular";
  c.ProgressColor = "#FF5722";
  c.ShowPageTitle = true;
  c.TabIconColorLight = "#111111";
  c.TabIconColorDark = "#222222";
  c.ActiveTabColorLight = "#333333";
  c.ActiveTabColorDark = "#444444";
  c.LayoutTemplate = "app_bar_drawer";
  c.DrawerMode = "image";
  c.DrawerBackgroundColor = "#3F51B5";
  c.DrawerBackgroundImage = "uploads/drawer-bg.jpg";
  c.DrawerLogoEnabled = true;
  // Must never be fetched, because both modes have a logo of their own. The request count near the
  // end checks that.
  c.DrawerLogo = site_.URL() + "/img/unused.png";
  c.DrawerLogoLight = site_.URL() + "/img/logo-light.png";
  c.DrawerLogoDark = site_.URL() + "/img/logo-dark.webp";
  c.DrawerLogoSize = 64;
  c.DrawerTitle = "Shop";
  c.DrawerSubtitle = "Best deals";
  c.DrawerTextColorMode = "dark";
  c.DrawerIconColorLight = "#555555";
  c.DrawerIconColorDark = "#666666";
  c.DrawerActiveColorLight = "#777777";
  c.DrawerActiveColorDark = "#888888";
  c.CustomCSS = "body { margin: 0; }";
  c.CustomJavaScript = "console.log(\"hi\");";
  c.IconZipURL = "/uploads/icons.zip";
  c.SplashBackgroundType = "image";
  c.SplashBackground = site_.URL() + "/img/splash-bg.jpg";
  c.SplashLogoEnabled = true;
  // Has no extension, so the cached file is expected under .png.
  c.SplashLogo = site_.URL() + "/img/splash-logo";
  c.SplashLogoSize = 120;
  c.SplashTitle = "Welcome";
  c.SplashSubtitle = "Loading";
  c.SplashTextColorMode = "dark";
  c.SplashDelay = 2;
  c.SplashAnimation = "zoom";
  // Bottom tabs are ignored in a drawer layout, so this item must not show up in the result.
  c.BottomTabs = {{"Ignored", "home", "internal", "/", "", true}};
  // Home has no address and gets the website. Share is dropped because it has no address, which
  // leaves three of the four items. About Us gets its route about_us from the label; the "about"
  // given here does not appear in the result.
  c.DrawerItems = {{"Home", "home", "internal", "", "", true},
                   {"About Us", "info", "internal", "https://shop.example/about", "about", false},
                   {"Share", "share", "share", "", "", false},
                   {"Mail", "mail", "external", "mailto:shop@example.com", "", false}};
  c.AppBarButtons = {{"Search", "search", "internal", "https://shop.example/search", "", false}};
  c.PullToRefresh = true;
  c.SwipeNavigation = true;
  c.PreserveTabState = true;
  c.PermissionLocation = true;
  c.PermissionCamera = true;
  c.PermissionRecordAudio = true;
  c.PermissionVibrate = true;
  // This format, the JSON below it, the environment variables and the keystore are set so that the
  // request is complete, but the expected record has no value taken from them.
  c.BuildFormat = "aab";
  c.BuildConfigJSON = R"({"minify": true})";
  c.EnvironmentVariables = "A=1";
  c.AndroidVersionName = "2.3.4";
  c.VersionCode = 12;
  c.KeystoreFile = "ks-1";
  c.FirebaseEnabled = true;
  c.GoogleServicesJSON = R"({"project_info": {}})";

  const TemplateData got = mustBuild(r);

  // Starts from defaults and sets only what should differ, so a flag that is not mentioned, such
  // as IsBlank or IsTabs, is expected to be off.
  TemplateData want;
  want.AppName = "My Shop!";
  want.AppID = "com.example.shop";
  want.WebsiteURL = "https://shop.example";
  // An https site gives two rules, the domain and its subdomains, and a link host. There is no
  // cleartext host, unlike the http address in the settings test.
  want.Site.OriginRules = {"https://shop.example", "https://*.shop.example"};
  want.Site.LinkHost = "shop.example";
  want.PackagePath = "com/example/shop";
  want.PackageName = "com.example.shop";
  want.KotlinPackage = "com.example.shop";
  want.ThemeName = "MyShopTheme";
  want.LayoutTemplate = "app_bar_drawer";
  want.IsDrawer = true;
  want.Orientation = "landscape";
  want.UserAgent = "ShopApp/1.0";
  want.ShowPageTitle = true;
  want.TextColorLight = "FFFFFF";
  want.TextColorDark = "1C1B1F";
  want.ProgressType = "circular";
  want.ProgressColor = "#FF5722";
  want.EnableJavaScript = true;
  want.EnableDOMStorage = true;
  want.EnableCache = true;
  // The expected scheme comes from the same ThemeProcessor, so this checks that the builder passes
  // the colour on without its "#", not the colour arithmetic itself. The tab and drawer colours
  // are then filled in on top.
  want.Colors = ThemeProcessor().GenerateColorScheme("6200EE");
  want.Colors.TabIconColor = "111111";
  want.Colors.DarkTabIconColor = "222222";
  want.Colors.ActiveTabColor = "333333";
  want.Colors.DarkActiveTabColor = "444444";
  want.Colors.DrawerIconColorLight = "555555";
  want.Colors.DrawerIconColorDark = "666666";
  want.Colors.DrawerActiveColorLight = "777777";
  want.Colors.DrawerActiveColorDark = "888888";
  want.EnableDynamicColors = true;
  want.NavigationItems = {
      {"Home", "Icons.Default.Home", "internal", "https://shop.example", true, "home", "Home"},
      {"About Us", "Icons.Default.Info", "internal", "https://shop.example/about", false, "about_us", "AboutUs"},
      {"Mail", "Icons.Default.Email", "external", "mailto:shop@example.com", false, "mail", "Mail"},
  };
  // The icon name "search" has no icon of its own and comes out as the circle.
  want.AppBarButtons = {
      {"Search", "Icons.Default.Circle", "internal", "https://shop.example/search", false, "search", "Search"}};
  want.Drawer = {.Enabled = true,
                 .Mode = "image",
                 .BackgroundColor = "3F51B5",
                 .HasBackgroundImage = true,
                 .BackgroundImagePath = (images() / "b7_drawer_bg.jpg").string(),
                 .LogoEnabled = true,
                 .HasLogoLight = true,
                 .LogoLightPath = (images() / "b7_drawer_logo_light.png").string(),
                 .HasLogoDark = true,
                 .LogoDarkPath = (images() / "b7_drawer_logo_dark.webp").string(),
                 .LogoSize = 64,
                 .Title = "Shop",
                 .Subtitle = "Best deals",
                 .TextColorMode = "dark",
                 .TextColor = "000000",
                 .ScrimColor = "FFFFFF",
                 .ScrimOpacity = "0.7"};
  // The background is an image address, so the colour stays at its default of white without a
  // warning.
  want.Splash = {.Enabled = true,
                 .BackgroundType = "image",
                 .BackgroundColor = "#FFFFFF",
                 .HasBackgroundImage = true,
                 .BackgroundImagePath = (images() / "b7_splash_bg.jpg").string(),
                 .LogoEnabled = true,
                 .HasLogo = true,
                 .LogoPath = (images() / "b7_splash_logo.png").string(),
                 .LogoSize = 120,
                 .Title = "Welcome",
                 .Subtitle = "Loading",
                 .TextColorMode = "dark",
                 .TextColor = "000000",
                 .Duration = 2,
                 .Animation = "zoom"};
  want.CustomCSS = "body { margin: 0; }";
  want.CustomJS = "console.log(\"hi\");";
  want.PullToRefreshEnabled = true;
  want.SwipeNavigationEnabled = true;
  want.PreserveTabState = true;
  want.Permissions = {.Location = true, .Camera = true, .RecordAudio = true, .Vibrate = true};
  want.FirebaseEnabled = true;
  want.GoogleServicesJSON = R"({"project_info": {}})";
  want.VersionCode = 12;
  want.AndroidVersionName = "2.3.4";

  // The parts are compared as text first, because a failure there shows the values. The plain
  // comparison of the whole record at the end only says that something differs, but it covers
  // every field it compares, including those without a text form here.
  EXPECT_EQ(describe(got.NavigationItems), describe(want.NavigationItems));
  EXPECT_EQ(describe(got.AppBarButtons), describe(want.AppBarButtons));
  EXPECT_EQ(describe(got.Drawer), describe(want.Drawer));
  EXPECT_EQ(describe(got.Splash), describe(want.Splash));
  EXPECT_TRUE(got.Colors == want.Colors);
  EXPECT_TRUE(got == want);

  EXPECT_EQ(site_.Count("/img/unused.png"), 0u);
  EXPECT_EQ(content(drawable() / "drawer_logo_light.png"), img("IMG /img/logo-light.png"));
  // The address and the cache name end in .webp, but the site served a PNG, so the installed file
  // is a .png.
  EXPECT_EQ(content(drawable() / "drawer_logo_dark.png"), img("IMG /img/logo-dark.webp"));
  EXPECT_EQ(content(drawable() / "drawer_background.png"), img("IMG /storage/uploads/drawer-bg.jpg"));
  EXPECT_EQ(content(drawable() / "splash_logo.png"), img("IMG /img/splash-logo"));
  EXPECT_EQ(content(drawable() / "splash_background.png"), img("IMG /img/splash-bg.jpg"));
  EXPECT_EQ(content(mipmap("xxhdpi") / "ic_launcher.png"), "XXHDPI");
  // None of these messages may appear: a complete and valid request has to pass without a single
  // fallback.
  for (const char* message : {"Invalid colour, ignoring", "Download attempt failed, retrying...",
                              "Failed to process drawer images", "Failed to process splash images",
                              "Failed to process icons, using defaults"}) {
    EXPECT_EQ(log_.sink->Count(message), 0u) << message;
  }

  // The engine reads the record through ToValue.
  auto parsed = template_engine::Template::Parse(
      "check.tmpl",
      "package {{.PackageName}}\n{{.ThemeName}} 0xFF{{.Colors.LightPrimary}} {{.Colors.DrawerActiveColorDark}}\n"
      "{{range $i, $item := .NavigationItems}}{{$i}}:{{$item.Route}}:{{$item.ClassName}}{{if $item.IsHome}}*{{end}} {{end}}\n"
      "{{(index .AppBarButtons 0).Icon}} {{.Drawer.LogoSize}} {{.Drawer.ScrimOpacity}} {{.Splash.Duration}} "
      "{{.Splash.Animation}} {{.Permissions.RecordAudio}} {{.Drawer.Title}}");
  ASSERT_TRUE(parsed) << parsed.error().Message();
  // The engine looks fields up by name, so a name that ToValue leaves out or spells differently
  // would show up here and not in the comparisons of the record.
  auto text = (*parsed)->Execute(android::appdata::ToValue(got));
  ASSERT_TRUE(text) << text.error().Message();
  // The loop writes a space after each item, so the line of items ends in one before the line
  // break. The star marks the home item, and the numbers come from the index of the loop.
  EXPECT_EQ(*text,
            "package com.example.shop\nMyShopTheme 0xFF6200EE 888888\n0:home:Home* 1:about_us:AboutUs 2:mail:Mail \n"
            "Icons.Default.Circle 64 0.7 2 zoom true Shop");
}

// Checks the parts that NewDataBuilder puts together by itself, with the smallest request that can
// succeed.
TEST(NewDataBuilder, BuildsWithTheServersParts) {
  testing::TempDir temp;
  testing::CapturedLogger log;
  // The site address does not have to answer, because the request names no image and no icon
  // archive and nothing is downloaded.
  const auto builder = NewDataBuilder(log.logger, "http://127.0.0.1:1", temp / "cache");
  BuildRequest r;
  r.ID = "1";
  r.Identity = models::BuildIdentity(r.ID);
  r.Config.AppName = "App";
  r.Config.AppID = "com.example.app";
  auto data = builder->BuildTemplateData(r, temp / "project");
  ASSERT_TRUE(data) << data.error().Message();
  // The name App simply gets Theme appended, and with no theme colour configured the scheme starts
  // from the default 6200EE. Both values show that the built-in theme processor is in place.
  EXPECT_EQ(data->ThemeName, "AppTheme");
  EXPECT_EQ(data->Colors.LightPrimary, "6200EE");
}

}  // namespace
}  // namespace zarvel::android::appdata

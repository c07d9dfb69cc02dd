// The app's manifest, theme, splash screen, network and web view templates, rendered through the
// embedded file set by the real engine: what each generated file holds for the data that changes
// it, that texts from the site reach the app unchanged, and that every file a build can generate
// parses.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "android/app_templates.h"
#include "android/appdata/own_site.h"
#include "android/appdata/template_data_value.h"
#include "android/templates/app_sources.h"
#include "support/temp_dir.h"
#include "template_engine/template.h"
#include "util/strings.h"

namespace zarvel::testing::app_sources {
namespace {

namespace fs = std::filesystem;
using android::appdata::TemplateData;
using Strings = std::vector<std::string>;

// The values of one attribute on every element of one name, in document order.
std::vector<std::string> attributes(std::string_view xml, std::string_view element, std::string_view attribute) {
  std::vector<std::string> values;
  const std::string open = "<" + std::string(element);
  for (size_t at = xml.find(open); at != std::string_view::npos; at = xml.find(open, at + 1)) {
    const size_t end = xml.find('>', at);
    const std::string_view tag = xml.substr(at, end - at);
    const std::string key = " " + std::string(attribute) + "=\"";
    const size_t value = tag.find(key);
    if (value == std::string_view::npos) continue;
    const size_t begin = value + key.size();
    values.emplace_back(tag.substr(begin, tag.find('"', begin) - begin));
  }
  return values;
}

std::vector<std::string> permissionNames(std::string_view manifest) {
  std::vector<std::string> names;
  for (auto& name : attributes(manifest, "uses-permission", "android:name")) {
    names.push_back(name.substr(std::string_view("android.permission.").size()));
  }
  return names;
}

TEST(AppTemplates, EveryEmbeddedFileIsATemplateThatParses) {
  for (const template_engine::EmbeddedFile& file : android::EmbeddedTemplateFiles()) {
    EXPECT_TRUE(file.name.ends_with(".tmpl")) << file.name;
    auto parsed = template_engine::Template::Parse(std::string(file.name), std::string(file.content));
    EXPECT_TRUE(parsed) << parsed.error().Message();
  }
  EXPECT_FALSE(android::EmbeddedTemplates()->Read("no-such.tmpl"));
}

TEST(AppTemplates, AreEmbeddedWithCRLFAndNoTabs) {
  const auto embedded = android::EmbeddedTemplates();
  for (const auto& appTemplate : AppTemplates()) {
    auto text = embedded->Read(appTemplate.name);
    ASSERT_TRUE(text) << text.error().Message();
    EXPECT_EQ(text->find('\t'), std::string::npos) << appTemplate.name;
    EXPECT_EQ(Count(*text, "\n"), Count(*text, "\r\n")) << appTemplate.name;
    EXPECT_TRUE(text->ends_with("\r\n")) << appTemplate.name;
  }
}

// Every file that a build of each variant writes, checked by the Kotlin parser and xmllint in one
// run each. A broken file of each kind proves that the checkers report what they find. To read
// the generated files, name a directory to keep them in: ZARVEL_APP_SOURCES_DIR=/tmp/app-sources.
TEST(AppTemplates, EveryGeneratedFileParses) {
  TempDir out;
  const char* keep = std::getenv("ZARVEL_APP_SOURCES_DIR");
  const fs::path root = keep != nullptr ? fs::path(keep) : out.Path() / "projects";
  auto files = RenderMatrix(AppEngine(), DataMatrix(), root);
  ASSERT_TRUE(files) << files.error().Message();

  std::vector<fs::path> kotlin, xml;
  for (const auto& file : *files) {
    const auto extension = file.path.extension();
    (extension == ".kt" ? kotlin : xml).push_back(file.path);
    EXPECT_EQ(Count(file.text, "\n"), Count(file.text, "\r\n")) << file.path;
    // An empty colour must never become the transparent, invalid Color(0xFF).
    EXPECT_FALSE(Contains(file.text, "0xFF)")) << file.path;
    // A Kotlin file's package is its directory below app/src/main/java.
    if (extension == ".kt") {
      const fs::path sources = root / file.variant / "app/src/main/java";
      const std::string package = util::ReplaceAll(fs::relative(file.path.parent_path(), sources).string(), "/", ".");
      const std::string line = file.text.substr(0, file.text.find("\r\n"));
      EXPECT_EQ(util::ReplaceAll(line, "`", ""), "package " + package) << file.path;
    }
  }
  std::cout << "rendered " << files->size() << " files: " << kotlin.size() << " Kotlin, " << xml.size() << " XML\n";
  ::testing::Test::RecordProperty("rendered_files", static_cast<int>(files->size()));

  const auto brokenKotlin = out.Write("broken/Broken.kt", "package broken\r\n\r\nval x = \"open\r\n");
  const auto brokenXml = out.Write("broken/broken.xml", "<resources><string name=\"a\">x</resources>\r\n");
  kotlin.push_back(brokenKotlin);
  xml.push_back(brokenXml);

  const auto kotlinCheck = CheckKotlinSyntax(kotlin);
  EXPECT_FALSE(kotlinCheck.passed);
  EXPECT_TRUE(Contains(kotlinCheck.output, brokenKotlin.string() + ":3:")) << kotlinCheck.output;
  EXPECT_EQ(Count(kotlinCheck.output, "syntax error"), Count(kotlinCheck.output, brokenKotlin.string() + ":"))
      << kotlinCheck.output;

  const auto xmlCheck = CheckXmlWellFormed(xml);
  EXPECT_FALSE(xmlCheck.passed);
  EXPECT_TRUE(Contains(xmlCheck.output, brokenXml.string() + ":1: parser error")) << xmlCheck.output;
  EXPECT_EQ(Count(xmlCheck.output, "parser error"), Count(xmlCheck.output, brokenXml.string() + ":"))
      << xmlCheck.output;
}

TEST(AppTemplates, MatrixCoversEveryTemplateAndVariant) {
  const auto variants = DataMatrix();
  std::vector<std::string> names;
  for (const auto& variant : variants) names.push_back(variant.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "variant names must be unique";

  for (const auto& appTemplate : AppTemplates()) {
    const bool renderedSomewhere = std::any_of(variants.begin(), variants.end(), [&](const auto& variant) {
      return appTemplate.rendered == nullptr || appTemplate.rendered(variant.data);
    });
    EXPECT_TRUE(renderedSomewhere) << appTemplate.name;
  }
  EXPECT_EQ(OutputPath(FindTemplate("WebView.kt.tmpl"), SampleData()),
            "app/src/main/java/com/example/cornershop/ui/components/WebView.kt");
}

// --- AndroidManifest.xml ---------------------------------------------------------------------

// Per feature set: its permissions, and the hardware they imply declared optional, so that store
// listings do not hide the app from devices without it. No media permission: the gallery is the
// system's photo picker, which needs none (store policy allows READ_MEDIA_IMAGES and _VIDEO only
// to apps whose core is broad media access).
TEST(Manifest, DeclaresThePermissionsAndOptionalHardwareOfEachFlag) {
  struct Case {
    const char* name;
    void (*edit)(TemplateData&);
    std::vector<std::string> added;
    std::vector<std::string> features;  // android.hardware.*, each required="false"
  };
  const Case cases[] = {
      {"none", [](TemplateData&) {}, {}, {}},
      {"camera", [](TemplateData& d) { d.Permissions.Camera = true; }, {"CAMERA"}, {"camera", "camera.autofocus"}},
      {"location", [](TemplateData& d) { d.Permissions.Location = true; },
       {"ACCESS_FINE_LOCATION", "ACCESS_COARSE_LOCATION"}, {"location", "location.gps", "location.network"}},
      {"storage", [](TemplateData& d) { d.Permissions.Storage = true; },
       {"READ_EXTERNAL_STORAGE", "WRITE_EXTERNAL_STORAGE"}, {}},
      {"record audio", [](TemplateData& d) { d.Permissions.RecordAudio = true; }, {"RECORD_AUDIO"}, {"microphone"}},
      {"contacts", [](TemplateData& d) { d.Permissions.ReadContacts = true; }, {"READ_CONTACTS"}, {}},
      {"vibrate", [](TemplateData& d) { d.Permissions.Vibrate = true; }, {"VIBRATE"}, {}},
      {"firebase", [](TemplateData& d) { d.FirebaseEnabled = true; }, {"POST_NOTIFICATIONS"}, {}},
      {"all",
       [](TemplateData& d) {
         d.Permissions = {true, true, true, true, true, true};
         d.FirebaseEnabled = true;
       },
       {"CAMERA", "ACCESS_FINE_LOCATION", "ACCESS_COARSE_LOCATION", "READ_EXTERNAL_STORAGE", "WRITE_EXTERNAL_STORAGE",
        "RECORD_AUDIO", "READ_CONTACTS", "VIBRATE", "POST_NOTIFICATIONS"},
       {"camera", "camera.autofocus", "location", "location.gps", "location.network", "microphone"}},
  };
  for (const auto& c : cases) {
    TemplateData data = SampleData();
    c.edit(data);
    const std::string manifest = Render("AndroidManifest.xml.tmpl", data);

    std::vector<std::string> want = {"INTERNET", "ACCESS_NETWORK_STATE"};
    want.insert(want.end(), c.added.begin(), c.added.end());
    EXPECT_EQ(permissionNames(manifest), want) << c.name;
    EXPECT_FALSE(Contains(manifest, "READ_MEDIA_")) << c.name;

    std::vector<std::string> features;
    for (const auto& feature : attributes(manifest, "uses-feature", "android:name")) {
      features.push_back(feature.substr(std::string_view("android.hardware.").size()));
    }
    EXPECT_EQ(features, c.features) << c.name;
    EXPECT_EQ(attributes(manifest, "uses-feature", "android:required"), Strings(c.features.size(), "false")) << c.name;

    // The two legacy storage permissions end with API 32; nothing else is limited.
    const auto limits = attributes(manifest, "uses-permission", "android:maxSdkVersion");
    EXPECT_EQ(limits, (data.Permissions.Storage ? Strings{"32", "32"} : Strings{}))
        << c.name;
    EXPECT_EQ(attributes(manifest, "uses-permission", "tools:ignore"),
              (data.Permissions.Storage ? Strings{"ScopedStorage"} : Strings{}))
        << c.name;

    // Only Firebase adds the messaging service; every app has the file provider, through which a
    // page's file input hands a camera or recorder the file to write.
    EXPECT_EQ(attributes(manifest, "service", "android:name"),
              (data.FirebaseEnabled ? Strings{".services.MyFirebaseMessagingService"} : Strings{}))
        << c.name;
    EXPECT_EQ(attributes(manifest, "provider", "android:authorities"), Strings{"${applicationId}.fileprovider"})
        << c.name;
    EXPECT_EQ(attributes(manifest, "activity", "android:name"), std::vector<std::string>{".MainActivity"}) << c.name;
  }
}

TEST(Manifest, DeclaresTheApplicationActivityServiceAndProvider) {
  TemplateData data = SampleData();
  data.Permissions.Camera = true;
  data.FirebaseEnabled = true;
  const std::string manifest = Render("AndroidManifest.xml.tmpl", data);

  const std::pair<const char*, const char*> application[] = {
      {"android:allowBackup", "true"},           {"android:icon", "@mipmap/ic_launcher"},
      {"android:label", "@string/app_name"},     {"android:roundIcon", "@mipmap/ic_launcher_round"},
      {"android:supportsRtl", "true"},
      {"android:networkSecurityConfig", "@xml/network_security_config"},
      {"android:theme", "@style/Theme.App"},     {"tools:targetApi", "31"},
  };
  for (const auto& [attribute, value] : application) {
    EXPECT_EQ(attributes(manifest, "application", attribute), std::vector<std::string>{value}) << attribute;
  }
  EXPECT_FALSE(Contains(manifest, "usesCleartextTraffic"));
  const std::pair<const char*, const char*> activity[] = {
      {"android:exported", "true"},
      {"android:label", "@string/app_name"},
      {"android:launchMode", "singleTask"},
      {"android:screenOrientation", "portrait"},
      {"android:theme", "@style/Theme.App"},
      // The window shrinks above the keyboard, and the layouts pad for it (imePadding).
      {"android:windowSoftInputMode", "adjustResize"},
  };
  for (const auto& [attribute, value] : activity) {
    EXPECT_EQ(attributes(manifest, "activity", attribute), std::vector<std::string>{value}) << attribute;
  }
  // The queries first (Android 11's package visibility: the browsers of Custom Tabs and of web
  // pages), then the launcher, the App Links and the push service.
  EXPECT_EQ(attributes(manifest, "action", "android:name"),
            (std::vector<std::string>{"android.support.customtabs.action.CustomTabsService",
                                      "android.intent.action.VIEW", "android.intent.action.MAIN",
                                      "android.intent.action.VIEW", "com.google.firebase.MESSAGING_EVENT"}));
  EXPECT_EQ(attributes(manifest, "category", "android:name"),
            (std::vector<std::string>{"android.intent.category.BROWSABLE", "android.intent.category.LAUNCHER",
                                      "android.intent.category.DEFAULT", "android.intent.category.BROWSABLE"}));
  EXPECT_LT(manifest.find("</queries>"), manifest.find("<application"));
  EXPECT_EQ(attributes(manifest, "service", "android:exported"), std::vector<std::string>{"false"});
  EXPECT_EQ(attributes(manifest, "provider", "android:name"),
            std::vector<std::string>{"androidx.core.content.FileProvider"});
  EXPECT_EQ(attributes(manifest, "provider", "android:exported"), std::vector<std::string>{"false"});
  EXPECT_EQ(attributes(manifest, "provider", "android:grantUriPermissions"), std::vector<std::string>{"true"});
  // Push messages that the system shows itself get the monochrome notification icon that the
  // Firebase step writes, not the launcher icon, and the app's own channel, not FCM's fallback.
  EXPECT_EQ(attributes(manifest, "meta-data", "android:name"),
            (std::vector<std::string>{"com.google.firebase.messaging.default_notification_icon",
                                      "com.google.firebase.messaging.default_notification_channel_id",
                                      "android.support.FILE_PROVIDER_PATHS"}));
  EXPECT_EQ(attributes(manifest, "meta-data", "android:resource"),
            (std::vector<std::string>{"@drawable/ic_stat_notification", "@xml/file_paths"}));
  EXPECT_EQ(attributes(manifest, "meta-data", "android:value"), std::vector<std::string>{"default_notification_channel"});
  EXPECT_TRUE(Contains(Render("MainActivity.kt.tmpl", data),
                       "const val NOTIFICATION_CHANNEL_ID = \"default_notification_channel\""));
  EXPECT_TRUE(Contains(manifest, "xmlns:tools=\"http://schemas.android.com/tools\""));
  data.FirebaseEnabled = false;
  EXPECT_FALSE(Contains(Render("AndroidManifest.xml.tmpl", data), "ic_stat_notification"));
}

// Rotation, a switch of dark mode, a resized window and a large screen that ignores the orientation
// lock (as Android 16 does) are configuration changes that the activity handles in place: Compose
// lays out again, and the web views keep their pages, scroll places and forms. Only values that
// the framework resources of the lowest API level know are listed (aapt2 refuses others).
TEST(Manifest, TheActivityHandlesConfigurationChangesInPlace) {
  for (const auto& variant : DataMatrix()) {
    const auto changes = attributes(Render("AndroidManifest.xml.tmpl", variant.data), "activity", "android:configChanges");
    ASSERT_EQ(changes.size(), 1u) << variant.name;
    Strings handled;
    for (size_t from = 0, to; from <= changes[0].size(); from = to + 1) {
      to = std::min(changes[0].find('|', from), changes[0].size());
      handled.push_back(changes[0].substr(from, to - from));
    }
    for (const char* change : {"orientation", "screenSize", "screenLayout", "smallestScreenSize", "density", "uiMode",
                               "keyboard", "keyboardHidden", "navigation"}) {
      EXPECT_NE(std::find(handled.begin(), handled.end(), change), handled.end()) << variant.name << ": " << change;
    }
    EXPECT_EQ(handled.size(), 9u) << changes[0];
  }
}

TEST(Manifest, OrientationIsEscapedForXML) {
  for (const std::string orientation : {"portrait", "landscape", "unspecified"}) {
    TemplateData data = SampleData();
    data.Orientation = orientation;
    EXPECT_EQ(attributes(Render("AndroidManifest.xml.tmpl", data), "activity", "android:screenOrientation"),
              std::vector<std::string>{orientation});
  }
  TemplateData data = SampleData();
  data.Orientation = "a\" b='<&>'";
  EXPECT_TRUE(Contains(Render("AndroidManifest.xml.tmpl", data),
                       "android:screenOrientation=\"a&quot; b=&apos;&lt;&amp;&gt;&apos;\""));
}

// App Links for an https site with a host name; plain HTTP only to an http site's own host.
TEST(Manifest, OpensTheSitesLinksAndAllowsPlainHTTPOnlyToAnHTTPSite) {
  struct Case {
    const char* url;
    std::string linkHost;       // the App Links host, empty: no App Links
    std::string cleartextHost;  // the one host reachable over HTTP, empty: none
  };
  const Case cases[] = {
      {"https://www.example.com/shop", "www.example.com", ""},
      {"https://example.com:8443/", "example.com", ""},
      {"http://www.example.com/", "", "www.example.com"},
      {"http://192.168.1.20:8000/", "", "192.168.1.20"},
      {"https://10.0.0.1/", "", ""},
      {"file:///android_asset/index.html", "", ""},
  };
  for (const auto& c : cases) {
    TemplateData data = SampleData();
    data.WebsiteURL = c.url;
    data.Site = android::appdata::OwnSite(c.url);
    const std::string manifest = Render("AndroidManifest.xml.tmpl", data);
    const std::string filter =
        "            <intent-filter android:autoVerify=\"true\">\r\n"
        "                <action android:name=\"android.intent.action.VIEW\" />\r\n"
        "                <category android:name=\"android.intent.category.DEFAULT\" />\r\n"
        "                <category android:name=\"android.intent.category.BROWSABLE\" />\r\n"
        "                <data android:scheme=\"https\" />\r\n"
        "                <data android:host=\"" + c.linkHost + "\" />\r\n"
        "            </intent-filter>\r\n";
    EXPECT_EQ(Count(manifest, filter), c.linkHost.empty() ? 0u : 1u) << c.url;
    EXPECT_EQ(Count(manifest, "android:autoVerify"), c.linkHost.empty() ? 0u : 1u) << c.url;
    // Inside the activity, which receives the links.
    if (!c.linkHost.empty()) {
      EXPECT_LT(manifest.find(filter), manifest.find("</activity>")) << c.url;
    }

    const std::string config = Render("network_security_config.xml.tmpl", data);
    EXPECT_EQ(attributes(config, "base-config", "cleartextTrafficPermitted"), Strings{"false"}) << c.url;
    EXPECT_EQ(attributes(config, "domain-config", "cleartextTrafficPermitted"),
              c.cleartextHost.empty() ? Strings{} : Strings{"true"})
        << c.url;
    EXPECT_EQ(Count(config, "<domain includeSubdomains=\"false\">" + c.cleartextHost + "</domain>"),
              c.cleartextHost.empty() ? 0u : 1u)
        << c.url << "\n" << config;
    EXPECT_EQ(Count(config, "<domain "), c.cleartextHost.empty() ? 0u : 1u) << c.url;
  }
  // Whatever the host holds, it reaches the XML as text.
  TemplateData data = SampleData();
  data.Site.LinkHost = data.Site.CleartextHost = "a\"<&>'b";
  EXPECT_TRUE(Contains(Render("AndroidManifest.xml.tmpl", data), "android:host=\"a&quot;&lt;&amp;&gt;&apos;b\""));
  EXPECT_TRUE(Contains(Render("network_security_config.xml.tmpl", data), ">a&quot;&lt;&amp;&gt;&apos;b</domain>"));
}

// --- themes.xml ------------------------------------------------------------------------------

// The app's theme is the same for every build; only a build with a splash screen adds the starting
// theme of the platform splash screen to values/themes.xml.
TEST(ThemeResources, AreTheSameForEveryBuild) {
  const auto embedded = android::EmbeddedTemplates();
  auto appStyle = [](const std::string& text) {
    const size_t from = text.find("<style name=\"Theme.App\"");
    return from == std::string::npos ? std::string() : text.substr(from, text.find("</style>", from) - from);
  };
  for (const char* name : {"themes.xml.tmpl", "themes-v29.xml.tmpl"}) {
    const std::string source = *embedded->Read(name);
    for (const auto& variant : DataMatrix()) {
      const std::string rendered = Render(name, variant.data);
      EXPECT_EQ(appStyle(rendered), appStyle(source)) << name;
      const bool starting = variant.data.Splash.Enabled && std::string_view(name) == "themes.xml.tmpl";
      EXPECT_EQ(attributes(rendered, "style", "name"),
                (starting ? Strings{"Theme.App", "Theme.App.Starting"} : Strings{"Theme.App"}))
          << name << " " << variant.name;
    }
    EXPECT_TRUE(Contains(source, "Generated by Zarvel Build Server")) << name;
  }

  const std::vector<std::string> common = {
      "android:navigationBarColor", "android:statusBarColor", "android:windowDrawsSystemBarBackgrounds",
      "android:windowTranslucentStatus", "android:windowTranslucentNavigation"};
  std::vector<std::string> v29 = {"android:enforceNavigationBarContrast", "android:enforceStatusBarContrast"};
  v29.insert(v29.end(), common.begin(), common.end());
  TemplateData plain = SampleData();
  EXPECT_EQ(attributes(Render("themes.xml.tmpl", plain), "item", "name"), common);
  EXPECT_EQ(attributes(Render("themes-v29.xml.tmpl", plain), "item", "name"), v29);
  EXPECT_EQ(attributes(Render("themes.xml.tmpl", plain), "style", "parent"), Strings{"Theme.Material3.DayNight.NoActionBar"});
  EXPECT_TRUE(Contains(*embedded->Read("themes.xml.tmpl"), "API 24 to 28"));
  EXPECT_TRUE(Contains(*embedded->Read("themes-v29.xml.tmpl"), "API 29 and above"));
}

// --- Color.kt and Theme.kt -------------------------------------------------------------------

// The constants of Color.kt in order, each with the text its field holds.
std::vector<std::pair<std::string, std::string>> expectedColours(const TemplateData& d) {
  const auto& c = d.Colors;
  auto scheme = [](std::string_view mode, const std::vector<std::string>& values) {
    static const char* const roles[] = {
        "primary",   "onPrimary",   "primaryContainer",   "onPrimaryContainer",   "secondary", "onSecondary",
        "secondaryContainer", "onSecondaryContainer", "tertiary", "onTertiary", "tertiaryContainer",
        "onTertiaryContainer", "error", "onError", "background", "onBackground", "surface", "onSurface"};
    std::vector<std::pair<std::string, std::string>> out;
    for (size_t i = 0; i < 18; ++i) out.emplace_back(fmt::format("md_theme_{}_{}", mode, roles[i]), values[i]);
    return out;
  };
  std::vector<std::pair<std::string, std::string>> all = scheme(
      "light", {c.LightPrimary, c.LightOnPrimary, c.LightPrimaryContainer, c.LightOnPrimaryContainer, c.LightSecondary,
                c.LightOnSecondary, c.LightSecondaryContainer, c.LightOnSecondaryContainer, c.LightTertiary,
                c.LightOnTertiary, c.LightTertiaryContainer, c.LightOnTertiaryContainer, c.LightError, c.LightOnError,
                c.LightBackground, c.LightOnBackground, c.LightSurface, c.LightOnSurface});
  all.emplace_back("tab_icon_color_light", c.TabIconColor);
  all.emplace_back("active_tab_color_light", c.ActiveTabColor);
  for (auto& entry : scheme("dark", {c.DarkPrimary, c.DarkOnPrimary, c.DarkPrimaryContainer, c.DarkOnPrimaryContainer,
                                     c.DarkSecondary, c.DarkOnSecondary, c.DarkSecondaryContainer,
                                     c.DarkOnSecondaryContainer, c.DarkTertiary, c.DarkOnTertiary,
                                     c.DarkTertiaryContainer, c.DarkOnTertiaryContainer, c.DarkError, c.DarkOnError,
                                     c.DarkBackground, c.DarkOnBackground, c.DarkSurface, c.DarkOnSurface})) {
    all.push_back(std::move(entry));
  }
  all.emplace_back("tab_icon_color_dark", c.DarkTabIconColor);
  all.emplace_back("active_tab_color_dark", c.DarkActiveTabColor);
  all.emplace_back("drawer_icon_color_light", c.DrawerIconColorLight);
  all.emplace_back("drawer_active_color_light", c.DrawerActiveColorLight);
  all.emplace_back("drawer_icon_color_dark", c.DrawerIconColorDark);
  all.emplace_back("drawer_active_color_dark", c.DrawerActiveColorDark);
  all.emplace_back("text_color_light", d.TextColorLight);
  all.emplace_back("text_color_dark", d.TextColorDark);
  for (auto& [name, value] : all) value = value.empty() ? "Color.Unspecified" : "Color(0xFF" + value + ")";
  return all;
}

// "val name = value" lines in file order.
std::vector<std::pair<std::string, std::string>> topLevelValues(std::string_view source) {
  std::vector<std::pair<std::string, std::string>> values;
  for (size_t at = source.find("\r\nval "); at != std::string_view::npos; at = source.find("\r\nval ", at + 1)) {
    const size_t name = at + 6;
    const size_t equals = source.find(" = ", name);
    const size_t end = source.find("\r\n", equals);
    values.emplace_back(source.substr(name, equals - name), source.substr(equals + 3, end - equals - 3));
  }
  return values;
}

// 44 colours of the scheme (all but the four error containers) and the two text colours.
TEST(ColorFile, Defines46ColoursInOrderAndUnspecifiedForEmptyOnes) {
  for (const auto& variant : DataMatrix()) {
    if (variant.name != "tabs" && variant.name != "empty-colours" && variant.name != "no-colours") continue;
    const std::string source = Render("Color.kt.tmpl", variant.data);
    const auto constants = topLevelValues(source);
    EXPECT_EQ(constants.size(), 46u) << variant.name;
    EXPECT_EQ(constants, expectedColours(variant.data)) << variant.name;
    const auto& c = variant.data.Colors;
    for (const auto& unused : {c.LightErrorContainer, c.LightOnErrorContainer, c.DarkErrorContainer,
                               c.DarkOnErrorContainer}) {
      EXPECT_TRUE(unused.empty() || !Contains(source, unused)) << variant.name << " " << unused;
    }
    EXPECT_TRUE(source.starts_with("package com.example.cornershop.ui.theme\r\n")) << variant.name;
    EXPECT_EQ(Count(source, "\r\nimport "), 1u) << variant.name;
    EXPECT_TRUE(Contains(source, "\r\nimport androidx.compose.ui.graphics.Color\r\n")) << variant.name;
  }
}

TEST(ThemeFile, BuildsBothSchemesFromTheColoursItHas) {
  TemplateData data = SampleData();
  std::string source = Render("Theme.kt.tmpl", data);
  EXPECT_TRUE(source.starts_with("package com.example.cornershop.ui.theme\r\n"));
  EXPECT_TRUE(Contains(source, "fun CornerShopTheme(\r\n    darkTheme: Boolean = isSystemInDarkTheme(),\r\n"
                               "    dynamicColor: Boolean = false,\r\n    content: @Composable () -> Unit,\r\n)"));
  for (const char* mode : {"dark", "light"}) {
    const std::string scheme = Block(source, fmt::format("{}ColorScheme(", mode));
    EXPECT_EQ(Count(scheme, " = md_theme_" + std::string(mode) + "_"), 18u) << mode;
    EXPECT_TRUE(Contains(scheme, fmt::format("    onSurface = md_theme_{}_onSurface,\r\n", mode))) << mode;
  }
  // Dynamic colours only from API 31 on, and only when asked for.
  EXPECT_TRUE(Contains(source, "dynamicColor && Build.VERSION.SDK_INT >= Build.VERSION_CODES.S ->"));

  data.EnableDynamicColors = true;
  data.Colors.LightTertiary = "";
  data.Colors.DarkOnSurface = "";
  source = Render("Theme.kt.tmpl", data);
  EXPECT_TRUE(Contains(source, "    dynamicColor: Boolean = true,\r\n"));
  // A role without a colour keeps Material 3's default.
  EXPECT_FALSE(Contains(source, "tertiary = md_theme_light_tertiary"));
  EXPECT_FALSE(Contains(source, "onSurface = md_theme_dark_onSurface"));
  EXPECT_TRUE(Contains(source, "onTertiary = md_theme_light_onTertiary"));
  EXPECT_EQ(Count(source, " = md_theme_"), 34u);
}

// --- The splash screen -----------------------------------------------------------------------

// The platform splash screen: the activity starts in Theme.App.Starting (the splash colour and
// logo), which hands over to Theme.App; a colour that did not survive the checks is white, and
// without a logo the launcher icon shows.
TEST(SplashScreen, StartsInThePlatformSplashThemeOfItsColourAndLogo) {
  struct Case {
    const char* name;
    void (*edit)(TemplateData&);
    std::string background, icon;  // empty: no splash theme at all
  };
  const Case cases[] = {
      {"off", [](TemplateData& d) { d.Splash.Enabled = false; }, "", ""},
      {"colour and logo", [](TemplateData& d) { d.Splash.HasLogo = true; }, "#FFFBFE", "@drawable/splash_icon"},
      {"no logo", [](TemplateData&) {}, "#FFFBFE", "@mipmap/ic_launcher"},
      {"logo that did not download", [](TemplateData& d) { d.Splash.LogoEnabled = true; }, "#FFFBFE",
       "@mipmap/ic_launcher"},
      {"image background", [](TemplateData& d) { d.Splash.BackgroundType = "image"; d.Splash.BackgroundColor = "#123456"; },
       "#123456", "@mipmap/ic_launcher"},
      {"no colour after #", [](TemplateData& d) { d.Splash.BackgroundColor = "#"; }, "#FFFFFF", "@mipmap/ic_launcher"},
  };
  for (const auto& c : cases) {
    TemplateData data = SampleData();
    data.Splash.Enabled = true;
    c.edit(data);
    const std::string themes = Render("themes.xml.tmpl", data);
    const std::string manifest = Render("AndroidManifest.xml.tmpl", data);
    if (c.background.empty()) {
      EXPECT_FALSE(Contains(themes, "Theme.App.Starting")) << c.name;
      EXPECT_EQ(attributes(manifest, "activity", "android:theme"), Strings{"@style/Theme.App"}) << c.name;
      continue;
    }
    EXPECT_TRUE(Contains(themes, "<style name=\"Theme.App.Starting\" parent=\"Theme.SplashScreen\">")) << c.name;
    for (const std::string& item : {"<item name=\"windowSplashScreenBackground\">" + c.background + "</item>",
                                    "<item name=\"windowSplashScreenAnimatedIcon\">" + c.icon + "</item>",
                                    std::string("<item name=\"postSplashScreenTheme\">@style/Theme.App</item>")}) {
      EXPECT_TRUE(Contains(themes, item)) << c.name << ": " << item << "\n" << themes;
    }
    EXPECT_EQ(attributes(manifest, "activity", "android:theme"), Strings{"@style/Theme.App.Starting"}) << c.name;
    EXPECT_EQ(attributes(manifest, "application", "android:theme"), Strings{"@style/Theme.App"}) << c.name;
  }
}

// The activity installs the splash screen before anything else, composes its layout at once, and
// keeps the splash while splashStays says so; the exit animation is the configured one.
TEST(SplashScreen, StaysUntilThePageAndTheTimeThenLeavesByItsAnimation) {
  struct Case {
    const char* animation;
    int64_t duration;
    Strings exit;  // the animation's calls, empty: none
  };
  const Case cases[] = {
      {"fade", 3, {".alpha(0f)"}},
      {"slide", 1, {".alpha(0f)", ".translationY(view.height.toFloat() / 4f)"}},
      {"zoom", 10, {".alpha(0f)", ".scaleX(1.2f)", ".scaleY(1.2f)"}},
      {"none", 3, {}},
  };
  for (const auto& c : cases) {
    TemplateData data = SampleData();
    data.Splash.Enabled = true;
    data.Splash.Animation = c.animation;
    data.Splash.Duration = c.duration;
    const std::string activity = Render("MainActivity.kt.tmpl", data);
    EXPECT_TRUE(Contains(activity, fmt::format("private const val SPLASH_DURATION_MS = {}000L\r\n", c.duration)))
        << c.animation;
    EXPECT_TRUE(Contains(activity, "private const val SPLASH_MAX_MS = 10_000L\r\n")) << c.animation;
    const std::string onCreate = Block(activity, "override fun onCreate(");
    EXPECT_TRUE(InOrder(onCreate, {"val splashScreen = installSplashScreen()", "super.onCreate(savedInstanceState)",
                                   "pendingPage = ownPageOf(intent)",
                                   "splashWaitsForTimer = savedInstanceState == null && pendingPage == null",
                                   "splashScreen.setKeepOnScreenCondition {\r\n"
                                   "            splashStays(SystemClock.elapsedRealtime() - splashStartedAt, firstPageShown, splashWaitsForTimer)",
                                   "setContent {"}))
        << c.animation;
    const std::string exit = Block(onCreate, "splashScreen.setOnExitAnimationListener");
    EXPECT_EQ(exit.empty(), c.exit.empty()) << c.animation;
    for (const auto& call : c.exit) EXPECT_TRUE(Contains(exit, call)) << c.animation << ": " << call;
    if (!c.exit.empty()) {
      EXPECT_TRUE(Contains(exit, ".withEndAction { splash.remove() }")) << c.animation;
    }
    // No composed splash holds the layout back.
    EXPECT_FALSE(Contains(activity, "AppWithSplash")) << c.animation;
    EXPECT_FALSE(Contains(activity, "delay(")) << c.animation;
  }
  // The rule itself: the page and, from the launcher, the time; the cap above both.
  const std::string rule = Block(Render("MainActivity.kt.tmpl", [] {
                                   TemplateData d = SampleData();
                                   d.Splash.Enabled = true;
                                   return d;
                                 }()),
                                 "internal fun splashStays(");
  EXPECT_TRUE(InOrder(rule, {"elapsedMs >= SPLASH_MAX_MS -> false", "!pageShown -> true",
                             "else -> waitsForTimer && elapsedMs < SPLASH_DURATION_MS"}))
      << rule;
  // Each finished page tells the activity.
  EXPECT_TRUE(Contains(Block(Render("WebView.kt.tmpl", SampleData()), "override fun onPageFinished("), "host?.onPageShown()"));
  TemplateData off = SampleData();
  off.Splash.Enabled = false;
  EXPECT_FALSE(Contains(Render("MainActivity.kt.tmpl", off), "installSplashScreen"));
}

// --- WebView.kt ------------------------------------------------------------------------------

TEST(WebView, AppliesTheConfiguredSettings) {
  struct Case {
    bool javaScript, domStorage, zoom, cache;
  };
  for (const Case c : {Case{true, true, false, true}, Case{false, false, true, false}}) {
    TemplateData data = SampleData();
    data.EnableJavaScript = c.javaScript;
    data.EnableDOMStorage = c.domStorage;
    data.EnableZoom = c.zoom;
    data.EnableCache = c.cache;
    const std::string settings = Block(Render("WebView.kt.tmpl", data), "private fun WebSettings.applyAppSettings(");
    auto flag = [](bool on) { return on ? "true" : "false"; };
    for (const std::string& line : {
             fmt::format("    javaScriptEnabled = {}\r\n", flag(c.javaScript)),
             fmt::format("    domStorageEnabled = {}\r\n", flag(c.domStorage)),
             fmt::format("    setSupportZoom({})\r\n", flag(c.zoom)),
             fmt::format("    builtInZoomControls = {}\r\n", flag(c.zoom)),
             std::string("    displayZoomControls = false\r\n"),
             fmt::format("    cacheMode = WebSettings.{}\r\n", c.cache ? "LOAD_DEFAULT" : "LOAD_NO_CACHE"),
             std::string("    databaseEnabled = true\r\n"),
             std::string("    loadWithOverviewMode = true\r\n"),
             std::string("    useWideViewPort = true\r\n"),
             std::string("    javaScriptCanOpenWindowsAutomatically = true\r\n"),
             std::string("    mediaPlaybackRequiresUserGesture = false\r\n"),
             std::string("    allowFileAccess = false\r\n"),
             std::string("    allowContentAccess = false\r\n"),
             std::string("    setSupportMultipleWindows(true)\r\n"),
             std::string("    mixedContentMode = WebSettings.MIXED_CONTENT_NEVER_ALLOW\r\n"),
             std::string("    if (userAgent.isNotEmpty()) {\r\n        userAgentString = withAppUserAgent(userAgentString, userAgent)\r\n"),
         }) {
      EXPECT_TRUE(Contains(settings, line)) << line << "\n" << settings;
    }
  }
}

// The bridge comes with any device feature and with push messages, whose token a page reads.
TEST(WebView, AttachesTheBridgeForPermissionFlagsAndPushMessages) {
  struct Case {
    const char* name;
    void (*edit)(TemplateData&);
    bool attached;
  };
  const Case cases[] = {
      {"none", [](TemplateData&) {}, false},
      {"firebase alone", [](TemplateData& d) { d.FirebaseEnabled = true; }, true},
      {"location", [](TemplateData& d) { d.Permissions.Location = true; }, true},
      {"camera", [](TemplateData& d) { d.Permissions.Camera = true; }, true},
      {"storage", [](TemplateData& d) { d.Permissions.Storage = true; }, true},
      {"record audio", [](TemplateData& d) { d.Permissions.RecordAudio = true; }, true},
      {"contacts", [](TemplateData& d) { d.Permissions.ReadContacts = true; }, true},
      {"vibrate", [](TemplateData& d) { d.Permissions.Vibrate = true; }, true},
  };
  for (const auto& c : cases) {
    TemplateData data = SampleData();
    c.edit(data);
    const std::string source = Render("WebView.kt.tmpl", data);
    const size_t n = c.attached ? 1 : 0;
    EXPECT_EQ(Count(source, "host?.let { attachAppBridge(view, PermissionBridge(it)) }"), n) << c.name;
    EXPECT_EQ(Count(source, "import com.example.cornershop.PermissionBridge\r\n"), n) << c.name;
    // The site's own script and style sheet use the same document-start scripts.
    EXPECT_EQ(Count(source, "import androidx.webkit.WebViewCompat\r\n"), 1u) << c.name;
    EXPECT_EQ(Count(source, "private val APP_BRIDGE_SCRIPT = \"\"\""), n) << c.name;
    // The page features need the activity whatever the flags.
    EXPECT_EQ(Count(source, "import com.example.cornershop.MainActivity\r\n"), 1u) << c.name;
    EXPECT_FALSE(Contains(source, "addJavascriptInterface")) << c.name;
    EXPECT_FALSE(Contains(source, "evaluateJavascript(APP_BRIDGE_SCRIPT")) << c.name;
    if (!c.attached) continue;
    // The channel and the page side go to the own origins only, and only together: a web view
    // without either feature gets neither, and a rule it refuses takes the channel away again.
    const std::string attach = Block(source, "private fun attachAppBridge(");
    for (const char* part : {
             "    if (OWN_ORIGIN_RULES.isEmpty() ||\r\n"
             "        !WebViewFeature.isFeatureSupported(WebViewFeature.WEB_MESSAGE_LISTENER) ||\r\n"
             "        !WebViewFeature.isFeatureSupported(WebViewFeature.DOCUMENT_START_SCRIPT)\r\n"
             "    ) {\r\n        return\r\n    }",
             "WebViewCompat.addWebMessageListener(view, BRIDGE_CHANNEL, OWN_ORIGIN_RULES, bridge)",
             "WebViewCompat.addDocumentStartJavaScript(view, script, OWN_ORIGIN_RULES)",
             "WebViewCompat.removeWebMessageListener(view, BRIDGE_CHANNEL)",
             "APP_BRIDGE_SCRIPT.replace(SNAPSHOT_PLACEHOLDER, bridge.pageSnapshot())",
         }) {
      EXPECT_TRUE(Contains(attach, part)) << c.name << ": " << part;
    }
    EXPECT_LT(attach.find("addWebMessageListener("), attach.find("addDocumentStartJavaScript("));
    EXPECT_TRUE(Contains(source, "private const val BRIDGE_CHANNEL = \"__appBridgeChannel\""));
    EXPECT_TRUE(Contains(source, "var channel = window.__appBridgeChannel;"));
    // Attached before the first page loads.
    EXPECT_LT(source.find("attachAppBridge(view, PermissionBridge(it))"), source.find("view.loadUrl(shownUrl ?: url)"));
  }
}

// A web view's history and page stay in memory (WebViewStates, which outlives a recreation of the
// activity), never in its saved instance state, which keeps only the address on show: a web view's
// state can reach a megabyte, more than the system takes when the activity stops. What a
// component keeps when it leaves: its state while an item is kept (a SaveableStateHolder) or the
// activity is being recreated, nothing otherwise. A web view that leaves is taken out of its
// parent and destroyed, so that it keeps no destroyed activity alive.
TEST(WebView, KeepsItsPageInMemoryAndOnlyItsAddressInSavedState) {
  for (const auto& variant : DataMatrix()) {
    const std::string source = Render("WebView.kt.tmpl", variant.data);
    const size_t start = source.find("fun FullScreenWebView(");
    const std::string component = source.substr(start, source.find("private class LiveWebView") - start);
    EXPECT_FALSE(Contains(source, "saveState(it) } } ?: state")) << variant.name;
    EXPECT_FALSE(Contains(source, "rememberSaveable(saver")) << variant.name;
    EXPECT_TRUE(Contains(component, "var shownUrl by rememberSaveable { mutableStateOf<String?>(null) }")) << variant.name;
    // A restored component does not take its unchanged address for a new one.
    EXPECT_TRUE(Contains(component, "var lastProvidedUrl by rememberSaveable { mutableStateOf(url) }")) << variant.name;
    EXPECT_TRUE(InOrder(component, {"val state = live.release()",
                                    "if (state != null && (currentKeepState || activity?.isChangingConfigurations == true)) {",
                                    "states.put(stateKey, state)", "states.forget(stateKey)"}))
        << variant.name;
    EXPECT_TRUE(InOrder(component, {"live.webView = view", "val state = states?.take(stateKey)",
                                    "if (state == null || state.isEmpty || view.restoreState(state) == null) {",
                                    "view.loadUrl(shownUrl ?: url)"}))
        << variant.name;
    const std::string live = Block(source, "private class LiveWebView");
    EXPECT_TRUE(InOrder(Block(live, "fun discard()"), {"val view = webView ?: return", "webView = null",
                                                       "(view.parent as? ViewGroup)?.removeView(view)", "view.destroy()"}));
  }
}

TEST(WebView, EmitsTheConfiguredGesturesAndIndicator) {
  struct Case {
    const char* progressType;
    bool pull, swipe;
  };
  for (const Case c : {Case{"linear", true, false}, Case{"circular", false, true}, Case{"none", true, true},
                       Case{"bar", false, false}}) {
    TemplateData data = SampleData();
    data.ProgressType = c.progressType;
    data.PullToRefreshEnabled = c.pull;
    data.SwipeNavigationEnabled = c.swipe;
    const std::string source = Render("WebView.kt.tmpl", data);
    const std::string name = fmt::format("{} pull={} swipe={}", c.progressType, c.pull, c.swipe);

    EXPECT_TRUE(Contains(source, fmt::format("refreshLayout.isEnabled = {}\r\n", c.pull))) << name;
    EXPECT_EQ(Contains(source, "view.setOnTouchListener"), c.swipe) << name;
    EXPECT_EQ(Count(source, "SwipeNavigationIndicator("), c.swipe ? 2u : 0u) << name;
    EXPECT_EQ(Contains(source, "private const val SWIPE_THRESHOLD_PX = 200f"), c.swipe) << name;
    EXPECT_EQ(Contains(source, "private const val SWIPE_START_PX = 30f"), c.swipe) << name;

    const bool linear = std::string_view(c.progressType) == "linear";
    const bool circular = std::string_view(c.progressType) == "circular";
    EXPECT_EQ(Contains(source, "LinearProgressIndicator("), linear) << name;
    EXPECT_EQ(Contains(source, "CircularProgressIndicator("), circular) << name;
    EXPECT_EQ(Contains(source, ".background(Color.Black.copy(alpha = 0.4f))"), circular) << name;
    EXPECT_EQ(Contains(source, "Modifier.size(56.dp)"), circular) << name;
    EXPECT_EQ(Contains(source, "parseColorOrNull(\"#6750A4\") ?: primaryColor"), linear || circular) << name;

    // Always: the minimum display times, the overlay and the back key.
    EXPECT_TRUE(Contains(source, "private const val MIN_REFRESH_DISPLAY_MS = 500L")) << name;
    EXPECT_TRUE(Contains(source, "private const val MIN_LOADING_DISPLAY_MS = 300L")) << name;
    EXPECT_TRUE(Contains(source, "NetworkErrorOverlay(\r\n")) << name;
    EXPECT_TRUE(Contains(source, "BackHandler(enabled = canGoBack && shown && backEnabled)")) << name;
  }
}

TEST(WebView, KeepsOtherSchemesAndDownloadsOutOfThePage) {
  const std::string source = Render("WebView.kt.tmpl", SampleData());
  // Links the web view cannot load go to other apps, through activities that accept web links.
  EXPECT_TRUE(Contains(source, "if (scheme in WEB_VIEW_SCHEMES) return false"));
  EXPECT_TRUE(Contains(source, "Intent.parseUri(link, Intent.URI_INTENT_SCHEME)"));
  EXPECT_TRUE(Contains(source, "component = null\r\n            selector = null\r\n"
                               "            flags = flags and URI_GRANT_FLAGS.inv()"));
  EXPECT_TRUE(Contains(source, "intent.addCategory(Intent.CATEGORY_BROWSABLE)"));
  EXPECT_TRUE(Contains(source, "intent.getStringExtra(\"browser_fallback_url\")"));
  // Downloads go to the download manager with the page's user agent and cookies.
  const std::string download = Block(source, "private fun startDownload(");
  for (const char* part : {"URLUtil.guessFileName(url, contentDisposition, mimeType)",
                           "addRequestHeader(\"User-Agent\", userAgent)", "CookieManager.getInstance().getCookie(url)",
                           "setDestinationInExternalPublicDir(Environment.DIRECTORY_DOWNLOADS, fileName)",
                           "downloadManager.enqueue(request)", "\"Download started: $url\""}) {
    EXPECT_TRUE(Contains(download, part)) << part;
  }
  EXPECT_LT(download.find("enqueue(request)"), download.find("Download started"));
}

// The rules the web view offers the bridge under are the site's own origins, as the template data
// has them; the page's media and location requests go through the same check, and only for the
// features the app was built with.
TEST(WebView, OffersPageFeaturesOnlyToTheSitesOwnOrigins) {
  struct Case {
    const char* name;
    void (*edit)(TemplateData&);
    Strings media;  // the page resources granted, with their Android permission
    bool location;
  };
  const Case cases[] = {
      {"none", [](TemplateData&) {}, {}, false},
      {"camera", [](TemplateData& d) { d.Permissions.Camera = true; },
       {"PermissionRequest.RESOURCE_VIDEO_CAPTURE to Manifest.permission.CAMERA"}, false},
      {"microphone", [](TemplateData& d) { d.Permissions.RecordAudio = true; },
       {"PermissionRequest.RESOURCE_AUDIO_CAPTURE to Manifest.permission.RECORD_AUDIO"}, false},
      {"location", [](TemplateData& d) { d.Permissions.Location = true; }, {}, true},
      {"all", [](TemplateData& d) { d.Permissions = {true, true, true, true, true, true}; },
       {"PermissionRequest.RESOURCE_VIDEO_CAPTURE to Manifest.permission.CAMERA",
        "PermissionRequest.RESOURCE_AUDIO_CAPTURE to Manifest.permission.RECORD_AUDIO"},
       true},
  };
  for (const auto& c : cases) {
    TemplateData data = SampleData();
    c.edit(data);
    const std::string source = Render("WebView.kt.tmpl", data);
    const std::string media = Block(source, "private val PAGE_MEDIA_PERMISSIONS: Map<String, String> = mapOf(");
    Strings granted;
    for (const auto& entry : c.media) granted.push_back("    " + entry + ",");
    std::vector<std::string> lines;
    for (size_t at = media.find("\n    PermissionRequest."); at != std::string::npos;
         at = media.find("\n    PermissionRequest.", at + 1)) {
      lines.push_back(media.substr(at + 1, media.find('\r', at) - at - 1));
    }
    EXPECT_EQ(lines, granted) << c.name;

    const std::string request = Block(source, "override fun onPermissionRequest(");
    EXPECT_TRUE(Contains(request, "val wanted = request.resources.filter { it in PAGE_MEDIA_PERMISSIONS }")) << c.name;
    EXPECT_TRUE(Contains(request, "if (host == null || wanted.isEmpty() || !isOwnOrigin(origin.scheme, origin.host, origin.port)) {\r\n"
                                  "                            request.deny()"))
        << c.name;
    EXPECT_TRUE(Contains(request, "if (allowed.isEmpty()) request.deny() else request.grant(allowed.toTypedArray())"));

    const std::string geolocation = Block(source, "override fun onGeolocationPermissionsShowPrompt(");
    EXPECT_EQ(Contains(geolocation, "if (host == null || !isOwnUrl(origin)) {\r\n"
                                    "                            callback.invoke(origin, false, false)"),
              c.location)
        << c.name;
    EXPECT_EQ(Contains(geolocation, "host.requestPagePermissions(LOCATION_PERMISSIONS) { granted ->\r\n"
                                    "                            callback.invoke(origin, granted.values.any { it }, false)"),
              c.location)
        << c.name;
    EXPECT_EQ(Count(geolocation, "callback.invoke(origin, "), c.location ? 2u : 1u) << c.name;
    // Never remembered: each page visit asks again.
    EXPECT_FALSE(Contains(geolocation, ", true)")) << c.name;
  }

  for (const char* url : {"https://www.example.com/", "http://shop.example.com:8080/", "http://192.168.1.20:8000/", ""}) {
    TemplateData data = SampleData();
    data.Site = android::appdata::OwnSite(url);
    const std::string rules = Block(Render("WebView.kt.tmpl", data), "val OWN_ORIGIN_RULES: Set<String> = setOf(");
    std::vector<std::string> found;
    for (size_t at = rules.find("\n    \""); at != std::string::npos; at = rules.find("\n    \"", at + 1)) {
      found.push_back(DecodeKotlinString(rules, at + 5).value_or("?"));
    }
    EXPECT_EQ(found, data.Site.OriginRules) << url;
  }
}

// What a file input can capture beside its files, by its accepted types: the rule as generated.
TEST(WebView, FileInputsOfferThePickerAndTheCaptureAppsOfTheirTypes) {
  for (const bool camera : {false, true}) {
    TemplateData data = SampleData();
    data.Permissions.Camera = camera;
    const std::string webView = Render("WebView.kt.tmpl", data);
    const std::string chooser = Block(webView, "override fun onShowFileChooser(");
    for (const char* part : {"mimeTypes = acceptedMimeTypes(fileChooserParams.acceptTypes),",
                             "multiple = fileChooserParams.mode == FileChooserParams.MODE_OPEN_MULTIPLE,",
                             "capture = fileChooserParams.isCaptureEnabled,",
                             "{ files -> filePathCallback.onReceiveValue(files) }", "return true"}) {
      EXPECT_TRUE(Contains(chooser, part)) << part;
    }
    // MIME types as they are, extensions by their type, any file when nothing is left.
    const std::string accepted = Block(webView, "private fun acceptedMimeTypes(");
    for (const char* part : {".flatMap { it.split(',') }", "MimeTypeMap.getSingleton().getMimeTypeFromExtension(type.substring(1))",
                             "return if (types.isEmpty()) arrayOf(\"*/*\") else types.toTypedArray()"}) {
      EXPECT_TRUE(Contains(accepted, part)) << part;
    }

    const std::string activity = Render("MainActivity.kt.tmpl", data);
    EXPECT_TRUE(Contains(activity, fmt::format("private const val CAMERA_DECLARED = {}\r\n", camera)));
    const std::string choose = Block(activity, "fun chooseFiles(");
    EXPECT_TRUE(InOrder(choose, {"fileChooserCallback?.invoke(null)", "fileChooserCallback = callback",
                                 "val kinds = captureKindsOf(mimeTypes)",
                                 "if (kinds.isEmpty()) {\r\n            openDocuments(mimeTypes, multiple)",
                                 "openMediaChooser(mimeTypes, multiple, kinds, capture)"}));
    // Without CAMERA in the manifest the camera app needs no permission of the app's; with it,
    // only once it is granted (else the chooser leaves the camera out).
    EXPECT_TRUE(Contains(Block(activity, "private fun openMediaChooser("),
                         "val cameraAllowed = !CAMERA_DECLARED || isGranted(Manifest.permission.CAMERA)"));
    const std::string picker = Block(activity, "private fun pickerIntent(");
    for (const char* part : {"ActivityResultContracts.PickVisualMedia.isPhotoPickerAvailable(this)",
                             "ActivityResultContracts.PickMultipleVisualMedia().createIntent(this, request)",
                             "Intent(Intent.ACTION_OPEN_DOCUMENT)", ".putExtra(Intent.EXTRA_MIME_TYPES, mimeTypes)",
                             ".putExtra(Intent.EXTRA_ALLOW_MULTIPLE, multiple)"}) {
      EXPECT_TRUE(Contains(picker, part)) << part;
    }
    const std::string kinds = Block(activity, "internal fun captureKindsOf(");
    for (const char* part : {"if (types.isEmpty() || types.all { it == \"*/*\" }) return listOf(CaptureKind.PHOTO)",
                             "type.startsWith(\"image/\") -> CaptureKind.PHOTO",
                             "type.startsWith(\"video/\") -> CaptureKind.VIDEO",
                             "type.startsWith(\"audio/\") -> CaptureKind.AUDIO", "if (kinds.any { it == null }) return emptyList()"}) {
      EXPECT_TRUE(Contains(kinds, part)) << part;
    }
    for (const char* kind : {"PHOTO(MediaStore.ACTION_IMAGE_CAPTURE, \".jpg\", usesCamera = true, writesToOutput = true)",
                             "VIDEO(MediaStore.ACTION_VIDEO_CAPTURE, \".mp4\", usesCamera = true, writesToOutput = true)",
                             "AUDIO(MediaStore.Audio.Media.RECORD_SOUND_ACTION, \".m4a\", usesCamera = false, writesToOutput = false)"}) {
      EXPECT_TRUE(Contains(activity, kind)) << kind;
    }
    // The capture goes to a file of the cache through the file provider, which every app has.
    EXPECT_TRUE(Contains(Block(activity, "private fun captureIntent("),
                         "FileProvider.getUriForFile(this, \"$packageName.fileprovider\", file)"));
    // A cancelled chooser answers no files, and removes the capture files; so does one that cannot open.
    const std::string chosen = Block(activity, "private fun onMediaChosen(");
    EXPECT_TRUE(InOrder(chosen, {"val picked = if (ok) pickedUris(data) else emptyList()",
                                 "outputs.filter { (file, _) -> file.length() > 0 }", "file.delete()",
                                 "deliverFiles(files.takeIf { it.isNotEmpty() }?.toTypedArray())"}));
    EXPECT_TRUE(Contains(activity, "deliverFiles(uri?.let { arrayOf(it) })"));
    EXPECT_TRUE(Contains(activity, "deliverFiles(uris.takeIf { it.isNotEmpty() }?.toTypedArray())"));
    EXPECT_TRUE(Contains(Block(activity, "private fun openDocuments("), "} catch (e: ActivityNotFoundException) {\r\n            deliverFiles(null)"));
  }
}

TEST(WebView, VideoGoesFullScreenAndTheBackKeyLeavesIt) {
  const std::string source = Render("WebView.kt.tmpl", SampleData());
  EXPECT_TRUE(Contains(source, "override fun onShowCustomView(content: View, callback: CustomViewCallback) {"));
  EXPECT_TRUE(Contains(source, "fullScreen.show(content, callback)"));
  EXPECT_TRUE(Contains(Block(source, "override fun onHideCustomView()"), "fullScreen?.hide(notifyPage = false)"));
  // The full-screen handler comes after the history's, so the back key reaches it first.
  const size_t history = source.find("BackHandler(enabled = canGoBack && shown && backEnabled) {");
  const size_t fullScreen = source.find("BackHandler(enabled = shown && fullScreen?.isShowing == true) {\r\n"
                                        "        fullScreen?.hide(notifyPage = true)");
  ASSERT_NE(history, std::string::npos);
  ASSERT_NE(fullScreen, std::string::npos);
  EXPECT_LT(history, fullScreen);
  const std::string content = Block(source, "private class FullScreenContent(");
  for (const char* part : {"window.addView(view, ViewGroup.LayoutParams(ViewGroup.LayoutParams.MATCH_PARENT, ViewGroup.LayoutParams.MATCH_PARENT))",
                           "hide(WindowInsetsCompat.Type.systemBars())", ".show(WindowInsetsCompat.Type.systemBars())",
                           "(view.parent as? ViewGroup)?.removeView(view)", "if (notifyPage) onHidden?.onCustomViewHidden()",
                           // A second element while one shows is refused at once.
                           "if (content != null || window == null) {\r\n            onHidden.onCustomViewHidden()"}) {
    EXPECT_TRUE(Contains(content, part)) << part;
  }
  // A video plays in landscape, whatever the app's orientation lock; the lock is back after.
  EXPECT_TRUE(InOrder(Block(content, "fun show("), {"orientationBefore = activity.requestedOrientation",
                                                    "activity.requestedOrientation = ActivityInfo.SCREEN_ORIENTATION_SENSOR_LANDSCAPE",
                                                    "hide(WindowInsetsCompat.Type.systemBars())"}));
  EXPECT_TRUE(InOrder(Block(content, "fun hide("), {"isShowing = false", "activity.requestedOrientation = orientationBefore",
                                                    ".show(WindowInsetsCompat.Type.systemBars())"}));
}

// Pages of the app's own site, of the site the web view started from and of the listed hosts stay
// in the app; a main-frame navigation (or a new window) to any other host opens outside it: the
// app that handles the link where there is one (Android 11 and later), else a Custom Tab bound
// to the browser, else any viewer. The bridge's openUrl and the "external" buttons and items go
// the same way, a page of the own site straight to the Custom Tab (the app would take it back).
TEST(WebView, OpensOtherSitesOutsideTheAppAndKeepsTheListedHosts) {
  const std::string source = Render("WebView.kt.tmpl", SampleData());
  const std::string rule = Block(source, "fun linkTarget(");
  EXPECT_TRUE(InOrder(rule, {"if (isOwnUrl(url)) return LinkTarget.APP", "val host = linkHostOf(url) ?: return LinkTarget.APP",
                             "else -> isUnder(host.removePrefix(\"www.\"), mainDomain)",
                             "inAppHosts.any { listedHost -> isUnder(host, listedHost) }",
                             "return if (startedFrom || listed) LinkTarget.APP else LinkTarget.OUTSIDE"}))
      << rule;
  const std::string navigation = Block(source, "override fun shouldOverrideUrlLoading(page: WebView, request: WebResourceRequest)");
  EXPECT_TRUE(InOrder(navigation, {"if (scheme in PAGE_SCHEMES && request.isForMainFrame &&",
                                   "linkTarget(request.url.toString(), currentMainDomain) == LinkTarget.OUTSIDE",
                                   "openOutsideApp(page.context, request.url, nativeAppFirst = true)", "return true",
                                   "if (scheme in WEB_VIEW_SCHEMES) return false"}))
      << navigation;
  EXPECT_TRUE(InOrder(Block(source, "private fun open(target: Uri)"),
                      {"linkTarget(target.toString(), currentMainDomain) == LinkTarget.OUTSIDE ->",
                       "openOutsideApp(page.context, target, nativeAppFirst = true)",
                       "scheme in PAGE_SCHEMES -> page.loadUrl(target.toString())"}));
  EXPECT_TRUE(InOrder(Block(source, "fun openOutsideApp("),
                      {"if (nativeAppFirst && Build.VERSION.SDK_INT >= Build.VERSION_CODES.R) {",
                       ".addFlags(Intent.FLAG_ACTIVITY_REQUIRE_NON_BROWSER)", "context.startActivity(native)",
                       "CustomTabsIntent.Builder()",
                       "CustomTabsClient.getPackageName(context, null)?.let { browser -> customTab.intent.setPackage(browser) }",
                       "customTab.launchUrl(context, url)",
                       "context.startActivity(Intent(Intent.ACTION_VIEW, url).addCategory(Intent.CATEGORY_BROWSABLE))"}));
  EXPECT_TRUE(Contains(Block(source, "fun openLinkOutside("), "openOutsideApp(context, uri, nativeAppFirst = !isOwnUrl(url))"));

  TemplateData data = SampleData();
  data.Permissions.Camera = true;
  EXPECT_TRUE(Contains(Block(Render("PermissionBridge.kt.tmpl", data), "private fun openExternalBrowser("),
                       "openLinkOutside(activity, url)"));
  for (const char* layout : {"app_bar", "app_bar_tabs", "app_bar_drawer"}) {
    TemplateData d = SampleData();
    d.LayoutTemplate = layout;
    d.IsTabs = d.LayoutTemplate == "app_bar_tabs";
    d.IsDrawer = d.LayoutTemplate == "app_bar_drawer";
    d.IsAppBar = d.LayoutTemplate == "app_bar";
    const std::string action = Block(Render("MainActivity.kt.tmpl", d), "private fun launchItemAction(");
    EXPECT_TRUE(Contains(action, "\"external\" -> {\r\n            // Web pages in their app or a Custom Tab, a page of the app's own site too.\r\n"
                                 "            openLinkOutside(context, url)"))
        << layout;
    EXPECT_FALSE(Contains(action, "Intent(Intent.ACTION_VIEW, Uri.parse(url))")) << layout;
  }
  // Android 11 shows the app the browsers it asks about only.
  const std::string manifest = Render("AndroidManifest.xml.tmpl", SampleData());
  EXPECT_TRUE(Contains(manifest, "<action android:name=\"android.support.customtabs.action.CustomTabsService\" />"));
}

// The app's user agent follows the web view's own, which sites know for a phone's browser.
TEST(WebView, AppendsTheAppsUserAgentToTheWebViewsOwn) {
  const std::string source = Render("WebView.kt.tmpl", SampleData());
  EXPECT_TRUE(InOrder(Block(source, "fun withAppUserAgent("),
                      {"val own = appAgent.filterNot { it.isISOControl() }.trim()", "own.isEmpty() -> base",
                       "base.isEmpty() -> own", "base.endsWith(own) -> base", "else -> \"$base $own\""}));
  EXPECT_FALSE(Contains(source, "userAgentString = userAgent\r\n"));
}

// Pull to refresh starts only when the page itself is pulled past its top (an inner scrolling area
// or a map never starts it), reloads without clearing the HTTP cache, is refused only without
// any network (not for a network Android has not validated), and a page may switch it off.
TEST(WebView, RefreshesOnlyAPagePulledPastItsTop) {
  TemplateData data = SampleData();
  data.Permissions.Vibrate = true;  // the bridge
  const std::string source = Render("WebView.kt.tmpl", data);
  EXPECT_FALSE(Contains(source, "clearCache("));
  EXPECT_TRUE(Contains(source, "                    SiteWebView(context)\r\n"));
  EXPECT_TRUE(Contains(source, "refreshLayout.setOnChildScrollUpCallback { _, _ -> !(view.pageAllowsRefresh && view.isPulledPastTop()) }"));
  const std::string webView = Block(source, "class SiteWebView(");
  EXPECT_TRUE(Contains(Block(webView, "override fun onTouchEvent("), "if (event.actionMasked == MotionEvent.ACTION_DOWN) overscrolledAtTop = false"));
  EXPECT_TRUE(Contains(Block(webView, "override fun onOverScrolled("), "if (clampedY && scrollY == 0) overscrolledAtTop = true"));
  const std::string refresh = Block(source, "refreshLayout.setOnRefreshListener {");
  EXPECT_TRUE(InOrder(refresh, {"if (!hasAnyNetwork(context)) {", "view.stopLoading()", "view.reload()"}));
  EXPECT_FALSE(Contains(refresh, "currentIsConnected"));
  EXPECT_TRUE(Contains(Block(source, "private fun hasAnyNetwork("), "return manager.activeNetwork != null"));
  // Each new page starts with it on; the page side switches it through the bridge.
  EXPECT_TRUE(Contains(Block(source, "override fun onPageStarted(page: WebView"), "view.pageAllowsRefresh = true"));
  EXPECT_TRUE(Contains(source, "setPullToRefresh: function (enabled) {\r\n      post('setPullToRefresh', [enabled !== false]);"));
  EXPECT_TRUE(Contains(Render("PermissionBridge.kt.tmpl", data),
                       "\"setPullToRefresh\" -> (view as? SiteWebView)?.pageAllowsRefresh = args.optBoolean(0, true)"));
}

// A swipe starts only from the screen's edge strips, away from its edge: back from the left,
// forward from the right; drags anywhere else belong to the page.
TEST(WebView, SwipesOnlyFromTheEdges) {
  TemplateData data = SampleData();
  data.SwipeNavigationEnabled = true;
  const std::string source = Render("WebView.kt.tmpl", data);
  EXPECT_TRUE(Contains(source, "private const val SWIPE_EDGE_DP = 24f"));
  EXPECT_TRUE(InOrder(Block(source, "internal fun swipeEdgeAt("),
                      {"width <= 2 * edgePx -> SwipeEdge.NONE", "x <= edgePx -> SwipeEdge.BACK",
                       "x >= width - edgePx -> SwipeEdge.FORWARD", "else -> SwipeEdge.NONE"}));
  const std::string touch = Block(source, "view.setOnTouchListener { _, event ->");
  EXPECT_TRUE(InOrder(touch, {"swipeEdge = swipeEdgeAt(event.x, view.width, edgePx)",
                              "SwipeEdge.BACK -> dx > SWIPE_START_PX", "SwipeEdge.FORWARD -> dx < -SWIPE_START_PX",
                              "SwipeEdge.NONE -> false", "if (!isSwiping && awayFromEdge && abs(dx) > abs(dy)) {"}))
      << touch;
  data.SwipeNavigationEnabled = false;
  EXPECT_FALSE(Contains(Render("WebView.kt.tmpl", data), "swipeEdgeAt"));
}

// --- Texts from the site ---------------------------------------------------------------------

// Every Kotlin string literal that follows `marker` in `source`, decoded.
std::vector<std::string> literalsAfter(std::string_view source, std::string_view marker) {
  std::vector<std::string> values;
  for (size_t at = source.find(marker); at != std::string_view::npos; at = source.find(marker, at + 1)) {
    auto value = DecodeKotlinString(source, at + marker.size());
    EXPECT_TRUE(value) << value.error().Message();
    if (value) values.push_back(*value);
  }
  return values;
}

TEST(SiteTexts, ReachTheAppUnchanged) {
  const std::string hostile(HostileText());
  TemplateData data = SampleData();
  data.ProgressColor = hostile;
  data.InAppHosts = {hostile, "pay.example.net"};

  const std::string webView = Render("WebView.kt.tmpl", data);
  EXPECT_EQ(literalsAfter(webView, "remember(primaryColor) {\r\n        parseColorOrNull("), Strings{hostile});
  const size_t hostsAt = webView.find("val IN_APP_HOSTS: Set<String> = setOf(");
  const std::string hosts = webView.substr(hostsAt, webView.find("\r\n)\r\n", hostsAt) - hostsAt);
  std::vector<std::string> found;
  for (size_t at = hosts.find("\n    \""); at != std::string::npos; at = hosts.find("\n    \"", at + 1)) {
    found.push_back(DecodeKotlinString(hosts, at + 5).value_or("?"));
  }
  EXPECT_EQ(found, data.InAppHosts);

  // The decoder itself: Kotlin's escapes, and the faults it must catch.
  EXPECT_EQ(DecodeKotlinString(R"(x = "a\"b\\c\$d\n" + y)", 4).value_or("?"), "a\"b\\c$d\n");
  EXPECT_FALSE(DecodeKotlinString(R"("a$b")", 0));
  EXPECT_FALSE(DecodeKotlinString(R"("a${b}")", 0));
  EXPECT_FALSE(DecodeKotlinString("\"a\r\nb\"", 0));
  EXPECT_FALSE(DecodeKotlinString(R"("open)", 0));
}

}  // namespace
}  // namespace zarvel::testing::app_sources

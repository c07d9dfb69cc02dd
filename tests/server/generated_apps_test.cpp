// Whole builds of the real server program over the real project templates (their gradlew a
// script that writes the artifact at once), in debug mode so that the generated projects stay:
// each project must pass the checks of a generated app — the Kotlin compiler's parser, xmllint,
// Android's resource compiler (tools/app-resource-check) and the Kotlin compiler with the Compose
// libraries (tools/app-typecheck). Labelled "apps": run once, in the plain build.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/server_harness.h"
#include "support/build_samples.h"
#include "support/child_process.h"
#include "support/fake_site.h"
#include "support/images.h"
#include "support/temp_dir.h"

namespace zarvel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::ChildProcess;
using testing::FakeSite;
using testing::SiteAnswer;
using testing::TempDir;
using testing::server::kKey;
using testing::server::ReportOf;
using testing::server::StartServer;

// The real project templates below `dir`, each with a gradlew that writes the debug APK.
void copyRealTemplates(const TempDir& dir) {
  // The copy keeps the path the templates have in the source tree, because the writes of gradlew
  // below go through the same relative path inside `dir`.
  const fs::path templates = dir / "templates/android-webview";
  // fs::copy creates the last directory of its target but not missing parents, so `templates`
  // itself must exist first.
  fs::create_directories(templates.parent_path());
  fs::copy(fs::path(ZARVEL_SOURCE_DIR) / "templates/android-webview", templates, fs::copy_options::recursive);
  for (const char* project : {"blank", "appbar", "tabs", "drawer"}) {
    // The copied gradlew is taken away first, so that the script becomes a new file instead of
    // being written through whatever the copy left under that name.
    fs::remove(templates / project / "gradlew");
    // The script ignores its arguments and uses relative paths, so the artifact lands below the
    // directory it is started in. It is a text file holding "apk", written to the debug path
    // alone, which is why the builds here ask for build_type "debug". The mode 0755 is needed to
    // start it as a program.
    fs::permissions(dir.Write(std::string("templates/android-webview/") + project + "/gradlew",
                              "#!/bin/sh\nmkdir -p app/build/outputs/apk/debug && "
                              "echo apk > app/build/outputs/apk/debug/app-debug.apk\n"),
                    fs::perms(0755));
  }
}

// Runs a tool of tools/ over the projects; its output when it fails.
void expectToolPasses(const std::string& tool, const std::vector<fs::path>& projects) {
  // One process gets all the projects as arguments, so the time limit below covers the whole set
  // and not each project.
  std::vector<std::string> argv = {(fs::path(ZARVEL_SOURCE_DIR) / tool).string()};
  for (const fs::path& project : projects) argv.push_back(project.string());
  ChildProcess check(argv, fs::current_path());
  const auto status = check.Wait(std::chrono::minutes(15));
  // ASSERT_TRUE leaves this helper, not the test that called it: it guards the access to `status`
  // below, while the caller goes on with its next tool and still stops the server.
  ASSERT_TRUE(status) << tool << " did not end";
  EXPECT_EQ(status->code, 0) << tool << "\n" << check.Stdout() << check.Stderr();
}

void expectProjectsPassTheChecks(const std::vector<fs::path>& projects) {
  // The second tool runs even when the first one reports errors, so a single run of the test shows
  // the findings of both.
  expectToolPasses("tools/app-resource-check/app-resource-check", projects);
  expectToolPasses("tools/app-typecheck/app-typecheck", projects);
}

// The build of one layout over the real project templates, with the app's features on.
json layoutBuild(const std::string& id, const std::string& layout, const std::string& appID) {
  // One list serves as tabs and as drawer items. It covers an item marked as home, an internal
  // page without the is_home key, and a call action whose url is a phone number and not a web
  // address.
  const json items = json::array({
      {{"label", "Home"}, {"icon", "home"}, {"action_type", "internal"}, {"url", "https://www.example.com/"},
       {"is_home", true}},
      {{"label", "My orders"}, {"icon", "shopping-cart"}, {"action_type", "internal"},
       {"url", "https://www.example.com/orders"}},
      {{"label", "Call us"}, {"icon", "mail"}, {"action_type", "call"}, {"url", "+15550100"}},
  });
  // Both bottom_tabs and drawer_items are sent whatever the layout, so the four builds differ in
  // id, app_id and layout_template alone. The app name holds characters that need escaping in the
  // generated sources: & in XML, quotes in both languages, and $hop, which an unescaped Kotlin
  // string would read as a reference to a variable.
  return {{"id", id},
          {"platform", "android-webview"},
          {"build_type", "debug"},
          {"config",
           {{"app_name", "Tom & Jerry's \"$hop\""},
            {"app_id", appID},
            {"website_url", "https://www.example.com/"},
            {"layout_template", layout},
            {"bottom_tabs", items},
            {"drawer_items", items},
            {"drawer_mode", "color"},
            {"drawer_background_color", "#1C1B1F"},
            {"drawer_title", "Tom & Jerry"},
            {"appbar_buttons", json::array({{{"label", "About"}, {"icon", "info"}, {"action_type", "internal"},
                                             {"url", "https://www.example.com/about"}}})},
            {"splash_background_type", "color"},
            {"splash_background", "#FFFFFF"},
            {"splash_title", "Welcome"},
            {"splash_delay", 1000},
            {"permission_location", true},
            {"permission_camera", true},
            {"permission_storage", true},
            {"permission_read_contacts", true},
            {"permission_vibrate", true}}}};
}

// The real program builds one app of each layout over the real project templates, whose gradlew
// is replaced by a script; debug mode keeps each workspace with the app's generated sources where
// the Android build reads them, and every one of them parses.
TEST(ServerBuild, RealTemplatesBuildEveryLayout) {
  // Declared before the site and the server, so it is destroyed after both: the directory outlives
  // the process that works in it.
  TempDir dir;
  copyRealTemplates(dir);

  // The id names the status path, the artifact and the workspace; the layout goes into the request
  // and selects the function expected in MainActivity.kt; the appID gives the package directory.
  struct Layout {
    std::string id, layout, appID;
  };
  // Every application id here must start with "com.example.", because the package path below is
  // made by cutting off that prefix.
  const Layout layouts[] = {{"b-blank", "blank", "com.example.blank"},
                            {"b-appbar", "app_bar", "com.example.appbar"},
                            {"b-tabs", "app_bar_tabs", "com.example.tabs"},
                            {"b-drawer", "app_bar_drawer", "com.example.drawer"}};
  json pending = json::array();
  FakeSite site;
  for (const auto& l : layouts) {
    pending.push_back(layoutBuild(l.id, l.layout, l.appID));
    // Each build has a status path of its own, so the loop below can wait for one build at a time,
    // whatever order they finish in.
    site.On("POST", "/api/v1/builds/" + l.id + "/status/" + kKey, {SiteAnswer{200, "OK", "text/plain"}});
  }
  // All four builds are offered in one answer. It is registered after the loop because dump()
  // fixes the text at this point, and before the server starts so that its requests find a route.
  site.On("GET", std::string("/api/v1/builds/pending/") + kKey, {SiteAnswer{200, json{{"builds", pending}}.dump()}});
  auto server = StartServer(ZARVEL_BUILDER_PATH, dir, site, {"--debug"});

  // The paths of all layouts are gathered first, so each syntax checker starts once and not once
  // per layout.
  std::vector<std::string> kotlin, xml;
  for (const auto& l : layouts) {
    const std::string status = "/api/v1/builds/" + l.id + "/status/" + kKey;
    // Nothing about the build may be looked at before its status request has arrived. A timeout
    // ends the test here, with the server's stderr as the explanation.
    ASSERT_TRUE(site.WaitForRequests(status, 1)) << l.layout << "\n" << server->Stderr();
    const json report = ReportOf(site, l.id);
    // The default "" makes a report without a status fail the comparison instead of throwing.
    EXPECT_EQ(report.value("status", ""), "completed") << l.layout << ": " << report.dump(2);
    EXPECT_TRUE(fs::exists(dir / "storage/builds" / (l.id + ".apk"))) << l.layout;

    const fs::path main = dir / "storage/workspaces" / l.id / "app/src/main";
    // For example, "com.example.tabs" loses its first 12 characters and leaves "tabs", so the
    // sources are expected in java/com/example/tabs.
    const fs::path package = main / "java/com/example" / l.appID.substr(std::string("com.example.").size());
    for (const char* file : {"MainActivity.kt", "PermissionBridge.kt", "ui/theme/Color.kt", "ui/theme/Theme.kt",
                             "ui/components/WebView.kt", "ui/components/NetworkErrorOverlay.kt",
                             "AppIcons.kt", "utils/NetworkMonitor.kt"}) {
      EXPECT_TRUE(fs::is_regular_file(package / file)) << l.layout << ": " << file;
      // The path is added even if the check above failed, so a missing file is also handed to the
      // parser.
      kotlin.push_back((package / file).string());
    }
    for (const char* file : {"AndroidManifest.xml", "res/values/themes.xml", "res/values-v29/themes.xml",
                             "res/xml/file_paths.xml", "res/values/strings.xml"}) {
      EXPECT_TRUE(fs::is_regular_file(main / file)) << l.layout << ": " << file;
      xml.push_back((main / file).string());
    }
    // Directories may remain below com/sample, but no regular file. The iterator throws if
    // com/sample itself is gone, so this loop also relies on the emptied directory still being
    // there.
    for (const auto& entry : fs::recursive_directory_iterator(main / "java/com/sample")) {
      EXPECT_FALSE(entry.is_regular_file()) << l.layout << ": the sample sources stay: " << entry.path();
    }
    // If the file cannot be opened, `activity` stays empty and the search below fails, so no
    // separate check is needed.
    std::ifstream in(package / "MainActivity.kt");
    const std::string activity((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string shown = l.layout == "blank"          ? "BlankApp"
                              : l.layout == "app_bar"      ? "AppBarApp"
                              : l.layout == "app_bar_tabs" ? "TabsApp"
                                                           : "DrawerApp";
    // The pattern wants the function at the very start of a line and that line to follow a CRLF. A
    // source written with plain LF endings would not match, even with the right function in it.
    EXPECT_NE(activity.find("\r\nfun " + shown + "() {"), std::string::npos) << l.layout;
  }

  // The tool goes in front of the collected paths, which turns the list into an argv: 4 layouts
  // with 8 files each make 32 paths, 33 entries with the program.
  kotlin.insert(kotlin.begin(), (fs::path(ZARVEL_SOURCE_DIR) / "tools/kotlin-syntax-check/kotlin-syntax-check").string());
  ChildProcess kotlinCheck(kotlin, dir.Path());
  const auto kotlinStatus = kotlinCheck.Wait(std::chrono::minutes(5));
  ASSERT_TRUE(kotlinStatus);
  EXPECT_EQ(kotlinStatus->code, 0) << kotlinCheck.Stdout() << kotlinCheck.Stderr();
  // With --noout xmllint prints no document, just its complaints, which it writes to stderr; hence
  // only that stream is shown on failure.
  xml.insert(xml.begin(), {"xmllint", "--noout"});
  ChildProcess xmlCheck(xml, dir.Path());
  const auto xmlStatus = xmlCheck.Wait();
  ASSERT_TRUE(xmlStatus);
  EXPECT_EQ(xmlStatus->code, 0) << xmlCheck.Stderr();

  std::vector<fs::path> projects;
  // These checks take the whole workspace, not single files. It is still there because the server
  // was started with --debug.
  for (const auto& l : layouts) projects.push_back(dir / "storage/workspaces" / l.id);
  expectProjectsPassTheChecks(projects);

  // The stop is part of the test: after SIGTERM the server must end by itself with exit code 0.
  server->Signal(SIGTERM);
  const auto status = server->Wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
}


// Requests that made projects fail on a build host before: Kotlin keywords in the application
// id, texts that a string resource must escape, item labels and an app name that shadowed names
// the sources use, JPEG and WebP images, an icon archive of WebP icons, the layout aliases and an
// empty platform. Every project passes every check; a google-services.json for another app fails
// its build before Gradle, naming the application id it needs.
TEST(ServerBuild, HostileRequestsBuildProjectsThatPassEveryCheck) {
  TempDir dir;
  copyRealTemplates(dir);
  // An icon archive of WebP icons, one of them named as no resource may be.
  for (const char* density : {"mdpi", "hdpi", "xhdpi", "xxhdpi", "xxxhdpi"}) {
    dir.Write(std::string("icons/mipmap-") + density + "/ic_launcher.webp", testing::WebpImage(96, 96));
  }
  // The hyphen is what makes this name impossible for an Android resource. It sits beside a valid
  // icon in the same folder, so the build has to cope with it and still use the other one.
  dir.Write("icons/mipmap-hdpi/ic_launcher-playstore.png", testing::PngImage(512, 512));
  // zip runs inside icons/ on ".", so the entries begin at the mipmap folders. The archive is
  // written next to that directory, not into it, so it cannot pick itself up.
  ChildProcess zip({"zip", "-q", "-r", (dir / "icons.zip").string(), "."}, dir / "icons");
  const auto zipped = zip.Wait();
  ASSERT_TRUE(zipped && zipped->code == 0) << zip.Stderr();
  // Binary mode keeps the bytes as they are; the string may hold zero bytes, which the iterator
  // pair copies like any others.
  std::ifstream archive(dir / "icons.zip", std::ios::binary);
  const std::string archiveBytes((std::istreambuf_iterator<char>(archive)), std::istreambuf_iterator<char>());

  FakeSite site;
  site.On("GET", "/storage/uploads/logo.jpg", {SiteAnswer{200, testing::JpegImage(512, 512, "logo"), "image/jpeg"}});
  // The name has no extension, so the .webp ending expected of the drawer background further down
  // cannot come from the path.
  site.On("GET", "/storage/uploads/background", {SiteAnswer{200, testing::WebpImage(1080, 1920), "image/webp"}});
  site.On("GET", "/storage/uploads/icons.zip", {SiteAnswer{200, archiveBytes, "application/zip"}});

  // Builds items whose label is also the end of their url, with the first one as home:
  // items({"Home", "Icons"}) gives Home with is_home true and Icons with false. A repeated label,
  // as the two "Splash" of the drawer case, gives two equal entries.
  const auto items = [](std::initializer_list<const char*> labels) {
    json list = json::array();
    bool first = true;
    for (const char* label : labels) {
      list.push_back({{"label", label}, {"icon", "home"}, {"action_type", "internal"},
                      {"url", std::string("https://www.example.com/") + label}, {"is_home", first}});
      first = false;
    }
    return list;
  };
  struct Case {
    std::string id, platform;
    json config;
    std::string error = "";  // empty: completed
  };
  // In "in.is.shop" both "in" and "is" are Kotlin keywords. A string resource starting with @ or ?
  // would be read as a reference, and its repeated or trailing spaces would be collapsed, which
  // "@home ?quiz  two  spaces " covers. The last case is the one with an error text: its
  // google-services.json knows com.example.other while the app is com.example.mismatch.
  const std::vector<Case> cases = {
      {"h-keywords", "android-webview",
       {{"app_name", "Tom & Jerry's \"Shop\" \\ 100% off"}, {"app_id", "in.is.shop"},
        {"website_url", "https://shop.example.in/"}, {"layout_template", "tabs"},
        {"bottom_tabs", items({"Home", "Icons", "String", "ImageVector"})}, {"firebase_enabled", true},
        {"google_services_json", testing::GoogleServicesJSON("in.is.shop")}, {"permission_camera", true},
        {"permission_location", true}}},
      {"h-drawer", "android-webview",
       {{"app_name", "@home ?quiz  two  spaces "}, {"app_id", "com.example.drawer"},
        {"website_url", "https://www.example.com/"}, {"layout_template", "drawer"},
        {"drawer_items", items({"Home", "Splash", "Modifier", "Splash"})}, {"drawer_mode", "image"},
        {"drawer_background_image", "uploads/background"}, {"drawer_logo_enabled", true},
        {"drawer_logo", "uploads/logo.jpg"}, {"splash_title", "Hi"}, {"splash_logo_enabled", true},
        {"splash_logo", "uploads/logo.jpg"}, {"splash_background_type", "image"},
        {"splash_background", "uploads/background"}, {"icon_zip_url", "uploads/icons.zip"}}},
      {"h-material", "",
       {{"app_name", "Material"}, {"app_id", "com.example.material"}, {"website_url", "https://www.example.com/"},
        {"layout_template", ""}}},
      {"h-appbar", "android-webview",
       {{"app_name", "App's bar"}, {"app_id", "com.example.appbar"}, {"website_url", "https://www.example.com/"},
        {"layout_template", "appbar"}, {"appbar_buttons", items({"Icons"})}}},
      {"h-firebase", "android-webview",
       {{"app_name", "Mismatch"}, {"app_id", "com.example.mismatch"}, {"website_url", "https://www.example.com/"},
        {"firebase_enabled", true}, {"google_services_json", testing::GoogleServicesJSON("com.example.other")}},
       "template customization failed: failed to update Firebase setup: google-services.json has no Android "
       "client for the application id com.example.mismatch (it has: com.example.other)"},
  };
  json pending = json::array();
  for (const Case& c : cases) {
    // An empty platform, as in "h-material", is sent as an empty string and not left out of the
    // request.
    pending.push_back({{"id", c.id}, {"platform", c.platform}, {"build_type", "debug"}, {"config", c.config}});
    site.On("POST", "/api/v1/builds/" + c.id + "/status/" + kKey, {SiteAnswer{200, "OK", "text/plain"}});
  }
  site.On("GET", std::string("/api/v1/builds/pending/") + kKey, {SiteAnswer{200, json{{"builds", pending}}.dump()}});
  auto server = StartServer(ZARVEL_BUILDER_PATH, dir, site, {"--debug"});

  std::vector<fs::path> projects;
  for (const Case& c : cases) {
    ASSERT_TRUE(site.WaitForRequests("/api/v1/builds/" + c.id + "/status/" + kKey, 1)) << c.id << "\n"
                                                                                      << server->Stderr();
    const json report = ReportOf(site, c.id);
    if (c.error.empty()) {
      EXPECT_EQ(report.value("status", ""), "completed") << c.id << ": " << report.dump(2);
      // Just the completed builds are collected, so the checks below never see the project whose
      // customization failed.
      projects.push_back(dir / "storage/workspaces" / c.id);
    } else {
      EXPECT_EQ(report.value("status", ""), "failed") << c.id;
      // The whole message is compared, so rewording it in the builder, or changing how it lists
      // the ids, means changing this case too.
      EXPECT_EQ(report.value("error", ""), c.error) << c.id;
      // The missing build_logs key is the evidence that the build stopped before Gradle.
      EXPECT_FALSE(report.contains("build_logs")) << c.id << ": Gradle must not have run";
    }
  }
  // What the requests asked for is in the projects.
  const fs::path drawerRes = dir / "storage/workspaces/h-drawer/app/src/main/res";
  EXPECT_TRUE(fs::exists(drawerRes / "drawable-nodpi/splash_logo.jpg"));
  EXPECT_TRUE(fs::exists(drawerRes / "drawable-nodpi/drawer_background.webp"));
  EXPECT_TRUE(fs::exists(drawerRes / "mipmap-hdpi/ic_launcher.webp"));
  // To Android's build, a .png and a .webp of the same name in one folder are the same resource
  // twice, so the WebP icon must be there alone.
  EXPECT_FALSE(fs::exists(drawerRes / "mipmap-hdpi/ic_launcher.png"));
  // A Kotlin package declaration needs backticks around these keywords; the directories must carry
  // the plain names.
  EXPECT_TRUE(fs::exists(dir / "storage/workspaces/h-keywords/app/src/main/java/in/is/shop/MainActivity.kt"));

  // The Kotlin compiler's parser over every generated source, then the two whole-project checks.
  std::vector<std::string> kotlin = {(fs::path(ZARVEL_SOURCE_DIR) / "tools/kotlin-syntax-check/kotlin-syntax-check").string()};
  // The tree is searched instead of listing fixed files, because the application ids lead to
  // different package directories. A project without app/src/main/java makes the iterator throw,
  // which fails the test.
  for (const fs::path& project : projects) {
    for (const auto& entry : fs::recursive_directory_iterator(project / "app/src/main/java")) {
      if (entry.path().extension() == ".kt") kotlin.push_back(entry.path().string());
    }
  }
  ChildProcess parse(kotlin, dir.Path());
  const auto parsed = parse.Wait(std::chrono::minutes(5));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->code, 0) << parse.Stdout() << parse.Stderr();
  expectProjectsPassTheChecks(projects);

  server->Signal(SIGTERM);
  const auto status = server->Wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
}

}  // namespace
}  // namespace zarvel

// The project customizer and the optional services, on the four real project templates and on
// small projects for the edge cases. Gradle never runs here.
#include "android/customizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "android/fetcher.h"
#include "android/fixtures.h"
#include "android/project_templates/server_edits.h"
#include "android/services.h"
#include "android/signing.h"
#include "support/build_samples.h"
#include "support/memory_sink.h"
#include "support/temp_dir.h"
#include "util/files.h"
#include "util/process.h"
#include "util/strings.h"

namespace zarvel::android {
namespace {

namespace fs = std::filesystem;
namespace edits = testing::server_edits;
using testing::CapturedLogger;
using testing::FakeDataBuilder;
using testing::FilesBelow;
using testing::ModeOf;
using testing::ScopedWorkingDirectory;
using testing::TempDir;

// A failed read is recorded as a test failure and gives an empty text. The test runs on, but
// checks that something is absent cannot hide the missing file.
std::string read(const fs::path& path) {
  auto text = util::ReadFile(path);
  if (!text) ADD_FAILURE() << text.error().Message();
  return text ? *text : "";
}

// The search moves on by one character after each match, so overlapping matches count too: \"aa\"
// occurs twice in \"aaa\".
size_t count(std::string_view text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The name and version hold characters that are special somewhere: & in XML, the apostrophe in
// Android string resources and $ in Kotlin strings. Each written file has to escape them in its
// own way, so the expected texts below differ from file to file.
models::BuildRequest requestFor(std::string layout, std::string appID = "com.example.shop") {
  models::BuildRequest request;
  request.ID = "42";
  request.Identity = models::BuildIdentity(request.ID);
  request.Platform = "android-webview";
  request.BuildType = "release";
  request.Config.AppName = "Tom & Jerry's $hop";
  request.Config.AppID = std::move(appID);
  request.Config.LayoutTemplate = std::move(layout);
  request.Config.VersionCode = 42;
  request.Config.AndroidVersionName = "2.1.0-$beta";
  return request;
}

// A working directory with a workspace copied by the real fetcher, and a customizer over the
// small app templates.
struct Fixture {
  // The order of the members is needed: `cwd` enters the directory made by `dir`, and `customizer`
  // is built from the log, the templates and the data declared before it.
  TempDir dir;
  ScopedWorkingDirectory cwd{dir.Path()};
  CapturedLogger log;
  std::shared_ptr<template_engine::MemoryFileSet> templates = testing::SmallAppTemplates();
  std::shared_ptr<FakeDataBuilder> data = std::make_shared<FakeDataBuilder>();
  // A test that puts another object into `templates` or `data` also assigns a new Customizer,
  // since this one was built from the objects that were there first.
  Customizer customizer{log.logger, std::make_shared<const template_engine::Engine>(templates), data};

  // `directory` names the template's folder and `layout` the value a request carries, such as tabs
  // and app_bar_tabs. The fetcher copies the template into the workspace of `id`, so a second call
  // needs another id to get a workspace of its own. On failure the result is an empty path and the
  // test is marked as failed.
  fs::path fetchReal(std::string_view directory, const std::string& layout, const std::string& id = "42") {
    testing::CopyRealTemplate(directory, dir / "templates/android-webview" / directory);
    auto workspace = Fetcher().FetchTemplate("android-webview", layout, models::BuildIdentity(id));
    if (!workspace) ADD_FAILURE() << workspace.error().Message();
    return workspace ? workspace->BaseDir : fs::path();
  }
  // Writes the project straight into the workspace, without template or fetcher. The gradlew
  // script can be empty because no test here runs it.
  fs::path minimal(std::string_view key = "42") {
    const fs::path workspace = fs::path("storage/workspaces") / key;
    testing::WriteMinimalProject(workspace, "#!/bin/sh\n");
    return workspace;
  }
};

struct RealTemplate {
  const char* directory;
  const char* layout;
  const char* samplePackage;
};

const RealTemplate kRealTemplates[] = {
    {"blank", "blank", "com/sample/content/kotlin"},
    {"appbar", "app_bar", "com/sample/appbar/kotlin"},
    {"tabs", "app_bar_tabs", "com/sample/tabs/kotlin"},
    {"drawer", "app_bar_drawer", "com/sample/drawer/kotlin"},
};

// The suite carries no state of its own; each test makes its own Fixture, so the four layouts
// share no files.
class RealTemplateTest : public ::testing::TestWithParam<RealTemplate> {};

// The directory becomes the suffix of the test's name, as in
// CustomizesEveryPartWithAllServicesOn/tabs. GoogleTest accepts only unique names of letters,
// digits and underscores there, which a new entry in the table has to respect.
INSTANTIATE_TEST_SUITE_P(Layouts, RealTemplateTest, ::testing::ValuesIn(kRealTemplates),
                         [](const auto& info) { return std::string(info.param.directory); });

// Everything the server writes into a real template, checked against the independent record of
// the edits in tests/templates (server_edits.h).
TEST_P(RealTemplateTest, CustomizesEveryPartWithAllServicesOn) {
  Fixture f;
  const fs::path workspace = f.fetchReal(GetParam().directory, GetParam().layout);
  // The workspace is edited in place, so the unedited text for the expected results is read from
  // the source tree.
  const fs::path original = testing::SourceDir() / "templates/android-webview" / GetParam().directory;

  models::BuildRequest request = requestFor(GetParam().layout);
  request.Config.FirebaseEnabled = true;
  request.Config.GoogleServicesJSON = testing::GoogleServicesJSON(request.Config.AppID);
  request.Config.PermissionCamera = true;
  request.Config.PermissionLocation = true;
  request.Config.SplashTitle = "Welcome";
  ASSERT_TRUE(f.customizer.Customize(Workspace{workspace, workspace}, request));

  const std::string app = read(workspace / "app/build.gradle.kts");
  // The calls are nested in the order of the edits: identifiers and version first, then Firebase,
  // then location. Both services insert their block before the same Debug comment, so swapping
  // them would swap the blocks. The version has a backslash before $, or Kotlin would read $beta
  // as a variable.
  const std::string wantApp = edits::AddLocationToAppBuild(edits::AddFirebaseToAppBuild(
      edits::UpdateBuildGradle(read(original / "app/build.gradle.kts"), "com.example.shop", 42, "2.1.0-\\$beta")));
  EXPECT_EQ(app, wantApp);
  EXPECT_NE(app.find("    namespace = \"com.example.shop\"\n"), std::string::npos);
  EXPECT_NE(app.find("        applicationId = \"com.example.shop\"\n"), std::string::npos);
  EXPECT_NE(app.find("        versionCode = 42\n"), std::string::npos);
  EXPECT_NE(app.find("        versionName = \"2.1.0-\\$beta\"\n"), std::string::npos) << "escaped for Kotlin";
  // In the project name $ is replaced by an underscore instead of being escaped, so $hop becomes
  // _hop, while the ampersand, the apostrophe and the spaces stay.
  EXPECT_NE(read(workspace / "settings.gradle.kts").find("\nrootProject.name = \"Tom & Jerry's _hop\"\n"), std::string::npos)
      << "the Gradle project takes the app's name";
  // The plugin line goes directly behind the Compose plugin, which is the last one in its block.
  // It has no version here because the root file declares that.
  EXPECT_NE(app.find("    id(\"org.jetbrains.kotlin.plugin.compose\")\n    id(\"com.google.gms.google-services\")\n}"),
            std::string::npos);
  const size_t firebase = app.find("\n    // Firebase\n");
  const size_t location = app.find("\n    // Google Play Services Location\n");
  const size_t marker = app.find("\n    // Debug\n");
  // find() gives the largest value for a missing text. A missing Firebase block is therefore ruled
  // out first, and a missing location block fails the last comparison, because the largest value
  // is not less than anything.
  ASSERT_NE(firebase, std::string::npos);
  EXPECT_LT(firebase, location);
  EXPECT_LT(location, marker);
  // The exact text around the seam: the location block follows Firebase's last dependency after
  // one empty line, and the Debug comment is still there after it.
  EXPECT_NE(app.find("    implementation(\"com.google.firebase:firebase-messaging\")\n\n"
                     "    // Google Play Services Location\n"
                     "    implementation(\"com.google.android.gms:play-services-location:21.4.0\")\n\n"
                     "    // Debug\n"),
            std::string::npos)
      << app;

  const std::string root = read(workspace / "build.gradle.kts");
  EXPECT_EQ(root, edits::AddFirebaseToRootBuild(read(original / "build.gradle.kts")));
  // The root file declares the plugin with its version and \"apply false\"; the app's file then
  // applies it without repeating the version.
  EXPECT_NE(root.find("    id(\"org.jetbrains.kotlin.plugin.compose\") version \"2.2.21\" apply false\n"
                      "    id(\"com.google.gms.google-services\") version \"4.5.0\" apply false\n}"),
            std::string::npos)
      << root;

  // String resources need two kinds of escaping: the ampersand becomes an XML entity and the
  // apostrophe gets a backslash, as Android's resource format wants. The $ has no meaning there
  // and stays.
  EXPECT_EQ(read(workspace / "app/src/main/res/values/strings.xml"),
            edits::UpdateStrings(read(original / "app/src/main/res/values/strings.xml"), "Tom &amp; Jerry\\'s $hop"));
  EXPECT_EQ(read(workspace / "app/google-services.json"), request.Config.GoogleServicesJSON);
  EXPECT_EQ(read(workspace / "app/src/main/res/xml/file_paths.xml"), kFilePathsXML);
  // The camera's captures are the only files the app shares.
  EXPECT_NE(kFilePathsXML.find("<cache-path name=\"captures\" path=\"captures/\" />"), std::string_view::npos);
  // A path of \".\" would share the whole cache directory, not just the folder of the captures.
  EXPECT_EQ(kFilePathsXML.find("path=\".\""), std::string_view::npos);

  // The rendered sources, from the small test templates.
  const fs::path main = workspace / "app/src/main";
  const fs::path package = main / "java/com/example/shop";
  // Each small template writes its own file name into its output. Looking for that name at the
  // path on the right shows that the file came from the right template, so two swapped outputs
  // would be noticed.
  const std::map<std::string, fs::path> rendered = {
      {"themes.xml.tmpl", main / "res/values/themes.xml"},
      {"themes-v29.xml.tmpl", main / "res/values-v29/themes.xml"},
      {"AndroidManifest.xml.tmpl", main / "AndroidManifest.xml"},
      {"Color.kt.tmpl", package / "ui/theme/Color.kt"},
      {"Theme.kt.tmpl", package / "ui/theme/Theme.kt"},
      {"NetworkErrorOverlay.kt.tmpl", package / "ui/components/NetworkErrorOverlay.kt"},
      {"AppIcons.kt.tmpl", package / "AppIcons.kt"},
      {"WebView.kt.tmpl", package / "ui/components/WebView.kt"},
      {"MainActivity.kt.tmpl", package / "MainActivity.kt"},
      {"NetworkMonitor.kt.tmpl", package / "utils/NetworkMonitor.kt"},
      {"PermissionBridge.kt.tmpl", package / "PermissionBridge.kt"},
      {"network_security_config.xml.tmpl", main / "res/xml/network_security_config.xml"},
  };
  for (const auto& [name, path] : rendered) {
    const std::string text = read(path);
    EXPECT_NE(text.find(name), std::string::npos) << path;
    EXPECT_EQ(ModeOf(path), 0644u) << path;
  }
  // The same name as in strings.xml, but escaped by the template engine for XML alone: the
  // apostrophe becomes &apos; here instead of getting a backslash.
  EXPECT_EQ(read(main / "res/values/themes.xml"), "<!-- themes.xml.tmpl for Tom &amp; Jerry&apos;s $hop -->\n");
  const std::string service = read(package / "services/MyFirebaseMessagingService.kt");
  // rfind with position 0 can match at the start only, so this checks that the file begins with
  // the package line.
  EXPECT_EQ(service.rfind("package com.example.shop.services\n", 0), 0u);
  // The package line and the five imports checked next make six. A seventh would mean that the
  // package name was put somewhere else in the service too.
  EXPECT_EQ(count(service, "com.example.shop"), 6u);
  EXPECT_NE(service.find("import com.example.shop.MainActivity\nimport com.example.shop.NOTIFICATION_CHANNEL_ID\n"
                         "import com.example.shop.PAGE_URL_EXTRA\nimport com.example.shop.R\n"
                         "import com.example.shop.createNotificationChannel\n"),
            std::string::npos);
  // A tapped notification opens the page its data names (MainActivity checks it is the site's),
  // each notification with its own pending intent.
  for (const char* part : {"val pageUrl = remoteMessage.data[PAGE_URL_EXTRA]",
                           "if (!pageUrl.isNullOrEmpty()) putExtra(PAGE_URL_EXTRA, pageUrl)",
                           "PendingIntent.getActivity(\n            this,\n            notificationId,",
                           "notificationManager.notify(notificationId, builder.build())"}) {
    EXPECT_NE(service.find(part), std::string::npos) << part;
  }
  // One notification per message, however its texts come (notification part, data, or both),
  // in the app's one channel, which the service creates too: a message may come first.
  EXPECT_EQ(count(service, "showNotification("), 2u);  // the call and the definition
  for (const char* part : {"val title = notification?.title ?: data[\"title\"] ?: \"\"",
                           "val body = notification?.body ?: data[\"body\"] ?: \"\"",
                           "NotificationCompat.Builder(this, NOTIFICATION_CHANNEL_ID)", "createNotificationChannel(this)"}) {
    EXPECT_NE(service.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(service.find("import android.app.NotificationChannel\n"), std::string::npos)
      << "one definition of the channel, in MainActivity.kt";
  // Notifications have a monochrome small icon of their own: Android draws the small icon from its
  // alpha channel alone, so the launcher icon would show as a blank square.
  EXPECT_NE(service.find(".setSmallIcon(R.drawable.ic_stat_notification)"), std::string::npos);
  // Launcher icons are mipmap resources, so no mention of R.mipmap means that none is used as the
  // notification's icon.
  EXPECT_EQ(service.find("R.mipmap"), std::string::npos);
  EXPECT_EQ(read(main / "res/drawable/ic_stat_notification.xml"), kNotificationIconXML);
  EXPECT_EQ(ModeOf(main / "res/drawable/ic_stat_notification.xml"), 0644u);

  EXPECT_FALSE(fs::exists(main / "java" / GetParam().samplePackage)) << "the sample package is removed";
  // Looks one level higher than the check before it: the sample's own directory may be gone while
  // a source file remains elsewhere below com/sample.
  EXPECT_TRUE(testing::FilesBelow(main / "java/com/sample").empty()) << "no sample source is left";
  // The data is built once and shared by the steps, however many services are switched on.
  EXPECT_EQ(f.data->Calls(), 1);
  EXPECT_EQ(f.log.sink->Count("Template customization completed successfully"), 1u);
}

TEST_P(RealTemplateTest, ServicesOffChangeNoFileAndSigningFitsTheTemplate) {
  Fixture f;
  const fs::path workspace = f.fetchReal(GetParam().directory, GetParam().layout);
  const fs::path original = testing::SourceDir() / "templates/android-webview" / GetParam().directory;
  models::BuildRequest request = requestFor(GetParam().layout);
  // No service is switched on in this request, so just the edits that each app gets may show in
  // the files.
  ASSERT_TRUE(f.customizer.Customize(Workspace{workspace, workspace}, request));

  EXPECT_EQ(read(workspace / "build.gradle.kts"), read(original / "build.gradle.kts"));
  EXPECT_FALSE(fs::exists(workspace / "app/google-services.json"));
  // Every app has the file provider's paths: a page's file input may capture a photo.
  EXPECT_EQ(read(workspace / "app/src/main/res/xml/file_paths.xml"), kFilePathsXML);
  EXPECT_FALSE(fs::exists(workspace / "app/src/main/java/com/example/shop/services"));
  EXPECT_FALSE(fs::exists(workspace / "app/src/main/res/drawable/ic_stat_notification.xml"));
  EXPECT_FALSE(fs::exists(workspace / "app/src/main/res/drawable/splash_icon.xml"));
  // The expected text passes through UpdateBuildGradle alone. An exact comparison also notices a
  // stray empty line or marker that a skipped service might have left.
  EXPECT_EQ(read(workspace / "app/build.gradle.kts"),
            edits::UpdateBuildGradle(read(original / "app/build.gradle.kts"), "com.example.shop", 42, "2.1.0-\\$beta"));
  // Each skipped step says so exactly once; a missing line would mean that the step was not
  // reached at all.
  for (const char* message : {"Firebase not enabled, skipping FCM setup",
                              "Location permission not enabled, skipping location services setup",
                              "No splash logo, skipping the splash icon"}) {
    EXPECT_EQ(f.log.sink->Count(message), 1u) << message;
  }

  // Signing: the block after "android {", the reference line in the release build type; a second
  // run replaces the block in place.
  ASSERT_TRUE(ConfigureSigning(workspace, kKeystoreFileName));
  const std::string edited = edits::UpdateBuildGradle(read(original / "app/build.gradle.kts"), "com.example.shop", 42,
                                                      "2.1.0-\\$beta");
  EXPECT_EQ(read(workspace / "app/build.gradle.kts"), edits::AddSigningConfig(edited));
  // The second call gets the same keystore name, so the result must be the same text: neither the
  // block nor the reference to it may appear twice.
  ASSERT_TRUE(ConfigureSigning(workspace, kKeystoreFileName));
  EXPECT_EQ(read(workspace / "app/build.gradle.kts"), edits::AddSigningConfig(edited));
}

// The samples' own package equals the app's: what steps 6 to 13 wrote there stays.
TEST_P(RealTemplateTest, KeepsTheSamplePackageWhenItIsTheAppsOwn) {
  Fixture f;
  const std::string sample = GetParam().samplePackage;
  std::string appID = sample;
  // The directory becomes a package name, for example com/sample/tabs/kotlin becomes
  // com.sample.tabs.kotlin, so the app's sources are rendered into the sample's own directory.
  std::replace(appID.begin(), appID.end(), '/', '.');
  const fs::path workspace = f.fetchReal(GetParam().directory, GetParam().layout);
  ASSERT_TRUE(f.customizer.Customize(Workspace{workspace, workspace}, requestFor(GetParam().layout, appID)));
  const fs::path package = workspace / "app/src/main/java" / sample;
  // The name of the test template in the text shows that this is the rendered file; the sample's
  // own MainActivity.kt at the same path was replaced.
  EXPECT_NE(read(package / "MainActivity.kt").find("MainActivity.kt.tmpl"), std::string::npos);
  EXPECT_TRUE(fs::exists(package / "ui/theme/Color.kt"));
  EXPECT_TRUE(fs::exists(package / "PermissionBridge.kt"));
  EXPECT_EQ(f.log.sink->Count("Deleted old package directory"), 0u);

  // An app package inside the sample package is kept as well.
  const fs::path inner = f.fetchReal(GetParam().directory, GetParam().layout, "43");
  ASSERT_TRUE(f.customizer.Customize(Workspace{inner, inner}, requestFor(GetParam().layout, appID + ".shop")));
  EXPECT_TRUE(fs::exists(inner / "app/src/main/java" / sample / "shop/MainActivity.kt"));
}

// What the server writes in Kotlin parses: the edited Gradle files (signing block included) and
// the messaging service.
TEST(Customizer, WrittenKotlinParses) {
  // Firebase, location and signing are all switched on, so that every edit of the Gradle files is
  // present at once when they are parsed.
  Fixture f;
  const fs::path workspace = f.fetchReal("drawer", "app_bar_drawer");
  models::BuildRequest request = requestFor("app_bar_drawer");
  request.Config.FirebaseEnabled = true;
  request.Config.GoogleServicesJSON = testing::GoogleServicesJSON(request.Config.AppID);
  request.Config.PermissionLocation = true;
  ASSERT_TRUE(f.customizer.Customize(Workspace{workspace, workspace}, request));
  ASSERT_TRUE(ConfigureSigning(workspace, kKeystoreFileName));

  util::SpawnOptions options;
  // The checker is a program from the source tree and gets three files: both Gradle scripts and
  // the messaging service. It checks syntax, so unresolved names are no concern here.
  options.argv = {(testing::SourceDir() / "tools/kotlin-syntax-check/kotlin-syntax-check").string(),
                  (workspace / "app/build.gradle.kts").string(), (workspace / "build.gradle.kts").string(),
                  (workspace / "app/src/main/java/com/example/shop/services/MyFirebaseMessagingService.kt").string()};
  auto result = util::RunCollect(options);
  // Two different failures: here the program could not be run, while the check after it means that
  // it ran and rejected a file, with its output as the message.
  ASSERT_TRUE(result) << result.error().Message();
  EXPECT_TRUE(result->status.Success()) << result->output;
}

TEST(Customizer, GradleAndStringEditsOnEveryMatch) {
  Fixture f;
  const fs::path workspace = f.minimal();
  // The spacing differs on purpose: no spaces around the equals sign, several of them, and a value
  // on the next line. The edits have to match them all and write one uniform form. The second
  // namespace, outside the android block, is replaced too.
  util::WriteFile(workspace / "app/build.gradle.kts",
                  "android {\n"
                  "    namespace=\"com.old\"\n"
                  "    defaultConfig {\n"
                  "        applicationId   =\n   \"com.old\"\n"
                  "        versionCode=7\n"
                  "        versionName =\"old\"\n"
                  "    }\n"
                  "}\n"
                  "other { namespace = \"com.other\" }\n")
      .value();
  // One app_name has a text and one is empty, and both have to be replaced; the title shows that
  // other strings are left alone.
  util::WriteFile(workspace / "app/src/main/res/values/strings.xml",
                  "<resources>\n"
                  "    <string name=\"app_name\">Old</string>\n"
                  "    <string name=\"app_name\"></string>\n"
                  "    <string name=\"title\">Keep</string>\n"
                  "</resources>\n")
      .value();
  models::BuildRequest request = requestFor("blank");
  request.Config.AndroidVersionName = "";  // the data's version name then
  // \\1 and $0 look like group references in a regular expression's replacement text. They must
  // arrive as plain characters: $0 unchanged, and the backslash doubled for Android's resource
  // format.
  request.Config.AppName = "A <b> \"q\" \\1 $0";
  ASSERT_TRUE(f.customizer.Customize(Workspace{workspace, workspace}, request));
  EXPECT_EQ(read(workspace / "app/build.gradle.kts"),
            "android {\n"
            "    namespace = \"com.example.shop\"\n"
            "    defaultConfig {\n"
            "        applicationId = \"com.example.shop\"\n"
            "        versionCode = 42\n"
            "        versionName = \"1.0.0\"\n"
            "    }\n"
            "}\n"
            "other { namespace = \"com.example.shop\" }\n");
  // The rewritten element also gets formatted=\"false\", so that a percent sign in a name is not
  // taken for a format specifier. Both the filled and the empty element end up the same.
  EXPECT_EQ(read(workspace / "app/src/main/res/values/strings.xml"),
            "<resources>\n"
            "    <string name=\"app_name\" formatted=\"false\">A &lt;b&gt; \\\"q\\\" \\\\1 $0</string>\n"
            "    <string name=\"app_name\" formatted=\"false\">A &lt;b&gt; \\\"q\\\" \\\\1 $0</string>\n"
            "    <string name=\"title\">Keep</string>\n"
            "</resources>\n");
}

TEST(Customizer, FailuresNameTheStepAndStopThere) {
  struct Case {
    std::string name;
    std::function<void(Fixture&, const fs::path& workspace, models::BuildRequest&)> prepare;
    std::string want;  // the error, with <ws> for the workspace path
    // Templates that must not have been read when the step failed. Because the steps run in a
    // fixed order, naming the next template is enough to show that the run stopped.
    std::vector<std::string> notRendered;
  };
  const std::vector<Case> cases = {
      {"data", [](Fixture& f, const fs::path&, models::BuildRequest&) {
         // Replacing the data builder alone has no effect on the customizer that the fixture
         // already made, so a new one is assigned after it.
         f.data = std::make_shared<FakeDataBuilder>([](const models::BuildRequest&, const fs::path&) -> Result<android::appdata::TemplateData> {
           return Fail("invalid package configuration: package name cannot be empty");
         });
         f.customizer = Customizer(f.log.logger, std::make_shared<const template_engine::Engine>(f.templates), f.data);
       },
       "failed to build template data: invalid package configuration: package name cannot be empty", {"themes.xml.tmpl"}},
      {"package path", [](Fixture& f, const fs::path&, models::BuildRequest&) {
         f.data = std::make_shared<FakeDataBuilder>([](const models::BuildRequest& r, const fs::path&) -> Result<android::appdata::TemplateData> {
           auto data = testing::DataFor(r);
           // Below app/src/main/java this path would lead to app/src/main/escape: the first \"..\"
           // leaves com and the second leaves java. It has to be refused before any file is
           // written.
           data.PackagePath = "com/../../escape";
           return data;
         });
         f.customizer = Customizer(f.log.logger, std::make_shared<const template_engine::Engine>(f.templates), f.data);
       },
       "failed to build template data: invalid package path \"com/../../escape\"", {"themes.xml.tmpl"}},
      {"strings.xml", [](Fixture&, const fs::path& ws, models::BuildRequest&) { fs::remove(ws / "app/src/main/res/values/strings.xml"); },
       "failed to update strings.xml: open <ws>/app/src/main/res/values/strings.xml: No such file or directory",
       {"themes.xml.tmpl"}},
      {"render", [](Fixture& f, const fs::path&, models::BuildRequest&) {
         // An empty file set makes the first template that is read fail. The error then shows the
         // chain of three messages, from the step down to the missing file.
         f.templates = std::make_shared<template_engine::MemoryFileSet>();
         f.customizer = Customizer(f.log.logger, std::make_shared<const template_engine::Engine>(f.templates), f.data);
       },
       "failed to update themes.xml: failed to render template themes.xml.tmpl: failed to read template "
       "themes.xml.tmpl: open themes.xml.tmpl: file does not exist",
       {"themes-v29.xml.tmpl"}},
      {"values-v29", [](Fixture&, const fs::path& ws, models::BuildRequest&) {
         // A regular file stands where the directory should be made. themes.xml is rendered before
         // this step, which is why only the two later templates are listed as unread.
         util::WriteFile(ws / "app/src/main/res/values-v29", "a file").value();
       },
       "failed to update themes-v29.xml: failed to create values-v29 directory: mkdir "
       "<ws>/app/src/main/res/values-v29: not a directory",
       {"themes-v29.xml.tmpl", "AndroidManifest.xml.tmpl"}},
      {"firebase", [](Fixture&, const fs::path&, models::BuildRequest& r) { r.Config.FirebaseEnabled = true; },
       "failed to update Firebase setup: Firebase enabled but google-services.json content is empty", {}},
  };
  for (const Case& c : cases) {
    Fixture f;
    const fs::path workspace = f.minimal();
    models::BuildRequest request = requestFor("blank");
    // The order counts: `prepare` may damage the workspace or replace parts of the fixture, so it
    // runs after the workspace was written and before Customize.
    c.prepare(f, workspace, request);
    auto status = f.customizer.Customize(Workspace{workspace, workspace}, request);
    ASSERT_FALSE(status) << c.name;
    EXPECT_EQ(status.error().Message(), util::ReplaceAll(c.want, "<ws>", workspace.string())) << c.name;
    // `templates` is read from the fixture again here, since the render case has put another file
    // set in its place and the reads are counted there.
    for (const std::string& name : c.notRendered) EXPECT_EQ(f.templates->Reads(name), 0u) << c.name << ": " << name;
    // The empty JSON is noticed before anything is written: neither the JSON file nor the plugin
    // line in the root file may be left behind.
    if (c.name == "firebase") {
      EXPECT_FALSE(fs::exists(workspace / "app/google-services.json"));
      EXPECT_EQ(read(workspace / "build.gradle.kts").find("google-services"), std::string::npos);
    }
  }
}

// Short names and full layout names lead to the same sample package, and an empty value or
// `content` counts as blank. An unknown layout is no error: nothing is removed and the run
// succeeds.
TEST(Customizer, SampleCleanupTable) {
  struct Case {
    std::string layout;
    std::string removed;  // empty: nothing removed
    std::string message;
  };
  const Case cases[] = {
      {"blank", "com/sample/content/kotlin", "Deleted old package directory"},
      {"appbar", "com/sample/appbar/kotlin", "Deleted old package directory"},
      {"app_bar", "com/sample/appbar/kotlin", "Deleted old package directory"},
      {"tabs", "com/sample/tabs/kotlin", "Deleted old package directory"},
      {"app_bar_tabs", "com/sample/tabs/kotlin", "Deleted old package directory"},
      {"drawer", "com/sample/drawer/kotlin", "Deleted old package directory"},
      {"app_bar_drawer", "com/sample/drawer/kotlin", "Deleted old package directory"},
      {"content", "com/sample/content/kotlin", "Deleted old package directory"},
      {"", "com/sample/content/kotlin", "Deleted old package directory"},
      {"grid", "", "Unknown template type, skipping old package cleanup"},
  };
  for (const Case& c : cases) {
    Fixture f;
    const fs::path workspace = f.minimal();
    const fs::path java = workspace / "app/src/main/java";
    // The minimal project already contains the blank sample. The other three are added so that
    // each case can show that just its own sample goes.
    for (const char* sample : {"com/sample/appbar/kotlin", "com/sample/tabs/kotlin", "com/sample/drawer/kotlin"}) {
      util::MakeDirs(java / sample).value();
      util::WriteFile(java / sample / "Sample.kt", "x").value();
    }
    ASSERT_TRUE(f.customizer.Customize(Workspace{workspace, workspace}, requestFor(c.layout))) << c.layout;
    EXPECT_EQ(f.log.sink->Count(c.message), 1u) << c.layout;
    for (const char* sample : {"com/sample/content/kotlin", "com/sample/appbar/kotlin", "com/sample/tabs/kotlin",
                               "com/sample/drawer/kotlin"}) {
      // The comparison is by text, so a directory must exist exactly when it is not the removed
      // one. For `grid` the removed name is empty and equals none of the four, so all of them must
      // still be there.
      EXPECT_EQ(fs::exists(java / sample), c.removed != sample) << c.layout << ": " << sample;
    }
  }

  // A template without its sample package passes with a debug line.
  Fixture f;
  const fs::path workspace = f.minimal();
  // Removes the sample that the minimal project brings along, so the cleanup looks for
  // com/sample/content/kotlin and finds nothing.
  fs::remove_all(workspace / "app/src/main/java/com/sample");
  ASSERT_TRUE(f.customizer.Customize(Workspace{workspace, workspace}, requestFor("blank")));
  const auto entries = f.log.sink->WithMessage("Old package directory does not exist, skipping cleanup");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Find("old_package_path")->Text(),
            (workspace / "app/src/main/java/com/sample/content/kotlin").string());
}

// A Firebase build needs a google-services.json with a client for its own application id; the
// check names what is wrong before Gradle would fail on it, minutes later.
TEST(Services, GoogleServicesMustNameTheApplication) {
  struct Case {
    std::string name, json, want;  // want empty: accepted
  };
  // A match anywhere in the client list is enough, as the second case shows with another app
  // first. When there is none, the message lists the application ids that were found, or \"none\".
  const Case cases[] = {
      {"its client", testing::GoogleServicesJSON("com.example.shop"), ""},
      {"one of several clients",
       R"({"client": [{"client_info": {"android_client_info": {"package_name": "com.other"}}},
                      {"client_info": {"android_client_info": {"package_name": "com.example.shop"}}}]})",
       ""},
      {"another app's", testing::GoogleServicesJSON("com.example.other"),
       "google-services.json has no Android client for the application id com.example.shop (it has: com.example.other)"},
      {"no clients", R"({"project_info": {}})",
       "google-services.json has no Android client for the application id com.example.shop (it has: none)"},
      {"not JSON", "{\"client\": [", "google-services.json is not valid JSON: "},
  };
  for (const Case& c : cases) {
    const Status status = checkGoogleServices(c.json, "com.example.shop");
    if (c.want.empty()) {
      EXPECT_TRUE(status) << c.name << ": " << status.error().Message();
    } else {
      ASSERT_FALSE(status) << c.name;
      // Only the beginning is compared, because the message for invalid JSON goes on with the
      // parser's own text.
      EXPECT_TRUE(status.error().Message().starts_with(c.want)) << c.name << ": " << status.error().Message();
    }
  }
}

TEST(Services, LeaveWhatIsAlreadyThereAndToleratePatternsThatDoNotMatch) {
  Fixture f;
  const fs::path workspace = f.minimal();
  // The root file's compose line is not the last of its block; the app file already applies the
  // plugin and has a Firebase block; there is no dependency marker for location.
  const std::string root =
      "plugins {\n"
      "    id(\"org.jetbrains.kotlin.plugin.compose\") version \"2.0.0\" apply false\n"
      "    id(\"other\") version \"1\" apply false\n"
      "}\n";
  // The file has no applicationId or version lines either, so those edits find nothing to change
  // and must not fail. The short namespace x.y is the one value that will be replaced.
  const std::string app =
      "plugins {\n"
      "    id(\"org.jetbrains.kotlin.plugin.compose\")\n"
      "    id(\"com.google.gms.google-services\")\n"
      "}\n"
      "android {\n"
      "    namespace = \"x.y\"\n"
      "}\n"
      "dependencies {\n"
      "    implementation(platform(\"com.google.firebase:firebase-bom:33.0.0\"))\n"
      "}\n";
  util::WriteFile(workspace / "build.gradle.kts", root).value();
  util::WriteFile(workspace / "app/build.gradle.kts", app).value();

  models::BuildRequest request = requestFor("blank");
  request.Config.FirebaseEnabled = true;
  request.Config.GoogleServicesJSON = testing::GoogleServicesJSON(request.Config.AppID);
  request.Config.PermissionLocation = true;
  ASSERT_TRUE(f.customizer.Customize(Workspace{workspace, workspace}, request));
  EXPECT_EQ(read(workspace / "build.gradle.kts"), root);
  // The namespace is the only difference: the plugin line and the Firebase block are not added
  // again, and without the Debug comment the location dependency is left out.
  EXPECT_EQ(read(workspace / "app/build.gradle.kts"), util::ReplaceAll(app, "x.y", "com.example.shop"));
  // A missing marker is no failure: the step still reports that it is complete, although the file
  // did not change.
  EXPECT_EQ(f.log.sink->Count("Google Play Services Location setup completed"), 1u);

  // A second Firebase run finds everything in place: no second block.
  Fixture g;
  // Making `g` changes the working directory. The workspace paths are relative, so the checks on
  // files of `f` have to come before this point.
  const fs::path again = g.minimal();
  ASSERT_TRUE(g.customizer.Customize(Workspace{again, again}, request));
  const std::string once = read(again / "app/build.gradle.kts");
  const Workspace againWorkspace{again, again};
  const android::appdata::TemplateData data = testing::DataFor(request);
  // The services are called directly here, without the customizer, so the project has to be put
  // together by hand. They get by without template values, so an empty one will do.
  const Project project{againWorkspace, data, template_engine::Value(), request.Identity};
  ASSERT_TRUE(setupFirebase(project, *g.log.logger));
  ASSERT_TRUE(setupLocationServices(project, *g.log.logger));
  EXPECT_EQ(read(again / "app/build.gradle.kts"), once);
  // Comparing the two runs would also accept a block that the first run had already written twice;
  // the counts rule that out.
  EXPECT_EQ(count(once, "firebase-bom"), 1u);
  EXPECT_EQ(count(once, "play-services-location"), 1u);
}

// In hosted mode the workspace is named without the site's key, and no log field shows it.
TEST(Customizer, LogFieldsNeverShowTheSiteKey) {
  Fixture f;
  models::BuildRequest request = requestFor("blank");
  request.Identity = models::BuildIdentity("https://site.example", "site-secret", request.ID);
  const fs::path workspace = f.minimal(request.Identity.DiskName());
  // Camera and Firebase are switched on so that more steps run and write log lines, which gives
  // the search for the key more text to cover.
  request.Config.PermissionCamera = true;
  request.Config.FirebaseEnabled = true;
  request.Config.GoogleServicesJSON = testing::GoogleServicesJSON(request.Config.AppID);
  ASSERT_TRUE(f.customizer.Customize(Workspace{workspace, workspace}, request));
  const std::string text = f.log.sink->Text();
  EXPECT_EQ(text.find("site-secret"), std::string::npos) << text;
  const std::string shown = "storage/workspaces/" + request.Identity.DiskName();
  // The search for the key would also succeed on an empty log. These two checks show that paths
  // are logged, and that they carry the workspace's name on disk.
  EXPECT_NE(text.find(shown + "/app/src/main/res/xml/file_paths.xml"), std::string::npos) << text;
  EXPECT_NE(text.find("template_dir=" + shown), std::string::npos) << text;
}

}  // namespace
}  // namespace zarvel::android

// The Android builder from request to artifact, in process, with a project template whose
// gradlew is a script: results and log text of each step's failure, clean-up and debug mode,
// release signing decisions and the masking of site keys.
#include "android/builder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "android/fixtures.h"
#include "builders/platform_builder.h"
#include "support/memory_sink.h"
#include "support/temp_dir.h"
#include "util/files.h"
#include "util/strings.h"

namespace zarvel::android {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::CapturedLogger;
using testing::FakeDataBuilder;
using testing::FakeKeystores;
using testing::ScopedWorkingDirectory;
using testing::TempDir;

// A failed read gives a marker text instead of an error, so a comparison with the expected content
// fails, shows the marker in its message, and the rest of the test still runs.
std::string read(const fs::path& path) { return util::ReadFile(path).value_or("<unreadable>"); }

// Member order matters: `cwd` is made from `dir`, and members are destroyed in reverse, so the
// builder goes before the process groups it holds a pointer to. While a fixture lives, relative
// paths in the tests, such as storage/builds/42.apk, resolve inside its temporary directory.
struct Fixture {
  TempDir dir;
  ScopedWorkingDirectory cwd{dir.Path()};
  CapturedLogger log;
  util::ProcessGroups groups;
  config::Config config;
  std::shared_ptr<FakeDataBuilder> data = std::make_shared<FakeDataBuilder>();
  std::shared_ptr<Builder> builder;

  // Gradle runs in each build's own workspace unless `reuse` (reused workspaces are tested below).
  explicit Fixture(bool debug = false, std::string_view gradlew = testing::ArtifactWritingGradlew(), bool reuse = false) {
    // The builder looks for templates relative to the working directory, so the project has to be
    // written there. The `gradlew` script becomes part of the template and is copied with it into
    // the workspace where it runs.
    testing::WriteMinimalProject(dir / "templates/android-webview/blank", gradlew);
    // Both flags have to be set before make(), which passes the config to NewBuilder.
    config.Debug = debug;
    config.ReuseWorkspaces = reuse;
    make();
  }
  // Builder and fixture share `data` and `groups`. The timeout bounds a gradlew script that hangs,
  // so such a test fails after 20 seconds instead of blocking the run.
  void make() {
    BuilderOptions options;
    options.Templates = testing::SmallAppTemplates();
    options.DataBuilder = data;
    options.GradleTimeout = 20s;
    options.Processes = &groups;
    builder = NewBuilder(config, log.logger, options);
  }
};

// A debug build of the blank layout with no keystore and no build format, which comes out as an
// APK. Identity is derived from r.ID because `id` has already been moved from; a test that wants
// another ID passes it here, so that ID and identity stay in step.
models::BuildRequest request(std::string id = "42") {
  models::BuildRequest r;
  r.ID = std::move(id);
  r.Identity = models::BuildIdentity(r.ID);
  r.Platform = "android-webview";
  r.BuildType = "debug";
  r.Config.AppName = "Shop";
  r.Config.AppID = "com.example.shop";
  r.Config.LayoutTemplate = "blank";
  return r;
}

TEST(Builder, BuildsCopiesCleansUpAndReturnsTheCleanedLog) {
  Fixture f;
  // The directory is there before the first build: making the builder creates it, relative to the
  // current directory.
  EXPECT_TRUE(fs::is_directory("storage/cache"));
  EXPECT_EQ(f.builder->PlatformID(), "android-webview");

  const builders::BuildOutcome outcome = f.builder->BuildWithLogs(request());
  // GoogleTest evaluates the streamed message only when the assertion fails, so error() is not
  // called on a successful result.
  ASSERT_TRUE(outcome.ArtifactPath) << outcome.ArtifactPath.error().Message();
  EXPECT_EQ(*outcome.ArtifactPath, "storage/builds/42.apk");
  EXPECT_EQ(read("storage/builds/42.apk"), "artifact of assembleDebug\n");
  // The script prints its absolute working directory. The part up to the builder's current
  // directory is cut out of the returned text, which leaves /storage/workspaces/42.
  EXPECT_EQ(outcome.Logs, "Gradle task: assembleDebug\nWorking directory: /storage/workspaces/42\nBUILD SUCCESSFUL\n");
  EXPECT_FALSE(fs::exists("storage/workspaces/42"));
  EXPECT_EQ(f.log.sink->Count("Build completed successfully"), 1u);
  const auto building = f.log.sink->WithMessage("Building artifact");
  ASSERT_EQ(building.size(), 1u);
  EXPECT_EQ(building[0].Find("format")->Text(), "apk");

  // Build type and format together choose the Gradle task: debug without a format ran
  // assembleDebug, while release with aab runs bundleRelease. The artifact text names the task, so
  // a wrong choice shows in the copied file and not just in its extension.
  models::BuildRequest bundle = request("43");
  bundle.BuildType = "release";
  bundle.Config.BuildFormat = "aab";
  EXPECT_EQ(f.builder->Build(bundle), Result<std::string>("storage/builds/43.aab"));
  EXPECT_EQ(read("storage/builds/43.aab"), "artifact of bundleRelease\n");
}

// The cases follow the order of the build's steps: fetch, customization, signing, Gradle, copy.
// Each `prepare` breaks one step after the fixture has written its template, so the steps before
// it still succeed and the error has to carry the prefix of the broken one.
TEST(Builder, FailuresByStep) {
  struct Case {
    std::string name;
    std::function<void(Fixture&, models::BuildRequest&)> prepare;
    std::string want;  // <log> is the log file's path
    std::string logs;  // the log text returned
    // True when the failure comes after the template was copied. It decides whether debug mode has
    // a workspace to keep and to report.
    bool workspaceMade;
  };
  const std::vector<Case> cases = {
      {"other platform", [](Fixture&, models::BuildRequest& r) { r.Platform = "ios"; },
       "template fetch failed: unsupported platform: ios (only 'android-webview' is supported)", "", false},
      {"missing template", [](Fixture&, models::BuildRequest& r) { r.Config.LayoutTemplate = "app_bar_drawer"; },
       "template fetch failed: template not found: templates/android-webview/drawer", "", false},
      {"customization", [](Fixture&, models::BuildRequest&) {
         // The file is removed from the template, not from a workspace, since the workspace does
         // not exist yet. The copy then lacks it, which is why the expected error names the
         // workspace path.
         fs::remove("templates/android-webview/blank/app/src/main/res/values/strings.xml");
       },
       "template customization failed: failed to update strings.xml: open "
       "storage/workspaces/42/app/src/main/res/values/strings.xml: No such file or directory",
       "", true},
      {"signing", [](Fixture& f, models::BuildRequest& r) {
         // The request meets every condition for signing (release, a keystore file, a client), so
         // the download is tried and its error is wrapped twice: by the keystore step and by the
         // signing step.
         r.BuildType = "release";
         r.Config.KeystoreFile = "ks";
         r.Config.KeyAlias = "upload";
         f.builder->SetZarvelClient(std::make_shared<FakeKeystores>(Fail("keystore download failed with status 404: gone")));
       },
       "failed to setup signing: failed to download keystore: keystore download failed with status 404: gone", "", true},
      {"hostile key alias", [](Fixture& f, models::BuildRequest& r) {
         // The client would deliver a keystore here, so the failure is due to the alias alone: it
         // starts with a hyphen, where a command-line tool would expect an option, and it contains
         // a colon.
         r.BuildType = "release";
         r.Config.KeystoreFile = "ks";
         r.Config.KeyAlias = "-J-XshowSettings:properties";
         f.builder->SetZarvelClient(std::make_shared<FakeKeystores>(std::string("keystore bytes")));
       },
       "failed to setup signing: key_alias must start with a letter and contain only letters, numbers, underscores, "
       "and hyphens",
       "", true},
      {"gradle", [](Fixture&, models::BuildRequest&) {
         // The shell expands $PWD when the script runs, so the log names the workspace. This text
         // has to come back although the build failed, and the script's exit code 1 ends the error
         // message.
         util::WriteFile("templates/android-webview/blank/gradlew", "#!/bin/sh\necho \"failing in $PWD\"\nexit 1\n").value();
       },
       "build failed: gradle build failed (see <log>): exit status 1", "failing in /storage/workspaces/42\n", true},
      {"copy", [](Fixture& f, models::BuildRequest&) { f.dir.Write("storage/builds", "a file"); },
       "failed to copy artifact: mkdir ./storage/builds: not a directory",
       "Gradle task: assembleDebug\nWorking directory: /storage/workspaces/42\nBUILD SUCCESSFUL\n", true},
  };
  for (const bool debug : {false, true}) {
    for (const Case& c : cases) {
      // A new fixture for each case and mode, because `prepare` changes the template or the
      // storage directory on disk and the log counts below must start at zero.
      Fixture f(debug);
      models::BuildRequest r = request();
      c.prepare(f, r);
      const builders::BuildOutcome outcome = f.builder->BuildWithLogs(r);
      ASSERT_FALSE(outcome.ArtifactPath) << c.name;
      std::string want = c.want;
      // A log file exists only once Gradle was started, and its name is not known in advance. It
      // is looked up on disk and put into the expected text; the cases that fail earlier keep
      // theirs unchanged.
      if (const auto log = f.log.sink->WithMessage("Executing Gradle build"); !log.empty()) {
        const auto files = testing::FilesBelow("storage/logs");
        ASSERT_EQ(files.size(), 1u);
        want = util::ReplaceAll(want, "<log>", "storage/logs/" + files[0].first);
      }
      EXPECT_EQ(outcome.ArtifactPath.error().Message(), want) << c.name;
      EXPECT_EQ(outcome.Logs, c.logs) << c.name;
      // The workspace stays in just one combination: debug mode on and a failure after the copy.
      // With debug off, a failed build cleans up as a successful one does.
      EXPECT_EQ(fs::exists("storage/workspaces/42"), debug && c.workspaceMade) << c.name << " debug=" << debug;
      EXPECT_EQ(f.log.sink->Count("Debug mode: workspace will be preserved for inspection"),
                debug && c.workspaceMade ? 1u : 0u);
      if (c.want.find("<log>") == std::string::npos) {  // a second run writes a log of its own
        // This comes last because it repeats the build in the same directory. With debug on, the
        // first run's workspace is still there, and the error must be the same all the same.
        EXPECT_EQ(f.builder->Build(r).error(), outcome.ArtifactPath.error()) << "Build gives the same error";
      }
    }
  }
}

TEST(Builder, DebugModeKeepsTheWorkspaceOfASuccessfulBuild) {
  Fixture f(true);
  ASSERT_TRUE(f.builder->BuildWithLogs(request()).ArtifactPath);
  // Gradle's own output is still in the workspace, so the artifact in storage/builds is a copy and
  // the original was not moved away.
  EXPECT_TRUE(fs::exists("storage/workspaces/42/app/build/outputs/apk/debug/app-debug.apk"));
  const auto kept = f.log.sink->WithMessage("Debug mode: workspace will be preserved for inspection");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].Find("workspace")->Text(), "storage/workspaces/42");
}

// Gradle runs in the reused slot: the log names it, the build's own workspace still goes, the
// slot is kept for the next build only after a build that ended well, and a release keystore never
// stays in it.
TEST(Builder, ReusedWorkspace) {
  // The extra shell lines run in the project directory. The first reports whether the keystore
  // lies there while Gradle runs; the second makes the build fail with exit code 3 once the
  // template contains a file named `fail`.
  Fixture f(false, testing::ArtifactWritingGradlew("if [ -f app/release.keystore ]; then echo keystore-present; fi\n"
                                                   "if [ -f fail ]; then exit 3; fi"),
            true);
  const fs::path slot = "storage/gradle-workspaces/slot-1";
  // Collects the `reused` field of each "Gradle workspace" entry in the order of the builds, so
  // that one comparison at the end covers the whole sequence.
  const auto reusedFlags = [&] {
    std::vector<std::string> flags;
    for (const auto& entry : f.log.sink->WithMessage("Gradle workspace")) flags.push_back(entry.Find("reused")->Text());
    return flags;
  };

  const builders::BuildOutcome first = f.builder->BuildWithLogs(request("42"));
  ASSERT_TRUE(first.ArtifactPath) << first.ArtifactPath.error().Message();
  EXPECT_EQ(read("storage/builds/42.apk"), "artifact of assembleDebug\n");
  EXPECT_NE(first.Logs.find("Working directory: /storage/gradle-workspaces/slot-1\n"), std::string::npos) << first.Logs;
  EXPECT_FALSE(fs::exists("storage/workspaces/42"));
  // The marker file holds the template's directory name and stands for a slot that may be used
  // again. The failed build further down leaves the slot without it.
  EXPECT_EQ(read(slot / ".zarvel-slot"), "blank");

  // A signed release: the keystore is there for Gradle, and gone from the slot afterwards.
  auto keystores = std::make_shared<FakeKeystores>(std::string("keystore bytes"));
  f.builder->SetZarvelClient(keystores);
  models::BuildRequest release = request("43");
  release.BuildType = "release";
  release.Config.KeystoreFile = "ks-1";
  release.Config.KeyAlias = "upload";
  release.Config.KeystorePassword = "store-secret-1";
  release.Config.KeyPassword = "key-secret-2";
  const builders::BuildOutcome signed_ = f.builder->BuildWithLogs(release);
  ASSERT_TRUE(signed_.ArtifactPath) << signed_.ArtifactPath.error().Message();
  // Two checks are needed: the script's output shows that the keystore was there during the build,
  // and the file check after it shows that it was removed while the slot itself was kept.
  EXPECT_NE(signed_.Logs.find("keystore-present"), std::string::npos);
  EXPECT_FALSE(fs::exists(slot / "app/release.keystore"));

  // A failed build leaves the slot to be emptied: the next build in it is a clean one.
  std::ofstream("templates/android-webview/blank/fail") << "";
  // The new file has to reach a slot that is being reused, so this failure also shows that changes
  // of the template are carried over into it.
  EXPECT_FALSE(f.builder->BuildWithLogs(request("44")).ArtifactPath);
  EXPECT_FALSE(fs::exists(slot / ".zarvel-slot"));
  fs::remove("templates/android-webview/blank/fail");
  EXPECT_TRUE(f.builder->BuildWithLogs(request("45")).ArtifactPath);
  // Build 42 finds no slot and 43 reuses its slot. Build 44 still starts from the good slot of 43
  // and then fails, which drops the marker, so 45 starts clean.
  EXPECT_EQ(reusedFlags(), (std::vector<std::string>{"false", "true", "true", "false"}));
}

// Signing needs the build type \"release\" in exactly this spelling, a keystore file and a client.
// Each case after the first takes away one condition, and all of them must still build.
TEST(Builder, WhenReleaseBuildsAreSigned) {
  struct Case {
    std::string name;
    std::string buildType, keystoreFile;
    bool client;
    bool downloads;
  };
  const Case cases[] = {
      {"release with keystore", "release", "ks-1", true, true},
      {"debug build", "debug", "ks-1", true, false},
      {"Release in capitals", "Release", "ks-1", true, false},
      {"no keystore file", "release", "", true, false},
      {"no client yet", "release", "ks-1", false, false},
  };
  for (const Case& c : cases) {
    // The shell form ${NAME-unset} gives \"unset\" only for a variable that does not exist. One
    // that is set but empty would print nothing after the equals sign and match neither
    // expectation. Debug mode keeps the workspace for the file checks below.
    Fixture f(true, testing::ArtifactWritingGradlew("echo \"alias=${ZARVEL_KEY_ALIAS-unset}\""));
    auto keystores = std::make_shared<FakeKeystores>(std::string("keystore bytes"));
    if (c.client) f.builder->SetZarvelClient(keystores);
    models::BuildRequest r = request();
    r.BuildType = c.buildType;
    r.Config.KeystoreFile = c.keystoreFile;
    r.Config.KeyAlias = "upload";
    r.Config.KeystorePassword = "store-secret-1";
    r.Config.KeyPassword = "key-secret-2";
    const builders::BuildOutcome outcome = f.builder->BuildWithLogs(r);
    ASSERT_TRUE(outcome.ArtifactPath) << c.name << ": " << outcome.ArtifactPath.error().Message();
    EXPECT_EQ(keystores->Calls().size(), c.downloads ? 1u : 0u) << c.name;
    EXPECT_EQ(fs::exists("storage/workspaces/42/app/release.keystore"), c.downloads) << c.name;
    EXPECT_NE(outcome.Logs.find(c.downloads ? "alias=upload" : "alias=unset"), std::string::npos) << c.name;
    EXPECT_EQ(f.log.sink->Count("Downloading keystore for release build"), c.downloads ? 1u : 0u);
    // A release that Gradle builds without a signing configuration is unsigned: its log says so.
    const bool unsignedRelease = c.buildType == "release" && !c.downloads;
    EXPECT_EQ(outcome.Logs.ends_with(kUnsignedReleaseNote), unsignedRelease) << c.name << ": " << outcome.Logs;
    EXPECT_EQ(f.log.sink->Count("Release build without a keystore: the artifact is unsigned"), unsignedRelease ? 1u : 0u)
        << c.name;
    // Debug mode leaves the workspace in place, so this search covers the edited project files as
    // well as the Gradle logs and the artifact: the passwords must not be written to any of them.
    for (const auto& [name, content] : testing::FilesBelow("storage")) {
      EXPECT_EQ(content.find("store-secret-1"), std::string::npos) << name;
      EXPECT_EQ(content.find("key-secret-2"), std::string::npos) << name;
    }
  }
}

// In hosted mode the composite key starts with the site's own key: no log line or error shows
// it, though the artifact is stored under it. The workspace is named without it.
TEST(Builder, SiteKeysAreMaskedInLogsAndErrors) {
  Fixture f(true, testing::ArtifactWritingGradlew());
  models::BuildRequest r = request();
  // The composite key becomes site-secret_42, which names the artifact, while DiskName() gives the
  // workspace a name without the key. That is why the workspace path may appear unmasked in logs
  // and errors.
  r.Identity = models::BuildIdentity("https://site.example", "site-secret", r.ID);
  const std::string workspace = "storage/workspaces/" + r.Identity.DiskName();
  const builders::BuildOutcome built = f.builder->BuildWithLogs(r);
  ASSERT_TRUE(built.ArtifactPath);
  EXPECT_EQ(*built.ArtifactPath, "storage/builds/site-secret_42.apk");
  EXPECT_TRUE(fs::exists("storage/builds/site-secret_42.apk"));
  EXPECT_EQ(built.Logs, "Gradle task: assembleDebug\nWorking directory: /" + workspace + "\nBUILD SUCCESSFUL\n");

  fs::remove("templates/android-webview/blank/app/src/main/res/values/strings.xml");
  // Debug mode kept the first build's workspace. It is removed so that the next build starts from
  // the changed template alone.
  fs::remove_all("storage/workspaces");
  const builders::BuildOutcome failed = f.builder->BuildWithLogs(r);
  ASSERT_FALSE(failed.ArtifactPath);
  EXPECT_EQ(failed.ArtifactPath.error().Message(),
            "template customization failed: failed to update strings.xml: open " + workspace +
                "/app/src/main/res/values/strings.xml: No such file or directory");

  // The artifact's own name is masked where it shows.
  fs::remove_all("storage/builds");
  std::ofstream("storage/builds") << "a file where the directory belongs";
  const builders::BuildOutcome uncopied = f.builder->BuildWithLogs(r);
  ASSERT_FALSE(uncopied.ArtifactPath);
  EXPECT_EQ(uncopied.ArtifactPath.error().Message().find("site-secret"), std::string::npos)
      << uncopied.ArtifactPath.error().Message();

  const std::string logged = f.log.sink->Text();
  EXPECT_EQ(logged.find("site-secret"), std::string::npos) << logged;
  // The mask replaces the site key and leaves the request's ID, so site-secret_42 is logged as
  // ****_42 and a log line can still be matched to its build.
  EXPECT_NE(logged.find("composite_key=****_42"), std::string::npos) << logged;
  EXPECT_NE(logged.find("workspace=" + workspace), std::string::npos) << logged;
}

// Every layout value that any step of a build accepts builds, through the real project templates,
// data builder and app templates, the same project as the layout's own name; so does a build
// without a platform, which the registry routes here.
TEST(Builder, EveryAcceptedLayoutValueBuildsTheSameProject) {
  TempDir dir;
  ScopedWorkingDirectory cwd{dir.Path()};
  CapturedLogger log;
  util::ProcessGroups groups;
  config::Config config;
  config.Debug = true;  // keep the workspaces to compare them
  // These are directory names. Three of them differ from the layout's own name, for example `tabs`
  // for app_bar_tabs, and the builder has to map one to the other.
  for (const char* layout : {"blank", "appbar", "tabs", "drawer"}) {
    testing::CopyRealTemplate(layout, dir / "templates/android-webview" / layout);
    util::WriteFile(dir / "templates/android-webview" / layout / "gradlew", testing::ArtifactWritingGradlew(), 0755)
        .value();
  }
  // Templates and DataBuilder stay unset here, unlike in the fixture, so the builder uses its own.
  BuilderOptions options;
  options.GradleTimeout = 20s;
  options.Processes = &groups;
  const auto builder = NewBuilder(config, log.logger, options);

  // Returns the finished project as pairs of relative path and content, which makes builds with
  // different IDs comparable. Files below app/build/ are dropped because they are output of the
  // build and not part of the project.
  const auto build = [&](const std::string& id, const std::string& platform, const std::string& layout) {
    models::BuildRequest r = request(id);
    r.Platform = platform;
    r.Config.LayoutTemplate = layout;
    r.Config.WebsiteURL = "https://shop.example";
    const builders::BuildOutcome outcome = builder->BuildWithLogs(r);
    EXPECT_TRUE(outcome.ArtifactPath) << layout << ": " << outcome.ArtifactPath.error().Message();
    auto files = testing::FilesBelow(dir / "storage/workspaces" / id);
    std::erase_if(files, [](const auto& file) { return file.first.starts_with("app/build/"); });
    return files;
  };
  struct Case {
    std::string value, platform, canonical;
  };
  const Case cases[] = {
      {"", "android-webview", "blank"},   {"content", "android-webview", "blank"},
      {"blank", "", "blank"},             {"appbar", "android-webview", "app_bar"},
      {"tabs", "android-webview", "app_bar_tabs"}, {"drawer", "android-webview", "app_bar_drawer"},
      {"tabs", "", "app_bar_tabs"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The counter pairs the two builds as canonical1 and alias1, and so on, so that neither finds
    // the other's workspace.
    const auto want = build("canonical" + std::to_string(++n), "android-webview", c.canonical);
    const auto got = build("alias" + std::to_string(n), c.platform, c.value);
    // Without this check two empty lists would compare equal and the case would pass without
    // having compared anything.
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(got, want) << "layout_template \"" << c.value << "\", platform \"" << c.platform << "\"";
    for (const auto& [name, content] : got) {
      EXPECT_FALSE(name.starts_with("app/src/main/java/com/sample/")) << c.value << ": sample source left: " << name;
    }
  }
}

// A runaway build's log is not read whole into the report: its end is what matters, and the whole
// log stays on the server.
TEST(Builder, ReportsOnlyTheEndOfAHugeLog) {
  // head stops after 52428800 bytes (50 MiB). The repeated line has 30 bytes with its line break,
  // so the last one is cut after 20 and the echoed text continues it; the check on the end
  // therefore looks at the suffix only.
  Fixture f(false, testing::ArtifactWritingGradlew(
                       "yes 'a line of a runaway build log' | head -c 52428800\necho 'the last line of the work'"));
  const builders::BuildOutcome outcome = f.builder->BuildWithLogs(request());
  ASSERT_TRUE(outcome.ArtifactPath) << outcome.ArtifactPath.error().Message();
  // The 200 bytes on top leave room for the note about the part left out, which is put before the
  // kept text.
  EXPECT_LE(outcome.Logs.size(), kMaxReportedLog + 200);
  EXPECT_TRUE(outcome.Logs.ends_with("the last line of the work\nBUILD SUCCESSFUL\n"));
  EXPECT_TRUE(outcome.Logs.starts_with("zarvel-builder: the first ")) << outcome.Logs.substr(0, 200);
  const size_t firstLine = outcome.Logs.find('\n');
  // 33 characters are one whole line of 30 with its line break and the first three of the next, so
  // the kept text must begin at the start of a line.
  EXPECT_EQ(outcome.Logs.substr(firstLine + 1, 33), "a line of a runaway build log\na l") << "whole lines only";
  uintmax_t logged = 0;
  for (const auto& entry : fs::directory_iterator("storage/logs")) logged += entry.file_size();
  EXPECT_GT(logged, 52428800u) << "the whole log stays";
}

// With a limit of 10, the 24 bytes of the third case keep \"ond\\nthird\\n\" at first; the broken
// line is dropped, which leaves \"third\\n\" and 18 bytes left out. Where no line break is found,
// or it is the last byte, the ten bytes stay as they are, since cutting would leave nothing.
TEST(Builder, ReportedLog) {
  TempDir dir;
  struct Case {
    std::string name, content, want;
  };
  const std::string note = "zarvel-builder: the first ";
  const Case cases[] = {
      {"small", "one\ntwo\n", "one\ntwo\n"},
      {"exactly the limit", "0123456789", "0123456789"},
      {"from the first whole line", "first line\nsecond\nthird\n",
       note + "18 bytes of this log are left out; the whole log is build.log on the build server\nthird\n"},
      {"one endless line", "abcdefghijklmnopqrstuvwxyz",
       note + "16 bytes of this log are left out; the whole log is build.log on the build server\nqrstuvwxyz"},
      {"a line break as the last byte kept", "abcdefghijklmnop\n",
       note + "7 bytes of this log are left out; the whole log is build.log on the build server\nhijklmnop\n"},
  };
  for (const Case& c : cases) {
    util::WriteFile(dir / "build.log", c.content).value();
    EXPECT_EQ(reportedLog((dir / "build.log").string(), 10), c.want) << c.name;
  }
  // A log that cannot be read gives an empty text and no error.
  EXPECT_EQ(reportedLog((dir / "missing.log").string(), 10), "");
}

TEST(Builder, SanitizeLogs) {
  struct Case {
    std::string text, want;
  };
  const Case cases[] = {
      {"/srv/builder/storage/workspaces/k/app/x.kt", "/storage/workspaces/k/app/x.kt"},
      {"see file:///srv/builder/storage/a.html now", "see file:///storage/a.html now"},
      {"cd /srv/builder && ls", "cd  && ls"},
      {"/srv/builderx/y", "x/y"},
      {"/srv/other/y", "/srv/other/y"},
      {"", ""},
  };
  // The directory is removed as plain text wherever it occurs, not just at the end of a path
  // component: /srv/builderx/y becomes x/y.
  for (const Case& c : cases) EXPECT_EQ(sanitizeLogs(c.text, "/srv/builder"), c.want) << c.text;
  EXPECT_EQ(sanitizeLogs("/a/b", "/"), "/a/b") << "at the root nothing is taken out";

  TempDir dir;
  ScopedWorkingDirectory cwd(dir.Path());
  // Without a second argument the current directory is the text to remove.
  EXPECT_EQ(sanitizeLogs(dir.Path().string() + "/storage/x"), "/storage/x");
}

TEST(Builder, RegistersAsAndroidWebview) {
  TempDir dir;
  ScopedWorkingDirectory cwd(dir.Path());
  const auto factories = builders::getFactories();
  ASSERT_EQ(factories.count("android-webview"), 1u);
  CapturedLogger log;
  // The factory creates storage/cache in the current directory, so the scoped directory has to be
  // in place before this call.
  const auto builder = factories.at("android-webview")(config::Config{}, log.logger);
  ASSERT_NE(builder, nullptr);
  EXPECT_EQ(builder->PlatformID(), "android-webview");
  EXPECT_TRUE(fs::is_directory("storage/cache"));
}

TEST(Builder, AssetDownloadsReachSpecialPurposeAddressesOnlyWhereAllowed) {
  struct Case {
    std::string name;
    bool hosted;
    // Three states: true switches the check off, false keeps it without exception, and unset
    // leaves the decision to the mode. Single-site then makes an exception for its own site,
    // hosted does not.
    std::optional<bool> allow;
    bool checked;        // special-purpose addresses refused
    bool siteIsTrusted;  // except for the configured site's own origin
  };
  const Case cases[] = {
      {"single-site default", false, std::nullopt, true, true},
      {"single-site, allowed outright", false, true, false, false},
      {"single-site, refused outright", false, false, true, false},
      {"hosted default", true, std::nullopt, true, false},
      {"hosted, allowed outright", true, true, false, false},
  };
  for (const Case& c : cases) {
    config::Config config;
    config.Hosted = c.hosted;
    // Capitals, a port and a path, to show what is compared: the origin is reduced to http,
    // localhost and 8000, with the host in lower case and the path dropped.
    config.SiteURL = "http://LOCALHOST:8000/shop/";
    config.AllowPrivateNetworks = c.allow;
    config.AssetMaxBytes = 1234;
    const appdata::AssetDownloaderOptions options = assetDownloadOptions(config);
    EXPECT_EQ(options.maxBytes, 1234u) << c.name;
    // An empty function means that peers are not checked, so it has to be tested before it is
    // called.
    EXPECT_EQ(static_cast<bool>(options.checkPeer), c.checked) << c.name;
    if (options.checkPeer) {
      // A link-local address, refused even where the configured site is trusted: the exception
      // belongs to the site's origin and not to the peer check.
      EXPECT_FALSE(options.checkPeer("169.254.169.254", 80)) << c.name;
    }
    EXPECT_EQ(options.trustedOrigin.has_value(), c.siteIsTrusted) << c.name;
    if (options.trustedOrigin) {
      EXPECT_EQ(*options.trustedOrigin, (site::SiteOrigin{"http", "localhost", 8000}));
    }
    EXPECT_FALSE(options.trustedCheck) << c.name << ": any peer of the site's own origin";
  }
}

}  // namespace
}  // namespace zarvel::android

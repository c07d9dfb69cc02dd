// The Android builder's own share of a build, Gradle aside, on the real "blank" project template:
//
//   FetchCustomizeCleanup  copy the template into a workspace, customize it (the server's template
//                          data builder with no assets to fetch, eleven small app templates, all
//                          optional services on) and remove the workspace again
//   GradleStep             buildArtifact and copyArtifact with a gradlew script that writes a
//                          1 MB APK: spawn, log file, artifact search and copy
//   SanitizeLogs           clean a 4 MB Gradle log holding the working directory 40,000 times
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "android/appdata/data_builder.h"
#include "android/builder.h"
#include "android/customizer.h"
#include "android/fetcher.h"
#include "android/gradle.h"
#include "logging/logger.h"
#include "util/files.h"

namespace zarvel::android {
namespace {

namespace fs = std::filesystem;

// A private working directory with the real project templates, removed when the program ends.
class WorkingDirectory {
 public:
  WorkingDirectory() {
    std::string pattern = (fs::temp_directory_path() / "zarvel-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
    fs::create_directory_symlink(fs::path(ZARVEL_SOURCE_DIR) / "templates", path_ / "templates");
    fs::current_path(path_);
  }
  ~WorkingDirectory() {
    std::error_code ignored;
    fs::current_path("/", ignored);
    fs::remove_all(path_, ignored);
  }

 private:
  fs::path path_;
};

void workingDirectory() { static const WorkingDirectory directory; }

struct NullSink : logging::Sink {
  void Write(const logging::Entry&) override {}
};

std::shared_ptr<logging::Logger> quietLogger() {
  return std::make_shared<logging::Logger>(std::make_shared<NullSink>(), logging::Level::Info);
}

std::shared_ptr<template_engine::MemoryFileSet> smallTemplates() {
  auto files = std::make_shared<template_engine::MemoryFileSet>();
  for (const char* name : {"themes.xml.tmpl", "themes-v29.xml.tmpl", "AndroidManifest.xml.tmpl"}) {
    files->Add(name, "<resources><!-- {{.AppName | escapeXML}} --></resources>\n");
  }
  for (const char* name : {"Color.kt.tmpl", "Theme.kt.tmpl", "NetworkErrorOverlay.kt.tmpl", "WebView.kt.tmpl",
                           "SplashScreen.kt.tmpl", "MainActivity.kt.tmpl", "NetworkMonitor.kt.tmpl",
                           "PermissionBridge.kt.tmpl"}) {
    files->Add(name, "package {{.PackageName}}\n\n// {{.AppName | escapeKotlin}}\n");
  }
  return files;
}

models::BuildRequest request() {
  models::BuildRequest r;
  r.ID = "bench";
  r.Identity = models::BuildIdentity(r.ID);
  r.Platform = "android-webview";
  r.BuildType = "debug";
  r.Config.AppName = "Tom & Jerry's";
  r.Config.AppID = "com.example.shop";
  r.Config.LayoutTemplate = "blank";
  r.Config.AndroidVersionName = "2.1.0";
  r.Config.SplashTitle = "Welcome";
  r.Config.FirebaseEnabled = true;
  r.Config.GoogleServicesJSON = "{\"project_info\": {}}";
  r.Config.PermissionCamera = true;
  r.Config.PermissionLocation = true;
  return r;
}

void FetchCustomizeCleanup(benchmark::State& state) {
  workingDirectory();
  auto logger = quietLogger();
  const Fetcher fetcher;
  const Customizer customizer(logger, std::make_shared<const template_engine::Engine>(smallTemplates()),
                              android::appdata::NewDataBuilder(logger, "http://127.0.0.1:9", "./storage/cache"));
  const models::BuildRequest r = request();
  for (auto _ : state) {
    auto workspace = fetcher.FetchTemplate("android-webview", "blank", r.Identity);
    if (!workspace || !customizer.Customize(*workspace, r)) state.SkipWithError("build step failed");
    std::error_code ignored;
    fs::remove_all("storage/workspaces/bench", ignored);
  }
}
BENCHMARK(FetchCustomizeCleanup)->Unit(benchmark::kMillisecond);

void GradleStep(benchmark::State& state) {
  workingDirectory();
  auto logger = quietLogger();
  const fs::path workspace = "storage/workspaces/gradle-bench";
  (void)util::MakeDirs(workspace / "app", 0755);
  (void)util::WriteFile(workspace / "app/build.gradle.kts", "android {\n}\n");
  (void)util::WriteFile(workspace / "gradlew",
                        "#!/bin/sh\nmkdir -p app/build/outputs/apk/debug\n"
                        "head -c 1048576 /dev/zero > app/build/outputs/apk/debug/app-debug.apk\necho done\n",
                        0755);
  util::ProcessGroups groups;
  GradleSettings settings;
  settings.Processes = &groups;
  const models::BuildIdentity identity("gradle-bench");
  for (auto _ : state) {
    ArtifactResult result =
        buildArtifact(GradleRun{Workspace{workspace, workspace}, "debug", "apk", {}}, identity, settings, *logger);
    if (!result.ArtifactPath || !copyArtifact(*result.ArtifactPath, identity, "apk", *logger)) {
      state.SkipWithError("Gradle step failed");
    }
    std::error_code ignored;
    fs::remove(result.LogPath, ignored);
  }
}
BENCHMARK(GradleStep)->Unit(benchmark::kMillisecond);

void SanitizeLogs(benchmark::State& state) {
  const std::string cwd = "/srv/zarvel-builder";
  std::string log;
  for (int i = 0; i < 40000; ++i) {
    log += "e: file://" + cwd + "/storage/workspaces/42/app/src/main/java/com/example/Shop.kt:12:5 Unresolved\n";
  }
  for (auto _ : state) benchmark::DoNotOptimize(sanitizeLogs(log, cwd));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * log.size()));
}
BENCHMARK(SanitizeLogs)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zarvel::android

/*
 * Gives the Android tests their inputs and the means to inspect results: template data from a
 * request, in-memory templates, a shell script in Gradle's place, a project on disk, and readers
 * of file content and modes. The script from the wrapper generator is handed to the project
 * writer, which stores it as an executable, so a build can run without Gradle. Both fakes note
 * their calls from const methods, one in an atomic counter, the other in a list under a mutex.
 * Directory creation, copying and permission changes use the throwing std::filesystem overloads,
 * so a failure there surfaces as an exception.
 */
#include "android/fixtures.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "android/appdata/package_name.h"
#include "util/files.h"
#include "util/strings.h"

namespace zarvel::testing {

namespace fs = std::filesystem;

fs::path SourceDir() { return ZARVEL_SOURCE_DIR; }

// Empty or out-of-range fields get defaults, so a request with little more than an app id still
// gives usable data.
android::appdata::TemplateData DataFor(const models::BuildRequest& request) {
  const models::BuildConfig& c = request.Config;
  android::appdata::TemplateData data;
  data.AppName = c.AppName;
  data.AppID = c.AppID;
  data.PackageName = c.AppID;
  data.KotlinPackage = android::appdata::KotlinPackageName(c.AppID);
  // The id doubles as a source directory: com.sample.app becomes com/sample/app.
  data.PackagePath = util::ReplaceAll(c.AppID, ".", "/");
  data.ThemeName = "AppTheme";
  data.LayoutTemplate = c.LayoutTemplate.empty() ? "blank" : c.LayoutTemplate;
  // Zero and negative codes become 1; a code of 7 stays 7.
  data.VersionCode = c.VersionCode >= 1 ? c.VersionCode : 1;
  data.AndroidVersionName = c.AndroidVersionName.empty() ? "1.0.0" : c.AndroidVersionName;
  data.FirebaseEnabled = c.FirebaseEnabled;
  data.GoogleServicesJSON = c.GoogleServicesJSON;
  data.Permissions.Camera = c.PermissionCamera;
  data.Permissions.Location = c.PermissionLocation;
  // A title alone turns the splash on, even when the logo is disabled.
  data.Splash.Enabled = c.SplashLogoEnabled || !c.SplashTitle.empty();
  return data;
}

Result<android::appdata::TemplateData> FakeDataBuilder::BuildTemplateData(const models::BuildRequest& request,
                                                                const fs::path& projectDir) const {
  // Counted before the function runs, so a call that returns an error counts too.
  ++calls_;
  if (function_) return function_(request, projectDir);
  return DataFor(request);
}

const std::vector<std::string>& AppTemplateNames() {
  // Built once on first use and kept until exit, so callers may hold the reference.
  static const std::vector<std::string> names = {
      "themes.xml.tmpl",      "themes-v29.xml.tmpl",         "AndroidManifest.xml.tmpl",
      "Color.kt.tmpl",        "Theme.kt.tmpl",               "NetworkErrorOverlay.kt.tmpl",
      "AppIcons.kt.tmpl",     "WebView.kt.tmpl",             "MainActivity.kt.tmpl",
      "NetworkMonitor.kt.tmpl", "PermissionBridge.kt.tmpl", "network_security_config.xml.tmpl",
  };
  return names;
}

std::shared_ptr<template_engine::MemoryFileSet> SmallAppTemplates() {
  auto files = std::make_shared<template_engine::MemoryFileSet>();
  for (const std::string& name : AppTemplateNames()) {
    // The inner ".xml." picks themes.xml.tmpl but not Color.kt.tmpl, so each body is a comment or
    // a package line suited to its file type.
    if (name.find(".xml.") != std::string::npos) {
      files->Add(name, "<!-- " + name + " for {{.AppName | escapeXML}} -->\n");
    } else {
      files->Add(name, "package {{.PackageName}}\n\n// " + name + "\n");
    }
  }
  return files;
}

// The extra lines run after the task is chosen and before the artifact is written, so a line that
// blocks also holds back the artifact.
std::string ArtifactWritingGradlew(std::string_view extra) {
  std::string script = R"(#!/bin/sh
echo "Gradle task: $1"
echo "Working directory: $PWD"
case "$1" in
  assembleRelease) out=app/build/outputs/apk/release/app-release.apk ;;
  assembleDebug) out=app/build/outputs/apk/debug/app-debug.apk ;;
  bundleRelease) out=app/build/outputs/bundle/release/app-release.aab ;;
  bundleDebug) out=app/build/outputs/bundle/debug/app-debug.aab ;;
  *) echo "unknown task $1" >&2; exit 2 ;;
esac
)";
  script += extra;
  script += R"(
mkdir -p "${out%/*}" && printf 'artifact of %s\n' "$1" > "$out"
echo "BUILD SUCCESSFUL"
)";
  return script;
}

namespace {

// Passing perms::none leaves the file with the mode it was created with.
void write(const fs::path& path, std::string_view content, fs::perms perms = fs::perms::none) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Flushes the content before the mode is changed.
  out.close();
  if (perms != fs::perms::none) fs::permissions(path, perms);
}

}  // namespace

void WriteMinimalProject(const fs::path& base, std::string_view gradlew) {
  // The namespace, the applicationId and the directory of MainActivity.kt below all spell the same
  // package; change them together.
  write(base / "app/build.gradle.kts",
        "plugins {\n"
        "    id(\"com.android.application\")\n"
        "    id(\"org.jetbrains.kotlin.plugin.compose\")\n"
        "}\n\n"
        "android {\n"
        "    namespace = \"com.sample.content.kotlin\"\n\n"
        "    defaultConfig {\n"
        "        applicationId = \"com.sample.content.kotlin\"\n"
        "        versionCode = 1\n"
        "        versionName = \"1.0\"\n"
        "    }\n\n"
        "    buildTypes {\n"
        "        release {\n"
        "            isMinifyEnabled = false\n"
        "        }\n"
        "    }\n"
        "}\n\n"
        "dependencies {\n"
        "    implementation(\"androidx.core:core-ktx:1.17.0\")\n\n"
        "    // Debug\n"
        "    debugImplementation(\"androidx.compose.ui:ui-tooling\")\n"
        "}\n");
  write(base / "build.gradle.kts",
        "plugins {\n"
        "    id(\"org.jetbrains.kotlin.plugin.compose\") version \"2.2.21\" apply false\n"
        "}\n");
  write(base / "app/src/main/res/values/strings.xml",
        "<resources>\n    <string name=\"app_name\">Sample</string>\n</resources>\n");
  write(base / "app/src/main/java/com/sample/content/kotlin/MainActivity.kt", "package com.sample.content.kotlin\n");
  // The flags add up to 0700 + 0050 + 0005 = 0755.
  write(base / "gradlew", gradlew, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
}

void CopyRealTemplate(std::string_view layoutDirectory, const fs::path& destination) {
  // fs::copy creates the destination directory itself but not its missing parents.
  fs::create_directories(destination.parent_path());
  fs::copy(SourceDir() / "templates/android-webview" / layoutDirectory, destination,
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

std::vector<std::pair<std::string, std::string>> FilesBelow(const fs::path& root) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // is_regular_file follows links, so a link to a file would pass without the second check.
    if (!entry.is_regular_file() || entry.is_symlink()) continue;
    auto content = util::ReadFile(entry.path());
    files.emplace_back(fs::relative(entry.path(), root).string(), content ? *content : "<unreadable>");
  }
  // Directory iteration has no specified order; sorting lets two trees be compared directly.
  std::sort(files.begin(), files.end());
  return files;
}

Result<std::string> FakeKeystores::DownloadKeystore(const std::string& keystoreID) const {
  std::lock_guard lock(mutex_);
  // The empty site fields and the false flag tell this call from a dynamic one.
  calls_.push_back({keystoreID, "", "", false});
  return answer_;
}

Result<std::string> FakeKeystores::DownloadKeystoreDynamic(const std::string& keystoreID, const std::string& siteURL,
                                                           const std::string& siteKey) const {
  std::lock_guard lock(mutex_);
  calls_.push_back({keystoreID, siteURL, siteKey, true});
  return answer_;
}

std::vector<FakeKeystores::Call> FakeKeystores::Calls() const {
  // The list is copied under the lock, so later downloads don't change what the caller holds.
  std::lock_guard lock(mutex_);
  return calls_;
}

unsigned ModeOf(const fs::path& path) {
  struct stat info {};
  // A path that can't be examined gives 0, the same as a file with no permission bits.
  if (::lstat(path.c_str(), &info) != 0) return 0;
  // Drops the file type and keeps setuid, setgid and sticky: 0100755 becomes 0755.
  return info.st_mode & 07777;
}

}  // namespace zarvel::testing

// The real server program run as a child process against a fake site, for the tests of whole
// builds.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/fake_site.h"
#include "support/temp_dir.h"

namespace zarvel::testing::server {

inline constexpr const char* kRunning = "Build server is running. Press Ctrl+C to stop.";
inline constexpr const char* kKey = "build-Key-5678";

// The program in `dir`, on a free loopback port (so that servers of tests that run at the same
// time never meet), single-site mode with kKey and `site`, no retries of site requests, no Gradle
// warm-up.
inline std::unique_ptr<ChildProcess> StartServer(const char* program, const TempDir& dir, const FakeSite& site,
                                                 std::vector<std::string> args = {}, int port = 0) {
  if (port == 0) port = ClosedLoopbackPort();
  args.insert(args.begin(), {program, std::string("--key=") + kKey, "--site-url=" + site.URL(), "--host=127.0.0.1",
                             "--port=" + std::to_string(port)});
  return std::make_unique<ChildProcess>(std::move(args), dir.Path(),
                                        std::vector<std::string>{"NO_COLOR=1", "BUILDSERVER_SITE_RETRY=0",
                                                                                 "BUILDSERVER_GRADLE_WARMUP=false"});
}

// A minimal project template at templates/android-webview/blank below `dir` (a Gradle file the
// customizer edits, strings.xml, the sample source) whose gradlew is the script `gradlew`.
inline void WriteMinimalTemplate(const TempDir& dir, const std::string& gradlew) {
  const std::string base = "templates/android-webview/blank/";
  dir.Write(base + "app/build.gradle.kts",
            "android {\n    namespace = \"com.sample.content.kotlin\"\n    defaultConfig {\n"
            "        applicationId = \"com.sample.content.kotlin\"\n        versionCode = 1\n"
            "        versionName = \"1.0\"\n    }\n}\n");
  dir.Write(base + "app/src/main/res/values/strings.xml",
            "<resources>\n    <string name=\"app_name\">Sample</string>\n</resources>\n");
  dir.Write(base + "app/src/main/java/com/sample/content/kotlin/MainActivity.kt", "package com.sample.content.kotlin\n");
  std::filesystem::permissions(dir.Write(base + "gradlew", gradlew), std::filesystem::perms(0755));
}

// The status report the site received for the build, or null.
inline nlohmann::json ReportOf(const FakeSite& site, const std::string& id) {
  const auto requests = site.Requests("/api/v1/builds/" + id + "/status/" + kKey);
  return requests.empty() ? nlohmann::json() : nlohmann::json::parse(requests[0].Body);
}

}  // namespace zarvel::testing::server

// Build hosts for the tests of the real program: a server in a working directory of its own with a
// minimal project template whose gradlew is a script, and a lookup for the system programs the
// operating tests start (nginx, prometheus, promtool).
//
// Thread safety: one test thread.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace zarvel::testing {

// A minimal project template at templates/android-webview/blank whose gradlew writes `apk` as the
// debug APK (and nothing else: an AAB build fails for want of its artifact).
void WriteScriptProject(const TempDir& dir, const std::string& apk);

struct BuildHost {
  TempDir dir;
  int port = 0;
  std::unique_ptr<ChildProcess> process;

  // Starts `program` on 127.0.0.1:port in `dir` with the options and "NAME=value" environment
  // entries given (NO_COLOR=1, BUILDSERVER_SITE_RETRY=0 and BUILDSERVER_GRADLE_WARMUP=false are added), and waits until it serves.
  // False when it did not get there.
  bool Start(const std::string& program, std::vector<std::string> options, std::vector<std::string> environment = {});
};

// The program found on PATH or, for system programs that Debian installs there, /usr/sbin and
// /sbin; empty when there is none.
std::filesystem::path FindProgram(const std::string& name);

}  // namespace zarvel::testing

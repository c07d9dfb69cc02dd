// Builds in the real server program: the production program over the real project templates
// with a script gradlew, and the same program with small app templates embedded (zarvel-builder-fixture) over a project
// whose gradlew is a script, to follow a build into Gradle and through shutdown.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "server/server_harness.h"
#include "support/child_process.h"
#include "support/fake_site.h"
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
using testing::server::kRunning;

std::unique_ptr<ChildProcess> startServer(const char* program, const TempDir& dir, const FakeSite& site,
                                          std::vector<std::string> args = {}, int port = 0) {
  return testing::server::StartServer(program, dir, site, std::move(args), port);
}

std::string pendingBuild(const std::string& id, const std::string& buildType) {
  return json{{"builds",
               {{{"id", id},
                 {"platform", "android-webview"},
                 {"build_type", buildType},
                 {"config", {{"app_name", "Tom & Jerry's"}, {"app_id", "com.example.shop"}, {"layout_template", "blank"}}}}}}}
      .dump();
}

void writeProjectTemplate(const TempDir& dir, const std::string& gradlew) {
  testing::server::WriteMinimalTemplate(dir, gradlew);
}

json reportOf(const FakeSite& site, const std::string& id) { return testing::server::ReportOf(site, id); }

TEST(ServerBuild, CompletedBuildWithAScriptGradlew) {
  TempDir dir;
  writeProjectTemplate(dir,
                       "#!/bin/sh\necho \"running $1 in $PWD\"\n"
                       "mkdir -p app/build/outputs/apk/debug && echo apk > app/build/outputs/apk/debug/app-debug.apk\n");
  FakeSite site;
  site.On("GET", std::string("/api/v1/builds/pending/") + kKey, {SiteAnswer{200, pendingBuild("b-10", "debug")}});
  site.On("POST", std::string("/api/v1/builds/b-10/status/") + kKey, {SiteAnswer{200, "OK", "text/plain"}});
  const int port = testing::ClosedLoopbackPort();
  auto server = startServer(ZARVEL_FIXTURE_BUILDER_PATH, dir, site, {}, port);

  ASSERT_TRUE(site.WaitForRequests(std::string("/api/v1/builds/b-10/status/") + kKey, 1)) << server->Stderr();
  const json report = reportOf(site, "b-10");
  EXPECT_EQ(report.value("status", ""), "completed") << report.dump(2) << server->Stderr();
  EXPECT_EQ(report.value("artifact_path", ""), "storage/builds/b-10.apk");
  EXPECT_EQ(report.value("build_logs", ""), "running assembleDebug in /storage/workspaces/b-10\n");
  EXPECT_TRUE(fs::exists(dir / "storage/builds/b-10.apk"));
  EXPECT_FALSE(fs::exists(dir / "storage/workspaces/b-10"));

  // The site fetches the artifact through the server's API.
  ASSERT_TRUE(server->WaitForStderr(kRunning)) << server->Stderr();
  httplib::Client client("127.0.0.1", port);
  const auto download = client.Get(std::string("/download/b-10/") + kKey);
  ASSERT_TRUE(download);
  EXPECT_EQ(download->status, 200);
  EXPECT_EQ(download->body, "apk\n");
  EXPECT_EQ(download->get_header_value("Content-Disposition"), "attachment; filename=b-10.apk");
  server->Signal(SIGTERM);
  ASSERT_TRUE(server->Wait());
}

// The server ends at once on SIGTERM, and first kills the Gradle run it started.
TEST(ServerBuild, ShutdownKillsTheRunningGradle) {
  TempDir dir;
  FakeSite site;
  writeProjectTemplate(dir, "#!/bin/sh\ncurl -s -o /dev/null \"" + site.URL() + "/gradle-started?pid=$$\"\nexec sleep 300\n");
  site.On("GET", std::string("/api/v1/builds/pending/") + kKey, {SiteAnswer{200, pendingBuild("b-11", "debug")}});
  auto server = startServer(ZARVEL_FIXTURE_BUILDER_PATH, dir, site, {"--debug"});

  ASSERT_TRUE(site.WaitForRequests("/gradle-started", 1)) << server->Stderr();
  const std::string query = site.Requests("/gradle-started")[0].Query;
  ASSERT_TRUE(query.starts_with("pid=")) << query;
  const pid_t gradle = std::stoi(query.substr(4));
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, gradle, 0));
  ASSERT_GE(pidfd, 0) << "the Gradle run is not running";

  server->Signal(SIGTERM);
  const auto status = server->Wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
  pollfd entry{pidfd, POLLIN, 0};
  EXPECT_EQ(::poll(&entry, 1, 10000), 1) << "the Gradle run outlived the server";
  ::close(pidfd);
  EXPECT_NE(server->Stderr().find("[DEBUG] Killed running build processes (count=1)"), std::string::npos)
      << server->Stderr();
  EXPECT_EQ(site.Count(std::string("/api/v1/builds/b-11/status/") + kKey), 0u) << "abandoned without a report";
}

}  // namespace
}  // namespace zarvel

// The server program itself: help, configuration errors, banner, storage and shutdown.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>

#include <nlohmann/json.hpp>

#include "config/cli.h"
#include "support/child_process.h"
#include "support/fake_site.h"
#include "support/temp_dir.h"

namespace zarvel {
namespace {

using testing::ChildProcess;
using testing::FakeSite;
using testing::SiteAnswer;
using testing::TempDir;

constexpr const char* kRunning = "Build server is running. Press Ctrl+C to stop.";

std::unique_ptr<ChildProcess> startServer(const TempDir& dir, std::vector<std::string> args,
                                          std::vector<std::string> env = {}) {
  args.insert(args.begin(), ZARVEL_BUILDER_PATH);
  env.push_back("NO_COLOR=1");
  return std::make_unique<ChildProcess>(std::move(args), dir.Path(), env);
}

bool pathExists(const std::filesystem::path& path) {
  std::error_code ignored;
  return std::filesystem::exists(path, ignored);
}

TEST(Server, HelpComesFirstAndTouchesNothing) {
  TempDir dir;
  dir.Write("config.json", "{ this is not json");
  auto server = startServer(dir, {"--help"});
  const auto status = server->Wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
  EXPECT_EQ(server->Stdout(), config::HelpText("1.1.2"));
  EXPECT_EQ(server->Stderr(), "");
  EXPECT_FALSE(pathExists(dir / "storage"));
}

TEST(Server, MissingKeyPrintsTheErrorBanner) {
  TempDir dir;
  auto server = startServer(dir, {});
  const auto status = server->Wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 1);
  EXPECT_EQ(server->Stdout(),
            "\n❌ ERROR: key is required (provide via config.json or --key flag)\n\n"
            "Run with --help to see usage information\n");
  EXPECT_EQ(server->Stderr(), "") << "nothing is logged before the configuration loads";
  EXPECT_FALSE(pathExists(dir / "storage"));
}

TEST(Server, BrokenConfigFilePrintsTheErrorBanner) {
  TempDir dir;
  dir.Write("config.json", R"({"key": "k", "port": "eighty"})");
  auto server = startServer(dir, {});
  const auto status = server->Wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 1);
  EXPECT_NE(server->Stdout().find("❌ ERROR: invalid value for \"port\""), std::string::npos) << server->Stdout();
}

TEST(Server, CommandLineErrorsExitWithTwo) {
  TempDir dir;
  auto server = startServer(dir, {"--key=k", "--bogus"});
  const auto status = server->Wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 2);
  EXPECT_EQ(server->Stdout(), "");
  const std::string err = server->Stderr();
  EXPECT_EQ(err.rfind("unknown option: --bogus\nUsage: zarvel-builder [OPTIONS]\n", 0), 0u) << err;
  EXPECT_NE(err.find("Server port (overrides config.port)"), std::string::npos);
  EXPECT_FALSE(pathExists(dir / "storage"));

  auto shortHelp = startServer(dir, {"-h"});
  const auto helpStatus = shortHelp->Wait();
  ASSERT_TRUE(helpStatus);
  EXPECT_EQ(helpStatus->code, 0);
  EXPECT_EQ(shortHelp->Stderr().rfind("Usage: zarvel-builder [OPTIONS]\n", 0), 0u);
}

class ServerSignal : public ::testing::TestWithParam<int> {};

TEST_P(ServerSignal, RunsUntilSignalledThenExitsZero) {
  TempDir dir;
  FakeSite site;
  site.On("GET", "/api/v1/builds/pending/secret", {SiteAnswer{200, R"({"builds": []})"}});
  auto server = startServer(dir, {"--key=secret", "--site-url=" + site.URL(), "--build-workers=2"});
  ASSERT_TRUE(server->WaitForStderr(kRunning)) << server->Stderr();
  ASSERT_TRUE(server->WaitForStdout("Workers:  "));
  EXPECT_EQ(server->Stdout(),
            "\n🏗️  ZARVEL BUILD SERVER\n"
            "📦 Version:  1.1.2\n"
            "🔌 Port:     8080\n"
            "🔗 Site URL: " + site.URL() + "\n"
            "👷 Workers:  2\n"
            "\n");
  EXPECT_EQ(site.Count("/api/v1/builds/pending/secret"), 1u) << "one fetch at start-up";
  for (const char* sub : {"workspaces", "builds", "logs"}) {
    struct stat info {};
    ASSERT_EQ(::stat((dir.Path() / "storage" / sub).c_str(), &info), 0) << sub;
    EXPECT_TRUE(S_ISDIR(info.st_mode));
  }
  server->Signal(GetParam());
  const auto status = server->Wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
  EXPECT_EQ(status->signal, 0);
  const std::string err = server->Stderr();
  EXPECT_NE(err.find("[INFO ] Configuration loaded successfully (version=1.1.2, port=8080)"), std::string::npos) << err;
  EXPECT_NE(err.find("[INFO ] Shutting down gracefully..."), std::string::npos) << err;
  EXPECT_EQ(err.find("secret"), std::string::npos) << "the key is never logged";
  EXPECT_EQ(err.find("Created storage directory"), std::string::npos) << "debug lines stay hidden";
  EXPECT_NE(err.find("[INFO ] Worker started (worker_id=1)"), std::string::npos) << err;
  EXPECT_NE(err.find("[INFO ] Worker started (worker_id=2)"), std::string::npos) << err;
  EXPECT_NE(err.find("[INFO ] No pending builds found"), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(Signals, ServerSignal, ::testing::Values(SIGTERM, SIGINT));

TEST(Server, MultiSiteBannerAndDebugMode) {
  TempDir dir;
  // Existing storage is no error.
  std::filesystem::create_directories(dir / "storage/builds");
  auto server = startServer(dir, {"--hosted", "--debug", "--port", "9100"});
  ASSERT_TRUE(server->WaitForStderr(kRunning)) << server->Stderr();
  ASSERT_TRUE(server->WaitForStdout("Workers:  "));
  EXPECT_EQ(server->Stdout(),
            "\n🏗️  ZARVEL BUILD SERVER\n"
            "📦 Version:  1.1.2\n"
            "🔌 Port:     9100\n"
            "👷 Workers:  1\n"
            "\n");
  const std::string err = server->Stderr();
  EXPECT_NE(err.find("[INFO ] Debug mode enabled"), std::string::npos) << err;
  EXPECT_NE(err.find("[DEBUG] Created storage directory (path=./storage/workspaces)"), std::string::npos) << err;
  EXPECT_NE(err.find("[DEBUG] Created storage directory (path=./storage/logs)"), std::string::npos) << err;
  server->Signal(SIGTERM);
  const auto status = server->Wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
}

// One pending build for a platform the server has no builder for: it fails as unsupported and the
// failure is reported to the site like any other.
TEST(Server, FetchesAtStartupAndReportsTheOutcome) {
  TempDir dir;
  FakeSite site;
  const std::string key = "startup-Key-1234";
  site.On("GET", "/api/v1/builds/pending/" + key,
          {SiteAnswer{200, R"({"builds": [{"id": "b-77", "platform": "ios", "build_type": "release",
                                           "config": {"app_name": "Shop"}}]})"}});
  site.On("POST", "/api/v1/builds/b-77/status/" + key, {SiteAnswer{200, "OK", "text/plain"}});
  auto server = startServer(dir, {"--key=" + key, "--site-url=" + site.URL()}, {"BUILDSERVER_SITE_RETRY=0"});

  ASSERT_TRUE(site.WaitForRequests("/api/v1/builds/b-77/status/" + key, 1)) << server->Stderr();
  const auto report = nlohmann::json::parse(site.Requests("/api/v1/builds/b-77/status/" + key)[0].Body);
  EXPECT_EQ(report, nlohmann::json::parse(R"j({"status": "failed",
      "message": "Build failed: unsupported platform: ios (supported: android-webview)",
      "error": "unsupported platform: ios (supported: android-webview)"})j"));
  ASSERT_TRUE(server->WaitForStderr(kRunning)) << server->Stderr();
  ASSERT_TRUE(server->WaitForStderr("Build status updated successfully")) << server->Stderr();

  const std::string err = server->Stderr();
  for (const char* line : {
           "[INFO ] Registered platform builder (platform=android-webview)",
           "[INFO ] Starting build workers (workers=1)",
           "[INFO ] Fetching pending builds from Zarvel...",
           "[INFO ] Received pending builds from Zarvel (count=1)",
           "[INFO ] [b-77] Build added to queue (type=release)",
           "[INFO ] [b-77] Processing build (platform=ios, type=release, worker_id=1, composite_key=b-77)",
           "[INFO ] [b-77] Routing build to platform-specific builder (platform=ios)",
           "[ERROR] [b-77] Build failed (error=unsupported platform: ios (supported: android-webview), worker_id=1",
           "[INFO ] [b-77] Updating build status (status=failed)",
       }) {
    EXPECT_NE(err.find(line), std::string::npos) << line << "\n" << err;
  }
  EXPECT_EQ(err.find("No platforms registered"), std::string::npos) << err;
  // The worker may take the build before the pending count is read.
  EXPECT_TRUE(err.find("[INFO ] Queued pending builds for processing (count=1)") != std::string::npos ||
              err.find("[INFO ] No pending builds found") != std::string::npos)
      << err;
  EXPECT_EQ(err.find(key), std::string::npos) << "the key is never logged";
  EXPECT_EQ(server->Stdout().find(key), std::string::npos);
  EXPECT_TRUE(pathExists(dir / "storage/cache")) << "made by the Android builder";

  server->Signal(SIGTERM);
  const auto status = server->Wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
}

TEST(Server, UnreachableSiteAtStartupIsOnlyAWarning) {
  TempDir dir;
  const std::string siteURL = "http://127.0.0.1:" + std::to_string(testing::ClosedLoopbackPort());
  auto server = startServer(dir, {"--key=hidden-key-99", "--site-url=" + siteURL}, {"BUILDSERVER_SITE_RETRY=0"});
  ASSERT_TRUE(server->WaitForStderr(kRunning)) << server->Stderr();
  ASSERT_TRUE(server->WaitForStdout("Workers:  "));
  const std::string err = server->Stderr();
  EXPECT_NE(err.find("Failed to fetch pending builds on startup, waiting for manual trigger (error=failed to fetch "
                     "pending builds: failed to get pending builds: request failed after 1 attempts: GET \"" +
                     siteURL + "/api/v1/builds/pending/****\": Failed to connect to 127.0.0.1"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("hidden-key-99"), std::string::npos) << err;
  server->Signal(SIGTERM);
  const auto status = server->Wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
}

TEST(Server, StorageThatCannotBeCreatedIsFatal) {
  TempDir dir;
  dir.Write("storage", "a file where the directory belongs");
  auto server = startServer(dir, {"--key=k"});
  const auto status = server->Wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 1);
  EXPECT_NE(server->Stderr().find("[FATAL] Failed to create storage directories (error="), std::string::npos)
      << server->Stderr();
  EXPECT_EQ(server->Stdout(), "") << "no banner after a fatal start-up error";
}

}  // namespace
}  // namespace zarvel

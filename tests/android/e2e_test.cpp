// A build's whole road in one process: a fake site with pending release builds and their
// keystore (made by keytool), the site client, the build queue with two workers, the registry and
// the Android builder over a project template whose gradlew is a script that checks the keystore
// with keytool, as Gradle's signing would, and writes the APK.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "android/builder.h"
#include "android/fixtures.h"
#include "builders/registry.h"
#include "keystore/base64.h"
#include "keystore/keystore.h"
#include "queue/processor.h"
#include "site/zarvel_client.h"
#include "support/fake_site.h"
#include "support/memory_sink.h"
#include "support/temp_dir.h"
#include "util/files.h"

namespace zarvel::android {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::CapturedLogger;
using testing::FakeSite;
using testing::SiteAnswer;
using testing::SiteRequest;
using testing::TempDir;

constexpr const char* kStorePassword = "store-Pa$$-\"7\"";
constexpr const char* kKeyPassword = "key-Pa$$-'8'";

// The keystore of the app's owner, made once for the suite.
const std::string& ownersKeystore() {
  static const std::string bytes = [] {
    keystore::GenerateRequest request;
    request.Alias = "upload";
    request.StorePassword = kStorePassword;
    request.KeyPassword = kKeyPassword;
    request.DN.CommonName = "Shop Owner";
    auto generated = keystore::Generate(request);
    if (!generated) {
      ADD_FAILURE() << generated.error().Message();
      return std::string();
    }
    return keystore::DecodeBase64(generated->KeystoreBase64);
  }();
  return bytes;
}

// Opens the keystore and signs with its key, each with the password from the environment, as
// Gradle's signing does; fails the build otherwise.
const char* kSigningCheck = R"(
if [ "$1" = assembleRelease ]; then
  keytool -certreq -keystore app/release.keystore -storetype JKS -alias "$ZARVEL_KEY_ALIAS" \
    -storepass:env ZARVEL_STORE_PASSWORD -keypass:env ZARVEL_KEY_PASSWORD >/dev/null 2>keytool.err ||
    { cat keytool.err; echo "signing failed"; exit 1; }
  grep -q 'storePassword = System.getenv("ZARVEL_STORE_PASSWORD")' app/build.gradle.kts || exit 1
  echo "signed with key $ZARVEL_KEY_ALIAS"
fi
)";

std::string buildJSON(const std::string& id) {
  json config = {{"app_name", "Shop"},           {"app_id", "com.example.shop"},
                 {"layout_template", "blank"},   {"version_code", 3},
                 {"keystore_file", "ks-1"},      {"keystore_password", kStorePassword},
                 {"key_alias", "upload"},        {"key_password", kKeyPassword}};
  return json{{"id", id}, {"platform", "android-webview"}, {"build_type", "release"}, {"config", config}}.dump();
}

struct Server {
  TempDir dir;
  testing::ScopedWorkingDirectory cwd{dir.Path()};
  CapturedLogger log;
  FakeSite site;
  config::Config config;
  std::atomic<int> clockCalls{0};
  std::shared_ptr<queue::Processor> processor;

  explicit Server(bool hosted) {
    testing::WriteMinimalProject(dir / "templates/android-webview/blank", testing::ArtifactWritingGradlew(kSigningCheck));
    config.Key = "secret-key";
    config.SiteURL = site.URL();
    config.SiteRetry = 0;
    config.BuildWorkers = 2;
    config.Hosted = hosted;
    config.Debug = hosted;  // the hosted run keeps its workspaces for inspection
    // The hosted run shows that the two sites' builds have workspaces of their own, Gradle's run
    // included; the single-site run goes the default way, through a reused Gradle workspace.
    config.ReuseWorkspaces = !hosted;
    config.AllowPrivateNetworks = true;  // the sites are on loopback

    auto client = std::make_shared<site::ZarvelClient>(config, log.logger);
    BuilderOptions options;
    options.Templates = testing::SmallAppTemplates();
    options.DataBuilder = std::make_shared<testing::FakeDataBuilder>();
    auto registry = std::make_shared<builders::Registry>(log.logger);
    registry->Register(NewBuilder(config, log.logger, options));
    registry->SetZarvelClient(client);
    queue::ProcessorOptions processorOptions;
    // Each reading of the build clock is three seconds after the last: every build takes three.
    processorOptions.SteadyNow = [this] { return std::chrono::steady_clock::time_point(std::chrono::seconds(3 * clockCalls++)); };
    processor = std::make_shared<queue::Processor>(config, client, registry, log.logger,
                                                   std::make_shared<queue::BuildQueue>(10), queue::StatusMap{},
                                                   processorOptions);
  }
  void serveKeystore(const std::string& key) {
    site.On("GET", "/api/v1/keystores/ks-1/download/" + key,
            {SiteAnswer{200, ownersKeystore(), "application/octet-stream"}});
  }
};

TEST(EndToEnd, SignedReleaseBuildReachesTheSite) {
  ASSERT_FALSE(ownersKeystore().empty());
  Server s(false);
  s.site.On("GET", "/api/v1/builds/pending/secret-key", {SiteAnswer{200, "{\"builds\": [" + buildJSON("b-1") + "]}"}});
  s.serveKeystore("secret-key");
  const std::string statusPath = "/api/v1/builds/b-1/status/secret-key";
  s.site.On("POST", statusPath, {SiteAnswer{200, "OK", "text/plain"}});

  s.processor->Start();
  ASSERT_TRUE(s.processor->FetchAndQueueBuilds());
  ASSERT_TRUE(s.site.WaitForRequests(statusPath, 1, 60s));

  const json report = json::parse(s.site.Requests(statusPath)[0].Body);
  EXPECT_EQ(report.value("status", ""), "completed") << report.dump(2);
  EXPECT_EQ(report.value("artifact_path", ""), "storage/builds/b-1.apk");
  EXPECT_EQ(report.value("build_duration", 0), 3);
  EXPECT_EQ(report.value("build_logs", ""),
            "Gradle task: assembleRelease\nWorking directory: /storage/gradle-workspaces/slot-1\nsigned with key upload\n"
            "BUILD SUCCESSFUL\n");
  EXPECT_EQ(util::ReadFile("storage/builds/b-1.apk").value_or(""), "artifact of assembleRelease\n");
  EXPECT_FALSE(fs::exists("storage/workspaces/b-1"));
  EXPECT_EQ(s.site.Count("/api/v1/keystores/ks-1/download/secret-key"), 1u);
  const auto status = s.processor->GetBuildStatus("b-1");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->Status, "completed");
}

// Two sites with the same build id, built at the same time by two workers; workspaces kept
// (debug): the passwords are in none of their files, and no site key is logged.
TEST(EndToEnd, HostedSitesBuildSideBySide) {
  ASSERT_FALSE(ownersKeystore().empty());
  Server s(true);
  const std::string keys[] = {"site-one-key", "site-two-key"};
  for (const std::string& key : keys) {
    s.site.On("GET", "/api/v1/builds/pending/" + key, {SiteAnswer{200, "{\"builds\": [" + buildJSON("b-2") + "]}"}});
    s.serveKeystore(key);
    s.site.On("POST", "/api/v1/builds/b-2/status/" + key, {SiteAnswer{200, "OK", "text/plain"}});
  }
  s.processor->Start();
  for (const std::string& key : keys) ASSERT_TRUE(s.processor->FetchAndQueueBuildsDynamic(s.site.URL(), key));

  for (const std::string& key : keys) {
    const std::string statusPath = "/api/v1/builds/b-2/status/" + key;
    ASSERT_TRUE(s.site.WaitForRequests(statusPath, 1, 60s)) << key;
    const json report = json::parse(s.site.Requests(statusPath)[0].Body);
    EXPECT_EQ(report.value("status", ""), "completed") << report.dump(2);
    EXPECT_EQ(report.value("artifact_path", ""), "storage/builds/" + key + "_b-2.apk");
    // Workspaces are named without the site's key.
    const std::string diskName = models::BuildIdentity(s.site.URL(), key, "b-2").DiskName();
    EXPECT_NE(report.value("build_logs", "").find("Working directory: /storage/workspaces/" + diskName + "\n"),
              std::string::npos)
        << report.dump(2);
    EXPECT_TRUE(fs::exists("storage/builds/" + key + "_b-2.apk"));
    const fs::path workspace = "storage/workspaces/" + diskName;
    ASSERT_TRUE(fs::exists(workspace / "app/release.keystore"));
    for (const auto& [name, content] : testing::FilesBelow(workspace)) {
      EXPECT_EQ(content.find(kStorePassword), std::string::npos) << name;
      EXPECT_EQ(content.find(kKeyPassword), std::string::npos) << name;
    }
  }
  const std::string logged = s.log.sink->Text();
  for (const std::string& key : keys) EXPECT_EQ(logged.find(key), std::string::npos) << logged;
  EXPECT_EQ(logged.find("store-Pa"), std::string::npos);
  EXPECT_EQ(s.processor->CompletedCount(), 2);
}

}  // namespace
}  // namespace zarvel::android

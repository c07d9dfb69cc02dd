// The platform registry: static registration, routing, the default platform and the errors.
#include "builders/registry.h"

#include <gtest/gtest.h>

#include <atomic>

#include "support/memory_sink.h"

namespace zarvel::builders {
namespace {

// A builder that answers with its id and remembers what it was given.
class FakeBuilder : public PlatformBuilder {
 public:
  explicit FakeBuilder(std::string id) : id_(std::move(id)) {}

  BuildOutcome BuildWithLogs(const models::BuildRequest& request) override {
    ++builds;
    if (request.ID == "broken") return BuildOutcome{Fail("gradle failed"), "partial log of " + id_};
    return BuildOutcome{"./storage/builds/" + request.ID + ".apk", "log of " + id_};
  }
  std::string PlatformID() const override { return id_; }
  void SetZarvelClient(std::shared_ptr<site::KeystoreSource> source) override { keystores = std::move(source); }

  std::atomic<int> builds = 0;
  std::shared_ptr<site::KeystoreSource> keystores;

 private:
  std::string id_;
};

// Registered while the program initialises, as a platform library does; its builder reports
// another id than the name it was registered under.
const PlatformRegistration kRegistration("registered-name", [](const config::Config&, std::shared_ptr<logging::Logger>) {
  return std::make_shared<FakeBuilder>("reported-id");
});

class NoKeystores : public site::KeystoreSource {
 public:
  Result<std::string> DownloadKeystore(const std::string&) const override { return Fail("none"); }
  Result<std::string> DownloadKeystoreDynamic(const std::string&, const std::string&, const std::string&) const override {
    return Fail("none");
  }
};

models::BuildRequest request(std::string id, std::string platform) {
  models::BuildRequest build;
  build.ID = std::move(id);
  build.Platform = std::move(platform);
  return build;
}

TEST(Registry, StaticRegistrationFindsTheBuilderUnderItsOwnID) {
  testing::CapturedLogger captured;
  EXPECT_TRUE(getFactories().contains("registered-name"));
  auto registry = NewRegistry(config::Config{}, captured.logger);
  EXPECT_TRUE(registry->Get("reported-id"));
  auto byName = registry->Get("registered-name");
  ASSERT_FALSE(byName);
  EXPECT_EQ(byName.error().Message(), "unsupported platform: registered-name");
  EXPECT_EQ(registry->supportedPlatformsString(), "reported-id");
  const auto registered = captured.sink->WithMessage("Registered platform builder");
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(registered[0].Find("platform")->Text(), "reported-id");
  EXPECT_EQ(captured.sink->Count("No platforms registered - ensure platform packages are imported"), 0u);
}

TEST(Registry, RoutesByPlatform) {
  testing::CapturedLogger captured;
  auto registry = NewRegistry(config::Config{}, captured.logger, {});
  auto android = std::make_shared<FakeBuilder>("android-webview");
  auto other = std::make_shared<FakeBuilder>("other");
  registry->Register(android);
  registry->Register(other);

  BuildOutcome outcome = registry->BuildWithLogs(request("b1", ""));
  ASSERT_TRUE(outcome.ArtifactPath);
  EXPECT_EQ(*outcome.ArtifactPath, "./storage/builds/b1.apk");
  EXPECT_EQ(outcome.Logs, "log of android-webview");
  EXPECT_EQ(android->builds, 1) << "an empty platform goes to android-webview";

  outcome = registry->BuildWithLogs(request("broken", "other"));
  ASSERT_FALSE(outcome.ArtifactPath);
  EXPECT_EQ(outcome.ArtifactPath.error().Message(), "gradle failed");
  EXPECT_EQ(outcome.Logs, "partial log of other") << "a builder's error and log come back unchanged";

  auto path = registry->Build(request("b3", "other"));
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, "./storage/builds/b3.apk");

  const auto routed = captured.sink->WithMessage("Routing build to platform-specific builder");
  ASSERT_EQ(routed.size(), 3u);
  EXPECT_EQ(routed[0].Find("build_id")->Text(), "b1");
  EXPECT_EQ(routed[0].Find("platform")->Text(), "android-webview");
  EXPECT_EQ(registry->PlatformID(), "registry");

  auto keystores = std::make_shared<NoKeystores>();
  registry->SetZarvelClient(keystores);
  EXPECT_EQ(android->keystores, keystores);
  EXPECT_EQ(other->keystores, keystores);
}

TEST(Registry, UnsupportedPlatforms) {
  testing::CapturedLogger captured;
  auto registry = NewRegistry(config::Config{}, captured.logger, {});
  EXPECT_EQ(captured.sink->Count("No platforms registered - ensure platform packages are imported"), 1u);
  EXPECT_EQ(registry->getDefaultPlatform(), "android-webview");
  EXPECT_EQ(registry->supportedPlatformsString(), "none");
  BuildOutcome outcome = registry->BuildWithLogs(request("b1", ""));
  ASSERT_FALSE(outcome.ArtifactPath);
  EXPECT_EQ(outcome.ArtifactPath.error().Message(), "unsupported platform: android-webview (supported: none)");
  EXPECT_EQ(outcome.Logs, "");

  registry->Register(std::make_shared<FakeBuilder>("android-webview"));
  outcome = registry->BuildWithLogs(request("b2", "ios"));
  ASSERT_FALSE(outcome.ArtifactPath);
  EXPECT_EQ(outcome.ArtifactPath.error().Message(), "unsupported platform: ios (supported: android-webview)");
}

TEST(Registry, DefaultPlatformWithoutAndroid) {
  testing::CapturedLogger captured;
  std::map<std::string, PlatformFactory> factories;
  for (const char* id : {"b-one", "a-two"}) {
    factories[id] = [id](const config::Config&, std::shared_ptr<logging::Logger>) {
      return std::make_shared<FakeBuilder>(id);
    };
  }
  auto registry = NewRegistry(config::Config{}, captured.logger, factories);
  EXPECT_EQ(registry->getDefaultPlatform(), "a-two");
  EXPECT_EQ(registry->supportedPlatformsString(), "a-two, b-one");

  // A later builder with the same id replaces the first.
  auto replacement = std::make_shared<FakeBuilder>("b-one");
  registry->Register(replacement);
  EXPECT_EQ(*registry->Get("b-one"), replacement);
  EXPECT_EQ(registry->supportedPlatformsString(), "a-two, b-one");
}

TEST(RegistryDeathTest, RegisteringANameTwiceAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto factory = [](const config::Config&, std::shared_ptr<logging::Logger>) {
    return std::make_shared<FakeBuilder>("x");
  };
  EXPECT_DEATH(RegisterPlatform("registered-name", factory), "platform \"registered-name\" already registered");
}

}  // namespace
}  // namespace zarvel::builders

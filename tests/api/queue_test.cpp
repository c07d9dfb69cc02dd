// The API in front of the real queue processor and site client, against a fake site on
// 127.0.0.1: what a trigger makes the server ask the site, and how a site that fails shows.
#include <gtest/gtest.h>

#include "harness.h"
#include "queue/processor.h"
#include "site/zarvel_client.h"
#include "support/fake_site.h"

namespace zarvel::api {
namespace {

using ::zarvel::testing::FakeSite;
using ::zarvel::testing::SiteAnswer;

// Builds are never started in these tests: no worker runs.
class IdleBuilder : public builders::PlatformBuilder {
 public:
  builders::BuildOutcome BuildWithLogs(const models::BuildRequest&) override { return {Fail("not here"), ""}; }
  std::string PlatformID() const override { return "android-webview"; }
  void SetZarvelClient(std::shared_ptr<site::KeystoreSource>) override {}
};

// The queue processor over the site client, as the server wires them, without workers.
struct RealQueue {
  explicit RealQueue(config::Config config) {
    ::zarvel::testing::CapturedLogger captured;
    logger = captured.logger;
    sink = captured.sink;
    site::ZarvelClientOptions options;
    options.Pause = [](std::chrono::milliseconds) {};
    auto zarvelClient = std::make_shared<site::ZarvelClient>(config, logger, options);
    processor = std::make_shared<queue::Processor>(config, zarvelClient, std::make_shared<IdleBuilder>(), logger,
                                                   std::make_shared<queue::BuildQueue>(100), queue::StatusMap{});
  }
  std::shared_ptr<logging::Logger> logger;
  std::shared_ptr<::zarvel::testing::MemorySink> sink;
  std::shared_ptr<queue::Processor> processor;
};

TEST(TriggerWithTheQueue, SiteDownIsA500AfterTheClientsAttempts) {
  FakeSite site;
  site.On("GET", "/api/v1/builds/pending/k-1", {SiteAnswer{503, "down for maintenance"}});
  config::Config config = testing::SingleSite("k-1");
  config.SiteURL = site.URL();
  config.SiteRetry = 2;
  RealQueue queue(config);
  testing::Harness harness(config, AdaptQueueProcessor(queue.processor));

  auto client = harness.Client();
  const auto result = client.Post("/trigger/k-1", "", "application/json");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 500);
  EXPECT_EQ(result->body, R"({"data":false,"message":"Failed to fetch pending builds","status":500})");
  EXPECT_EQ(site.Count("/api/v1/builds/pending/k-1"), 3u) << "the answer came after every attempt";
  const auto failed = harness.Log().WithMessage("Failed to fetch pending builds");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_NE(failed[0].Find("error")->Text().find("request failed after 3 attempts"), std::string::npos)
      << failed[0].Find("error")->Text();
  EXPECT_EQ(failed[0].Find("error")->Text().find("k-1"), std::string::npos) << "the key is masked";
}

TEST(TriggerWithTheQueue, MultiSiteTriggerFetchesFromTheSiteWithItsKey) {
  FakeSite site;
  site.On("GET", "/api/v1/builds/pending/site-key-7",
          {SiteAnswer{200, R"({"builds": [{"id": "b-1", "build_type": "debug"}, {"id": "b-2", "build_type": "release"}]})"}});
  config::Config config = testing::MultiSite();
  config.SiteRetry = 0;
  RealQueue queue(config);
  testing::Harness harness(config, AdaptQueueProcessor(queue.processor));

  auto client = harness.Client();
  const auto result = client.Post("/trigger/site-key-7", R"({"site_url": ")" + site.URL() + R"("})", "application/json");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200) << result->body;
  EXPECT_EQ(result->body, R"({"data":{"pending":2,"processing":0},"message":"Build processing triggered","status":200})");
  ASSERT_EQ(site.Count("/api/v1/builds/pending/site-key-7"), 1u);
  EXPECT_TRUE(queue.processor->GetBuildStatus("site-key-7_b-1").has_value()) << "known by its composite key";

  const auto queueAnswer = client.Get("/queue/another-site");
  ASSERT_TRUE(queueAnswer);
  EXPECT_EQ(queueAnswer->body, R"({"data":{"count":2,"processing":0},"message":"Queue status","status":200})")
      << "the counters cover every site";
}

}  // namespace
}  // namespace zarvel::api

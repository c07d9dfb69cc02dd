// The API in front of the real queue processor and site client, against a fake site on
// 127.0.0.1: what a trigger makes the server ask the site, how a site that fails shows, and which
// sites a hosted trigger may make the server reach.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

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
  // The optional check replaces the client's judgement of the addresses it connects to; without
  // one, the configuration alone decides. Give the harness the same configuration, so that the
  // server and the queue agree on mode and keys.
  explicit RealQueue(config::Config config, std::optional<site::PeerCheck> check = std::nullopt) {
    ::zarvel::testing::CapturedLogger captured;
    // The logger and its sink are kept as members because `captured` ends with the constructor,
    // while tests read the sink afterwards.
    logger = captured.logger;
    sink = captured.sink;
    site::ZarvelClientOptions options;
    // Retries follow each other at once, so a test with several attempts does not sleep between
    // them.
    options.Pause = [](std::chrono::milliseconds) {};
    options.CheckPeer = std::move(check);
    auto zarvelClient = std::make_shared<site::ZarvelClient>(config, logger, options);
    processor = std::make_shared<queue::Processor>(config, zarvelClient, std::make_shared<IdleBuilder>(), logger,
                                                   std::make_shared<queue::BuildQueue>(100), queue::StatusMap{});
  }
  std::shared_ptr<logging::Logger> logger;
  std::shared_ptr<::zarvel::testing::MemorySink> sink;
  std::shared_ptr<queue::Processor> processor;
};

// Follows a failing site through every layer: the client uses up its attempts, the processor
// reports the error, and the API answers with a plain 500 while the details go only to the log.
TEST(TriggerWithTheQueue, SiteDownIsA500AfterTheClientsAttempts) {
  FakeSite site;
  site.On("GET", "/api/v1/builds/pending/k-1", {SiteAnswer{503, "down for maintenance"}});
  config::Config config = testing::SingleSite("k-1");
  config.SiteURL = site.URL();
  // Two retries after the first attempt make the three requests counted below.
  config.SiteRetry = 2;
  RealQueue queue(config);
  testing::Harness harness(config, AdaptQueueProcessor(queue.processor));

  auto client = harness.Client();
  const auto result = client.Post("/trigger/k-1", "", "application/json");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 500);
  EXPECT_EQ(result->body, R"({"data":false,"message":"Failed to fetch pending builds","status":500})");
  EXPECT_EQ(site.Count("/api/v1/builds/pending/k-1"), 3u) << "the answer came after every attempt";
  // The harness has a log of its own, separate from the sink in RealQueue, so this finds what the
  // server logged and not what the site client wrote.
  const auto failed = harness.Log().WithMessage("Failed to fetch pending builds");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_NE(failed[0].Find("error")->Text().find("request failed after 3 attempts"), std::string::npos)
      << failed[0].Find("error")->Text();
  EXPECT_EQ(failed[0].Find("error")->Text().find("k-1"), std::string::npos) << "the key is masked";
}

// In hosted mode the site's address comes from the request body and its key from the path; the
// fetch has to combine the two.
TEST(TriggerWithTheQueue, MultiSiteTriggerFetchesFromTheSiteWithItsKey) {
  FakeSite site;
  site.On("GET", "/api/v1/builds/pending/site-key-7",
          {SiteAnswer{200, R"({"builds": [{"id": "b-1", "build_type": "debug"}, {"id": "b-2", "build_type": "release"}]})"}});
  config::Config config = testing::MultiSite();
  config.SiteRetry = 0;
  config.AllowPrivateNetworks = true;  // the site is on loopback
  RealQueue queue(config);
  testing::Harness harness(config, AdaptQueueProcessor(queue.processor));

  auto client = harness.Client();
  const auto result = client.Post("/trigger/site-key-7", R"({"site_url": ")" + site.URL() + R"("})", "application/json");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200) << result->body;
  // No worker takes builds from the queue, so both stay pending and the counts are exact.
  EXPECT_EQ(result->body, R"({"data":{"pending":2,"processing":0},"message":"Build processing triggered","status":200})");
  ASSERT_EQ(site.Count("/api/v1/builds/pending/site-key-7"), 1u);
  // The key joins site key and build id with an underscore, so equal build ids from two sites stay
  // apart.
  EXPECT_TRUE(queue.processor->GetBuildStatus("site-key-7_b-1").has_value()) << "known by its composite key";

  const auto queueAnswer = client.Get("/queue/another-site");
  ASSERT_TRUE(queueAnswer);
  EXPECT_EQ(queueAnswer->body, R"({"data":{"count":2,"processing":0},"message":"Queue status","status":200})")
      << "the counters cover every site";
}

constexpr const char* kPending = R"({"builds": [{"id": "b-1", "build_type": "debug"}]})";
const std::string kFetchFailed = R"({"data":false,"message":"Failed to fetch pending builds","status":500})";

// Inserts the address without JSON escaping, so it must contain no quotes or backslashes.
std::string triggerBody(const std::string& siteURL) { return R"({"site_url": ")" + siteURL + R"("})"; }

// A hosted trigger may not make the server reach loopback, private or link-local addresses,
// however the site names them (an address, a name, a redirect), until allow_private_networks is
// on. The refusal comes before any connection: 10.x and 169.254.169.254 see no packet.
TEST(TriggerWithTheQueue, HostedTriggersCannotReachPrivateNetworks) {
  FakeSite site;
  const std::string path = "/api/v1/builds/pending/site-key";
  site.On("GET", path, {SiteAnswer{200, kPending}});
  // The entry of a redirect: a site that the test's peer check lets through.
  FakeSite entry;
  // The redirect leads to the same path on the other fake site, so a followed redirect raises that
  // site's count.
  entry.On("GET", path, {SiteAnswer{302, "", "text/plain", {{"Location", site.URL() + path}}}});
  std::unique_ptr<FakeSite> six;
  try {
    six = std::make_unique<FakeSite>("::1");
    six->On("GET", path, {SiteAnswer{200, kPending}});
  } catch (const std::exception&) {
    // No IPv6 loopback here: the [::1] case is left out.
  }
  const std::string localhost = "http://localhost:" + std::to_string(site.Port());
  // Lets the entry site through and judges every other peer as hosted mode does.
  const site::PeerCheck exceptEntry = [port = entry.Port()](std::string_view address, int peerPort) -> Status {
    if (address == "127.0.0.1" && peerPort == port) return Ok();
    return site::RefuseSpecialPurpose(address, peerPort);
  };

  struct Target {
    std::string siteURL;
    std::string refusal;  // in the logged error
    bool reachable;       // whether a site answers there once private networks are allowed
  };
  std::vector<Target> targets = {
      {site.URL(), "127.0.0.1 port " + std::to_string(site.Port()) + " (loopback address)", true},
      {localhost, " (loopback address)", true},
      {"http://10.11.12.13:8080", "10.11.12.13 port 8080 (private address)", false},
      {"http://169.254.169.254", "169.254.169.254 port 80 (link-local address)", false},
      {entry.URL(), "127.0.0.1 port " + std::to_string(site.Port()) + " (loopback address)", true},
  };
  if (six) targets.push_back({six->URL(), "::1 port " + std::to_string(six->Port()) + " (loopback address)", true});

  for (const bool allowed : {false, true}) {
    config::Config config = testing::MultiSite();
    // Retries are on so that a refusal that was wrongly retried would show as three attempts
    // instead of one.
    config.SiteRetry = 2;
    if (allowed) config.AllowPrivateNetworks = true;
    for (const auto& target : targets) {
      // Nothing is set up to answer at the private and link-local addresses, so once allowed they
      // would only produce real connection attempts.
      if (allowed && !target.reachable) continue;
      SCOPED_TRACE(target.siteURL + (allowed ? " allowed" : " refused"));
      const bool viaEntry = target.siteURL == entry.URL();
      // Only the refused redirect case needs the special check; the allowed pass has to work with
      // the client's usual one.
      RealQueue queue(config, viaEntry && !allowed ? std::optional<site::PeerCheck>(exceptEntry) : std::nullopt);
      testing::Harness harness(config, AdaptQueueProcessor(queue.processor));
      // The fake sites count across all cases, so each case compares with the total before it.
      // Requests to `entry` are left out: only arrival at a redirect's target matters here.
      const size_t before = site.Count(path) + (six ? six->Count(path) : 0);

      const auto result = harness.Client().Post("/trigger/site-key", triggerBody(target.siteURL), "application/json");
      ASSERT_TRUE(result);
      const size_t reached = site.Count(path) + (six ? six->Count(path) : 0) - before;
      if (allowed) {
        EXPECT_EQ(result->status, 200) << result->body;
        EXPECT_EQ(reached, 1u);
        continue;
      }
      EXPECT_EQ(result->status, 500);
      EXPECT_EQ(result->body, kFetchFailed);
      EXPECT_EQ(reached, 0u) << "nothing reached a site on loopback";
      const auto failed = harness.Log().WithMessage("Failed to fetch pending builds");
      ASSERT_EQ(failed.size(), 1u);
      const std::string error = failed[0].Find("error")->Text();
      EXPECT_NE(error.find("request failed after 1 attempts: GET"), std::string::npos) << error;
      EXPECT_NE(error.find("destination refused: "), std::string::npos) << error;
      EXPECT_NE(error.find(target.refusal), std::string::npos) << error;
      EXPECT_EQ(error.find("site-key"), std::string::npos) << "the key is masked: " << error;
      // The client logs into the queue's own sink, so the refusal is looked for there and not in
      // the harness's log.
      EXPECT_EQ(queue.sink->Count("Site request refused"), 1u) << "one attempt, no retries";
    }
  }
  // Two runs use the entry. It is asked once in each: when its redirect is refused there is no
  // retry, and when it is allowed the first attempt succeeds.
  EXPECT_EQ(entry.Count(path), 2u) << "the entry was asked once refused, once allowed";
}

// Private networks are allowed here, so the list alone can be the reason for a refusal. The last
// request, for the listed site, shows that the same server still fetches.
TEST(TriggerWithTheQueue, SitesOutsideTheAllowedListGet403AndNothingIsFetched) {
  FakeSite site;
  const std::string path = "/api/v1/builds/pending/site-key";
  site.On("GET", path, {SiteAnswer{200, kPending}});
  config::Config config = testing::MultiSite();
  config.SiteRetry = 0;
  config.AllowPrivateNetworks = true;
  // Listed with a trailing slash but requested without one below: the two forms must count as the
  // same site.
  config.AllowedSites = {"https://shop.example.com", site.URL() + "/"};

  RealQueue queue(config);
  testing::Harness harness(config, AdaptQueueProcessor(queue.processor));
  auto client = harness.Client();
  // This reaches the same fake site under another name. It is still refused, because the list is
  // matched by the name given and not by where it leads.
  const std::string other = "http://localhost:" + std::to_string(site.Port());
  // Three near misses: another host name, the listed host with the next port (8080 listed would
  // make this 8081), and a listed address with more text behind it, which a mere prefix comparison
  // would accept.
  for (const std::string& named : {other, "http://127.0.0.1:" + std::to_string(site.Port() + 1), std::string("https://shop.example.com.evil")}) {
    const auto refused = client.Post("/trigger/site-key", triggerBody(named), "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403) << named;
    EXPECT_EQ(refused->body, R"({"data":false,"message":"Site not allowed","status":403})");
  }
  // The first name does lead to the running fake site, so a count of 0 shows that the refusal came
  // before any fetch.
  EXPECT_EQ(site.Count(path), 0u) << "nothing fetched for a site outside the list";
  EXPECT_EQ(harness.Log().Count("Trigger names a site that is not allowed"), 3u);

  const auto allowed = client.Post("/trigger/site-key", triggerBody(site.URL()), "application/json");
  ASSERT_TRUE(allowed);
  EXPECT_EQ(allowed->status, 200) << allowed->body;
  EXPECT_EQ(site.Count(path), 1u);
}

}  // namespace
}  // namespace zarvel::api

// The site client's requests as the server's metrics count them: every attempt by operation and
// outcome, against a fake site on 127.0.0.1 and a port where nothing listens.
#include "site/request_metrics.h"

#include <gtest/gtest.h>

#include "metrics/server_metrics.h"
#include "site/zarvel_client.h"
#include "support/fake_site.h"
#include "support/memory_sink.h"
#include "support/metrics_text.h"

namespace zarvel::site {
namespace {

using testing::FakeSite;
using testing::SiteAnswer;

// Checks the request counters by reading the registry's text output before and after a run of
// client calls and comparing the differences. Differences are needed because the registry is
// reached through a global function and may already hold counts from earlier requests. A series
// that has not appeared yet reads as 0, so the first request of its kind works too.
double requests(std::string_view operation, std::string_view outcome) {
  const std::string series =
      "zarvel_site_requests_total{operation=\"" + std::string(operation) + "\",outcome=\"" + std::string(outcome) + "\"}";
  return testing::SampleValue(metrics::ServerRegistry().Encode(), series).value_or(0);
}

// The _count series of a histogram gives the number of observations, so this returns how many
// attempts were timed, not how long they took.
double timed(std::string_view operation) {
  const std::string series = "zarvel_site_request_duration_seconds_count{operation=\"" + std::string(operation) + "\"}";
  return testing::SampleValue(metrics::ServerRegistry().Encode(), series).value_or(0);
}

TEST(SiteRequestMetrics, EachAttemptByOperationAndOutcome) {
  FakeSite site;
  const std::string key = "K3y-0042";
  // The answers are served in the order listed. With one retry configured, a single call meets the
  // 500, tries again and gets the 200.
  site.On("GET", "/api/v1/builds/pending/" + key, {{500, "down"}, {200, R"({"builds": []})"}});
  site.On("POST", "/api/v1/builds/7/status/" + key, {{200, "{}"}});
  site.On("GET", "/api/v1/keystores/ks/download/" + key, {{404, "no such keystore"}});
  const std::string closed = "http://127.0.0.1:" + std::to_string(testing::ClosedLoopbackPort());

  config::Config config;
  config.Key = key;
  config.SiteURL = site.URL();
  config.SiteRetry = 1;
  testing::CapturedLogger captured;
  // The empty Pause makes the retries follow at once, with no real waiting.
  ZarvelClient client(config, captured.logger, {.Pause = [](std::chrono::milliseconds) {}, .Timeout = {}, .CheckPeer = {}});

  // These readings must come before the first client call, or its attempts would be missing from
  // the differences.
  const double pendingOK = requests("pending_builds", "success"), pendingHTTP = requests("pending_builds", "http_error"),
               pendingNet = requests("pending_builds", "network_error"), statusOK = requests("build_status", "success"),
               keystoreHTTP = requests("keystore_download", "http_error"), pendingTimed = timed("pending_builds");

  ASSERT_TRUE(client.GetPendingBuilds().has_value());                  // 500, then 200
  EXPECT_FALSE(client.GetPendingBuildsDynamic(closed, key).has_value());  // two attempts, no answer
  models::StatusUpdateRequest update;
  update.Status = "completed";
  ASSERT_TRUE(client.UpdateBuildStatus("7", update).has_value());
  // One call adds one http_error below although a retry is configured: keystore downloads are not
  // repeated.
  EXPECT_FALSE(client.DownloadKeystore("ks").has_value());

  EXPECT_EQ(requests("pending_builds", "success") - pendingOK, 1);
  EXPECT_EQ(requests("pending_builds", "http_error") - pendingHTTP, 1);
  EXPECT_EQ(requests("pending_builds", "network_error") - pendingNet, 2);
  EXPECT_EQ(requests("build_status", "success") - statusOK, 1);
  EXPECT_EQ(requests("keystore_download", "http_error") - keystoreHTTP, 1);
  // Two attempts were answered and two found no listener. All four are timed, so the histogram
  // also covers attempts that got no answer.
  EXPECT_EQ(timed("pending_builds") - pendingTimed, 4);
}

}  // namespace
}  // namespace zarvel::site

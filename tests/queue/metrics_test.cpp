// What the queue records in the server's metrics: each finished build by outcome, platform, build
// type and format with its duration, and the workers that are busy, also while a report waits on
// the site.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "metrics/server_metrics.h"
#include "queue/processor.h"
#include "site/zarvel_client.h"
#include "support/fake_site.h"
#include "support/memory_sink.h"
#include "support/metrics_text.h"

namespace zarvel::queue {
namespace {

using namespace std::chrono_literals;
using testing::FakeSite;
using testing::SiteAnswer;

double sample(const std::string& series) {
  return testing::SampleValue(metrics::ServerRegistry().Encode(), series).value_or(0);
}

// Builds "fail-*" fail; every build moves the steady clock on by 95 s.
class ClockedBuilder : public builders::PlatformBuilder {
 public:
  builders::BuildOutcome BuildWithLogs(const models::BuildRequest& request) override {
    nanos += std::chrono::nanoseconds(95s).count();
    if (request.ID.starts_with("fail-")) return {Fail("gradle failed"), ""};
    return {"./storage/builds/" + request.ID + ".aab", ""};
  }
  std::string PlatformID() const override { return "android-webview"; }
  void SetZarvelClient(std::shared_ptr<site::KeystoreSource>) override {}

  std::atomic<int64_t> nanos = 0;
};

TEST(QueueMetrics, FinishedBuildsAndBusyWorkers) {
  FakeSite site;
  const std::string key = "k";
  site.On("GET", "/api/v1/builds/pending/" + key, {SiteAnswer{200, R"({"builds": [
      {"id": "ok-1", "build_type": "release", "platform": "android-webview", "config": {"build_format": "aab"}},
      {"id": "fail-1", "build_type": "debug"}]})"}});
  site.SetDefault([](const testing::SiteRequest&) { return SiteAnswer{200, ""}; });
  site.On("POST", "/api/v1/builds/fail-1/status/" + key, {SiteAnswer{200, ""}});
  site.Hold("POST", "/api/v1/builds/fail-1/status/" + key);

  config::Config config;
  config.SiteURL = site.URL();
  config.Key = key;
  config.SiteRetry = 0;
  testing::CapturedLogger captured;
  auto client = std::make_shared<site::ZarvelClient>(config, captured.logger,
                                                     site::ZarvelClientOptions{.Pause = {}, .Timeout = 10s, .CheckPeer = {}});
  auto builder = std::make_shared<ClockedBuilder>();
  ProcessorOptions options;
  options.SteadyNow = [&builder] {
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(builder->nanos));
  };

  const std::string completed =
      R"(zarvel_builds_finished_total{outcome="completed",platform="android-webview",build_type="release",format="aab"})";
  const std::string failed =
      R"(zarvel_builds_finished_total{outcome="failed",platform="android-webview",build_type="debug",format="apk"})";
  const double completedBefore = sample(completed), failedBefore = sample(failed);
  const double slowBefore = sample(R"(zarvel_build_duration_seconds_bucket{outcome="completed",le="120"})") -
                            sample(R"(zarvel_build_duration_seconds_bucket{outcome="completed",le="60"})");

  auto processor = std::make_unique<Processor>(config, client, builder, captured.logger,
                                               std::make_shared<BuildQueue>(10), StatusMap{}, options);
  processor->Start();
  ASSERT_TRUE(processor->FetchAndQueueBuilds());

  // The failed build's report waits on the site: the build is over, its worker is still busy.
  ASSERT_TRUE(site.WaitForRequests("/api/v1/builds/fail-1/status/" + key, 1));
  EXPECT_EQ(processor->ProcessingCount(), 0);
  EXPECT_EQ(sample("zarvel_build_workers_busy"), 1);
  EXPECT_EQ(sample(completed) - completedBefore, 1);
  EXPECT_EQ(sample(failed) - failedBefore, 1);
  EXPECT_EQ(sample(R"(zarvel_build_duration_seconds_bucket{outcome="completed",le="120"})") -
                sample(R"(zarvel_build_duration_seconds_bucket{outcome="completed",le="60"})") - slowBefore,
            1);

  site.Release("POST", "/api/v1/builds/fail-1/status/" + key);
  ASSERT_TRUE(captured.sink->WaitFor("Build status updated successfully", 2));
  processor.reset();  // waits for the worker to finish its round
  EXPECT_EQ(sample("zarvel_build_workers_busy"), 0);
}

}  // namespace
}  // namespace zarvel::queue

// The server's metrics as the parts of the server record them, read back from the exposition text,
// which promtool (Debian's prometheus package) accepts.
#include "metrics/server_metrics.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/metrics_text.h"
#include "support/temp_dir.h"
#include "util/process.h"

namespace zarvel::metrics {
namespace {

using namespace std::chrono_literals;

std::optional<double> sample(const std::string& text, const std::string& series) {
  return testing::SampleValue(text, series);
}

double valueOr0(const std::string& text, const std::string& series) { return sample(text, series).value_or(0); }

std::string scrape() {
  return Exposition({.Queued = 3, .Running = 2, .Workers = 2, .Version = "1.1.2", .Hosted = true});
}

// `promtool check metrics` over the text: its exit status 0 and no complaint.
void expectPromtoolAccepts(const std::string& text) {
  testing::TempDir dir;
  const auto file = dir.Write("metrics.txt", text);
  util::SpawnOptions options;
  options.argv = {"sh", "-c", "exec promtool check metrics < \"$1\"", "sh", file.string()};
  const auto run = util::RunCollect(options);
  ASSERT_TRUE(run.has_value()) << run.error().Message();
  EXPECT_TRUE(run->status.Success()) << run->status.Describe() << "\n" << run->output;
  EXPECT_EQ(run->output, "");
}

TEST(ServerMetrics, BuildsByOutcomeWithBoundedLabels) {
  const std::string before = scrape();
  const std::string completed =
      "zarvel_builds_finished_total{outcome=\"completed\",platform=\"android-webview\",build_type=\"release\",format=\"aab\"}";
  const std::string failed =
      "zarvel_builds_finished_total{outcome=\"failed\",platform=\"android-webview\",build_type=\"debug\",format=\"apk\"}";
  BuildFinished({true, "android-webview", "release", "aab", 95s});
  BuildFinished({false, "android-webview", "staging", "", 2s});  // built as a debug APK
  BuildFinished({false, "android-webview", "", "zip", 2s});

  // Seven more platforms keep their names; after eight, and for anything that is not a short
  // plain name (a key, a URL), the label is "other".
  for (int i = 1; i <= 7; ++i) BuildFinished({false, "p" + std::to_string(i), "debug", "apk", 1s});
  BuildFinished({false, "p8", "debug", "apk", 1s});
  BuildFinished({false, "https://site.example/key", "debug", "apk", 1s});
  BuildFinished({false, "Android", "debug", "apk", 1s});

  const std::string after = scrape();
  EXPECT_EQ(valueOr0(after, completed) - valueOr0(before, completed), 1);
  EXPECT_EQ(valueOr0(after, failed) - valueOr0(before, failed), 2);
  EXPECT_EQ(sample(after, "zarvel_builds_finished_total{outcome=\"failed\",platform=\"p7\",build_type=\"debug\",format=\"apk\"}"), 1);
  EXPECT_EQ(sample(after, "zarvel_builds_finished_total{outcome=\"failed\",platform=\"other\",build_type=\"debug\",format=\"apk\"}"), 3);
  EXPECT_EQ(after.find("p8"), std::string::npos);
  EXPECT_EQ(after.find("site.example"), std::string::npos);

  EXPECT_EQ(sample(after, "zarvel_build_duration_seconds_bucket{outcome=\"completed\",le=\"60\"}"), 0);
  EXPECT_EQ(sample(after, "zarvel_build_duration_seconds_bucket{outcome=\"completed\",le=\"120\"}"), 1);
  EXPECT_EQ(sample(after, "zarvel_build_duration_seconds_sum{outcome=\"completed\"}"), 95);
  expectPromtoolAccepts(after);
}

TEST(ServerMetrics, EachPartRecordsAndTheScrapeState) {
  const std::string before = scrape();
  {
    const BusyWorker one, two;
    EXPECT_EQ(sample(scrape(), "zarvel_build_workers_busy"), 2);
  }
  SiteRequestDone("pending_builds", "success", 20ms);
  SiteRequestDone("build_status", "network_error", 3s);
  testing::TempDir dir;
  AssetDownloadDone(true, dir.Write("logo.png", std::string(1000, 'x')));
  AssetDownloadDone(false, dir / "missing.png");
  KeystoreGenerationDone("success", 1500ms);
  KeystoreGenerationDone("invalid_request", 1ms);
  HTTPRequestDone("/queue", 200, 2ms);
  HTTPRequestDone("/download", 404, 1ms);
  HTTPRequestDone("other", 999, 1ms);

  const std::string after = scrape();
  const auto delta = [&](const std::string& series) { return valueOr0(after, series) - valueOr0(before, series); };
  EXPECT_EQ(sample(after, "zarvel_build_workers_busy"), 0);
  EXPECT_EQ(delta("zarvel_site_requests_total{operation=\"pending_builds\",outcome=\"success\"}"), 1);
  EXPECT_EQ(delta("zarvel_site_requests_total{operation=\"build_status\",outcome=\"network_error\"}"), 1);
  EXPECT_EQ(delta("zarvel_site_request_duration_seconds_bucket{operation=\"build_status\",le=\"2.5\"}"), 0);
  EXPECT_EQ(delta("zarvel_site_request_duration_seconds_bucket{operation=\"build_status\",le=\"5\"}"), 1);
  EXPECT_EQ(delta("zarvel_asset_downloads_total{outcome=\"success\"}"), 1);
  EXPECT_EQ(delta("zarvel_asset_downloads_total{outcome=\"failure\"}"), 1);
  EXPECT_EQ(delta("zarvel_asset_download_bytes_total"), 1000);
  EXPECT_EQ(delta("zarvel_keystore_generations_total{outcome=\"success\"}"), 1);
  EXPECT_EQ(delta("zarvel_keystore_generations_total{outcome=\"invalid_request\"}"), 1);
  EXPECT_EQ(delta("zarvel_keystore_generation_duration_seconds_count"), 2);
  EXPECT_EQ(delta("zarvel_http_requests_total{route=\"/queue\",status=\"200\"}"), 1);
  EXPECT_EQ(delta("zarvel_http_requests_total{route=\"/download\",status=\"404\"}"), 1);
  EXPECT_EQ(delta("zarvel_http_requests_total{route=\"other\",status=\"other\"}"), 1);
  // Series with every label known are there before anything happened.
  EXPECT_TRUE(sample(before, "zarvel_site_requests_total{operation=\"keystore_download\",outcome=\"http_error\"}"));

  EXPECT_EQ(sample(after, "zarvel_builds_queued"), 3);
  EXPECT_EQ(sample(after, "zarvel_builds_running"), 2);
  EXPECT_EQ(sample(after, "zarvel_build_workers"), 2);
  EXPECT_EQ(sample(after, "zarvel_server_info{version=\"1.1.2\",mode=\"hosted\"}"), 1);
  EXPECT_GT(valueOr0(after, "process_resident_memory_bytes"), 0);
  EXPECT_GT(valueOr0(after, "process_open_fds"), 0);
  EXPECT_GT(valueOr0(after, "process_start_time_seconds"), 1.6e9);
  EXPECT_GE(valueOr0(after, "process_cpu_seconds_total"), valueOr0(before, "process_cpu_seconds_total"));
  expectPromtoolAccepts(after);
}

}  // namespace
}  // namespace zarvel::metrics

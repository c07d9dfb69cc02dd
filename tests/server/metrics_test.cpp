// The real program's metrics and log format: promtool (Debian's prometheus package) accepts the
// metrics after builds of each outcome while the console log is JSON, and a real Prometheus server
// on loopback scrapes a hosted server and reports it up.
#include <gtest/gtest.h>
#include <httplib.h>

#include <csignal>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "hosts.h"
#include "support/fake_site.h"
#include "support/metrics_text.h"
#include "util/process.h"

namespace zarvel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::BuildHost;
using testing::ChildProcess;
using testing::FakeSite;
using testing::SiteAnswer;

constexpr const char* kKey = "metrics-Key-8842";

std::string pendingBuild(const std::string& id, const std::string& format) {
  return json{{"id", id},
              {"platform", "android-webview"},
              {"build_type", "debug"},
              {"config",
               {{"app_name", "Shop"}, {"app_id", "com.example.shop"}, {"layout_template", "blank"},
                {"build_format", format}}}}
      .dump();
}

double sample(const std::string& text, const std::string& series) {
  return testing::SampleValue(text, series).value_or(-1);
}

TEST(ServerMetrics, PromtoolAcceptsThemAfterBuildsOfEachOutcome) {
  const fs::path promtool = testing::FindProgram("promtool");
  ASSERT_FALSE(promtool.empty()) << "promtool is missing (Debian package prometheus; scripts/install-deps)";
  BuildHost host;
  testing::WriteScriptProject(host.dir, "apk");
  FakeSite site;
  // One build completes; the AAB build fails, since the script writes no bundle.
  site.On("GET", std::string("/api/v1/builds/pending/") + kKey,
          {SiteAnswer{200, "{\"builds\": [" + pendingBuild("b-ok", "apk") + "," + pendingBuild("b-bad", "aab") + "]}"}});
  site.SetDefault([](const testing::SiteRequest&) { return SiteAnswer{200, "OK", "text/plain"}; });
  ASSERT_TRUE(host.Start(ZARVEL_FIXTURE_BUILDER_PATH, {std::string("--key=") + kKey, "--site-url=" + site.URL()},
                         {"BUILDSERVER_LOG_FORMAT=json"}))
      << host.process->Stderr();
  for (const char* id : {"b-ok", "b-bad"}) {
    ASSERT_TRUE(site.WaitForRequests(std::string("/api/v1/builds/") + id + "/status/" + kKey, 1))
        << host.process->Stderr();
  }
  EXPECT_EQ(json::parse(site.Requests(std::string("/api/v1/builds/b-bad/status/") + kKey)[0].Body)["status"], "failed");

  // The site has both reports; the server counts each once its answer is read, a moment later.
  httplib::Client client("127.0.0.1", host.port);
  std::string text;
  for (int attempt = 0; attempt < 200; ++attempt) {
    const auto scraped = client.Get(std::string("/metrics/") + kKey);
    ASSERT_TRUE(scraped);
    ASSERT_EQ(scraped->status, 200) << scraped->body;
    text = scraped->body;
    if (sample(text, R"(zarvel_site_requests_total{operation="build_status",outcome="success"})") == 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(sample(text, R"(zarvel_builds_finished_total{outcome="completed",platform="android-webview",build_type="debug",format="apk"})"), 1);
  EXPECT_EQ(sample(text, R"(zarvel_builds_finished_total{outcome="failed",platform="android-webview",build_type="debug",format="aab"})"), 1);
  EXPECT_EQ(sample(text, R"(zarvel_build_duration_seconds_count{outcome="completed"})"), 1);
  EXPECT_EQ(sample(text, R"(zarvel_site_requests_total{operation="pending_builds",outcome="success"})"), 1);
  EXPECT_EQ(sample(text, R"(zarvel_site_requests_total{operation="build_status",outcome="success"})"), 2);
  EXPECT_EQ(sample(text, "zarvel_builds_queued"), 0);
  EXPECT_EQ(sample(text, "zarvel_build_workers"), 1);
  EXPECT_EQ(sample(text, R"(zarvel_server_info{version="1.1.2",mode="single"})"), 1);
  EXPECT_GT(sample(text, "process_resident_memory_bytes"), 0);
  EXPECT_EQ(text.find(kKey), std::string::npos);

  testing::TempDir dir;
  const fs::path file = dir.Write("metrics.txt", text);
  util::SpawnOptions check;
  check.argv = {"sh", "-c", "exec \"$1\" check metrics < \"$2\"", "sh", promtool.string(), file.string()};
  const auto checked = util::RunCollect(check);
  ASSERT_TRUE(checked.has_value()) << checked.error().Message();
  EXPECT_TRUE(checked->status.Success()) << checked->output;
  EXPECT_EQ(checked->output, "");

  // The console log is one JSON object a line, with the key nowhere in it.
  host.process->Signal(SIGTERM);
  ASSERT_TRUE(host.process->Wait());
  std::istringstream lines(host.process->Stderr());
  int entries = 0;
  bool completedLine = false;
  for (std::string line; std::getline(lines, line);) {
    json entry;
    ASSERT_NO_THROW(entry = json::parse(line)) << line;
    ASSERT_TRUE(entry.is_object() && entry.contains("time") && entry.contains("level") && entry.contains("msg")) << line;
    completedLine = completedLine || (entry["msg"] == "Build completed successfully" && entry["build_id"] == "b-ok");
    ++entries;
  }
  EXPECT_GT(entries, 10);
  EXPECT_TRUE(completedLine) << host.process->Stderr();
  EXPECT_EQ(host.process->Stderr().find(kKey), std::string::npos);
}

// Prometheus from Debian's package scrapes a hosted server with its metrics key: the target is up
// and the samples are queryable. (Prometheus applies its targets on a 5-second tick, so this takes
// about five seconds.)
TEST(ServerMetrics, ARealPrometheusScrapesTheServer) {
  const fs::path prometheus = testing::FindProgram("prometheus");
  ASSERT_FALSE(prometheus.empty()) << "prometheus is missing (Debian package prometheus; scripts/install-deps)";
  BuildHost host;
  ASSERT_TRUE(host.Start(ZARVEL_BUILDER_PATH, {"--hosted", "--build-workers=3"}, {"BUILDSERVER_METRICS_KEY=m3trics"}))
      << host.process->Stderr();

  testing::TempDir dir;
  const int webPort = testing::ClosedLoopbackPort();
  dir.Write("prometheus.yml", "global:\n  scrape_interval: 200ms\n  scrape_timeout: 200ms\n"
                              "scrape_configs:\n  - job_name: zarvel\n    metrics_path: /metrics/m3trics\n"
                              "    static_configs:\n      - targets: ['127.0.0.1:" +
                                  std::to_string(host.port) + "']\n");
  ChildProcess server({prometheus.string(), "--config.file=" + (dir / "prometheus.yml").string(),
                       "--storage.tsdb.path=" + (dir / "data").string(),
                       "--web.listen-address=127.0.0.1:" + std::to_string(webPort)},
                      dir.Path());
  ASSERT_TRUE(server.WaitForStderr("Server is ready to receive web requests.")) << server.Stderr();
  // The first scrape reaches the server (its request log) within Prometheus' target tick.
  ASSERT_TRUE(host.process->WaitForStdout("GET     \"/metrics/****\"", std::chrono::seconds(60)))
      << server.Stderr();

  // Prometheus records the target's health just after the scrape; nothing announces it, so its
  // API is asked a few times, briefly.
  httplib::Client api("127.0.0.1", webPort);
  json target;
  for (int attempt = 0; attempt < 200; ++attempt) {
    const auto targets = api.Get("/api/v1/targets?state=active");
    ASSERT_TRUE(targets);
    const json answer = json::parse(targets->body);
    ASSERT_EQ(answer["data"]["activeTargets"].size(), 1u) << targets->body;
    target = answer["data"]["activeTargets"][0];
    if (target["health"] == "up") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(target["health"], "up") << target.dump(2);
  EXPECT_EQ(target["lastError"], "") << target.dump(2);

  const auto query = api.Get("/api/v1/query?query=zarvel_build_workers");
  ASSERT_TRUE(query);
  const json result = json::parse(query->body)["data"]["result"];
  ASSERT_EQ(result.size(), 1u) << query->body;
  EXPECT_EQ(result[0]["value"][1], "3");
  EXPECT_EQ(result[0]["metric"]["job"], "zarvel");

  server.Signal(SIGTERM);
  const auto ended = server.Wait();
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->code, 0) << server.Stderr();
}

}  // namespace
}  // namespace zarvel

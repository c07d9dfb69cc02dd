// The build queue processor against a fake site on 127.0.0.1, with the real site client and a
// scripted builder whose builds can be held, failed, and made to take a given time.
#include "queue/processor.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <set>

#include "builders/registry.h"
#include "site/zarvel_client.h"
#include "support/fake_site.h"
#include "support/memory_sink.h"
#include "util/strings.h"

namespace zarvel::queue {
namespace {

using namespace std::chrono_literals;
using testing::FakeSite;
using testing::SiteAnswer;

constexpr const char* kKey = "configured-key";

// A steady clock that moves only when a build says so.
class FakeClock {
 public:
  std::chrono::steady_clock::time_point Now() const {
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(nanos_.load()));
  }
  void Advance(std::chrono::nanoseconds by) { nanos_ += by.count(); }

 private:
  std::atomic<int64_t> nanos_ = 1'000'000'000;
};

// Builds succeed with "./storage/builds/<id>.apk" unless scripted otherwise.
class ScriptedBuilder : public builders::PlatformBuilder {
 public:
  explicit ScriptedBuilder(FakeClock& clock) : clock_(clock) {}

  struct Script {
    std::optional<std::string> error;
    std::string log;
    std::chrono::nanoseconds takes{0};
  };

  void Set(const std::string& id, Script script) {
    std::lock_guard lock(mu_);
    scripts_[id] = std::move(script);
  }
  void Hold(const std::string& id) {
    std::lock_guard lock(mu_);
    held_.insert(id);
  }
  void Release(const std::string& id) {
    std::lock_guard lock(mu_);
    held_.erase(id);
    changed_.notify_all();
  }
  void ReleaseAll() {
    std::lock_guard lock(mu_);
    held_.clear();
    releasedAll_ = true;
    changed_.notify_all();
  }
  // Waits until the builder has been called `count` times for `id`.
  bool WaitStarted(const std::string& id, int count = 1) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, 20s, [&] { return started_[id] >= count; });
  }
  int Started(const std::string& id) {
    std::lock_guard lock(mu_);
    return started_[id];
  }

  builders::BuildOutcome BuildWithLogs(const models::BuildRequest& request) override {
    Script script;
    {
      std::unique_lock lock(mu_);
      ++started_[request.ID];
      changed_.notify_all();
      changed_.wait(lock, [&] { return releasedAll_ || !held_.contains(request.ID); });
      if (auto it = scripts_.find(request.ID); it != scripts_.end()) script = it->second;
    }
    clock_.Advance(script.takes);
    // "{key}" stands for the build's composite key, as in a workspace path.
    const std::string& key = request.Identity.CompositeKey();
    script.log = util::ReplaceAll(script.log, "{key}", key);
    if (script.error) return {Fail(util::ReplaceAll(*script.error, "{key}", key)), script.log};
    return {"./storage/builds/" + request.ID + ".apk", script.log.empty() ? "built " + request.ID : script.log};
  }
  std::string PlatformID() const override { return "android-webview"; }
  void SetZarvelClient(std::shared_ptr<site::KeystoreSource>) override {}

 private:
  FakeClock& clock_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::map<std::string, Script> scripts_;
  std::set<std::string> held_;
  std::map<std::string, int> started_;
  bool releasedAll_ = false;
};

std::string statusPath(const std::string& id, const std::string& key = kKey) {
  return "/api/v1/builds/" + id + "/status/" + key;
}

std::string pendingPath(const std::string& key = kKey) { return "/api/v1/builds/pending/" + key; }

std::string buildsJSON(const std::vector<std::string>& ids) {
  nlohmann::json builds = nlohmann::json::array();
  for (const auto& id : ids) builds.push_back({{"id", id}, {"build_type", "debug"}});
  return nlohmann::json{{"builds", builds}}.dump();
}

class ProcessorTest : public ::testing::Test {
 protected:
  ProcessorTest() {
    // Status reports are accepted unless a test scripts otherwise.
    site.SetDefault([](const testing::SiteRequest&) { return SiteAnswer{200, ""}; });
  }

  ~ProcessorTest() override {
    builder->ReleaseAll();
    processor.reset();
  }

  void start(int64_t workers = 1, int64_t buffer = 100, std::shared_ptr<builders::PlatformBuilder> using_ = nullptr) {
    config::Config config;
    config.SiteURL = site.URL();
    config.Key = kKey;
    config.SiteRetry = 0;
    config.BuildWorkers = workers;
    config.BuildBuffer = buffer;
    site::ZarvelClientOptions options;
    options.Pause = [](std::chrono::milliseconds) {};
    options.Timeout = 10s;
    auto zarvelClient = std::make_shared<site::ZarvelClient>(config, captured.logger, options);
    queue = std::make_shared<BuildQueue>(static_cast<size_t>(buffer));
    ProcessorOptions processorOptions;
    processorOptions.SteadyNow = [this] { return clock.Now(); };
    processor = std::make_unique<Processor>(config, zarvelClient, using_ ? using_ : builder, captured.logger, queue,
                                            StatusMap{}, processorOptions);
    processor->Start();
  }

  // The one status report the site got for the build, as JSON.
  nlohmann::json reportOf(const std::string& id, const std::string& key = kKey, FakeSite* to = nullptr) {
    FakeSite& target = to ? *to : site;
    EXPECT_TRUE(target.WaitForRequests(statusPath(id, key), 1)) << id;
    const auto requests = target.Requests(statusPath(id, key));
    if (requests.empty()) return nullptr;
    return nlohmann::json::parse(requests[0].Body);
  }

  FakeSite site;
  testing::CapturedLogger captured;
  FakeClock clock;
  std::shared_ptr<ScriptedBuilder> builder = std::make_shared<ScriptedBuilder>(clock);
  std::shared_ptr<BuildQueue> queue;
  std::unique_ptr<Processor> processor;
};

TEST(LogTail, KeepsTheEndAtACharacterBoundary) {
  EXPECT_EQ(KeepLogTail("short", 10), "short");
  EXPECT_EQ(KeepLogTail("0123456789", 4), "6789");
  // "é" is two bytes; a cut through it starts after it.
  EXPECT_EQ(KeepLogTail("ab\xC3\xA9xyz", 4), "xyz");
  EXPECT_EQ(KeepLogTail("ab\xC3\xA9xyz", 5), "\xC3\xA9xyz");
}

TEST_F(ProcessorTest, DuplicateInOneAnswerIsQueuedOnce) {
  site.On("GET", pendingPath(), {SiteAnswer{200, buildsJSON({"a", "a", "b"})}});
  start();
  ASSERT_TRUE(processor->FetchAndQueueBuilds());
  EXPECT_EQ(reportOf("a")["status"], "completed");
  EXPECT_EQ(reportOf("b")["status"], "completed");
  const auto skipped = captured.sink->WithMessage("Build already in queue, skipping");
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_EQ(skipped[0].level, logging::Level::Debug);
  EXPECT_EQ(skipped[0].Find("build_id")->Text(), "a");
  EXPECT_EQ(skipped[0].Find("composite_key"), nullptr);
  EXPECT_EQ(builder->Started("a"), 1);
  EXPECT_EQ(site.Count(statusPath("a")), 1u);

  const auto added = captured.sink->WithMessage("Build added to queue");
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(added[0].Find("build_type")->Text(), "debug");
  ASSERT_TRUE(captured.sink->WaitFor("Build completed successfully", 2));
  EXPECT_EQ(processor->CompletedCount(), 2);
  EXPECT_EQ(processor->PendingCount(), 0);
  EXPECT_EQ(processor->ProcessingCount(), 0);
  EXPECT_EQ(processor->FailedCount(), 0);
  auto status = processor->GetBuildStatus("b");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->Status, "completed");
  EXPECT_EQ(status->Message, "Build completed successfully");
  EXPECT_EQ(status->ArtifactPath, "./storage/builds/b.apk");
  EXPECT_EQ(status->BuildLogs, "built b");
  EXPECT_FALSE(processor->GetBuildStatus("c"));
}

TEST_F(ProcessorTest, KnownBuildsAreSkippedWhileBuildingAndAfterFailing) {
  site.On("GET", pendingPath(), {SiteAnswer{200, buildsJSON({"a"})}});
  builder->Hold("a");
  builder->Set("a", {"gradle exploded", "FAILURE: Build failed", 0ns});
  start();
  ASSERT_TRUE(processor->FetchAndQueueBuilds());
  ASSERT_TRUE(builder->WaitStarted("a"));
  auto processing = processor->GetBuildStatus("a");
  ASSERT_TRUE(processing);
  EXPECT_EQ(processing->Status, "processing");
  EXPECT_EQ(processing->Message, "Build is being processed");
  EXPECT_NE(processing->StartedAt, models::Time{});
  EXPECT_EQ(processor->ProcessingCount(), 1);

  ASSERT_TRUE(processor->FetchAndQueueBuilds());  // while building
  builder->Release("a");
  const auto report = reportOf("a");
  EXPECT_EQ(report, nlohmann::json::parse(R"({"status": "failed", "message": "Build failed: gradle exploded",
                                               "error": "gradle exploded", "build_logs": "FAILURE: Build failed"})"))
      << "no build_duration under one second";

  ASSERT_TRUE(processor->FetchAndQueueBuilds());  // after failing
  EXPECT_EQ(captured.sink->Count("Build already in queue, skipping"), 2u);
  EXPECT_EQ(builder->Started("a"), 1);
  EXPECT_EQ(processor->FailedCount(), 1);
  auto failed = processor->GetBuildStatus("a");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->Status, "failed");
  EXPECT_EQ(failed->Error, "gradle exploded");
  EXPECT_EQ(failed->ArtifactPath, "");
  const auto logged = captured.sink->WithMessage("Build failed");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].level, logging::Level::Error);
  EXPECT_EQ(logged[0].Find("error")->Text(), "gradle exploded");
  EXPECT_EQ(logged[0].Find("worker_id")->Text(), "1");
  EXPECT_EQ(logged[0].Find("duration")->Text(), "0s");
}

TEST_F(ProcessorTest, DurationsAreWholeSecondsTruncated) {
  site.On("GET", pendingPath(), {SiteAnswer{200, buildsJSON({"quick", "long", "broken"})}});
  builder->Set("quick", {std::nullopt, "", 999ms});
  builder->Set("long", {std::nullopt, "", 59900ms});
  builder->Set("broken", {"no gradlew", "", 1200ms});
  start();
  ASSERT_TRUE(processor->FetchAndQueueBuilds());
  EXPECT_FALSE(reportOf("quick").contains("build_duration"));
  EXPECT_EQ(reportOf("long")["build_duration"], 59);
  EXPECT_EQ(reportOf("broken")["build_duration"], 1);
  EXPECT_EQ(reportOf("long")["artifact_path"], "./storage/builds/long.apk");
  EXPECT_FALSE(reportOf("long").contains("error"));
  for (const char* id : {"quick", "long", "broken"}) EXPECT_EQ(site.Count(statusPath(id)), 1u) << id;
  const auto completed = captured.sink->WithMessage("Build completed successfully");
  ASSERT_EQ(completed.size(), 2u);
  EXPECT_EQ(completed[1].Find("duration")->Text(), "59s");
}

TEST_F(ProcessorTest, FetchWaitsForRoomInTheQueue) {
  site.On("GET", pendingPath(), {SiteAnswer{200, buildsJSON({"b1", "b2", "b3"})}});
  builder->Hold("b1");
  builder->Hold("b2");
  start(/*workers=*/1, /*buffer=*/1);
  auto fetch = std::async(std::launch::async, [&] { return processor->FetchAndQueueBuilds(); });

  // b1 is being built and b2 fills the queue; b3 is recorded "pending" before it goes in line,
  // and the fetch cannot end while it waits.
  ASSERT_TRUE(builder->WaitStarted("b1"));
  while (queue->Size() < 2) std::this_thread::yield();  // b2 in the queue, b3 in line behind it
  ASSERT_TRUE(processor->GetBuildStatus("b3"));
  EXPECT_EQ(processor->GetBuildStatus("b3")->Status, "pending");
  EXPECT_EQ(processor->GetBuildStatus("b3")->Message, "Build queued for processing");
  EXPECT_EQ(fetch.wait_for(0s), std::future_status::timeout);
  EXPECT_EQ(processor->PendingCount(), 2);
  EXPECT_EQ(processor->ProcessingCount(), 1);

  builder->Release("b1");
  ASSERT_TRUE(fetch.get());
  EXPECT_EQ(queue->Size(), 1u) << "the worker took b2 before the fetch returned; b3 waits";
  ASSERT_TRUE(builder->WaitStarted("b2"));
  builder->Release("b2");
  EXPECT_EQ(reportOf("b3")["status"], "completed");
}

TEST_F(ProcessorTest, SitesKeepTheirBuildsApart) {
  FakeSite other;
  other.SetDefault([](const testing::SiteRequest&) { return SiteAnswer{200, ""}; });
  site.On("GET", pendingPath("key-one"), {SiteAnswer{200, buildsJSON({"7"})}});
  other.On("GET", pendingPath(" key-two "), {SiteAnswer{200, buildsJSON({"7"})}});
  builder->Set("7", {"failed in ./storage/workspaces/{key}/app", "e: file:///srv/storage/workspaces/{key}/Main.kt", 0ns});
  start(2);
  ASSERT_TRUE(processor->FetchAndQueueBuildsDynamic(site.URL(), "key-one"));
  ASSERT_TRUE(processor->FetchAndQueueBuildsDynamic(other.URL(), " key-two "));

  const auto first = reportOf("7", "key-one");
  const auto second = reportOf("7", " key-two ", &other);
  EXPECT_EQ(first["status"], "failed");
  EXPECT_EQ(first["error"], "failed in ./storage/workspaces/****_7/app");
  EXPECT_EQ(first["build_logs"], "e: file:///srv/storage/workspaces/****_7/Main.kt");
  EXPECT_EQ(second["status"], "failed");
  EXPECT_EQ(builder->Started("7"), 2);
  EXPECT_TRUE(processor->GetBuildStatus("key-one_7"));
  EXPECT_TRUE(processor->GetBuildStatus("key-two_7"));
  EXPECT_FALSE(processor->GetBuildStatus("7"));
  EXPECT_EQ(site.Count(statusPath("7")), 0u) << "nothing goes to the configured site with its key";
  EXPECT_EQ(other.Count(statusPath("7", "key-one")), 0u);

  const auto added = captured.sink->WithMessage("Build added to queue");
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(added[0].Find("composite_key")->Text(), "****_7");
  EXPECT_EQ(added[0].Find("site_url")->Text(), site.URL());
  EXPECT_EQ(added[1].Find("site_url")->Text(), other.URL());
  ASSERT_TRUE(captured.sink->WaitFor("Build failed", 2));
  const std::string logged = captured.sink->Text();
  EXPECT_EQ(logged.find("key-one"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("key-two"), std::string::npos) << logged;

  // Asked again, each site's build is known under its own key.
  ASSERT_TRUE(processor->FetchAndQueueBuildsDynamic(site.URL(), "key-one"));
  const auto skipped = captured.sink->WithMessage("Build already in queue, skipping");
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_EQ(skipped[0].Find("composite_key")->Text(), "****_7");
}

TEST_F(ProcessorTest, SiteKeyOfOnlySpacesGivesTheBareID) {
  site.On("GET", pendingPath("   "), {SiteAnswer{200, buildsJSON({"9"})}});
  start();
  ASSERT_TRUE(processor->FetchAndQueueBuildsDynamic(site.URL(), "   "));
  EXPECT_EQ(reportOf("9", "   ")["status"], "completed") << "reported with the site's own (blank) key";
  ASSERT_TRUE(processor->GetBuildStatus("9"));
  EXPECT_EQ(captured.sink->WithMessage("Build added to queue")[0].Find("composite_key")->Text(), "9");
}

TEST_F(ProcessorTest, UnsupportedPlatformFailsAndIsReported) {
  site.On("GET", pendingPath(), {SiteAnswer{200, R"({"builds": [{"id": "u1"}, {"id": "u2", "platform": "ios"}]})"}});
  testing::CapturedLogger registryLog;
  start(1, 100, builders::NewRegistry(config::Config{}, registryLog.logger, {}));
  ASSERT_TRUE(processor->FetchAndQueueBuilds());
  EXPECT_EQ(reportOf("u1"), nlohmann::json::parse(R"j({"status": "failed",
      "message": "Build failed: unsupported platform: android-webview (supported: none)",
      "error": "unsupported platform: android-webview (supported: none)"})j"));
  EXPECT_EQ(reportOf("u2")["error"], "unsupported platform: ios (supported: none)");
  ASSERT_TRUE(captured.sink->WaitFor("Build failed", 2));
  EXPECT_EQ(processor->FailedCount(), 2);
}

TEST_F(ProcessorTest, FailedReportChangesNothing) {
  site.On("GET", pendingPath(), {SiteAnswer{200, buildsJSON({"r"})}});
  site.On("POST", statusPath("r"), {SiteAnswer{503, "busy"}});
  start();
  ASSERT_TRUE(processor->FetchAndQueueBuilds());
  ASSERT_TRUE(captured.sink->WaitFor("Failed to notify Zarvel server"));
  const auto warned = captured.sink->WithMessage("Failed to notify Zarvel server");
  EXPECT_EQ(warned[0].level, logging::Level::Warn);
  EXPECT_EQ(warned[0].Find("build_id")->Text(), "r");
  EXPECT_EQ(warned[0].Find("error")->Text(),
            "failed to update build status for r: request failed after 1 attempts: HTTP 503 from " + site.URL() +
                "/api/v1/builds/r/status/****: busy");
  EXPECT_EQ(processor->GetBuildStatus("r")->Status, "completed");
  EXPECT_EQ(processor->CompletedCount(), 1);
}

TEST_F(ProcessorTest, StoredLogKeepsItsTailAndTheReportTheWhole) {
  std::string log;
  for (int i = 0; log.size() < 100 * 1024; ++i) log += "line " + std::to_string(i) + "\n";
  site.On("GET", pendingPath(), {SiteAnswer{200, buildsJSON({"big"})}});
  builder->Set("big", {std::nullopt, log, 0ns});
  start();
  ASSERT_TRUE(processor->FetchAndQueueBuilds());
  EXPECT_EQ(reportOf("big")["build_logs"], log);
  const auto stored = processor->GetBuildStatus("big");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->BuildLogs.size(), kStoredLogLimit);
  EXPECT_TRUE(log.ends_with(stored->BuildLogs));
}

TEST_F(ProcessorTest, FetchFailureQueuesNothing) {
  site.On("GET", pendingPath(), {SiteAnswer{502, "bad gateway"}});
  start();
  auto fetched = processor->FetchAndQueueBuilds();
  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.error().Message(), "failed to fetch pending builds: failed to get pending builds: request failed "
                                       "after 1 attempts: HTTP 502 from " +
                                           site.URL() + "/api/v1/builds/pending/****: bad gateway");
  EXPECT_EQ(processor->PendingCount(), 0);

  site.On("GET", pendingPath(), {SiteAnswer{200, R"({"builds": []})"}});
  ASSERT_TRUE(processor->FetchAndQueueBuilds());
  EXPECT_EQ(captured.sink->Count("No pending builds found"), 1u);
}

TEST_F(ProcessorTest, ConcurrentFetchesAcceptEachBuildOnce) {
  std::vector<std::string> ids;
  for (int i = 0; i < 20; ++i) ids.push_back("c" + std::to_string(i));
  site.On("GET", pendingPath(), {SiteAnswer{200, buildsJSON(ids)}});
  start(/*workers=*/2, /*buffer=*/2);
  std::vector<std::future<Status>> fetches;
  for (int i = 0; i < 4; ++i) {
    fetches.push_back(std::async(std::launch::async, [&] { return processor->FetchAndQueueBuilds(); }));
  }
  for (auto& fetch : fetches) ASSERT_TRUE(fetch.get());
  for (const auto& id : ids) {
    ASSERT_TRUE(site.WaitForRequests(statusPath(id), 1)) << id;
  }
  ASSERT_TRUE(captured.sink->WaitFor("Build completed successfully", ids.size()));
  for (const auto& id : ids) EXPECT_EQ(builder->Started(id), 1) << id;
  EXPECT_EQ(captured.sink->Count("Build already in queue, skipping"), 3 * ids.size());
  EXPECT_EQ(processor->CompletedCount(), static_cast<int64_t>(ids.size()));
  EXPECT_EQ(processor->PendingCount(), 0);
  EXPECT_EQ(processor->ProcessingCount(), 0);
}

TEST_F(ProcessorTest, WorkersStartAndStop) {
  start(2);
  ASSERT_TRUE(captured.sink->WaitFor("Worker started", 2));
  const auto starting = captured.sink->WithMessage("Starting build workers");
  ASSERT_EQ(starting.size(), 1u);
  EXPECT_EQ(starting[0].Find("workers")->Text(), "2");
  processor.reset();
  EXPECT_EQ(captured.sink->Count("Worker stopped"), 2u);
}

}  // namespace
}  // namespace zarvel::queue

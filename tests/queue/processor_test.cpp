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
#include "support/temp_dir.h"
#include "util/strings.h"

namespace zarvel::queue {
namespace {

using namespace std::chrono_literals;
using testing::FakeSite;
using testing::SiteAnswer;

// Stands for the key in the server's configuration. statusPath() and pendingPath() default to it,
// so a path without a key argument is one the plain calls use, while the Dynamic calls need the
// other site's key passed in.
constexpr const char* kKey = "configured-key";

// A steady clock that moves only when a build says so.
class FakeClock {
 public:
  std::chrono::steady_clock::time_point Now() const {
    // Nanoseconds convert to this time_point implicitly only where the steady clock's own tick is
    // as fine as a nanosecond; a coarser clock would need a duration_cast here.
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(nanos_.load()));
  }
  void Advance(std::chrono::nanoseconds by) { nanos_ += by.count(); }

 private:
  // Atomic because workers advance it from their own threads while the processor reads it. It
  // starts at one second, so even the first reading differs from a default time_point.
  std::atomic<int64_t> nanos_ = 1'000'000'000;
};

// Builds succeed with "./storage/builds/<id>.apk" unless scripted otherwise.
class ScriptedBuilder : public builders::PlatformBuilder {
 public:
  explicit ScriptedBuilder(FakeClock& clock) : clock_(clock) {}

  // What one build does. Without an error or a throw it succeeds; with an error it fails with that
  // text. The log goes back either way, and `takes` moves the fake clock without any real waiting.
  struct Script {
    std::optional<std::string> error;
    std::string log;
    std::chrono::nanoseconds takes{0};
    // Exception throws a std::runtime_error carrying `error`, or "thrown" if there is none. Other
    // throws an int, which a handler for std::exception does not catch.
    enum class Throws { Nothing, Exception, Other } throws = Throws::Nothing;
  };

  // The script is looked up after a hold ends, so one set while its build is held still applies to
  // that build.
  void Set(const std::string& id, Script script) {
    std::lock_guard lock(mu_);
    scripts_[id] = std::move(script);
  }
  // Holds the build inside BuildWithLogs, so it must be set before the build gets there; a build
  // already past the wait is not stopped.
  void Hold(const std::string& id) {
    std::lock_guard lock(mu_);
    held_.insert(id);
  }
  void Release(const std::string& id) {
    std::lock_guard lock(mu_);
    held_.erase(id);
    changed_.notify_all();
  }
  // Lasting, unlike Release(): releasedAll_ is not set back, so a Hold() made afterwards has no
  // effect. That lets the fixture shut down whatever a test left held.
  void ReleaseAll() {
    std::lock_guard lock(mu_);
    held_.clear();
    releasedAll_ = true;
    changed_.notify_all();
  }
  // Waits until the builder has been called `count` times for `id`.
  bool WaitStarted(const std::string& id, int count = 1) {
    std::unique_lock lock(mu_);
    // Starts are counted, not signalled, so a build that began before this call is seen too. After
    // 20 s without enough starts the answer is false, and the test fails instead of hanging.
    return changed_.wait_for(lock, 20s, [&] { return started_[id] >= count; });
  }
  int Started(const std::string& id) {
    std::lock_guard lock(mu_);
    return started_[id];
  }

  // Runs on a worker thread. It counts the start, waits out a hold and copies the script under the
  // lock, then plays the script without the lock, so that builds on other workers and the test's
  // own calls can go on.
  builders::BuildOutcome BuildWithLogs(const models::BuildRequest& request) override {
    Script script;
    {
      std::unique_lock lock(mu_);
      // Counted before the wait: WaitStarted() must return while the build is still held, since
      // tests use that moment to look at a build in progress.
      ++started_[request.ID];
      changed_.notify_all();
      // The wait gives up the mutex, which Release() and a second worker's build both need.
      changed_.wait(lock, [&] { return releasedAll_ || !held_.contains(request.ID); });
      if (auto it = scripts_.find(request.ID); it != scripts_.end()) script = it->second;
    }
    // The clock moves before the throw or the return, so a build that fails has a duration as
    // well.
    clock_.Advance(script.takes);
    if (script.throws == Script::Throws::Exception) throw std::runtime_error(script.error.value_or("thrown"));
    if (script.throws == Script::Throws::Other) throw 42;
    // "{key}" stands for the build's composite key, as in a workspace path.
    const std::string& key = request.Identity.CompositeKey();
    script.log = util::ReplaceAll(script.log, "{key}", key);
    if (script.error) return {Fail(util::ReplaceAll(*script.error, "{key}", key)), script.log};
    // An unscripted success still carries a log, "built <id>". A failure with an empty log keeps
    // it empty, so its report can be checked without build_logs.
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

// A log sink that throws once at an armed message of an armed build, and records the rest: a
// fault at that step of the worker.
class FaultySink : public logging::Sink {
 public:
  explicit FaultySink(std::shared_ptr<testing::MemorySink> records) : records_(std::move(records)) {}
  void Arm(std::string message, std::string buildID) {
    std::lock_guard lock(mu_);
    armed_.emplace(std::move(message), std::move(buildID));
  }
  // Runs on whichever thread logs, so the exception comes out of that thread's logging call.
  // Entries without a build_id cannot set off a fault.
  void Write(const logging::Entry& entry) override {
    const logging::Value* id = entry.Find("build_id");
    {
      std::lock_guard lock(mu_);
      // Erasing is both the test and the disarming: the pair matches once, and the next identical
      // entry is recorded. The entry that throws is not recorded, so counts of its message leave
      // it out.
      if (id != nullptr && armed_.erase({entry.message, id->Text()}) > 0) throw std::runtime_error("log sink broke");
    }
    records_->Write(entry);
  }

 private:
  const std::shared_ptr<testing::MemorySink> records_;
  std::mutex mu_;
  std::set<std::pair<std::string, std::string>> armed_;
};

// The real site client, except that the first status report of one build throws.
class ThrowingReports : public site::SiteClient {
 public:
  ThrowingReports(std::shared_ptr<site::SiteClient> real, std::string buildID)
      : real_(std::move(real)), buildID_(std::move(buildID)) {}
  Result<std::vector<models::BuildRequest>> GetPendingBuilds() const override { return real_->GetPendingBuilds(); }
  Result<std::vector<models::BuildRequest>> GetPendingBuildsDynamic(const std::string& url,
                                                                   const std::string& key) const override {
    return real_->GetPendingBuildsDynamic(url, key);
  }
  Status UpdateBuildStatus(const std::string& id, const models::StatusUpdateRequest& update) const override {
    // exchange() lets exactly one call throw even if two threads arrive together. It throws before
    // the real client is reached, so the site sees nothing of that attempt; later reports of the
    // same build go through.
    if (id == buildID_ && !thrown_.exchange(true)) throw std::runtime_error("connection pool exploded");
    return real_->UpdateBuildStatus(id, update);
  }
  Status UpdateBuildStatusDynamic(const std::string& id, const models::StatusUpdateRequest& update,
                                  const std::string& url, const std::string& key) const override {
    return real_->UpdateBuildStatusDynamic(id, update, url, key);
  }
  Result<std::string> DownloadKeystore(const std::string& id) const override { return real_->DownloadKeystore(id); }
  Result<std::string> DownloadKeystoreDynamic(const std::string& id, const std::string& url,
                                              const std::string& key) const override {
    return real_->DownloadKeystoreDynamic(id, url, key);
  }

 private:
  const std::shared_ptr<site::SiteClient> real_;
  const std::string buildID_;
  // Mutable because the client's interface is const, yet the first report has to be remembered.
  mutable std::atomic<bool> thrown_{false};
};

// The key goes into the path as given, blanks included. Tests with padded keys rely on this to
// show which form of the key the site was asked with.
std::string statusPath(const std::string& id, const std::string& key = kKey) {
  return "/api/v1/builds/" + id + "/status/" + key;
}

std::string pendingPath(const std::string& key = kKey) { return "/api/v1/builds/pending/" + key; }

// Keeps order and duplicates, so {"a", "a", "b"} gives three entries. No platform is named, which
// leaves that field to the processor's side.
std::string buildsJSON(const std::vector<std::string>& ids) {
  // Made an array explicitly: a default json value is null, and an empty list of ids would then
  // not come out as [].
  nlohmann::json builds = nlohmann::json::array();
  for (const auto& id : ids) builds.push_back({{"id", id}, {"build_type", "debug"}});
  return nlohmann::json{{"builds", builds}}.dump();
}

// A test scripts the site, the builder, the faults and wrapClient first and then calls start(),
// which builds the client, queue, outbox and processor from them. Afterwards it watches the
// outcome through the site's requests, the captured log, the processor's state and the OnReported
// count.
class ProcessorTest : public ::testing::Test {
 protected:
  ProcessorTest() {
    // Status reports are accepted unless a test scripts otherwise.
    site.SetDefault([](const testing::SiteRequest&) { return SiteAnswer{200, ""}; });
  }

  // The order matters: destroying the processor waits for its workers, and a worker inside a held
  // build would not come back. Its callbacks also use the clock, mutex and counters of this
  // fixture, so it has to go while they still exist.
  ~ProcessorTest() override {
    builder->ReleaseAll();
    processor.reset();
  }

  // Without using_ the scripted builder does the building. Without withOutbox the outbox stays
  // null, and a refused report is then not sent again.
  void start(int64_t workers = 1, int64_t buffer = 100, std::shared_ptr<builders::PlatformBuilder> using_ = nullptr,
             bool withOutbox = false) {
    config::Config config;
    config.SiteURL = site.URL();
    config.Key = kKey;
    // No retries inside the client: each call is one request, so request counts and the text
    // "after 1 attempts" are exact.
    config.SiteRetry = 0;
    config.BuildWorkers = workers;
    config.BuildBuffer = buffer;
    site::ZarvelClientOptions options;
    options.Pause = [](std::chrono::milliseconds) {};
    options.Timeout = 10s;
    zarvelClient = std::make_shared<site::ZarvelClient>(config, logger, options);
    // Wrapped before the outbox and the processor are made, because both are given this client and
    // both must go through the wrapper.
    if (wrapClient) zarvelClient = wrapClient(zarvelClient);
    // Shared with the processor so that a test can read the queue's size from outside.
    queue = std::make_shared<BuildQueue>(static_cast<size_t>(buffer));
    ProcessorOptions processorOptions;
    processorOptions.SteadyNow = [this] { return clock.Now(); };
    if (withOutbox) {
      // Sending again after a millisecond, then two (the sequence of pauses is the outbox's own test).
      outbox = std::make_shared<Outbox>(outboxDir(), zarvelClient, logger, OutboxOptions{1ms, 2ms});
      EXPECT_TRUE(outbox->Open());
      // Started after Open(), which loads the reports an earlier run left in the folder, so those
      // are sent again too.
      outbox->Start();
    }
    processorOptions.Reports = outbox;
    // Called on a worker thread with the build's composite key, which is the bare id for builds of
    // the configured site. Tests wait for this count when they check what happens after the report
    // has been handed on.
    processorOptions.OnReported = [this](const std::string& key) {
      std::lock_guard lock(reportedMutex);
      ++reported[key];
      reportedChanged.notify_all();
    };
    processor = std::make_unique<Processor>(config, zarvelClient, using_ ? using_ : builder, logger, queue,
                                            StatusMap{}, processorOptions);
    processor->Start();
  }

  // The one status report the site got for the build, as JSON.
  nlohmann::json reportOf(const std::string& id, const std::string& key = kKey, FakeSite* to = nullptr) {
    FakeSite& target = to ? *to : site;
    EXPECT_TRUE(target.WaitForRequests(statusPath(id, key), 1)) << id;
    const auto requests = target.Requests(statusPath(id, key));
    // After a timeout there is no requests[0] to read; the caller gets a JSON null instead. With
    // several requests the first one is returned, which is the worker's own attempt.
    if (requests.empty()) return nullptr;
    return nlohmann::json::parse(requests[0].Body);
  }

  // Waits until the worker has handed the build's report on (to the site or the outbox) `count`
  // times.
  bool waitReported(const std::string& key, int count = 1) {
    std::unique_lock lock(reportedMutex);
    // reported[key] starts at zero for an unknown key. As a count it also covers a report handed
    // on before this call, so the wake-up cannot be missed.
    return reportedChanged.wait_for(lock, 20s, [&] { return reported[key] >= count; });
  }

  std::filesystem::path outboxDir() const { return storage / "outbox"; }

  FakeSite site;
  testing::TempDir storage;
  std::shared_ptr<Outbox> outbox;
  testing::CapturedLogger captured;
  // Faults armed at steps of the worker; the processor and the site client log through it.
  std::shared_ptr<FaultySink> faults = std::make_shared<FaultySink>(captured.sink);
  // Debug level, since "Build already in queue, skipping" is logged there and several tests count
  // it.
  std::shared_ptr<logging::Logger> logger = std::make_shared<logging::Logger>(faults, logging::Level::Debug);
  // Set before start() to wrap the real site client.
  std::function<std::shared_ptr<site::SiteClient>(std::shared_ptr<site::SiteClient>)> wrapClient;
  std::shared_ptr<site::SiteClient> zarvelClient;
  std::mutex reportedMutex;
  std::condition_variable reportedChanged;
  std::map<std::string, int> reported;
  FakeClock clock;
  // Holds a reference to the clock, so it is declared after it and is destroyed first.
  std::shared_ptr<ScriptedBuilder> builder = std::make_shared<ScriptedBuilder>(clock);
  std::shared_ptr<BuildQueue> queue;
  std::unique_ptr<Processor> processor;
};

TEST(LogTail, KeepsTheEndAtACharacterBoundary) {
  EXPECT_EQ(KeepLogTail("short", 10), "short");
  // The limit counts bytes and keeps the end: the last 4 of 10 characters are "6789".
  EXPECT_EQ(KeepLogTail("0123456789", 4), "6789");
  // "é" is two bytes; a cut through it starts after it.
  EXPECT_EQ(KeepLogTail("ab\xC3\xA9xyz", 4), "xyz");
  // The text has 7 bytes, with "é" as the third and fourth. The last 5 begin at its first byte, so
  // it stays whole. The last 4 begin at its second byte, which is dropped, leaving 3 bytes: the
  // result may be shorter than the limit.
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
  // For the configured site the entry has no composite_key field; builds fetched from a named site
  // do log one, masked.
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
  // The request reaches the site before the worker clears the log from the entry, so having seen
  // the report is not enough here.
  ASSERT_TRUE(waitReported("b"));
  EXPECT_EQ(processor->GetBuildStatus("b")->BuildLogs, "") << "the site has the log now";
  EXPECT_EQ(processor->GetBuildStatus("b")->Status, "completed");
  EXPECT_FALSE(processor->GetBuildStatus("c"));
}

TEST_F(ProcessorTest, KnownBuildsAreSkippedWhileBuildingAndAfterFailing) {
  // One scripted answer serves all three fetches of this test, so "a" is offered again while it is
  // building and after it failed.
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
  // Waiting for the report also makes sure the failure is recorded before the third fetch offers
  // the build again.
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
  // The fake clock did not move, because the script takes 0 ns.
  EXPECT_EQ(logged[0].Find("duration")->Text(), "0s");
}

TEST_F(ProcessorTest, DurationsAreWholeSecondsTruncated) {
  site.On("GET", pendingPath(), {SiteAnswer{200, buildsJSON({"quick", "long", "broken"})}});
  // Fractions are cut off, not rounded: 0.999 s gives 0 and the field is left out, 59.9 s gives
  // 59, and 1.2 s gives 1, for a failed build as well.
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
  // One worker builds in the order of the answer and "broken" logs another message, so the second
  // entry is "long".
  EXPECT_EQ(completed[1].Find("duration")->Text(), "59s");
}

TEST_F(ProcessorTest, FetchWaitsForRoomInTheQueue) {
  site.On("GET", pendingPath(), {SiteAnswer{200, buildsJSON({"b1", "b2", "b3"})}});
  builder->Hold("b1");
  builder->Hold("b2");
  start(/*workers=*/1, /*buffer=*/1);
  // On its own thread, because the call blocks until b3 has found room in the queue of one.
  auto fetch = std::async(std::launch::async, [&] { return processor->FetchAndQueueBuilds(); });

  // b1 is being built and b2 fills the queue; b3 is recorded "pending" before it goes in line,
  // and the fetch cannot end while it waits.
  ASSERT_TRUE(builder->WaitStarted("b1"));
  while (queue->Size() < 2) std::this_thread::yield();  // b2 in the queue, b3 in line behind it
  ASSERT_TRUE(processor->GetBuildStatus("b3"));
  EXPECT_EQ(processor->GetBuildStatus("b3")->Status, "pending");
  EXPECT_EQ(processor->GetBuildStatus("b3")->Message, "Build queued for processing");
  EXPECT_EQ(fetch.wait_for(0s), std::future_status::timeout);
  // b2 in the queue and b3 in line both count as pending, though the queue has room for one.
  EXPECT_EQ(processor->PendingCount(), 2);
  EXPECT_EQ(processor->ProcessingCount(), 1);

  builder->Release("b1");
  ASSERT_TRUE(fetch.get());
  // The hold on b2 keeps this steady: the worker is busy with b2 and cannot take b3 before the
  // size is read.
  EXPECT_EQ(queue->Size(), 1u) << "the worker took b2 before the fetch returned; b3 waits";
  ASSERT_TRUE(builder->WaitStarted("b2"));
  builder->Release("b2");
  EXPECT_EQ(reportOf("b3")["status"], "completed");
}

TEST_F(ProcessorTest, SitesKeepTheirBuildsApart) {
  FakeSite other;
  other.SetDefault([](const testing::SiteRequest&) { return SiteAnswer{200, ""}; });
  site.On("GET", pendingPath("key-one"), {SiteAnswer{200, buildsJSON({"7"})}});
  // The site is asked with the key exactly as given, blanks included, while the composite key uses
  // the trimmed form, "key-two_7".
  other.On("GET", pendingPath(" key-two "), {SiteAnswer{200, buildsJSON({"7"})}});
  // Scripts are found by the bare id, so both sites' builds play this one. "{key}" becomes
  // "key-one_7" for the first and "key-two_7" for the second.
  builder->Set("7", {"failed in ./storage/workspaces/{key}/app", "e: file:///srv/storage/workspaces/{key}/Main.kt", 0ns});
  start(2);
  ASSERT_TRUE(processor->FetchAndQueueBuildsDynamic(site.URL(), "key-one"));
  ASSERT_TRUE(processor->FetchAndQueueBuildsDynamic(other.URL(), " key-two "));

  const auto first = reportOf("7", "key-one");
  const auto second = reportOf("7", " key-two ", &other);
  EXPECT_EQ(first["status"], "failed");
  // The path the builder returned held "key-one_7". In the report the key part is masked and the
  // id stays, so the message can still be matched to its build.
  EXPECT_EQ(first["error"], "failed in ./storage/workspaces/****_7/app");
  EXPECT_EQ(first["build_logs"], "e: file:///srv/storage/workspaces/****_7/Main.kt");
  EXPECT_EQ(second["status"], "failed");
  // The builder counts by bare id, so this is one build for each site.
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
  // The search below covers the whole log, so both builds must have written their failure first.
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
  // Trimming leaves nothing of the key, so there is no prefix and the build is known by "9" alone.
  ASSERT_TRUE(processor->GetBuildStatus("9"));
  EXPECT_EQ(captured.sink->WithMessage("Build added to queue")[0].Find("composite_key")->Text(), "9");
}

TEST_F(ProcessorTest, UnsupportedPlatformFailsAndIsReported) {
  site.On("GET", pendingPath(), {SiteAnswer{200, R"({"builds": [{"id": "u1"}, {"id": "u2", "platform": "ios"}]})"}});
  testing::CapturedLogger registryLog;
  // A registry without builders, so every platform is refused. u1 names none and is refused as
  // android-webview, which shows the default.
  start(1, 100, builders::NewRegistry(config::Config{}, registryLog.logger, {}));
  ASSERT_TRUE(processor->FetchAndQueueBuilds());
  // The delimiter j is needed because the text contains a closing bracket followed by a quote,
  // which would end a plain raw string.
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
  // Each layer adds its own prefix, and the key in the URL is masked. One attempt is named because
  // the fixture sets no retries.
  EXPECT_EQ(warned[0].Find("error")->Text(),
            "failed to update build status for r: request failed after 1 attempts: HTTP 503 from " + site.URL() +
                "/api/v1/builds/r/status/****: busy");
  // The status is that of the build, not of its report: a refused report does not turn a completed
  // build into a failed one.
  EXPECT_EQ(processor->GetBuildStatus("r")->Status, "completed");
  EXPECT_EQ(processor->CompletedCount(), 1);
}

// Until its report has reached the site, the entry keeps the log's last 64 KiB; then it lets the
// log go, so memory does not grow with the builds' logs.
TEST_F(ProcessorTest, StoredLogKeepsItsTailUntilTheReportAndTheReportTheWhole) {
  std::string log;
  // Numbered lines up to 100 KiB, well past the 64 KiB limit. As no two lines are alike, a piece
  // from the wrong place would not match the log's end.
  for (int i = 0; log.size() < 100 * 1024; ++i) log += "line " + std::to_string(i) + "\n";
  site.On("GET", pendingPath(), {SiteAnswer{200, buildsJSON({"big"})}});
  // Holds back the site's answer, which leaves the worker between sending the report and releasing
  // the log, the state checked next.
  site.Hold("POST", statusPath("big"));
  builder->Set("big", {std::nullopt, log, 0ns});
  start();
  ASSERT_TRUE(processor->FetchAndQueueBuilds());
  ASSERT_TRUE(site.WaitForRequests(statusPath("big"), 1));
  const auto stored = processor->GetBuildStatus("big");
  ASSERT_TRUE(stored);
  // Exactly the limit, because the log is plain ASCII and no character can be cut in two.
  EXPECT_EQ(stored->BuildLogs.size(), kStoredLogLimit);
  EXPECT_TRUE(log.ends_with(stored->BuildLogs));
  site.Release("POST", statusPath("big"));
  EXPECT_EQ(reportOf("big")["build_logs"], log);
  ASSERT_TRUE(waitReported("big"));
  const auto released = processor->GetBuildStatus("big");
  ASSERT_TRUE(released);
  EXPECT_EQ(released->BuildLogs, "");
  EXPECT_EQ(released->Status, "completed");
  EXPECT_EQ(released->ArtifactPath, "./storage/builds/big.apk");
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

  // Takes the place of the 502 scripted above, so the same processor is shown to fetch normally
  // after a failure.
  site.On("GET", pendingPath(), {SiteAnswer{200, R"({"builds": []})"}});
  ASSERT_TRUE(processor->FetchAndQueueBuilds());
  EXPECT_EQ(captured.sink->Count("No pending builds found"), 1u);
}

TEST_F(ProcessorTest, ConcurrentFetchesAcceptEachBuildOnce) {
  std::vector<std::string> ids;
  for (int i = 0; i < 20; ++i) ids.push_back("c" + std::to_string(i));
  site.On("GET", pendingPath(), {SiteAnswer{200, buildsJSON(ids)}});
  // Two places for twenty builds: the fetches have to wait for room again and again, so their
  // checks for known builds overlap.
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
  // Four fetches offer 20 builds each, 80 in all. Twenty are accepted and the other 60 are
  // skipped.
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
  // Needs no wait: destroying the processor returns after its workers have ended.
  EXPECT_EQ(captured.sink->Count("Worker stopped"), 2u);
}

// The site refuses the report twice and then takes it: the worker's own attempt fails, the outbox
// sends the same report again until it arrives, and the status entry has let the log go.
TEST_F(ProcessorTest, RefusedReportArrivesThroughTheOutbox) {
  site.On("GET", pendingPath(), {SiteAnswer{200, buildsJSON({"r"})}});
  // The first refusal meets the worker's own attempt, the second the outbox's first try, and the
  // 200 its second, which makes the three requests counted below.
  site.On("POST", statusPath("r"), {SiteAnswer{503, "busy"}, SiteAnswer{503, "busy"}, SiteAnswer{200, ""}});
  builder->Set("r", {std::nullopt, "BUILD SUCCESSFUL", 61s});
  start(1, 100, nullptr, /*withOutbox=*/true);
  ASSERT_TRUE(processor->FetchAndQueueBuilds());
  ASSERT_TRUE(waitReported("r"));
  EXPECT_EQ(processor->GetBuildStatus("r")->BuildLogs, "") << "released once the report is in the outbox";

  ASSERT_TRUE(captured.sink->WaitFor("Status report from outbox delivered"));
  const auto requests = site.Requests(statusPath("r"));
  ASSERT_EQ(requests.size(), 3u);
  const auto first = nlohmann::json::parse(requests[0].Body);
  EXPECT_EQ(first, nlohmann::json::parse(R"({"status": "completed", "message": "Build completed successfully",
      "artifact_path": "./storage/builds/r.apk", "build_logs": "BUILD SUCCESSFUL", "build_duration": 61})"));
  EXPECT_EQ(nlohmann::json::parse(requests[2].Body), first) << "the same report, whole";
  // The worker warns once for its own attempt; the outbox's refusal is logged under another
  // message.
  EXPECT_EQ(captured.sink->Count("Failed to notify Zarvel server"), 1u);
  EXPECT_FALSE(outbox->Holds("r"));
  EXPECT_TRUE(std::filesystem::is_empty(outboxDir()));
  EXPECT_EQ(processor->CompletedCount(), 1);

  ASSERT_TRUE(processor->FetchAndQueueBuilds());
  EXPECT_EQ(builder->Started("r"), 1) << "reported or not, a build is built once";
}

// An outbox that cannot be written (here: its folder replaced by a file) costs only the safety net:
// the report still goes to the site directly, and the failure is logged.
TEST_F(ProcessorTest, OutboxThatCannotBeWrittenStillLetsTheReportGoOut) {
  site.On("GET", pendingPath(), {SiteAnswer{200, buildsJSON({"u"})}});
  start(1, 100, nullptr, /*withOutbox=*/true);
  // After start(), because opening the outbox needs the folder. A file of the same name then makes
  // each later write into it fail.
  std::filesystem::remove_all(outboxDir());
  storage.Write("outbox", "not a folder");
  ASSERT_TRUE(processor->FetchAndQueueBuilds());
  EXPECT_EQ(reportOf("u")["status"], "completed");
  ASSERT_TRUE(waitReported("u"));
  const auto logged = captured.sink->WithMessage("Failed to keep status report in outbox");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].level, logging::Level::Error);
  EXPECT_EQ(processor->GetBuildStatus("u")->BuildLogs, "");
  EXPECT_FALSE(outbox->Holds("u"));
}

// An earlier run left reports that its sites have not taken yet: those builds are not built again.
TEST_F(ProcessorTest, BuildWhoseReportWaitsInTheOutboxIsNotBuiltAgain) {
  {
    // Needs no client, since it is not started and just writes files. The block ends it before
    // start() opens the same folder and loads them.
    Outbox earlier(outboxDir(), nullptr, captured.logger);
    ASSERT_TRUE(earlier.Open());
    models::StatusUpdateRequest done;
    done.Status = "completed";
    ASSERT_TRUE(earlier.Put(models::BuildIdentity("w"), done));
    ASSERT_TRUE(earlier.Put(models::BuildIdentity(site.URL(), "key-one", "h"), done));
  }
  // The last answer repeats, so the outbox's tries keep failing and both reports are still held at
  // the end.
  site.On("POST", statusPath("w"), {SiteAnswer{503, "still down"}});
  site.On("POST", statusPath("h", "key-one"), {SiteAnswer{503, "still down"}});
  site.On("GET", pendingPath(), {SiteAnswer{200, buildsJSON({"w", "n"})}});
  site.On("GET", pendingPath("key-one"), {SiteAnswer{200, buildsJSON({"h", "w"})}});
  start(1, 100, nullptr, /*withOutbox=*/true);
  ASSERT_TRUE(processor->FetchAndQueueBuilds());
  ASSERT_TRUE(processor->FetchAndQueueBuildsDynamic(site.URL(), "key-one"));
  ASSERT_TRUE(waitReported("n"));
  ASSERT_TRUE(waitReported("key-one_w")) << "the same id from another site is another build";
  // The one build of "w" is key-one's. The configured site's "w" was skipped because its report is
  // waiting.
  EXPECT_EQ(builder->Started("w"), 1);
  EXPECT_EQ(builder->Started("h"), 0);
  // "w" from the configured site and "h" from key-one; "w" from key-one has another composite key
  // and is accepted.
  EXPECT_EQ(captured.sink->Count("Build already in queue, skipping"), 2u);
  EXPECT_TRUE(outbox->Holds("w"));
  EXPECT_TRUE(outbox->Holds("key-one_h"));
}

// Whatever one build throws, at whichever step, the worker records and reports it failed with the
// cause and takes the next build; the counters stay whole.
TEST_F(ProcessorTest, EveryStepThatThrowsFailsOnlyItsBuild) {
  using Throws = ScriptedBuilder::Script::Throws;
  builder->Set("t-exception", {"disk on fire", "", 0ns, Throws::Exception});
  // A thrown int has no text, so the error is "build aborted" without a cause.
  builder->Set("t-other", {std::nullopt, "", 0ns, Throws::Other});
  faults->Arm("Processing build", "t-taken");
  // This fault comes after the builder has succeeded. The build is still reported as failed, and
  // once, because the message is logged before the report goes out.
  faults->Arm("Build completed successfully", "t-finished");
  wrapClient = [](std::shared_ptr<site::SiteClient> real) {
    return std::make_shared<ThrowingReports>(std::move(real), "t-report");
  };
  const std::vector<std::string> ids = {"t-exception", "t-other", "t-taken", "t-finished", "t-report", "ok"};
  site.On("GET", pendingPath(), {SiteAnswer{200, buildsJSON(ids)}});
  // The outbox is needed for t-report: its first report throws in the worker, and the second try
  // comes from there.
  start(1, 100, nullptr, /*withOutbox=*/true);
  ASSERT_TRUE(processor->FetchAndQueueBuilds());

  struct Want {
    std::string id, status, error;
  };
  const Want wants[] = {{"t-exception", "failed", "build aborted: disk on fire"},
                        {"t-other", "failed", "build aborted"},
                        {"t-taken", "failed", "build aborted: log sink broke"},
                        {"t-finished", "failed", "build aborted: log sink broke"},
                        {"t-report", "completed", ""},
                        {"ok", "completed", ""}};
  for (const Want& want : wants) {
    const auto report = reportOf(want.id);
    EXPECT_EQ(report.value("status", ""), want.status) << want.id << ": " << report.dump();
    EXPECT_EQ(report.value("error", ""), want.error) << want.id;
    EXPECT_EQ(site.Count(statusPath(want.id)), 1u) << want.id;
  }
  // "ok" is last in the queue of a single worker, so once it is handed on the worker is through
  // with all the others.
  ASSERT_TRUE(waitReported("ok"));
  // The report that threw went out through the outbox.
  const auto notified = captured.sink->WithMessage("Failed to notify Zarvel server");
  ASSERT_EQ(notified.size(), 1u);
  EXPECT_EQ(notified[0].Find("error")->Text(), "status report aborted: connection pool exploded");
  // t-report and ok. A report that throws does not undo a completed build, while t-finished counts
  // as failed and not as both.
  EXPECT_EQ(processor->CompletedCount(), 2);
  EXPECT_EQ(processor->FailedCount(), 4);
  EXPECT_EQ(processor->PendingCount(), 0);
  EXPECT_EQ(processor->ProcessingCount(), 0);
  EXPECT_EQ(processor->GetBuildStatus("t-taken")->Status, "failed");
  EXPECT_EQ(captured.sink->Count("Worker started"), 1u);
  EXPECT_EQ(captured.sink->Count("Worker stopped"), 0u) << "the one worker built them all";
}

// A graceful stop: fetches are refused, the build in hand is finished and reported, the queued ones
// are left to the site.
TEST_F(ProcessorTest, StopTakingBuildsFinishesTheBuildInHandAndLeavesTheQueue) {
  site.On("GET", pendingPath(), {SiteAnswer{200, buildsJSON({"a", "b", "c"})}});
  builder->Hold("a");
  start();
  ASSERT_TRUE(processor->FetchAndQueueBuilds());
  // Without this wait the stop could come before the worker took "a", and there would be no build
  // in hand to finish.
  ASSERT_TRUE(builder->WaitStarted("a"));
  EXPECT_TRUE(processor->TakingBuilds());
  processor->StopTakingBuilds();
  EXPECT_FALSE(processor->TakingBuilds());

  const auto refused = processor->FetchAndQueueBuilds();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "failed to fetch pending builds: server is shutting down");
  EXPECT_EQ(site.Count(pendingPath()), 1u) << "the site is not asked";
  // A deadline of now makes this a plain question, answered without waiting.
  EXPECT_FALSE(processor->WaitUntilIdle(std::chrono::steady_clock::now())) << "a is still in hand";

  builder->Release("a");
  // The deadline is on the real steady clock; the fixture's fake one would not move while nothing
  // is built.
  ASSERT_TRUE(processor->WaitUntilIdle(std::chrono::steady_clock::now() + 20s));
  EXPECT_EQ(site.Count(statusPath("a")), 1u) << "finished and reported before idle";
  // The worker ends by itself after the stop, while the processor still exists, so b and c can no
  // longer be taken when they are checked.
  ASSERT_TRUE(captured.sink->WaitFor("Worker stopped"));
  EXPECT_EQ(builder->Started("b"), 0);
  EXPECT_EQ(builder->Started("c"), 0);
  EXPECT_EQ(site.Count(statusPath("b")), 0u);
  EXPECT_EQ(site.Count(statusPath("c")), 0u);
}

}  // namespace
}  // namespace zarvel::queue

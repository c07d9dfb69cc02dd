// The API under concurrent load: the growing thread pool on its own, and 32 triggers held by a
// slow site while other requests are answered.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <latch>
#include <mutex>
#include <system_error>
#include <thread>

#include "api/thread_pool.h"
#include "harness.h"
#include "queue/processor.h"
#include "site/zarvel_client.h"
#include "support/fake_site.h"
#include "util/files.h"

namespace zarvel::api {
namespace {

using namespace std::chrono_literals;
using ::zarvel::testing::FakeSite;
using ::zarvel::testing::SiteAnswer;

// Holds every task until Open; counts the tasks that have started.
class Gate {
 public:
  // Counts the caller in and wakes WaitStarted before it blocks. The wait checks open_ first, so a
  // task that arrives after Open passes straight through.
  void Wait() {
    std::unique_lock lock(mutex_);
    ++started_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Returns the condition's value when the 20 seconds run out: false means fewer than `count`
  // tasks have started.
  bool WaitStarted(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 20s, [&] { return started_ >= count; });
  }
  int Started() {
    std::lock_guard lock(mutex_);
    return started_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int started_ = 0;
  bool open_ = false;
};

// Queues `count` tasks that each wait at the gate and then count themselves in `done`.
void enqueueCountedAtGate(ThreadPool& pool, Gate& gate, std::atomic<int>& done, int count) {
  // The lambda holds references to the caller's gate and counter, not copies. Both must outlive
  // the tasks, which is why the callers shut the pool down before leaving their scope.
  for (int i = 0; i < count; ++i) {
    pool.Enqueue([&] {
      gate.Wait();
      ++done;
    });
  }
}

// Blocked tasks occupy their threads, so the pool has to grow from 2 threads to 40 for all of them
// to start. The long idle timeout keeps finished threads in the pool, which makes exact thread
// counts testable.
TEST(ThreadPool, GrowsSoThatBlockedTasksNeverHoldUpOthers) {
  ThreadPool pool({.minThreads = 2, .maxThreads = 100, .idleTimeout = 10min});
  Gate gate;
  for (int i = 0; i < 40; ++i) pool.Enqueue([&] { gate.Wait(); });
  ASSERT_TRUE(gate.WaitStarted(40)) << "all 40 run at once; started: " << gate.Started();
  std::promise<void> ran;
  pool.Enqueue([&] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(20s), std::future_status::ready) << "a 41st task runs beside them";
  // 40 threads are held at the gate and one ran the last task; that one now sits idle but still
  // counts, giving 41.
  EXPECT_EQ(pool.ThreadCount(), 41u);
  // The gate has to open before Shutdown: tasks inside Wait have no timeout, and their threads
  // can't end while they block.
  gate.Open();
  pool.Shutdown();
  EXPECT_EQ(pool.ThreadCount(), 0u);
}

// Three of the ten tasks take the three threads and block, so seven stay queued. Once the gate is
// open those seven pass it without waiting, and `done` shows that none was dropped.
TEST(ThreadPool, BeyondTheCeilingTasksWaitTheirTurn) {
  ThreadPool pool({.minThreads = 1, .maxThreads = 3, .idleTimeout = 10min});
  Gate gate;
  std::atomic<int> done = 0;
  enqueueCountedAtGate(pool, gate, done, 10);
  ASSERT_TRUE(gate.WaitStarted(3));
  EXPECT_EQ(pool.ThreadCount(), 3u);
  EXPECT_EQ(gate.Started(), 3) << "the other seven wait for a thread";
  gate.Open();
  pool.Shutdown();
  EXPECT_EQ(done.load(), 10) << "shutdown runs every queued task";
}

// Eight blocked tasks force eight threads, far above the floor of 2. With a 1 ms idle timeout the
// six extra threads should retire soon after the gate opens.
TEST(ThreadPool, IdleThreadsAboveTheFloorEndAndFailingTasksEndOnlyThemselves) {
  ThreadPool pool({.minThreads = 2, .maxThreads = 16, .idleTimeout = 1ms});
  Gate gate;
  for (int i = 0; i < 8; ++i) pool.Enqueue([&] { gate.Wait(); });
  ASSERT_TRUE(gate.WaitStarted(8));
  gate.Open();
  // Wait for the pool to shrink back to its floor; each retired thread is joined by a later call.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (pool.ThreadCount() > 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(pool.ThreadCount(), 2u);

  // An exception that left a thread's function would terminate the process, so the pool has to
  // catch it. The next task shows that the pool still works.
  pool.Enqueue([] { throw std::runtime_error("task failure"); });
  std::promise<void> ran;
  pool.Enqueue([&] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(20s), std::future_status::ready);
  pool.Shutdown();
  // This task must be dropped: if it ran, FAIL would record a failure in the test.
  pool.Enqueue([] { FAIL() << "no task runs after shutdown"; });
}

// A system that gives no more threads leaves no task behind and no thread object to join.
TEST(ThreadPool, ATaskWithoutANewThreadStillRuns) {
  std::atomic<int> starts = 0;
  const auto oneThreadOnly = [&](std::function<void()> body) {
    // The first call sees 0 and starts a thread; the second sees 1 and throws, as does each call
    // after it.
    if (starts++ >= 1) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(body));
  };
  ThreadPool pool({.minThreads = 4, .maxThreads = 16, .idleTimeout = 10min}, oneThreadOnly);
  Gate gate;
  std::atomic<int> done = 0;
  enqueueCountedAtGate(pool, gate, done, 3);
  ASSERT_TRUE(gate.WaitStarted(1));
  // Only the thread that really started is counted, although the floor is 4.
  EXPECT_EQ(pool.ThreadCount(), 1u);
  gate.Open();
  pool.Shutdown();
  EXPECT_EQ(done, 3) << "the one thread ran the tasks no thread could be started for";

  // Here no thread can be started at all, so Enqueue has to run the task itself before it returns.
  ThreadPool none({.minThreads = 1, .maxThreads = 4, .idleTimeout = 10min}, [](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  std::thread::id ranOn;
  // A plain variable is enough because the task is expected to run on this same thread. If it
  // never ran, ranOn would keep the default id, which no running thread has.
  none.Enqueue([&] { ranOn = std::this_thread::get_id(); });
  EXPECT_EQ(ranOn, std::this_thread::get_id()) << "with no thread at all, the caller runs the task";
  EXPECT_EQ(none.ThreadCount(), 0u);
  none.Shutdown();
}

class IdleBuilder : public builders::PlatformBuilder {
 public:
  builders::BuildOutcome BuildWithLogs(const models::BuildRequest&) override { return {Fail("not here"), ""}; }
  std::string PlatformID() const override { return "android-webview"; }
  void SetZarvelClient(std::shared_ptr<site::KeystoreSource>) override {}
};

// 32 triggers wait on a site that does not answer; the queue route and a download answer
// meanwhile, and every trigger completes once the site answers.
TEST(ServerConcurrency, TriggersWaitingOnASlowSiteHoldUpNothingElse) {
  FakeSite site;
  const std::string pending = "/api/v1/builds/pending/key-c";
  site.On("GET", pending, {SiteAnswer{200, R"({"builds": []})"}});
  site.Hold("GET", pending);

  config::Config config = testing::SingleSite("key-c");
  config.SiteURL = site.URL();
  // Without retries each trigger makes one request to the site, so 32 requests mean 32 waiting
  // triggers.
  config.SiteRetry = 0;
  ::zarvel::testing::CapturedLogger captured;
  auto zarvelClient = std::make_shared<site::ZarvelClient>(config, captured.logger);
  auto processor = std::make_shared<queue::Processor>(config, zarvelClient, std::make_shared<IdleBuilder>(),
                                                      captured.logger, std::make_shared<queue::BuildQueue>(10),
                                                      queue::StatusMap{});
  testing::Harness harness(config, AdaptQueueProcessor(processor));
  // The file name without its extension is the build id in the download path below.
  ASSERT_TRUE(util::WriteFile(harness.BuildsDirectory() / "b9.apk", std::string(1 << 20, 'a')));

  constexpr int kTriggers = 32;
  std::vector<std::future<int>> triggers;
  for (int i = 0; i < kTriggers; ++i) {
    // launch::async gives each trigger a running thread at once. A deferred task would not send
    // its request until get(), and the wait for 32 requests would fail.
    triggers.push_back(std::async(std::launch::async, [&harness] {
      auto client = harness.Client();
      const auto result = client.Post("/trigger/key-c", "", "application/json");
      // A transport failure becomes -1, which can't be mistaken for an HTTP status.
      return result ? result->status : -1;
    }));
  }
  ASSERT_TRUE(site.WaitForRequests(pending, kTriggers)) << "every trigger is waiting on the site";

  auto client = harness.Client();
  const auto queueAnswer = client.Get("/queue/key-c");
  ASSERT_TRUE(queueAnswer);
  EXPECT_EQ(queueAnswer->status, 200);
  const auto download = client.Get("/download/b9/key-c");
  ASSERT_TRUE(download);
  EXPECT_EQ(download->status, 200);
  EXPECT_EQ(download->body.size(), size_t{1} << 20);
  for (auto& trigger : triggers) {
    // A wait of zero only polls: timeout means the trigger is still unanswered after the queue and
    // download answers have come back.
    EXPECT_EQ(trigger.wait_for(0s), std::future_status::timeout) << "the triggers are still waiting";
  }

  // The release has to come before get(), which blocks until the trigger's answer is there.
  site.Release("GET", pending);
  for (auto& trigger : triggers) EXPECT_EQ(trigger.get(), 200);
}

}  // namespace
}  // namespace zarvel::api

// The API server on 127.0.0.1 for tests: a real Server on an ephemeral port, run on a thread of
// its own, over a scripted processor or any other, with its log and request log captured; plus a
// raw HTTP/1.1 exchange for requests that a client library would tidy up.
//
// Thread safety: the harness belongs to one test thread; the processor and the captured lines
// may be used from the server's threads at the same time.
#pragma once

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "api/server.h"
#include "support/memory_sink.h"
#include "support/temp_dir.h"

namespace zarvel::api::testing {

// A processor whose fetches and counters a test scripts, and which records its calls.
class FakeProcessor : public Processor {
 public:
  Status FetchAndQueueBuilds() override;
  Status FetchAndQueueBuildsDynamic(const std::string& siteURL, const std::string& siteKey) override;
  int64_t PendingCount() const override;
  int64_t ProcessingCount() const override;
  bool TakingTriggers() const override { return takingTriggers_; }

  // False: the server is stopping (default: true).
  void SetTakingTriggers(bool taking) { takingTriggers_ = taking; }
  // What the next fetches return (default: success).
  void SetFetchResult(Status result);
  void SetCounts(int64_t pending, int64_t processing);
  // The counters throw, as a failing handler would.
  void ThrowFromCounts(std::string what);

  int FetchCalls() const;
  // The (site URL, site key) of each multi-site fetch, in order.
  std::vector<std::pair<std::string, std::string>> DynamicCalls() const;

 private:
  mutable std::mutex mutex_;
  Status result_ = Ok();
  int64_t pending_ = 0;
  int64_t processing_ = 0;
  std::string throwWhat_;
  int fetchCalls_ = 0;
  std::vector<std::pair<std::string, std::string>> dynamicCalls_;
  std::atomic<bool> takingTriggers_ = true;
};

// The value of a header in a raw answer ("" when absent), exactly as sent.
std::string RawHeader(std::string_view answer, std::string_view name);

class Harness {
 public:
  // The configuration's host and port are replaced by 127.0.0.1 and a free port; the builds
  // directory is a fresh one below Dir() unless the options name one.
  explicit Harness(config::Config config, std::shared_ptr<Processor> processor = std::make_shared<FakeProcessor>(),
                   ServerOptions options = {});
  ~Harness();

  int Port() const { return port_; }
  // A client that closes its connection after each request and follows no redirect.
  httplib::Client Client() const;
  // Sends `request` as it is and returns everything the server answers until it closes.
  std::string Raw(std::string_view request) const;
  // Sends the requests one after the other on one connection, each once the answer to the one
  // before has arrived whole (by its Content-Length); returns the answers.
  std::vector<std::string> Exchange(const std::vector<std::string>& requests) const;

  const ::zarvel::testing::TempDir& Dir() const { return dir_; }
  const std::filesystem::path& BuildsDirectory() const { return buildsDirectory_; }
  ::zarvel::testing::MemorySink& Log() const { return *log_.sink; }

  // The request log so far, and a wait for `count` lines. A line is written once its answer has
  // gone out, so lines of consecutive requests may come in either order.
  std::vector<std::string> RequestLog() const;
  bool WaitForRequestLog(size_t count) const;

 private:
  ::zarvel::testing::TempDir dir_;
  ::zarvel::testing::CapturedLogger log_;
  std::filesystem::path buildsDirectory_;
  std::unique_ptr<Server> server_;
  int port_ = 0;
  std::thread thread_;

  struct Lines {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
  };
  std::shared_ptr<Lines> lines_ = std::make_shared<Lines>();
};

// A configuration for the tests: single-site with `key`, or multi-site when `key` is empty.
config::Config SingleSite(std::string key);
config::Config MultiSite();

}  // namespace zarvel::api::testing

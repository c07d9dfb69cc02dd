// Processor: the build queue. It fetches pending builds from the site, keeps each build from being
// queued twice, feeds them through a BoundedQueue to `build_workers` workers, records every build's
// status in memory, keeps four counters, and reports each finished build to the site it came from.
//
// A build enters the server here: each fetched build gets its identity (models/build_identity.h),
// which travels with it to the builder and the report. Builds are known by their composite key:
// the build id in single-site mode, the site key, "_" and the build id in hosted mode. A build's
// status goes pending -> processing -> completed or failed; entries are replaced, never removed,
// so a key seen once is never queued again while the process runs (a failed build is not retried
// by a later fetch), and neither is a build whose report waits in the outbox (outbox.h), also one
// that an earlier run left there. Only the final state is reported to the site, with the whole
// build log and the duration in whole seconds (truncated; left out under one second).
//
// The final report goes into the outbox before it is first sent, so that neither a site that is
// down nor a server that ends while sending loses it; a report the site refuses is sent again by
// the outbox until the site takes it. Until the report has reached the site or the outbox, the
// status entry keeps the last 64 KiB of the log; from then on it keeps only what deduplication and
// the counters need (the log goes: the site has it), so memory does not grow with the builds'
// logs over a long run.
//
// A worker survives whatever one build throws, at any step (builder, status, report): the build is
// recorded and reported failed with the cause, and the worker takes the next build.
// StopTakingBuilds begins a graceful stop: fetches are refused, each worker finishes the build in
// its hands, reports it and takes no other; builds still queued stay unreported (the site still
// has them pending). WaitUntilIdle waits for the builds in hand.
//
// Thread safety: FetchAndQueueBuilds, FetchAndQueueBuildsDynamic, GetBuildStatus, the counters,
// StopTakingBuilds, TakingBuilds and WaitUntilIdle may be called from any number of threads at
// once, also while workers run. Two reader-writer locks guard the status map and the counters, a
// mutex the workers' busy count; no two are held together, nor while inserting into the queue,
// building or calling the site. Start is called once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "builders/platform_builder.h"
#include "config/config.h"
#include "logging/logger.h"
#include "models/records.h"
#include "queue/bounded_queue.h"
#include "queue/outbox.h"
#include "site/site_client.h"
#include "util/error.h"

namespace zarvel::queue {

using BuildQueue = BoundedQueue<models::BuildRequest>;
using StatusMap = std::unordered_map<std::string, models::BuildStatus>;

// The most of a build log that a status entry keeps: its last 64 KiB.
inline constexpr size_t kStoredLogLimit = 64 * 1024;

struct ProcessorOptions {
  // The time of day recorded as StartedAt and EndedAt. Unset: the system clock.
  std::function<std::chrono::system_clock::time_point()> Now;
  // The clock that measures a build's duration. Unset: the steady clock.
  std::function<std::chrono::steady_clock::time_point()> SteadyNow;
  // Where final reports wait until their site takes them. Unset: a report the site refuses is only
  // logged.
  std::shared_ptr<Outbox> Reports;
  // Called by the worker once a build's report has reached the site or the outbox and its status
  // entry has been released (tests wait on it).
  std::function<void(const std::string& compositeKey)> OnReported;
};

class Processor {
 public:
  Processor(config::Config config, std::shared_ptr<site::SiteClient> zarvelClient,
            std::shared_ptr<builders::PlatformBuilder> builder, std::shared_ptr<logging::Logger> logger,
            std::shared_ptr<BuildQueue> queue, StatusMap statusMap, ProcessorOptions options = {});
  // Closes the queue and waits for the workers to finish their builds. The server never gets
  // here (it ends with _Exit); tests do.
  ~Processor();
  Processor(const Processor&) = delete;
  Processor& operator=(const Processor&) = delete;

  // Starts `build_workers` workers with the ids 1, 2, ...; returns at once.
  void Start();

  // Fetches the configured site's pending builds and queues each one not seen before. Waits while
  // the queue is full. Fails with "failed to fetch pending builds: ..." before queuing anything.
  Status FetchAndQueueBuilds();
  // The same for the site at `siteURL` with that site's key (hosted mode); each build carries the
  // site and key to its status report and is known by its composite key.
  Status FetchAndQueueBuildsDynamic(const std::string& siteURL, const std::string& siteKey);

  // A copy of the build's status entry, or nothing.
  std::optional<models::BuildStatus> GetBuildStatus(const std::string& compositeKey) const;

  int64_t PendingCount() const;
  int64_t ProcessingCount() const;
  int64_t CompletedCount() const;
  int64_t FailedCount() const;

  // Begins a graceful stop; returns at once.
  void StopTakingBuilds();
  bool TakingBuilds() const;
  // Waits until no worker holds a build (its report included), or until `deadline`; true when none
  // does.
  bool WaitUntilIdle(std::chrono::steady_clock::time_point deadline);

 private:
  // How far a worker got with a build, for the recovery of one that threw.
  enum class Step { Taken, Processing, Finished, Reported };

  void processBuild(int workerID, const models::BuildRequest& build, Step& step);
  void recover(int workerID, const models::BuildRequest& build, Step step, const std::string& cause);
  // Drops what the status entry no longer needs once its report has been handed on.
  void releaseEntry(const std::string& compositeKey);
  // A worker takes a build in hand (false once the server stops taking builds) and puts it down.
  bool takeBuild();
  void putBuildDown();
  Status queueBuilds(std::vector<models::BuildRequest> builds, const std::string* siteURL, const std::string* siteKey);
  void worker(int workerID);
  void updateStatus(const std::string& compositeKey, models::BuildStatus status);
  void updateCounts(int64_t pending, int64_t processing, int64_t completed, int64_t failed);
  void notifyZarvelWithDuration(const models::BuildRequest& build, const models::BuildStatus& status,
                                int64_t seconds, Step& step);

  const config::Config config_;
  const std::shared_ptr<site::SiteClient> zarvelClient_;
  const std::shared_ptr<builders::PlatformBuilder> builder_;
  const std::shared_ptr<logging::Logger> logger_;
  const std::shared_ptr<BuildQueue> queue_;
  const ProcessorOptions options_;

  mutable std::shared_mutex statusMutex_;
  StatusMap statusMap_;

  mutable std::shared_mutex countMutex_;
  int64_t pendingCount_ = 0;
  int64_t processingCount_ = 0;
  int64_t completedCount_ = 0;
  int64_t failedCount_ = 0;

  mutable std::mutex busyMutex_;
  std::condition_variable idle_;
  int64_t busy_ = 0;        // workers holding a build
  bool stopping_ = false;   // StopTakingBuilds was called

  std::vector<std::jthread> workers_;
};

// The last `limit` bytes of a build log, starting at a character boundary.
std::string KeepLogTail(std::string log, size_t limit = kStoredLogLimit);

}  // namespace zarvel::queue

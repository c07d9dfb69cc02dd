/*
 * Carries each fetched build from the queue to its final report. queueBuilds claims the build's
 * key in statusMap_, counts it pending and pushes it; a worker pops it, and processBuild builds
 * it, records the result and hands it to notifyZarvelWithDuration. A Step, advanced by reference
 * along the way, tells recover what was already counted or reported when something throws. Status
 * entries, counters and the busy count have separate locks, so a change to one can be seen before
 * the matching change to another.
 */
#include "queue/processor.h"

#include <exception>
#include <mutex>

#include "builders/registry.h"
#include "metrics/server_metrics.h"
#include "util/mask.h"
#include "util/strings.h"

namespace zarvel::queue {
namespace {

constexpr std::string_view kPending = "pending";
constexpr std::string_view kProcessing = "processing";
constexpr std::string_view kCompleted = "completed";
constexpr std::string_view kFailed = "failed";

models::Time toTime(std::chrono::system_clock::time_point time) {
  return std::chrono::time_point_cast<std::chrono::microseconds>(time);
}

// Runs the builder; a builder that throws fails its build instead of ending the worker.
builders::BuildOutcome runBuilder(builders::PlatformBuilder& builder, const models::BuildRequest& build) {
  // An exception becomes an ordinary failed outcome with an empty log, so processBuild still
  // measures, counts and reports the build through its usual failure branch.
  try {
    return builder.BuildWithLogs(build);
  } catch (const std::exception& error) {
    return builders::BuildOutcome{Fail(std::string("build aborted: ") + error.what()), ""};
  } catch (...) {
    return builders::BuildOutcome{Fail("build aborted"), ""};
  }
}

}  // namespace

// Cuts by bytes, then moves forward to a whole UTF-8 character, so the result may be shorter than
// the limit. With a 10-byte log, a limit of 4 and a three-byte character at offsets 5 to 7, start
// is 6; offsets 6 and 7 hold continuation bytes, so the text kept begins at 8 and is 2 bytes long.
std::string KeepLogTail(std::string log, size_t limit) {
  if (log.size() <= limit) return log;
  size_t start = log.size() - limit;
  // Skip the continuation bytes of a character cut in two.
  while (start < log.size() && (static_cast<unsigned char>(log[start]) & 0xC0) == 0x80) ++start;
  return log.substr(start);
}

// A key already in the given statusMap counts as seen, so queueBuilds skips that build; the
// counters start at zero whatever the map holds.
Processor::Processor(config::Config config, std::shared_ptr<site::SiteClient> zarvelClient,
                     std::shared_ptr<builders::PlatformBuilder> builder, std::shared_ptr<logging::Logger> logger,
                     std::shared_ptr<BuildQueue> queue, StatusMap statusMap, ProcessorOptions options)
    : config_(std::move(config)),
      zarvelClient_(std::move(zarvelClient)),
      builder_(std::move(builder)),
      logger_(std::move(logger)),
      queue_(std::move(queue)),
      options_(std::move(options)),
      statusMap_(std::move(statusMap)) {}

Processor::~Processor() {
  // Close comes first: the join waits for each worker to leave its Pop loop, which a worker
  // waiting on an open, empty queue would not do.
  queue_->Close();
  workers_.clear();  // joins
}

void Processor::Start() {
  logger_->Info("Starting build workers", {{"workers", config_.BuildWorkers}});
  workers_.reserve(static_cast<size_t>(config_.BuildWorkers));
  for (int64_t id = 1; id <= config_.BuildWorkers; ++id) {
    workers_.emplace_back([this, id] { worker(static_cast<int>(id)); });
  }
}

Status Processor::FetchAndQueueBuilds() {
  // A stop that comes just after this check still lets builds into the queue; takeBuild then keeps
  // the workers from starting them.
  if (!TakingBuilds()) return Fail("failed to fetch pending builds: server is shutting down");
  auto builds = zarvelClient_->GetPendingBuilds();
  if (!builds) return Fail(Wrap("failed to fetch pending builds", builds.error()));
  return queueBuilds(std::move(*builds), nullptr, nullptr);
}

Status Processor::FetchAndQueueBuildsDynamic(const std::string& siteURL, const std::string& siteKey) {
  if (!TakingBuilds()) return Fail("failed to fetch pending builds: server is shutting down");
  auto builds = zarvelClient_->GetPendingBuildsDynamic(siteURL, siteKey);
  if (!builds) return Fail(Wrap("failed to fetch pending builds", builds.error()));
  return queueBuilds(std::move(*builds), &siteURL, &siteKey);
}

Status Processor::queueBuilds(std::vector<models::BuildRequest> builds, const std::string* siteURL,
                              const std::string* siteKey) {
  if (builds.empty()) {
    logger_->Debug("No pending builds found");
    return Ok();
  }
  const bool dynamic = siteURL != nullptr;
  for (auto& build : builds) {
    // The build enters the server here: its identity is made once and travels with it.
    build.Identity = dynamic ? models::BuildIdentity(*siteURL, *siteKey, build.ID) : models::BuildIdentity(build.ID);
    const models::BuildIdentity& identity = build.Identity;

    // A build whose report still waits in the outbox has been built (maybe by an earlier run).
    bool known = options_.Reports && options_.Reports->Holds(identity.CompositeKey());
    if (!known) {
      std::unique_lock lock(statusMutex_);
      // try_emplace tests and claims the key in one step under the lock: when two fetches bring
      // the same build at once, or one list names it twice, a single insert succeeds and the
      // others see it as known.
      auto [it, inserted] = statusMap_.try_emplace(identity.CompositeKey());
      if (inserted) {
        it->second.BuildID = build.ID;
        it->second.Status = kPending;
        it->second.Message = "Build queued for processing";
      }
      known = !inserted;
    }
    if (known) {
      if (dynamic) {
        logger_->Debug("Build already in queue, skipping",
                       {{"build_id", build.ID}, {"composite_key", identity.MaskedKey()}});
      } else {
        logger_->Debug("Build already in queue, skipping", {{"build_id", build.ID}});
      }
      continue;
    }

    // Counted before the push, because a worker may pop the build at once and take 1 from the
    // pending count; counting afterwards could show -1 for a moment.
    updateCounts(1, 0, 0, 0);
    // The log fields are gathered before the push, which moves build away and leaves the identity
    // reference unfit to read.
    logging::Fields added = {{"build_id", build.ID}};
    if (dynamic) added.push_back({"composite_key", identity.MaskedKey()});
    added.push_back({"build_type", build.BuildType});
    if (dynamic) added.push_back({"site_url", *siteURL});
    queue_->Push(std::move(build));
    logger_->Info("Build added to queue", std::move(added));
  }
  return Ok();
}

void Processor::worker(int workerID) {
  logger_->Info("Worker started", {{"worker_id", workerID}});
  while (auto build = queue_->Pop()) {
    // Once the server stops taking builds, a queued build stays unreported: the site still has it.
    if (!takeBuild()) break;
    const metrics::BusyWorker busy;
    Step step = Step::Taken;
    try {
      processBuild(workerID, *build, step);
    } catch (const std::exception& error) {
      recover(workerID, *build, step, error.what());
    } catch (...) {
      recover(workerID, *build, step, "unknown exception");
    }
    // Reached after a normal end and after recover alike; without it busy_ would stay above 0 and
    // WaitUntilIdle would run to its deadline.
    putBuildDown();
  }
  logger_->Info("Worker stopped", {{"worker_id", workerID}});
}

void Processor::processBuild(int workerID, const models::BuildRequest& build, Step& step) {
  const auto now = [this] { return options_.Now ? options_.Now() : std::chrono::system_clock::now(); };
  const auto steadyNow = [this] { return options_.SteadyNow ? options_.SteadyNow() : std::chrono::steady_clock::now(); };

  const models::BuildIdentity& identity = build.Identity;
  const std::string& key = identity.CompositeKey();
  const std::string& maskedKey = identity.MaskedKey();
  logger_->Info("Processing build", {{"worker_id", workerID},
                                     {"build_id", build.ID},
                                     {"composite_key", maskedKey},
                                     {"platform", build.Platform},
                                     {"build_type", build.BuildType}});
  // The step follows its counter change directly: a throw before this point finds the build still
  // counted pending, a throw after it finds it counted processing.
  updateCounts(-1, 1, 0, 0);
  step = Step::Processing;

  const auto started = steadyNow();
  models::BuildStatus record;
  record.BuildID = build.ID;
  record.Status = kProcessing;
  record.Message = "Build is being processed";
  record.StartedAt = toTime(now());
  updateStatus(key, record);

  builders::BuildOutcome outcome = runBuilder(*builder_, build);

  // Whole seconds, rounded down: 1,999 ms is reported as 1. The metrics get the unrounded time
  // from a second clock reading.
  const int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(steadyNow() - started).count();
  metrics::BuildFinished({outcome.ArtifactPath.has_value(),
                          build.Platform.empty() ? builders::kDefaultPlatform : build.Platform, build.BuildType,
                          build.Config.BuildFormat, steadyNow() - started});
  record.EndedAt = toTime(now());
  // Paths in errors and logs may hold the composite key; its site-key part stays hidden.
  record.BuildLogs = identity.Hide(outcome.Logs);
  const logging::Fields fields = {{"worker_id", workerID},
                                  {"build_id", build.ID},
                                  {"composite_key", maskedKey},
                                  {"duration", std::chrono::seconds(seconds)}};
  if (!outcome.ArtifactPath) {
    const Error error = identity.Hide(outcome.ArtifactPath.error());
    logging::Fields failed = {{"error", error}};
    failed.insert(failed.end(), fields.begin(), fields.end());
    logger_->Error("Build failed", std::move(failed));
    record.Status = kFailed;
    record.Error = error.Message();
    record.Message = "Build failed: " + error.Message();
    updateCounts(0, -1, 0, 1);
  } else {
    logger_->Info("Build completed successfully", fields);
    record.Status = kCompleted;
    record.ArtifactPath = *outcome.ArtifactPath;
    record.Message = "Build completed successfully";
    updateCounts(0, -1, 1, 0);
  }
  step = Step::Finished;

  // Only the stored copy is cut; record keeps the whole log for the report. Of a 200 KiB log the
  // entry holds at most the last 64 KiB, while the report carries all 200.
  models::BuildStatus stored = record;
  stored.BuildLogs = KeepLogTail(std::move(stored.BuildLogs));
  updateStatus(key, std::move(stored));

  notifyZarvelWithDuration(build, record, seconds, step);
}

// Ends a build that threw as failed, unless its report was already handed on; then only the cause
// is logged and the recorded result stands. An exception thrown in here is caught as well, so that
// the worker can go on.
void Processor::recover(int workerID, const models::BuildRequest& build, Step step, const std::string& cause) {
  const models::BuildIdentity& identity = build.Identity;
  try {
    if (step == Step::Reported) {
      logger_->Error("Worker recovered from a failure after the report",
                     {{"error", identity.Hide(Error(cause))}, {"worker_id", workerID}, {"build_id", build.ID}});
      return;
    }
    const Error error = identity.Hide(Error("build aborted: " + cause));
    logger_->Error("Build failed", {{"error", error},
                                    {"worker_id", workerID},
                                    {"build_id", build.ID},
                                    {"composite_key", identity.MaskedKey()}});
    // The counters move as far as the build had not moved them yet: it ends failed.
    const auto previous = GetBuildStatus(identity.CompositeKey());
    // At most one case applies. For a throw during processing, the processing count goes from 1 to
    // 0 and failed from 0 to 1. A Finished build whose entry says failed is in the failed count
    // already, so nothing moves.
    if (step == Step::Taken) updateCounts(-1, 0, 0, 1);
    if (step == Step::Processing) updateCounts(0, -1, 0, 1);
    if (step == Step::Finished && previous && previous->Status == kCompleted) updateCounts(0, 0, -1, 1);

    models::BuildStatus record;
    record.BuildID = build.ID;
    record.Status = kFailed;
    record.Error = error.Message();
    record.Message = "Build failed: " + error.Message();
    // updateStatus replaces the whole entry, so the start time has to be carried over from the old
    // one.
    if (previous) record.StartedAt = previous->StartedAt;
    record.EndedAt = toTime(options_.Now ? options_.Now() : std::chrono::system_clock::now());
    updateStatus(identity.CompositeKey(), record);
    notifyZarvelWithDuration(build, record, 0, step);
  } catch (const std::exception& again) {
    logger_->Error("Failed to report an aborted build", {{"error", Error(again.what())}, {"build_id", build.ID}});
  } catch (...) {
    logger_->Error("Failed to report an aborted build", {{"build_id", build.ID}});
  }
}

void Processor::notifyZarvelWithDuration(const models::BuildRequest& build, const models::BuildStatus& status,
                                         int64_t seconds, Step& step) {
  models::StatusUpdateRequest update;
  update.Status = status.Status;
  update.Message = status.Message;
  update.ArtifactPath = status.ArtifactPath;
  update.Error = status.Error;
  update.BuildLogs = status.BuildLogs;
  update.BuildDuration = seconds;

  const models::BuildIdentity& identity = build.Identity;
  const std::string& key = identity.CompositeKey();
  Outbox* const outbox = options_.Reports.get();
  // Kept on disk before it is sent: from here on neither the site nor the server's end can lose it.
  bool kept = false;
  if (outbox != nullptr) {
    if (auto put = outbox->Put(identity, update); put) {
      kept = true;
    } else {
      logger_->Error("Failed to keep status report in outbox", {{"error", identity.Hide(put.error())}, {"build_id", build.ID}});
    }
  }
  // Marked Reported before sending, so that a later throw, for instance in the OnReported
  // callback, does not make recover replace the kept report with a failed one.
  if (kept) {
    releaseEntry(key);
    step = Step::Reported;
  }

  Status sent = Ok();
  // A throw is turned into a failed Status so that control reaches Refused below. The outbox
  // leaves a report alone while it is in the caller's hands, so without that call it would not be
  // sent again in this run.
  try {
    sent = identity.HasOwnSite()
               ? zarvelClient_->UpdateBuildStatusDynamic(build.ID, update, identity.SiteURL(), identity.SiteKey())
               : zarvelClient_->UpdateBuildStatus(build.ID, update);
  } catch (const std::exception& error) {
    sent = Fail(std::string("status report aborted: ") + error.what());
  } catch (...) {
    sent = Fail("status report aborted");
  }
  if (!sent) logger_->Warn("Failed to notify Zarvel server", {{"error", sent.error()}, {"build_id", build.ID}});

  if (kept) {
    if (sent) outbox->Delivered(key);
    else outbox->Refused(key, sent.error());
  } else {
    releaseEntry(key);
    step = Step::Reported;
  }
  if (options_.OnReported) options_.OnReported(key);
}

// Keeps the entry itself, because its key is what stops a later fetch from queuing the build
// again. An unknown key does nothing.
void Processor::releaseEntry(const std::string& compositeKey) {
  std::string log;
  {
    std::unique_lock lock(statusMutex_);
    auto it = statusMap_.find(compositeKey);
    if (it != statusMap_.end()) log.swap(it->second.BuildLogs);
  }
  // The log's memory goes here, outside the lock.
}

// The stop flag and the count share one mutex: once StopTakingBuilds has returned, busy_ can only
// fall, so a later WaitUntilIdle does not miss a build being picked up.
bool Processor::takeBuild() {
  std::lock_guard lock(busyMutex_);
  if (stopping_) return false;
  ++busy_;
  return true;
}

void Processor::putBuildDown() {
  {
    std::lock_guard lock(busyMutex_);
    --busy_;
  }
  idle_.notify_all();
}

void Processor::StopTakingBuilds() {
  std::lock_guard lock(busyMutex_);
  stopping_ = true;
}

bool Processor::TakingBuilds() const {
  std::lock_guard lock(busyMutex_);
  return !stopping_;
}

// Returns true at once when busy_ is 0, even with a deadline already past. Unless a stop came
// first, true describes only that moment, as a worker may take the next build right after.
bool Processor::WaitUntilIdle(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(busyMutex_);
  return idle_.wait_until(lock, deadline, [this] { return busy_ == 0; });
}

void Processor::updateStatus(const std::string& compositeKey, models::BuildStatus status) {
  std::unique_lock lock(statusMutex_);
  statusMap_.insert_or_assign(compositeKey, std::move(status));
}

std::optional<models::BuildStatus> Processor::GetBuildStatus(const std::string& compositeKey) const {
  std::shared_lock lock(statusMutex_);
  auto it = statusMap_.find(compositeKey);
  if (it == statusMap_.end()) return std::nullopt;
  return it->second;
}

// The arguments are changes, not totals. A successful build passes (1, 0, 0, 0), (-1, 1, 0, 0) and
// (0, -1, 1, 0), which leaves only completed raised by 1.
void Processor::updateCounts(int64_t pending, int64_t processing, int64_t completed, int64_t failed) {
  std::unique_lock lock(countMutex_);
  pendingCount_ += pending;
  processingCount_ += processing;
  completedCount_ += completed;
  failedCount_ += failed;
}

// Each getter locks on its own, so two calls are not one snapshot: a build that moves between them
// can show up as both pending and processing.
int64_t Processor::PendingCount() const {
  std::shared_lock lock(countMutex_);
  return pendingCount_;
}

int64_t Processor::ProcessingCount() const {
  std::shared_lock lock(countMutex_);
  return processingCount_;
}

int64_t Processor::CompletedCount() const {
  std::shared_lock lock(countMutex_);
  return completedCount_;
}

int64_t Processor::FailedCount() const {
  std::shared_lock lock(countMutex_);
  return failedCount_;
}

}  // namespace zarvel::queue

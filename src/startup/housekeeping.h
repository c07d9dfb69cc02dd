// Housekeeping of the storage folder: what an earlier run left behind, and the retention of old
// files.
//
//   RemoveLeftovers  at start-up, before any build: every workspace in storage/workspaces (a
//                    server that was killed leaves its running builds' workspaces; in debug mode
//                    they are kept for inspection) and the temporary files of artifacts
//                    (storage/builds/*.tmp) that a run ended while writing.
//   RemoveExpired    the artifacts (storage/builds), Gradle logs (storage/logs) and cached assets
//                    (storage/cache, at any depth) whose modification time is more than `days`
//                    days before `now`; folders below storage/cache that are older than that and
//                    left empty go too. The outbox and the workspaces are never touched.
//   RetentionSweeper RemoveExpired once a day on a thread of its own (the start-up pass is the
//                    caller's, before the workers start).
//
// Every removal that fails is logged at warn and the rest goes on.
//
// Thread safety: RemoveLeftovers and RemoveExpired are plain functions over the file system; a
// RetentionSweeper is started and stopped by one thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <mutex>
#include <thread>

#include "logging/logger.h"

namespace zarvel::startup {

// Removes the leftovers of an earlier run below `storage` ("./storage"); keeps the workspaces
// when `keepWorkspaces` (debug mode). Returns the number of entries removed.
size_t RemoveLeftovers(const std::filesystem::path& storage, bool keepWorkspaces, logging::Logger& logger);

// The modification time before which a file is expired: `days` days before `now`. None when
// `days` is 0 or less, or reaches back before the file clock's earliest time (nothing can be that
// old): the subtraction never wraps.
std::optional<std::filesystem::file_time_type> RetentionCutoff(std::filesystem::file_time_type now, int64_t days);

// Removes the files older than `days` days (nothing when RetentionCutoff gives none). Returns the number
// of files and folders removed.
size_t RemoveExpired(const std::filesystem::path& storage, int64_t days, std::filesystem::file_time_type now,
                     logging::Logger& logger);

class RetentionSweeper {
 public:
  RetentionSweeper(std::filesystem::path storage, int64_t days, std::shared_ptr<logging::Logger> logger,
                   std::chrono::milliseconds interval = std::chrono::hours(24));
  // Stops the thread.
  ~RetentionSweeper();
  RetentionSweeper(const RetentionSweeper&) = delete;
  RetentionSweeper& operator=(const RetentionSweeper&) = delete;

  // Starts the thread: a pass after every interval.
  void Start();

 private:
  void run();

  const std::filesystem::path storage_;
  const int64_t days_;
  const std::shared_ptr<logging::Logger> logger_;
  const std::chrono::milliseconds interval_;
  std::mutex mu_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace zarvel::startup

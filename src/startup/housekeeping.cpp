/*
 * Deletes abandoned and expired entries below the storage folder. File system calls report through
 * error codes, so one failure does not throw and stop the rest of a pass. A retention pass
 * computes one cutoff time and compares modification times with it in three folders.
 * RetentionSweeper repeats that pass on its own thread, sleeping on a condition variable in
 * between; its destructor sets stopping_ under mu_, wakes the thread and joins it.
 */
#include "startup/housekeeping.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace zarvel::startup {
namespace {

namespace fs = std::filesystem;

void warnRemoval(logging::Logger& logger, const fs::path& path, const std::error_code& error) {
  logger.Warn("Failed to remove from storage",
              {{"error", Error("remove " + path.string() + ": " + error.message())}, {"path", path.string()}});
}

// The entries of a folder; none when it cannot be read (a missing folder is nothing to clean).
std::vector<fs::directory_entry> entriesOf(const fs::path& directory) {
  // Collected before anything is deleted, so callers can remove entries without changing a folder
  // that is still being walked. An error midway ends the walk and keeps what was read so far.
  std::vector<fs::directory_entry> entries;
  std::error_code error;
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    entries.push_back(*it);
  }
  return entries;
}

// A file whose time cannot be read counts as not old and stays. So does one written exactly at the
// cutoff.
bool olderThan(const fs::path& path, fs::file_time_type cutoff) {
  std::error_code error;
  const auto written = fs::last_write_time(path, error);
  return !error && written < cutoff;
}

// A path that is already gone gives false without an error: it is neither counted nor logged. A
// folder must be empty, or the removal fails with a warning.
bool removeOne(const fs::path& path, logging::Logger& logger) {
  std::error_code error;
  const bool removed = fs::remove(path, error);
  if (error) warnRemoval(logger, path, error);
  return removed;
}

// The regular files (and other non-folders) of one folder that are older than the cutoff.
size_t removeOldFiles(const fs::path& directory, fs::file_time_type cutoff, logging::Logger& logger) {
  size_t removed = 0;
  for (const auto& entry : entriesOf(directory)) {
    std::error_code error;
    // is_directory follows symbolic links, so a link to a folder needs the second test to be
    // treated as a file. Removing it deletes the link, not the folder behind it.
    if (entry.is_directory(error) && !entry.is_symlink(error)) continue;
    if (olderThan(entry.path(), cutoff) && removeOne(entry.path(), logger)) ++removed;
  }
  return removed;
}

// The cache at any depth: old files first, then old folders that are left empty, deepest first.
// A folder's age is read before anything in it is removed (a removal makes it new).
size_t removeOldTree(const fs::path& directory, fs::file_time_type cutoff, logging::Logger& logger) {
  std::vector<fs::path> oldFolders;
  std::vector<fs::path> files;
  std::error_code error;
  // An unreadable subfolder is skipped; without the option it would end the walk with an error.
  // Links to folders are not entered by default, so the walk stays inside the cache.
  for (fs::recursive_directory_iterator it(directory, fs::directory_options::skip_permission_denied, error), end;
       !error && it != end; it.increment(error)) {
    std::error_code kind;
    if (it->is_directory(kind) && !it->is_symlink(kind)) {
      if (olderThan(it->path(), cutoff)) oldFolders.push_back(it->path());
    } else if (olderThan(it->path(), cutoff)) {
      files.push_back(it->path());
    }
  }
  size_t removed = 0;
  for (const auto& file : files) removed += removeOne(file, logger) ? 1 : 0;
  // A folder's path is longer than its parent's, so sorting by falling length puts children first:
  // "cache/a/b" (9 characters) comes before "cache/a" (7). The other way round, the parent would
  // still hold its child and be kept.
  std::sort(oldFolders.begin(), oldFolders.end(),
            [](const fs::path& a, const fs::path& b) { return a.native().size() > b.native().size(); });
  for (const auto& folder : oldFolders) {
    std::error_code empty;
    // An old folder may still hold newer files. Testing for that first avoids a removal that would
    // fail and log a warning.
    if (fs::is_empty(folder, empty) && !empty && removeOne(folder, logger)) ++removed;
  }
  return removed;
}

}  // namespace

// No age is checked here, so the workspace of a running build or a half-written artifact would go
// too; hence the call before builds start. `keepWorkspaces` does not protect the .tmp files.
size_t RemoveLeftovers(const fs::path& storage, bool keepWorkspaces, logging::Logger& logger) {
  size_t workspaces = 0;
  if (!keepWorkspaces) {
    for (const auto& entry : entriesOf(storage / "workspaces")) {
      std::error_code error;
      // Removes a whole tree but counts as one: two workspaces of 500 files each give 2. One that
      // fails partway is logged and not counted.
      fs::remove_all(entry.path(), error);
      if (error) warnRemoval(logger, entry.path(), error);
      else ++workspaces;
    }
    if (workspaces > 0) logger.Info("Removed workspaces left by an earlier run", {{"count", workspaces}});
  }
  size_t temporary = 0;
  for (const auto& entry : entriesOf(storage / "builds")) {
    if (entry.path().filename().native().ends_with(".tmp") && removeOne(entry.path(), logger)) ++temporary;
  }
  if (temporary > 0) logger.Info("Removed unfinished artifact copies", {{"count", temporary}});
  return workspaces + temporary;
}

std::optional<fs::file_time_type> RetentionCutoff(fs::file_time_type now, int64_t days) {
  if (days <= 0) return std::nullopt;
  // Saturating: a retention that reaches back before the clock's earliest time expires nothing.
  // The differences are taken modulo 2^64, where they are exact, since the true values fit.
  using Duration = fs::file_time_type::duration;
  const uint64_t day = static_cast<uint64_t>(std::chrono::duration_cast<Duration>(std::chrono::hours(24)).count());
  const int64_t nowTicks = now.time_since_epoch().count();
  const int64_t earliest = fs::file_time_type::min().time_since_epoch().count();
  // The ticks between the earliest time and now. Either count may be negative: now 5 and earliest
  // -20 give 25 after the wrap.
  const uint64_t room = static_cast<uint64_t>(nowTicks) - static_cast<uint64_t>(earliest);
  // Dividing avoids the product days * day, which could overflow. With a room of 35 and a day of
  // 10, 3 days pass and 4 give none. After this test the product is at most `room`, so the cutoff
  // cannot fall below the earliest time.
  if (static_cast<uint64_t>(days) > room / day) return std::nullopt;
  const auto cutoff = static_cast<int64_t>(static_cast<uint64_t>(nowTicks) - static_cast<uint64_t>(days) * day);
  return fs::file_time_type(Duration(cutoff));
}

size_t RemoveExpired(const fs::path& storage, int64_t days, fs::file_time_type now, logging::Logger& logger) {
  const auto limit = RetentionCutoff(now, days);
  if (!limit) return 0;
  const fs::file_time_type cutoff = *limit;
  // builds and logs are cleaned at their top level, where subfolders stay; the cache is cleaned at
  // every depth.
  size_t removed = removeOldFiles(storage / "builds", cutoff, logger);
  removed += removeOldFiles(storage / "logs", cutoff, logger);
  removed += removeOldTree(storage / "cache", cutoff, logger);
  if (removed > 0) {
    logger.Info("Removed expired files from storage", {{"count", removed}, {"retention_days", days}});
  } else {
    logger.Debug("No expired files in storage", {{"retention_days", days}});
  }
  return removed;
}

RetentionSweeper::RetentionSweeper(fs::path storage, int64_t days, std::shared_ptr<logging::Logger> logger,
                                   std::chrono::milliseconds interval)
    : storage_(std::move(storage)), days_(days), logger_(std::move(logger)), interval_(interval) {}

RetentionSweeper::~RetentionSweeper() {
  {
    // Without the lock, the flag could change between the thread's test of it and its going to
    // sleep. The wake-up would be lost and the join would last until the interval ends.
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  stop_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void RetentionSweeper::Start() {
  // Assigning to a std::thread that is still joinable ends the process, so a second Start does
  // nothing. Without a retention no thread is made, and the destructor has nothing to join.
  if (days_ <= 0 || thread_.joinable()) return;
  thread_ = std::thread([this] { run(); });
}

void RetentionSweeper::run() {
  std::unique_lock lock(mu_);
  // wait_for returns the value of stopping_: false after a full interval means a pass is due, true
  // ends the loop. The first pass therefore comes one interval after Start.
  while (!stop_.wait_for(lock, interval_, [this] { return stopping_; })) {
    // Released during the pass so that the destructor can set stopping_ meanwhile. It then waits
    // for the pass to end, and the next wait_for sees the flag without sleeping.
    lock.unlock();
    (void)RemoveExpired(storage_, days_, fs::file_time_type::clock::now(), *logger_);
    lock.lock();
  }
}

}  // namespace zarvel::startup

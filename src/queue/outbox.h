// Outbox: the final status reports that have not reached their site yet, kept on disk until the
// site accepts them, so that no report is lost to a site that is down or to a server that ends.
//
// The folder (storage/outbox, mode 0700) holds one file per report, "<disk name>.json" (mode
// 0600): the build's id on its site, the site's URL and key when the build came with its own site
// (hosted mode; otherwise the configured site is used), and the report as it is sent. A file is
// written atomically: a temporary "<name>.<pid>.<n>.tmp" in the same folder is written, flushed
// and renamed into place, so a reader finds the old file, the new one or none, never a part.
//
// A worker puts a build's report here before it first sends it (Put) and then hands it back,
// either delivered (the file goes) or refused by the site (it is sent again later). A refused
// report is sent again after FirstPause (5 s), then after pauses that double up to MaxPause (5
// min), until the site accepts it; Start runs those attempts on a thread of its own. Open loads
// the reports an earlier run left and makes them due at once; SendDue sends every due report once
// (the start-up pass, before the first fetch), and skips the rest of a site's reports once one of
// them has failed. A file that cannot be read as a report is renamed "<name>.bad" and left alone.
//
// A report that the site refuses as too large (site::kPayloadTooLarge) is not sent again as it is:
// its log is cut to its last quarter (none once that is under 1 KiB), the file rewritten, and the
// report made due at once; a report refused with no log left is dropped (logged at error), so that
// no report waits for ever.
//
// Holds tells whether a build's report waits here: such a build is not built again.
//
// Thread safety: every operation may be called from any number of threads at once. The lock is
// never held while a file is written or a report is sent.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "logging/logger.h"
#include "models/build_identity.h"
#include "models/records.h"
#include "site/site_client.h"
#include "util/error.h"

namespace zarvel::queue {

struct OutboxOptions {
  // The pause before the first new attempt; each later pause doubles, up to MaxPause.
  std::chrono::milliseconds FirstPause{std::chrono::seconds(5)};
  std::chrono::milliseconds MaxPause{std::chrono::minutes(5)};
};

// The pause after `previous`: twice as long, at most `max`.
std::chrono::milliseconds NextPause(std::chrono::milliseconds previous, std::chrono::milliseconds max);

class Outbox {
 public:
  // "./storage/outbox" in the server.
  Outbox(std::filesystem::path directory, std::shared_ptr<site::SiteClient> site,
         std::shared_ptr<logging::Logger> logger, OutboxOptions options = {});
  // Stops the sending thread; reports still waiting stay on disk.
  ~Outbox();
  Outbox(const Outbox&) = delete;
  Outbox& operator=(const Outbox&) = delete;

  // Creates the folder (0700; an existing one is made private again), removes temporary files an
  // earlier run left, and loads the reports waiting there, due at once.
  Status Open();
  // Sends every due report once, one after the other; returns the number delivered.
  size_t SendDue();
  // Starts the thread that sends each waiting report when it is due.
  void Start();

  // Writes the build's report to its file and keeps it in the caller's hands (not sent by the
  // outbox) until Delivered or Refused.
  Status Put(const models::BuildIdentity& identity, const models::StatusUpdateRequest& report);
  // The site accepted the report: its file goes.
  void Delivered(const std::string& compositeKey);
  // The site did not accept it: the outbox sends it again after FirstPause.
  void Refused(const std::string& compositeKey, const Error& error);

  // Whether a report of that build waits here.
  bool Holds(const std::string& compositeKey) const;
  // The number of reports waiting.
  size_t Size() const;

 private:
  using Clock = std::chrono::steady_clock;
  struct Slot {
    std::string file;       // the file name in the folder
    std::string buildID;    // for the log
    std::string maskedKey;  // for the log
    Clock::time_point due;
    std::chrono::milliseconds pause{0};  // the last pause; 0 before the first
    bool busy = false;                   // being sent, or in a worker's hands
  };

  // Sends the report of that file once; the error when the site did not take it. With
  // `refusedSites`, a report to a site listed there is not sent, and a site that refuses is added.
  Status send(const std::string& file, std::set<std::string>* refusedSites);
  // Rewrites the report of that file with a shorter log; the new log's size. Fails when it has no
  // log left.
  Result<size_t> shorten(const std::string& file);
  // After an attempt: removes the report, or schedules the next attempt.
  void settle(const std::string& compositeKey, const Status& sent);
  void run();

  const std::filesystem::path directory_;
  const std::shared_ptr<site::SiteClient> site_;
  const std::shared_ptr<logging::Logger> logger_;
  const OutboxOptions options_;

  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::map<std::string, Slot> slots_;  // by composite key
  bool stopping_ = false;
  std::thread sender_;
};

}  // namespace zarvel::queue

// The server's metrics: what each part of the server records as it works, and the exposition that
// GET /metrics/KEY answers.
//
//   zarvel_builds_finished_total{outcome,platform,build_type,format}  counter    the queue
//   zarvel_build_duration_seconds{outcome}                            histogram  the queue
//   zarvel_build_workers_busy                                         gauge      the queue
//   zarvel_builds_queued, zarvel_builds_running, zarvel_build_workers gauges     read at each scrape
//   zarvel_site_requests_total{operation,outcome}                     counter    the site client
//   zarvel_site_request_duration_seconds{operation}                   histogram  the site client
//   zarvel_asset_downloads_total{outcome}                             counter    the asset downloader
//   zarvel_asset_download_bytes_total                                 counter    the asset downloader
//   zarvel_keystore_generations_total{outcome}                        counter    the API
//   zarvel_keystore_generation_duration_seconds                       histogram  the API
//   zarvel_http_requests_total{route,status}                          counter    the API
//   zarvel_http_request_duration_seconds{route}                       histogram  the API
//   zarvel_http_connections_open                                      gauge      the API
//   zarvel_http_connections_dropped_total{reason}                     counter    the API
//   zarvel_server_info{version,mode}                                  gauge (1)  read at each scrape
//   process_start_time_seconds, process_cpu_seconds_total, process_resident_memory_bytes,
//   process_virtual_memory_bytes, process_open_fds, process_max_fds    read at each scrape
//
// Label values are bounded here or by the callers' constants: outcome, operation and route are
// fixed texts of the code; a build's type is "release" or "debug" and its format "aab" or "apk"
// (as the Gradle step reads them); a platform is kept as sent when it is a short name of
// [a-z0-9._-] among the first 8 seen, else "other". No key, build id, URL or site ever becomes a
// label.
//
// The metrics live in one process-wide registry, made on first use.
//
// Thread safety: every function may be called from any number of threads at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "metrics/registry.h"

namespace zarvel::metrics {

// A build that a worker finished, as the queue saw it.
struct FinishedBuild {
  bool Completed = false;      // outcome "completed", else "failed"
  std::string_view Platform;   // the platform the build was routed to
  std::string_view BuildType;  // "release", anything else is built as "debug"
  std::string_view Format;     // "aab", anything else is built as "apk"
  std::chrono::nanoseconds Duration{0};
};
void BuildFinished(const FinishedBuild& build);

// Holds a worker busy (zarvel_build_workers_busy) for its lifetime: from taking a build to having
// reported it.
class BusyWorker {
 public:
  BusyWorker();
  ~BusyWorker();
  BusyWorker(const BusyWorker&) = delete;
  BusyWorker& operator=(const BusyWorker&) = delete;
};

// One HTTP exchange with a site. `operation`: "pending_builds", "build_status" or
// "keystore_download"; `outcome`: "success" (a 2xx answer), "http_error" (another status) or
// "network_error" (no whole answer: connection, time-out, body cut short).
void SiteRequestDone(std::string_view operation, std::string_view outcome, std::chrono::nanoseconds duration);

// One asset download, after its retries; a successful one adds the size of `file`.
void AssetDownloadDone(bool success, const std::filesystem::path& file);

// One keystore request: `outcome` "success", "invalid_request" or "failure".
void KeystoreGenerationDone(std::string_view outcome, std::chrono::nanoseconds duration);

// One answered HTTP request: `route` is the route's template ("/download", "/"), or "other".
void HTTPRequestDone(std::string_view route, int status, std::chrono::nanoseconds duration);

// Why the server closed a connection on its own.
enum class DroppedConnection {
  Refused,        // "refused": beyond the cap on open connections
  HeaderTimeout,  // "header_timeout": a request's header did not arrive in time
  BodyTimeout,    // "body_timeout": a request's body stalled
  SendTimeout,    // "send_timeout": the client stopped reading an answer
  IdleTimeout,    // "idle_timeout": no next request on a kept-alive connection
};

// A connection to the API opened (accepted and served) or ended, for zarvel_http_connections_open.
void HTTPConnectionOpened();
void HTTPConnectionEnded();
// A connection the server closed on its own, by reason.
void HTTPConnectionDropped(DroppedConnection reason);

// What the queue and the configuration say at the moment of a scrape.
struct ScrapeState {
  int64_t Queued = 0;
  int64_t Running = 0;
  int64_t Workers = 0;
  std::string_view Version;
  bool Hosted = false;
};

// The exposition text of every metric, after reading the scrape state and the process's figures.
std::string Exposition(const ScrapeState& state);

// The registry behind all of the above.
Registry& ServerRegistry();

}  // namespace zarvel::metrics

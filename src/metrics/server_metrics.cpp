/*
 * Defines the server's metrics and the functions that record into them. One Metrics object, built
 * by the first caller, holds the registry and references into it; the recording functions reach it
 * through metrics(), turn their arguments into label values and update a series. Values the queue
 * and the kernel own are not recorded as they change: Exposition copies them in at each scrape and
 * then encodes the registry. Metrics without labels are kept as direct references, which spares a
 * lookup on each update.
 */
#include "metrics/server_metrics.h"

#include <array>
#include <mutex>
#include <set>
#include <system_error>

#include "metrics/process.h"

namespace zarvel::metrics {
namespace {

// A double-based duration keeps the fraction: 1,500,000,000 ns gives 1.5.
double seconds(std::chrono::nanoseconds duration) { return std::chrono::duration<double>(duration).count(); }

// The first `limit` distinct short names seen keep their own label value; anything else is
// "other".
class BoundedValues {
 public:
  explicit BoundedValues(size_t limit) : limit_(limit) {}

  // A name holds its place for the life of the object, so the outcome depends on the order of
  // arrival. Capitals, an empty text or more than 40 bytes give "other" without using up a place;
  // the literal name "other" does take one.
  std::string Label(std::string_view value) {
    constexpr std::string_view kNameBytes = "abcdefghijklmnopqrstuvwxyz0123456789._-";
    const bool plain =
        !value.empty() && value.size() <= 40 && value.find_first_not_of(kNameBytes) == std::string_view::npos;
    if (!plain) return "other";
    std::lock_guard lock(mutex_);
    // Looked up before the limit is checked, so that known names keep their label once the set is
    // full.
    if (seen_.contains(value)) return std::string(value);
    if (seen_.size() >= limit_) return "other";
    return *seen_.emplace(value).first;
  }

 private:
  const size_t limit_;
  std::mutex mutex_;
  // The transparent comparison lets contains take a string_view without building a string.
  std::set<std::string, std::less<>> seen_;
};

// Members are initialized in the order declared, so `registry` must stay first: the initializers
// below call it. Their order is also the order of the families in the exposition.
struct Metrics {
  Registry registry;

  Family<Counter>& buildsFinished = registry.AddCounter(
      "zarvel_builds_finished_total", "Builds finished, by outcome, platform, build type and format.",
      {"outcome", "platform", "build_type", "format"});
  // Bounds are in seconds, from 10 to an hour. A build of 75 s is first counted under 120, and one
  // of two hours only under +Inf.
  Family<Histogram>& buildDuration = registry.AddHistogram(
      "zarvel_build_duration_seconds", "Time from a worker taking a build to its artifact or failure.", {"outcome"},
      {10, 30, 60, 120, 180, 300, 450, 600, 900, 1200, 1800, 3600});
  Gauge& buildsQueued =
      registry.AddGauge("zarvel_builds_queued", "Builds waiting in the queue for a worker.").Get();
  Gauge& buildsRunning = registry.AddGauge("zarvel_builds_running", "Builds being built by a worker.").Get();
  Gauge& workers = registry.AddGauge("zarvel_build_workers", "Build workers configured (build_workers).").Get();
  Gauge& workersBusy = registry.AddGauge(
      "zarvel_build_workers_busy", "Build workers busy with a build, from taking it to having reported it.").Get();

  Family<Counter>& siteRequests = registry.AddCounter(
      "zarvel_site_requests_total", "HTTP requests to sites, by operation and outcome.", {"operation", "outcome"});
  Family<Histogram>& siteRequestDuration = registry.AddHistogram(
      "zarvel_site_request_duration_seconds", "Duration of HTTP requests to sites, by operation.", {"operation"},
      {0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30, 60});

  Family<Counter>& assetDownloads = registry.AddCounter(
      "zarvel_asset_downloads_total", "Downloads of build assets (images, icon archives), by outcome after retries.",
      {"outcome"});
  Counter& assetBytes =
      registry.AddCounter("zarvel_asset_download_bytes_total", "Bytes of build assets downloaded.").Get();

  Family<Counter>& keystores = registry.AddCounter(
      "zarvel_keystore_generations_total", "Keystore generation requests, by outcome.", {"outcome"});
  Histogram& keystoreDuration =
      registry.AddHistogram("zarvel_keystore_generation_duration_seconds", "Duration of keystore generation requests.",
                            {}, {0.25, 0.5, 1, 2, 4, 8, 16})
          .Get();

  Family<Counter>& httpRequests = registry.AddCounter(
      "zarvel_http_requests_total", "HTTP requests answered, by route and status code.", {"route", "status"});
  Family<Histogram>& httpDuration = registry.AddHistogram(
      "zarvel_http_request_duration_seconds", "Time to answer HTTP requests (downloads: until sent), by route.",
      {"route"}, {0.001, 0.005, 0.025, 0.1, 0.5, 1, 5, 30, 120, 600});

  Gauge& httpOpen = registry.AddGauge("zarvel_http_connections_open", "Connections to the API open now.").Get();
  Family<Counter>& httpDropped = registry.AddCounter(
      "zarvel_http_connections_dropped_total",
      "Connections the server closed on its own: refused beyond the cap, or timed out waiting for a "
      "header, a body, the client's reading or the next request.",
      {"reason"});
  // In the order of DroppedConnection.
  std::array<Counter*, 5> httpDroppedBy{};

  Family<Gauge>& info = registry.AddGauge("zarvel_server_info", "The server's version and mode; always 1.",
                                          {"version", "mode"});

  Gauge& startTime =
      registry.AddGauge("process_start_time_seconds", "Start time of the process since the Unix epoch.").Get();
  Counter& cpu = registry.AddCounter("process_cpu_seconds_total", "User and system CPU time spent.").Get();
  Gauge& resident = registry.AddGauge("process_resident_memory_bytes", "Resident memory size.").Get();
  Gauge& virtualMemory = registry.AddGauge("process_virtual_memory_bytes", "Virtual memory size.").Get();
  Gauge& openFds = registry.AddGauge("process_open_fds", "Open file descriptors.").Get();
  Gauge& maxFds = registry.AddGauge("process_max_fds", "Limit of open file descriptors.").Get();

  // Eight names and "other" allow at most 9 platforms, so buildsFinished stays within 2 outcomes x
  // 9 x 2 build types x 2 formats = 72 series.
  BoundedValues platforms{8};
  // Guards the read and the later add on `cpu` in Exposition, which are two separate atomic steps.
  std::mutex scrapeMutex;

  Metrics() {
    // Series whose label values are all known exist from the start, so that rates begin at zero.
    for (const char* operation : {"pending_builds", "build_status", "keystore_download"}) {
      // Calling With is enough to create a series at 0; these loops make 3 x 3 = 9.
      for (const char* outcome : {"success", "http_error", "network_error"}) siteRequests.With({operation, outcome});
    }
    for (const char* outcome : {"success", "failure"}) assetDownloads.With({outcome});
    for (const char* outcome : {"success", "invalid_request", "failure"}) keystores.With({outcome});
    size_t reason = 0;
    // HTTPConnectionDropped uses the enum's value as the index, so these names must follow the
    // order of DroppedConnection. A new reason needs a name here, an enumerator and a larger
    // array, because this index is not checked.
    for (const char* name : {"refused", "header_timeout", "body_timeout", "send_timeout", "idle_timeout"}) {
      httpDroppedBy[reason++] = &httpDropped.With({name});
    }
  }
};

// Initialization of a function-local static is thread-safe, so simultaneous first calls still
// build one instance.
Metrics& metrics() {
  static Metrics* const instance = new Metrics();  // never destroyed: workers may record during exit
  return *instance;
}

}  // namespace

Registry& ServerRegistry() { return metrics().registry; }

void BuildFinished(const FinishedBuild& build) {
  Metrics& m = metrics();
  const std::string outcome = build.Completed ? "completed" : "failed";
  // Values must follow the order of the family's label names. With checks only how many there are,
  // so two swapped values would go unnoticed into the wrong series.
  m.buildsFinished
      .With({outcome, m.platforms.Label(build.Platform), build.BuildType == "release" ? "release" : "debug",
             build.Format == "aab" ? "aab" : "apk"})
      .Inc();
  // Failed builds are timed too, in a series of their own.
  m.buildDuration.With({outcome}).Observe(seconds(build.Duration));
}

// The constructor and destructor pair each +1 with one -1, also when the scope is left early or by
// an exception. Copying is deleted because a copy would subtract without having added.
BusyWorker::BusyWorker() { metrics().workersBusy.Add(1); }
BusyWorker::~BusyWorker() { metrics().workersBusy.Add(-1); }

// Both texts become label values unchecked, so an unlisted one creates a new lasting series. Pass
// only the fixed texts named in the header.
void SiteRequestDone(std::string_view operation, std::string_view outcome, std::chrono::nanoseconds duration) {
  Metrics& m = metrics();
  m.siteRequests.With({std::string(operation), std::string(outcome)}).Inc();
  m.siteRequestDuration.With({std::string(operation)}).Observe(seconds(duration));
}

void AssetDownloadDone(bool success, const std::filesystem::path& file) {
  Metrics& m = metrics();
  m.assetDownloads.With({success ? "success" : "failure"}).Inc();
  if (!success) return;
  std::error_code error;
  // The error_code form does not throw when the file is missing or unreadable; the download stays
  // counted and only its bytes are left out.
  const auto size = std::filesystem::file_size(file, error);
  if (!error) m.assetBytes.Inc(static_cast<double>(size));
}

void KeystoreGenerationDone(std::string_view outcome, std::chrono::nanoseconds duration) {
  Metrics& m = metrics();
  m.keystores.With({std::string(outcome)}).Inc();
  // Refused and failed requests are timed as well, all in the one series.
  m.keystoreDuration.Observe(seconds(duration));
}

void HTTPRequestDone(std::string_view route, int status, std::chrono::nanoseconds duration) {
  Metrics& m = metrics();
  // Caps the codes at 501 values per route: 100 to 599, and "other" for the rest.
  const std::string code = status >= 100 && status <= 599 ? std::to_string(status) : "other";
  m.httpRequests.With({std::string(route), code}).Inc();
  m.httpDuration.With({std::string(route)}).Observe(seconds(duration));
}

// The gauge is a running balance, so each opened connection needs exactly one matching end, or it
// drifts for the rest of the process's life.
void HTTPConnectionOpened() { metrics().httpOpen.Add(1); }
void HTTPConnectionEnded() { metrics().httpOpen.Add(-1); }

// Counts the reason only and leaves the open gauge alone. at() throws for a value outside the
// enum's five.
void HTTPConnectionDropped(DroppedConnection reason) {
  metrics().httpDroppedBy.at(static_cast<size_t>(reason))->Inc();
}

std::string Exposition(const ScrapeState& state) {
  Metrics& m = metrics();
  {
    // Scrapes take turns, so that the CPU counter moves by each one's difference once.
    std::lock_guard lock(m.scrapeMutex);
    m.buildsQueued.Set(static_cast<double>(state.Queued));
    m.buildsRunning.Set(static_cast<double>(state.Running));
    m.workers.Set(static_cast<double>(state.Workers));
    // The gauge is never reset, so a changed version or mode would add a second series beside the
    // old one, both at 1.
    m.info.With({std::string(state.Version), state.Hosted ? "hosted" : "single"}).Set(1);
    // If /proc cannot be read, the process metrics keep the values of the last successful scrape,
    // or 0, and the rest is still served.
    if (auto figures = ReadProcessFigures()) {
      m.startTime.Set(figures->startTimeSeconds);
      // A Counter can only be added to, so the total is reached by its difference: 12.5 s read
      // with 12 recorded adds 0.5. Inc ignores a negative difference, so the counter never falls.
      m.cpu.Inc(figures->cpuSeconds - m.cpu.Value());
      m.resident.Set(figures->residentBytes);
      m.virtualMemory.Set(figures->virtualBytes);
      m.openFds.Set(figures->openDescriptors);
      m.maxFds.Set(figures->maxDescriptors);
    }
  }
  // Encoding runs after the turn is given up, so a slow encode does not hold back the next
  // scrape's readings; the text may already show that scrape's values.
  return m.registry.Encode();
}

}  // namespace zarvel::metrics

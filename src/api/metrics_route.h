// The API's part of the server's metrics (metrics/server_metrics.h): the metrics route, the route
// of each answered request, and the keystore requests.
//
//   GET /metrics/:server_key   the metrics in the Prometheus text format (version 0.0.4)
//
// The route's key is the server's `key` in single-site mode and `metrics_key` in hosted mode, where
// any site key opens the other routes; without `metrics_key` a hosted server has no metrics route
// (404, like any unknown path). The key is compared in constant time; an empty one is answered
// 401 "Server key is required", a wrong one 401 "Invalid server key", as on the other routes. A
// scrape reads the queue's counters through the processor at that moment.
//
// HTTP requests are counted by route template ("/trigger", "/download", "/", ...; "other" for a
// path that matches no route, including redirects), never by the path itself, which carries keys.
//
// Thread safety: the route's handler and ObserveRequest run on any number of request threads at
// once; AddMetricsRoute is called while the routes are set up.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "api/processor.h"
#include "api/router.h"
#include "config/config.h"

namespace zarvel::api {

// Adds the metrics route to `router` when the configuration gives it a key.
void AddMetricsRoute(Router& router, const config::Config& config, std::shared_ptr<Processor> processor,
                     std::string version);

// The template of the route that `method` and `path` reach: its path up to its first parameter,
// without a trailing slash ("/download/42/k" -> "/download"); "/" for the root; "other" otherwise.
std::string RouteLabel(const Router& router, std::string_view method, std::string_view path);

// Counts one answered request with its status and the time it took.
void ObserveRequest(const Router& router, std::string_view method, std::string_view path, int status,
                    std::chrono::nanoseconds latency);

// Counts one keystore request when it goes out of scope, by the answer's status: 200 "success",
// 400 "invalid_request", anything else (or an exception on its way) "failure".
class KeystoreObservation {
 public:
  explicit KeystoreObservation(const Response& response);
  ~KeystoreObservation();
  KeystoreObservation(const KeystoreObservation&) = delete;
  KeystoreObservation& operator=(const KeystoreObservation&) = delete;

 private:
  const Response& response_;
  const int exceptions_;
  const std::chrono::steady_clock::time_point started_;
};

}  // namespace zarvel::api

/*
 * Registers a key-guarded scrape route and feeds the request and keystore counters of the metrics
 * module. A scrape passes the key check, then combines the processor's two counters with values
 * fixed at registration into one text. Finished requests are counted under a label taken from the
 * router's table, and a keystore request is timed by a scope object that reports on destruction.
 */
#include "api/metrics_route.h"

#include <exception>

#include "api/answers.h"
#include "api/middleware.h"
#include "metrics/server_metrics.h"

namespace zarvel::api {

void AddMetricsRoute(Router& router, const config::Config& config, std::shared_ptr<Processor> processor,
                     std::string version) {
  const std::string key = config.Hosted ? config.MetricsKey : config.Key;
  if (key.empty()) return;
  const Middleware keyCheck = [key](Request& request, Response& response) {
    const std::string given = request.Param("server_key");
    if (given.empty()) {
      WriteMessage(response, 401, "Server key is required", false);
      return false;
    }
    if (!ConstantTimeEquals(given, key)) {
      WriteMessage(response, 401, "Invalid server key", false);
      return false;
    }
    return true;
  };
  router.GET("/metrics/:server_key", {keyCheck},
             [processor = std::move(processor), workers = config.BuildWorkers, hosted = config.Hosted,
              version = std::move(version)](Request&, Response& response) {
               const metrics::ScrapeState state{.Queued = processor->PendingCount(),
                                                .Running = processor->ProcessingCount(),
                                                .Workers = workers,
                                                .Version = version,
                                                .Hosted = hosted};
               response.status = 200;
               response.contentType = std::string(metrics::kTextContentType);
               response.body = metrics::Exposition(state);
             });
}

std::string RouteLabel(const Router& router, std::string_view method, std::string_view path) {
  const Router::Resolution resolution = router.Resolve(method, path);
  if (resolution.kind != Router::Resolution::Kind::Found) return "other";
  const std::string& pattern = resolution.route->pattern;
  // "/metrics/:server_key" is cut at index 8 to "/metrics". "/" contains no "/:", so it stays
  // whole; a pattern that begins with a parameter leaves nothing and is labelled "/".
  std::string label = pattern.substr(0, pattern.find("/:"));
  return label.empty() ? "/" : label;
}

void ObserveRequest(const Router& router, std::string_view method, std::string_view path, int status,
                    std::chrono::nanoseconds latency) {
  metrics::HTTPRequestDone(RouteLabel(router, method, path), status, latency);
}

// Keeps a reference and reads the status only in the destructor, so the response must outlive this
// object.
KeystoreObservation::KeystoreObservation(const Response& response)
    : response_(response), exceptions_(std::uncaught_exceptions()), started_(std::chrono::steady_clock::now()) {}

KeystoreObservation::~KeystoreObservation() {
  std::string_view outcome = "failure";
  // A response starts with status 200, so an exception thrown before the handler sets another
  // would pass for success. Comparing with the count at construction also works when the object
  // was created during another unwinding.
  if (std::uncaught_exceptions() == exceptions_) {
    if (response_.status == 200) outcome = "success";
    else if (response_.status == 400) outcome = "invalid_request";
  }
  metrics::KeystoreGenerationDone(outcome, std::chrono::steady_clock::now() - started_);
}

}  // namespace zarvel::api

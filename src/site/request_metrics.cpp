#include "site/request_metrics.h"

#include <chrono>

#include "metrics/server_metrics.h"

namespace zarvel::site {

Result<HttpResponse> ObservedDo(const HttpClient& client, const HttpRequest& request, std::string_view operation,
                                FailureKind* failure) {
  const auto started = std::chrono::steady_clock::now();
  auto response = client.Do(request, failure);
  std::string_view outcome = "network_error";
  if (response && !response->BodyError) {
    const int code = response->Head.StatusCode;
    outcome = code >= 200 && code <= 299 ? "success" : "http_error";
  }
  metrics::SiteRequestDone(operation, outcome, std::chrono::steady_clock::now() - started);
  return response;
}

}  // namespace zarvel::site

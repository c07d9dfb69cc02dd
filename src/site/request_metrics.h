// The site client's requests as the server's metrics count them (metrics/server_metrics.h): each
// exchange with a site is timed and counted by operation and outcome.
//
// Thread safety: as HttpClient::Do; any number of threads at once.
#pragma once

#include <string_view>

#include "site/http_client.h"

namespace zarvel::site {

// client.Do(request), recorded as one site request of `operation` ("pending_builds",
// "build_status", "keystore_download"): "success" for a 2xx answer read whole, "http_error" for
// another status read whole, "network_error" when no whole answer arrived.
Result<HttpResponse> ObservedDo(const HttpClient& client, const HttpRequest& request, std::string_view operation,
                                FailureKind* failure = nullptr);

}  // namespace zarvel::site

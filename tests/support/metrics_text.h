// Reading the Prometheus text format in tests: the value of one sample.
//
// Thread safety: pure functions.
#pragma once

#include <optional>
#include <string_view>

namespace zarvel::testing {

// The value of the sample `series` (its name and labels exactly as the server writes them, for
// example `zarvel_http_requests_total{route="/queue",status="200"}`), or nothing.
std::optional<double> SampleValue(std::string_view exposition, std::string_view series);

}  // namespace zarvel::testing

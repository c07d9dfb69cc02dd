#include "support/metrics_text.h"

#include <string>

namespace zarvel::testing {

std::optional<double> SampleValue(std::string_view exposition, std::string_view series) {
  while (!exposition.empty()) {
    const size_t end = exposition.find('\n');
    const std::string_view line = exposition.substr(0, end);
    if (line.size() > series.size() && line.starts_with(series) && line[series.size()] == ' ') {
      return std::stod(std::string(line.substr(series.size() + 1)));
    }
    if (end == std::string_view::npos) break;
    exposition.remove_prefix(end + 1);
  }
  return std::nullopt;
}

}  // namespace zarvel::testing

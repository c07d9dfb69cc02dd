/*
 * Turns one answered request into a log line, masking the path segment that may hold a key.
 */
#include "api/request_log.h"

#include <fmt/format.h>
#include <time.h>

#include "logging/value.h"
#include "util/mask.h"
#include "util/strings.h"

namespace zarvel::api {

std::string MaskRequestPath(std::string_view path) {
  // The last non-empty segment after the first one.
  size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') --end;
  // The path is empty or only slashes, so there is no text to mask.
  if (end == 0) return std::string(path);
  const size_t slash = path.rfind('/', end - 1);
  if (slash == std::string_view::npos || slash == 0) return std::string(path);
  std::string masked;
  masked.reserve(path.size());
  // For "/queue/k3y/", `end` is 10 and `slash` is 6: "/queue/" is kept, the key is replaced, and
  // the final "/" is put back.
  masked.append(path.substr(0, slash + 1)).append(util::kMask).append(path.substr(end));
  return masked;
}

std::string FormatRequestLogLine(const RequestLogEntry& entry) {
  const time_t seconds = std::chrono::system_clock::to_time_t(entry.time);
  struct tm local {};
  localtime_r(&seconds, &local);
  // The stamp takes 21 characters and the terminator for a four-digit year.
  char stamp[32];
  strftime(stamp, sizeof stamp, "%Y/%m/%d - %H:%M:%S", &local);
  return fmt::format("[HTTP] {} | {:3d} | {:>13} | {:>15} | {:<7} {}\n", stamp, entry.status,
                     logging::DurationText(entry.latency), entry.clientAddress, entry.method,
                     util::Quote(MaskRequestPath(entry.path)));
}

}  // namespace zarvel::api

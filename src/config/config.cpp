#include "config/config.h"

#include <fmt/format.h>

#include "util/strings.h"

namespace zarvel::config {

Status Config::Validate() const {
  if (Port < 1 || Port > 65535) return Fail(fmt::format("invalid port: {}", Port));
  if (!Hosted && Key.empty()) return Fail("key is required (provide via config.json or --key flag)");
  if (!Hosted && SiteURL.empty()) return Fail("site_url is required (provide via config.json or --site-url flag)");
  if (BuildWorkers < 1) return Fail("build_workers must be at least 1");
  if (BuildBuffer < 0) return Fail("build_buffer cannot be negative");
  if (SiteRetry < 0) return Fail("site_retry cannot be negative");
  if (BuildTimeout < 1) return Fail("build_timeout must be at least 1 second");
  if (LogFormat != "pretty" && LogFormat != "json") return Fail("log_format must be \"pretty\" or \"json\"");
  if (SiteMaxResponse < 1) return Fail("site_max_response must be at least 1 byte");
  if (AssetMaxBytes < 1) return Fail("asset_max_bytes must be at least 1 byte");
  for (const auto& site : AllowedSites) {
    const std::string lower = util::ToLowerASCII(site);
    const size_t start = lower.starts_with("http://") ? 7 : lower.starts_with("https://") ? 8 : 0;
    if (start == 0 || site.size() == start || site[start] == '/') {
      return Fail(fmt::format("allowed_sites: {} is not an http or https URL", util::Quote(site)));
    }
  }
  if (RetentionDays < 0) return Fail("retention_days cannot be negative");
  if (ShutdownGrace < 0) return Fail("shutdown_grace cannot be negative");
  if (OutboxPauseMs < 1) return Fail("outbox_pause_ms must be at least 1");
  return Ok();
}

}  // namespace zarvel::config

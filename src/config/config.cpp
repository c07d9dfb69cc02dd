#include "config/config.h"

#include <fmt/format.h>

#include "util/strings.h"

namespace zarvel::config {

namespace {

// "<key> must be at most <max><unit>" when the value is above its bound.
Status atMost(const char* key, int64_t value, int64_t max, const char* unit) {
  if (value <= max) return Ok();
  return Fail(fmt::format("{} must be at most {}{}", key, max, unit));
}

}  // namespace

Status Config::Validate() const {
  if (Port < 1 || Port > 65535) return Fail(fmt::format("invalid port: {}", Port));
  if (!Hosted && Key.empty()) return Fail("key is required (provide via config.json or --key flag)");
  if (!Hosted && SiteURL.empty()) return Fail("site_url is required (provide via config.json or --site-url flag)");
  if (BuildWorkers < 1) return Fail("build_workers must be at least 1");
  if (auto status = atMost("build_workers", BuildWorkers, kMaxBuildWorkers, ""); !status) return status;
  if (BuildBuffer < 0) return Fail("build_buffer cannot be negative");
  if (auto status = atMost("build_buffer", BuildBuffer, kMaxBuildBuffer, ""); !status) return status;
  if (auto status = atMost("site_timeout", SiteTimeout, kMaxSeconds, " seconds"); !status) return status;
  if (SiteRetry < 0) return Fail("site_retry cannot be negative");
  if (auto status = atMost("site_retry", SiteRetry, kMaxSiteRetry, ""); !status) return status;
  if (BuildTimeout < 1) return Fail("build_timeout must be at least 1 second");
  if (auto status = atMost("build_timeout", BuildTimeout, kMaxSeconds, " seconds"); !status) return status;
  if (LogFormat != "pretty" && LogFormat != "json") return Fail("log_format must be \"pretty\" or \"json\"");
  if (SiteMaxResponse < 1) return Fail("site_max_response must be at least 1 byte");
  if (auto status = atMost("site_max_response", SiteMaxResponse, kMaxBytes, " bytes"); !status) return status;
  if (AssetMaxBytes < 1) return Fail("asset_max_bytes must be at least 1 byte");
  if (auto status = atMost("asset_max_bytes", AssetMaxBytes, kMaxBytes, " bytes"); !status) return status;
  for (const auto& site : AllowedSites) {
    const std::string lower = util::ToLowerASCII(site);
    const size_t start = lower.starts_with("http://") ? 7 : lower.starts_with("https://") ? 8 : 0;
    if (start == 0 || site.size() == start || site[start] == '/') {
      return Fail(fmt::format("allowed_sites: {} is not an http or https URL", util::Quote(site)));
    }
  }
  if (RetentionDays < 0) return Fail("retention_days cannot be negative");
  if (auto status = atMost("retention_days", RetentionDays, kMaxRetentionDays, " days"); !status) return status;
  if (ShutdownGrace < 0) return Fail("shutdown_grace cannot be negative");
  if (auto status = atMost("shutdown_grace", ShutdownGrace, kMaxSeconds, " seconds"); !status) return status;
  if (OutboxPauseMs < 1) return Fail("outbox_pause_ms must be at least 1");
  if (auto status = atMost("outbox_pause_ms", OutboxPauseMs, kMaxOutboxPauseMs, ""); !status) return status;
  if (HttpIoThreads < 1) return Fail("http_io_threads must be at least 1");
  if (auto status = atMost("http_io_threads", HttpIoThreads, kMaxHttpIoThreads, ""); !status) return status;
  if (HttpMaxConnections < 1) return Fail("http_max_connections must be at least 1");
  if (auto status = atMost("http_max_connections", HttpMaxConnections, kMaxHttpConnections, ""); !status) {
    return status;
  }
  for (const auto& [key, value] : {std::pair{"http_header_timeout", HttpHeaderTimeout},
                                   std::pair{"http_body_timeout", HttpBodyTimeout},
                                   std::pair{"http_idle_timeout", HttpIdleTimeout}}) {
    if (value < 1) return Fail(fmt::format("{} must be at least 1 second", key));
    if (auto status = atMost(key, value, kMaxSeconds, " seconds"); !status) return status;
  }
  return Ok();
}

}  // namespace zarvel::config

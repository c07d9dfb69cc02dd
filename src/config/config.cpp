#include "config/config.h"

#include <fmt/format.h>

namespace zarvel::config {

Status Config::Validate() const {
  if (Port < 1 || Port > 65535) return Fail(fmt::format("invalid port: {}", Port));
  if (!Hosted && Key.empty()) return Fail("key is required (provide via config.json or --key flag)");
  if (!Hosted && SiteURL.empty()) return Fail("site_url is required (provide via config.json or --site-url flag)");
  if (BuildWorkers < 1) return Fail("build_workers must be at least 1");
  if (BuildBuffer < 0) return Fail("build_buffer cannot be negative");
  if (SiteRetry < 0) return Fail("site_retry cannot be negative");
  if (BuildTimeout < 1) return Fail("build_timeout must be at least 1 second");
  if (RetentionDays < 0) return Fail("retention_days cannot be negative");
  if (ShutdownGrace < 0) return Fail("shutdown_grace cannot be negative");
  if (OutboxPauseMs < 1) return Fail("outbox_pause_ms must be at least 1");
  return Ok();
}

}  // namespace zarvel::config

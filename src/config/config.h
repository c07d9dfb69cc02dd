// The server's one configuration record, read-only after start-up.
//
// Values come from four layers, later ones winning: built-in defaults, an optional JSON file
// named config (loader.h), BUILDSERVER_* environment variables, and command-line options
// (cli.h). The result is validated once.
//
// Thread safety: a Config is never changed after start-up and may be read from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "util/error.h"

namespace zarvel::config {

struct Config {
  std::string Host = "0.0.0.0";
  int64_t Port = 8080;
  std::string Key;
  bool Debug = false;
  std::string SiteURL = "http://localhost:8000";
  int64_t SiteTimeout = 30;  // seconds; 0 or less: no time-out
  int64_t SiteRetry = 3;     // retries after the first attempt of a site request
  int64_t BuildTimeout = 600;  // seconds for one Gradle run
  int64_t BuildWorkers = 1;
  int64_t BuildBuffer = 100;  // capacity of the build queue
  bool Hosted = false;        // multi-site mode
  // The product page that the API's root route redirects to in multi-site mode.
  std::string ProductURL = "https://zarvel.example.com";
  int64_t RetentionDays = 0;  // above 0: artifacts, Gradle logs and cached assets older than that go
  int64_t ShutdownGrace = 0;  // seconds SIGTERM lets running builds finish and report; 0: end at once
  int64_t OutboxPauseMs = 5000;  // first pause before a refused report is sent again (hidden; tests)

  // The first rule broken, in order: port range, key and site URL in single-site mode, at least
  // one worker, then the values no server can run with (negative buffer or retries, a build
  // time-out under one second, a negative retention or grace, an outbox pause under 1 ms).
  Status Validate() const;
};

}  // namespace zarvel::config

// The server's one configuration record, read-only after start-up.
//
// Values come from four layers, later ones winning: built-in defaults, an optional JSON file
// named config (loader.h), BUILDSERVER_* environment variables, and command-line options
// (cli.h). The result is validated once.
//
// Thread safety: a Config is never changed after start-up and may be read from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/error.h"

namespace zarvel::config {

// The upper bounds of the numeric settings: values beyond them are mistakes (a "99999" meant as
// "for ever"), and within them every time and size the server derives stays far from overflow.
inline constexpr int64_t kMaxSeconds = 86400;  // site_timeout, build_timeout, shutdown_grace: one day
inline constexpr int64_t kMaxSiteRetry = 100;
inline constexpr int64_t kMaxBuildWorkers = 256;
inline constexpr int64_t kMaxBuildBuffer = 1000000;
inline constexpr int64_t kMaxBytes = int64_t{1} << 30;   // site_max_response, asset_max_bytes: 1 GiB
inline constexpr int64_t kMaxRetentionDays = 36500;      // a hundred years
inline constexpr int64_t kMaxOutboxPauseMs = 3600000;    // one hour
inline constexpr int64_t kMaxHttpIoThreads = 64;
inline constexpr int64_t kMaxHttpConnections = 1000000;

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
  // The key of GET /metrics/KEY in multi-site mode; empty: no metrics route there.
  std::string MetricsKey;
  // The console log's format: "pretty" (coloured lines) or "json" (one object per line).
  std::string LogFormat = "pretty";
  // Whether site calls and asset downloads may connect to loopback, private, link-local and other
  // special-purpose addresses; unset: true in single-site mode, false in hosted mode. Asset
  // downloads outside the configured site's own origin may only when it is set to true.
  std::optional<bool> AllowPrivateNetworks;
  // Hosted mode: the sites (base URLs, compared by scheme, host and port) a trigger may name;
  // empty: any site.
  std::vector<std::string> AllowedSites;
  int64_t SiteMaxResponse = 32 << 20;  // bytes of one site answer
  int64_t AssetMaxBytes = 20 << 20;    // bytes of one downloaded asset or icon archive

  bool PrivateNetworksAllowed() const { return AllowPrivateNetworks.value_or(!Hosted); }

  int64_t RetentionDays = 0;  // above 0: artifacts, Gradle logs and cached assets older than that go
  int64_t ShutdownGrace = 0;  // seconds SIGTERM lets running builds finish and report; 0: end at once
  // Builds run Gradle in reused workspaces (storage/gradle-workspaces), one per worker, so that
  // Gradle builds each app incrementally from the one before.
  bool ReuseWorkspaces = true;
  // At start-up, a build of a default app in the background, so that the first build finds a
  // warm Gradle daemon and resolved dependencies.
  bool GradleWarmup = true;
  int64_t OutboxPauseMs = 5000;  // first pause before a refused report is sent again (hidden; tests)

  // The HTTP API's connections (api/server.h): the threads that serve them, how many may be open
  // at once (one more is answered 503 and closed), and their time limits in seconds: a request's
  // header from its first byte, a stall while reading a body or writing an answer, and the wait
  // for the next request on a kept-alive connection.
  int64_t HttpIoThreads = 2;
  int64_t HttpMaxConnections = 16384;
  int64_t HttpHeaderTimeout = 10;
  int64_t HttpBodyTimeout = 30;
  int64_t HttpIdleTimeout = 60;

  // The first rule broken, in order: port range, key and site URL in single-site mode, at least
  // one worker, then the values no server can run with (negative buffer or retries, a build
  // time-out under one second, a log format other than pretty or json, size limits under one
  // byte, an allowed site that is not an http or https URL, a negative retention or grace, an
  // outbox pause under 1 ms, HTTP threads, connections or time limits under 1), each numeric setting's upper bound beside its lower one ("<key>
  // must be at most <bound>[ seconds| bytes| days]", the kMax* constants above).
  Status Validate() const;
};

}  // namespace zarvel::config

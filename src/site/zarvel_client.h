// ZarvelClient: the server's only client of the Zarvel site's build API.
//
// Relative to a site base URL S (inserted as given: a trailing slash yields "//api") and a key K:
//   GET  S/api/v1/builds/pending/K                  pending builds (any 2xx; empty body: none)
//   POST S/api/v1/builds/<id>/status/K              a build's final status (any 2xx)
//   GET  S/api/v1/keystores/<keystore>/download/K   a release keystore (200 exactly)
// The plain operations use the configured site_url and key; the Dynamic ones take both as
// arguments (hosted mode).
//
// The JSON requests make up to site_retry + 1 attempts, pausing 2 s x n before attempt n; every
// failure is retried (4xx like 5xx) except a body that cannot be encoded, a refused destination,
// an answer above the size limit, and a 413 answer (the request's body is too large for the
// site), which no later attempt can mend. The error of an answer outside 2xx carries its HTTP
// status as its code (Error::Code), so that a caller can send a smaller report after a 413
// (kPayloadTooLarge, site_client.h). Keystore downloads make a single attempt and log nothing.
//
// Outside input sets where and how much: an answer's body may hold site_max_response bytes (after
// content decoding); an error text quotes at most the first 1 KiB of a failed answer. Unless
// allow_private_networks is on, every request refuses special-purpose addresses (destination.h),
// also after DNS and on every redirect: a refusal fails the request with "destination refused:
// ..." and is logged at warn.
//
// Keys never appear in what the client logs or returns: URLs are logged and quoted with their last
// segment masked, and the key is masked wherever else it shows up in an error text (a transport
// message, an answer body that echoes the path).
//
// Thread safety: the client keeps no mutable state; every operation may be called from any number
// of threads at once. A call blocks for all its attempts and pauses.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "logging/logger.h"
#include "site/http_client.h"
#include "site/site_client.h"

namespace zarvel::site {

struct ZarvelClientOptions {
  // Waits between attempts. Unset: the calling thread sleeps. Tests record the pauses instead.
  std::function<void(std::chrono::milliseconds)> Pause;
  // The whole-request time-out; unset: site_timeout seconds (0 or less: none).
  std::optional<std::chrono::milliseconds> Timeout;
  // The check of every peer; unset: RefuseSpecialPurpose unless allow_private_networks is on.
  // Tests, whose every peer is on loopback, let their own site through.
  std::optional<PeerCheck> CheckPeer;
};

class ZarvelClient final : public SiteClient {
 public:
  ZarvelClient(config::Config config, std::shared_ptr<logging::Logger> logger, ZarvelClientOptions options = {});

  Result<std::vector<models::BuildRequest>> GetPendingBuilds() const override;
  Result<std::vector<models::BuildRequest>> GetPendingBuildsDynamic(const std::string& siteURL,
                                                                   const std::string& siteKey) const override;
  Status UpdateBuildStatus(const std::string& buildID, const models::StatusUpdateRequest& update) const override;
  Status UpdateBuildStatusDynamic(const std::string& buildID, const models::StatusUpdateRequest& update,
                                  const std::string& siteURL, const std::string& siteKey) const override;
  Result<std::string> DownloadKeystore(const std::string& keystoreID) const override;
  Result<std::string> DownloadKeystoreDynamic(const std::string& keystoreID, const std::string& siteURL,
                                              const std::string& siteKey) const override;

 private:
  // One JSON request with retries. `body` is encoded as the request body when given; `target`
  // receives the decoded answer when given and the answer is not empty.
  Status doRequest(std::string_view method, const std::string& url, std::string_view key,
                   const models::StatusUpdateRequest* body, models::PendingBuildsResponse* target) const;
  Result<std::vector<models::BuildRequest>> getPendingBuilds(const std::string& siteURL, const std::string& key,
                                                             bool dynamic) const;
  Status updateBuildStatus(const std::string& buildID, const models::StatusUpdateRequest& update,
                           const std::string& siteURL, const std::string& key, bool dynamic) const;
  Result<std::string> downloadKeystore(const std::string& keystoreID, const std::string& siteURL,
                                       const std::string& key, bool dynamic) const;

  const config::Config config_;
  const std::shared_ptr<logging::Logger> logger_;
  const HttpClient httpClient_;
  const std::function<void(std::chrono::milliseconds)> pause_;
};

// The three URL families.
std::string PendingBuildsURL(std::string_view siteURL, std::string_view key);
std::string BuildStatusURL(std::string_view siteURL, std::string_view buildID, std::string_view key);
std::string KeystoreURL(std::string_view siteURL, std::string_view keystoreID, std::string_view key);

}  // namespace zarvel::site

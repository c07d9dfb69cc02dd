// The interfaces through which the rest of the server sees the Zarvel site's build API.
//
// KeystoreSource is all a platform builder needs: the release keystore of a build. SiteClient is
// what the build queue needs: pending builds and status reports, each in a configured-site form
// (single-site mode) and a Dynamic form that names the site and its key (hosted mode). The one
// implementation is ZarvelClient (zarvel_client.h); tests may give their own.
//
// Thread safety: implementations must allow concurrent calls of every operation.
#pragma once

#include <string>
#include <vector>

#include "models/records.h"
#include "util/error.h"

namespace zarvel::site {

// The code (Error::Code) of a status report that the site refused as too large (HTTP 413): the
// same report will never be taken, a smaller one may.
inline constexpr int kPayloadTooLarge = 413;

class KeystoreSource {
 public:
  virtual ~KeystoreSource() = default;

  // The bytes of the keystore `keystoreID` from the configured site.
  virtual Result<std::string> DownloadKeystore(const std::string& keystoreID) const = 0;
  // The same from the site at `siteURL`, with that site's key.
  virtual Result<std::string> DownloadKeystoreDynamic(const std::string& keystoreID, const std::string& siteURL,
                                                      const std::string& siteKey) const = 0;
};

class SiteClient : public KeystoreSource {
 public:
  // The site's pending builds, in the order the site sent them.
  virtual Result<std::vector<models::BuildRequest>> GetPendingBuilds() const = 0;
  virtual Result<std::vector<models::BuildRequest>> GetPendingBuildsDynamic(const std::string& siteURL,
                                                                           const std::string& siteKey) const = 0;

  // Reports a build's final status; `buildID` is the site's own id of the build.
  virtual Status UpdateBuildStatus(const std::string& buildID, const models::StatusUpdateRequest& update) const = 0;
  virtual Status UpdateBuildStatusDynamic(const std::string& buildID, const models::StatusUpdateRequest& update,
                                          const std::string& siteURL, const std::string& siteKey) const = 0;
};

}  // namespace zarvel::site

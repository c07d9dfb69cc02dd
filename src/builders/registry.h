// Registry: routes each build to the builder of its platform.
//
// NewRegistry instantiates every registered platform factory once and keeps each builder under
// the id the builder itself reports (PlatformID), not under the name its factory was registered
// with. The registry is itself a PlatformBuilder, with the id "registry": the build queue holds it
// as its only builder, and BuildWithLogs hands a request to the builder of the request's
// `platform`, or of the default platform when that is empty.
//
// Thread safety: every operation may be called from any number of threads at once. A
// reader-writer lock guards the builder map: Register takes it exclusively, everything else
// shared; no lock is held while a builder runs, so builds of several workers proceed in parallel.
#pragma once

#include <map>
#include <memory>
#include <shared_mutex>
#include <string>

#include "builders/platform_builder.h"

namespace zarvel::builders {

inline constexpr std::string_view kDefaultPlatform = "android-webview";

class Registry final : public PlatformBuilder {
 public:
  explicit Registry(std::shared_ptr<logging::Logger> logger);

  // Keeps `builder` under its own PlatformID, replacing any builder with that id.
  void Register(std::shared_ptr<PlatformBuilder> builder);
  // The builder of that platform, or "unsupported platform: <id>".
  Result<std::shared_ptr<PlatformBuilder>> Get(const std::string& platformID) const;

  // Routes the request. An unknown platform fails with
  // "unsupported platform: <id> (supported: <ids>)" and no log, without reaching any builder.
  BuildOutcome BuildWithLogs(const models::BuildRequest& request) override;
  std::string PlatformID() const override { return "registry"; }
  // Hands the source to every registered builder.
  void SetZarvelClient(std::shared_ptr<site::KeystoreSource> source) override;
  // Starts every builder's warm-up.
  void StartWarmUp() override;

  // "android-webview" when registered, else the smallest registered id (byte order), else
  // "android-webview".
  std::string getDefaultPlatform() const;
  // The registered ids in byte order, joined with ", "; "none" when there are none.
  std::string supportedPlatformsString() const;

 private:
  const std::shared_ptr<logging::Logger> logger_;
  mutable std::shared_mutex mu_;
  std::map<std::string, std::shared_ptr<PlatformBuilder>> builders_;
};

// A registry holding one builder from each factory, called with the configuration and the logger.
// Without any builder it logs "No platforms registered - ensure platform packages are imported"
// at warn and is returned all the same (every build then fails as unsupported).
std::shared_ptr<Registry> NewRegistry(const config::Config& config, std::shared_ptr<logging::Logger> logger);
// The same from the given factories instead of the process-wide table.
std::shared_ptr<Registry> NewRegistry(const config::Config& config, std::shared_ptr<logging::Logger> logger,
                                      const std::map<std::string, PlatformFactory>& factories);

}  // namespace zarvel::builders

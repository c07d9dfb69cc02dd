// PlatformBuilder: what every builder of a target platform offers, and the factories that make
// them.
//
// A platform library registers a factory under its platform name while the program initialises,
// with a namespace-scope PlatformRegistration object:
//
//   namespace {
//   const builders::PlatformRegistration kRegistration(
//       "android-webview", [](const config::Config& config, std::shared_ptr<logging::Logger> logger) {
//         return std::make_shared<Builder>(config, std::move(logger));
//       });
//   }
//
// Because nothing else refers to such an object, a static library holding it must be linked
// whole (CMake: $<LINK_LIBRARY:WHOLE_ARCHIVE,zarvel_...>) or as an OBJECT library, or the
// linker drops the registration. At start-up the Registry (registry.h) instantiates every
// registered factory once.
//
// Thread safety: RegisterPlatform and getFactories may be called from any thread (they share one
// lock), also during static initialisation, in any order of translation units. A builder's
// BuildWithLogs is called by several workers at once and must allow it; SetZarvelClient is called
// once at start-up, before any build.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "config/config.h"
#include "logging/logger.h"
#include "models/records.h"
#include "site/site_client.h"
#include "util/error.h"

namespace zarvel::builders {

// The outcome of one build: the artifact's path or the error, and the build log either way (as
// much of it as was produced).
struct BuildOutcome {
  Result<std::string> ArtifactPath;
  std::string Logs;
};

class PlatformBuilder {
 public:
  virtual ~PlatformBuilder() = default;

  // The artifact's path. The default drops the log of BuildWithLogs.
  virtual Result<std::string> Build(const models::BuildRequest& request);
  virtual BuildOutcome BuildWithLogs(const models::BuildRequest& request) = 0;
  // The platform this builder serves ("android-webview"); builds are routed by it.
  virtual std::string PlatformID() const = 0;
  // The source of release keystores: the site client seen through its keystore operations.
  virtual void SetZarvelClient(std::shared_ptr<site::KeystoreSource> source) = 0;
  // Starts whatever makes the first builds faster (in the background; returns at once). The
  // default does nothing.
  virtual void StartWarmUp() {}
};

using PlatformFactory =
    std::function<std::shared_ptr<PlatformBuilder>(const config::Config& config, std::shared_ptr<logging::Logger> logger)>;

// Adds a factory to the process-wide table. A name registered twice is a programming error: the
// program prints "platform \"<name>\" already registered" to standard error and aborts.
void RegisterPlatform(const std::string& name, PlatformFactory factory);

// A copy of the process-wide factory table.
std::map<std::string, PlatformFactory> getFactories();

// Registers a factory when constructed; meant for namespace-scope objects (see above).
struct PlatformRegistration {
  PlatformRegistration(const std::string& name, PlatformFactory factory) { RegisterPlatform(name, std::move(factory)); }
};

}  // namespace zarvel::builders

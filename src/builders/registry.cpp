/*
 * Fills a map of builders from a set of factories and forwards each build to one entry of it. A
 * build settles its platform name, looks the builder up and runs it through a shared pointer of
 * its own, after the lock is released. The lookup helpers lock `mu_` themselves, and a
 * shared_mutex must not be locked again by a thread that holds it, so call them only without the
 * lock.
 */
#include "builders/registry.h"

#include <fmt/format.h>

#include <mutex>
#include <vector>

#include "util/strings.h"

namespace zarvel::builders {

Registry::Registry(std::shared_ptr<logging::Logger> logger) : logger_(std::move(logger)) {}

void Registry::Register(std::shared_ptr<PlatformBuilder> builder) {
  // The id is read before `builder` is moved into the map, since the pointer is null afterwards.
  std::string id = builder->PlatformID();
  {
    std::unique_lock lock(mu_);
    builders_.insert_or_assign(id, std::move(builder));
  }
  logger_->Info("Registered platform builder", {{"platform", id}});
}

Result<std::shared_ptr<PlatformBuilder>> Registry::Get(const std::string& platformID) const {
  std::shared_lock lock(mu_);
  auto it = builders_.find(platformID);
  if (it == builders_.end()) return Fail("unsupported platform: " + platformID);
  // Returns a copy of the pointer, which keeps the builder alive for its caller even if Register
  // replaces the entry meanwhile.
  return it->second;
}

BuildOutcome Registry::BuildWithLogs(const models::BuildRequest& request) {
  const std::string platform = request.Platform.empty() ? getDefaultPlatform() : request.Platform;
  logger_->Info("Routing build to platform-specific builder", {{"build_id", request.ID}, {"platform", platform}});
  auto builder = Get(platform);
  if (!builder) {
    return BuildOutcome{
        Fail(fmt::format("unsupported platform: {} (supported: {})", platform, supportedPlatformsString())), ""};
  }
  return (*builder)->BuildWithLogs(request);
}

// Reaches only the builders present now; one registered later gets no source from this call. The
// shared lock is held during the calls, so a builder that called Register from here would
// deadlock.
void Registry::SetZarvelClient(std::shared_ptr<site::KeystoreSource> source) {
  std::shared_lock lock(mu_);
  for (auto& [id, builder] : builders_) builder->SetZarvelClient(source);
}

void Registry::StartWarmUp() {
  std::shared_lock lock(mu_);
  for (auto& [id, builder] : builders_) builder->StartWarmUp();
}

std::string Registry::getDefaultPlatform() const {
  std::shared_lock lock(mu_);
  // With only "b" and "a" registered the result is "a".
  if (builders_.contains(std::string(kDefaultPlatform)) || builders_.empty()) return std::string(kDefaultPlatform);
  return builders_.begin()->first;  // the map is in byte order
}

std::string Registry::supportedPlatformsString() const {
  std::shared_lock lock(mu_);
  if (builders_.empty()) return "none";
  std::vector<std::string> ids;
  ids.reserve(builders_.size());
  for (const auto& [id, builder] : builders_) ids.push_back(id);
  return util::Join(ids, ", ");
}

std::shared_ptr<Registry> NewRegistry(const config::Config& config, std::shared_ptr<logging::Logger> logger) {
  return NewRegistry(config, std::move(logger), getFactories());
}

std::shared_ptr<Registry> NewRegistry(const config::Config& config, std::shared_ptr<logging::Logger> logger,
                                      const std::map<std::string, PlatformFactory>& factories) {
  auto registry = std::make_shared<Registry>(logger);
  // Factories run in byte order of their names; if two builders report the same id, the later one
  // stays.
  for (const auto& [name, factory] : factories) registry->Register(factory(config, logger));
  // Every factory yields one builder, so the map is empty exactly when there was no factory.
  if (factories.empty()) logger->Warn("No platforms registered - ensure platform packages are imported");
  return registry;
}

}  // namespace zarvel::builders

#include "builders/platform_builder.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "util/files.h"
#include "util/strings.h"

namespace zarvel::builders {
namespace {

// The process-wide factory table. A function-local static, so that it exists before the first
// registration whatever the order in which translation units initialise.
struct FactoryTable {
  std::mutex mu;
  std::map<std::string, PlatformFactory> factories;
};

FactoryTable& factoryTable() {
  static FactoryTable table;
  return table;
}

[[noreturn]] void abortWith(const std::string& message) {
  (void)util::WriteAll(STDERR_FILENO, message + "\n", "standard error");
  std::abort();
}

}  // namespace

Result<std::string> PlatformBuilder::Build(const models::BuildRequest& request) {
  return BuildWithLogs(request).ArtifactPath;
}

void RegisterPlatform(const std::string& name, PlatformFactory factory) {
  FactoryTable& table = factoryTable();
  std::unique_lock lock(table.mu);
  if (table.factories.contains(name)) {
    lock.unlock();
    abortWith("platform " + util::Quote(name) + " already registered");
  }
  table.factories.emplace(name, std::move(factory));
}

std::map<std::string, PlatformFactory> getFactories() {
  FactoryTable& table = factoryTable();
  std::lock_guard lock(table.mu);
  return table.factories;
}

}  // namespace zarvel::builders

// A stand-in platform for the fault tests of the server program (zarvel-builder-faulty): the
// platform "faulty" builds like the Android builder, which it wraps, but throws where the build's
// app_name says:
//
//   "throw before the build"   std::runtime_error, before anything is done
//   "throw something else"     an int, which is no exception class at all
//   "throw out of memory"      std::bad_alloc
//   "throw after the build"    std::logic_error, once the Android build has run (its artifact is
//                              in storage/builds, its workspace removed)
//
// Any other name builds normally.
#include <memory>
#include <new>
#include <stdexcept>

#include "android/builder.h"
#include "builders/platform_builder.h"

namespace zarvel {
namespace {

class FaultyBuilder final : public builders::PlatformBuilder {
 public:
  FaultyBuilder(const config::Config& config, std::shared_ptr<logging::Logger> logger)
      : android_(android::NewBuilder(config, std::move(logger))) {}

  builders::BuildOutcome BuildWithLogs(const models::BuildRequest& request) override {
    const std::string& fault = request.Config.AppName;
    if (fault == "throw before the build") throw std::runtime_error("fault before the build");
    if (fault == "throw something else") throw 7;
    if (fault == "throw out of memory") throw std::bad_alloc();
    models::BuildRequest android = request;
    android.Platform = std::string(android::kPlatformID);
    builders::BuildOutcome outcome = android_->BuildWithLogs(android);
    if (fault == "throw after the build") throw std::logic_error("fault after the build");
    return outcome;
  }
  std::string PlatformID() const override { return "faulty"; }
  void SetZarvelClient(std::shared_ptr<site::KeystoreSource> source) override {
    android_->SetZarvelClient(std::move(source));
  }

 private:
  const std::shared_ptr<android::Builder> android_;
};

const builders::PlatformRegistration kFaulty(
    "faulty", [](const config::Config& config, std::shared_ptr<logging::Logger> logger) {
      return std::make_shared<FaultyBuilder>(config, std::move(logger));
    });

}  // namespace
}  // namespace zarvel

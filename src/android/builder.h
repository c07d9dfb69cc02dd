// The Android builder: the platform builder registered as "android-webview". It takes a build
// request from the project template to the finished APK or AAB:
//
//   fetch      the layout's project template into storage/workspaces/<disk name> (fetcher.h)
//   customize  the app's ids, names, resources, sources and services (customizer.h)
//   sign       release builds with a keystore_file: the owner's keystore from the site (signing.h)
//   Gradle     the project's wrapper, with a time-out and a log file (gradle.h); with
//              reuse_workspaces (the default) in a reused slot of storage/gradle-workspaces that
//              the project is synchronised into, so Gradle builds incrementally
//              (workspace_pool.h); the keystore is removed from the slot after the run
//   copy       the artifact to storage/builds/<composite key>.apk or .aab, and beside it, for a
//              signed release, its Digital Asset Links statement (<composite key>.assetlinks.json,
//              signing.h); a build without one removes an earlier statement of its key
//
// BuildWithLogs returns the artifact's path ("storage/builds/<key>.apk"), or the error
// ("template fetch failed: ...", "template customization failed: ...", "failed to setup signing:
// ...", "build failed: ...", "failed to copy artifact: ..."), and the Gradle log with the server's
// working directory taken out of its paths (sanitizeLogs), empty when no Gradle run started. Of a
// log larger than kMaxReportedLog only its end is read (reportedLog); the whole log stays in
// storage/logs.
// Unless the server runs in debug mode, the workspace is removed at the end of every build that
// got one. The signing passwords reach only the build's own Gradle run, through its environment.
// Everything the steps need to name the build comes from the request's identity
// (models/build_identity.h); every log field and error text shows the composite key with its
// site-key part masked.
//
// Thread safety: BuildWithLogs may run on any number of workers at once (each build has its own
// workspace). SetZarvelClient is called once at start-up, before any build.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "android/appdata/asset_downloader.h"
#include "android/appdata/template_data_builder.h"
#include "android/customizer.h"
#include "android/fetcher.h"
#include "android/gradle.h"
#include "android/workspace_pool.h"
#include "builders/platform_builder.h"
#include "config/config.h"
#include "logging/logger.h"
#include "site/site_client.h"
#include "template_engine/file_set.h"

namespace zarvel::android {

// The line that ends the log of a release build without a keystore.
inline constexpr std::string_view kUnsignedReleaseNote =
    "zarvel-builder: release build without a keystore (no keystore_file): the artifact is unsigned\n";

class Builder final : public builders::PlatformBuilder {
 public:
  Builder(config::Config config, Fetcher fetcher, std::shared_ptr<const Customizer> customizer,
          std::shared_ptr<logging::Logger> logger, GradleSettings gradle);

  builders::BuildOutcome BuildWithLogs(const models::BuildRequest& request) override;
  std::string PlatformID() const override { return std::string(kPlatformID); }
  void SetZarvelClient(std::shared_ptr<site::KeystoreSource> source) override;
  // With gradle_warmup: builds a default app of each reused workspace (one for each worker, the
  // layouts in turn) in the background, logging "Gradle warm-up started", then "Gradle warm-up
  // finished" or "Gradle warm-up failed: ..." (a warning; builds go on as without it). Builds that
  // arrive meanwhile wait for a workspace.
  void StartWarmUp() override;
  ~Builder() override;

  // Removes the workspace; a failure is logged ("Failed to cleanup directory") and changes nothing.
  void cleanup(const std::filesystem::path& workspace) const;

 private:
  // keepArtifact false (the warm-up): the artifact stays where Gradle put it.
  builders::BuildOutcome build(const models::BuildRequest& request, const models::BuildIdentity& identity,
                               bool keepArtifact);
  void warmUp();
  // A slot of the pool with the workspace's project in it.
  Result<WorkspacePool::Lease> leaseSlot(const Workspace& workspace, std::string_view layout, std::string_view buildID);

  const config::Config config_;
  const Fetcher fetcher_;
  const std::shared_ptr<const Customizer> customizer_;
  const std::shared_ptr<logging::Logger> logger_;
  const GradleSettings gradle_;
  std::shared_ptr<site::KeystoreSource> zarvelClient_;
  // The reused Gradle workspaces; null when reuse_workspaces is off.
  std::unique_ptr<WorkspacePool> slots_;
  std::jthread warmUp_;
};

// What a test may put in place of the server's own parts; everything unset is the server's.
struct BuilderOptions {
  // The app's source templates; unset: those embedded in the program.
  std::shared_ptr<const template_engine::FileSet> Templates;
  // Unset: the server's template data builder.
  std::shared_ptr<const appdata::TemplateDataBuilder> DataBuilder;
  // Unset: build_timeout seconds.
  std::optional<std::chrono::milliseconds> GradleTimeout;
  // Unset: util::ChildProcessGroups().
  util::ProcessGroups* Processes = nullptr;
};

// The builder and everything it uses: the template engine, the template data builder and the
// customizer. Creates ./storage/cache (an error is ignored).
std::shared_ptr<Builder> NewBuilder(const config::Config& config, std::shared_ptr<logging::Logger> logger,
                                    BuilderOptions options = {});

// The most of a Gradle log that a build's outcome carries.
inline constexpr size_t kMaxReportedLog = 256 * 1024;

// The log as a build reports it: the whole file when it is at most `maxBytes`; else its last
// `maxBytes` at most, from the first whole line on (a log of one endless line: its last
// `maxBytes`), after the line "zarvel-builder: the first <n> bytes of this log are left out; the
// whole log is <file name> on the build server". Empty when the file cannot be read.
std::string reportedLog(const std::string& logPath, size_t maxBytes = kMaxReportedLog);

// How the server's asset downloads are bounded: asset_max_bytes, and which peers they may reach.
// Special-purpose addresses are refused unless allow_private_networks is set to true; with it
// unset in single-site mode, the configured site's own origin (site_url) may still use them.
appdata::AssetDownloaderOptions assetDownloadOptions(const config::Config& config);

// The server's template data builder.
std::shared_ptr<const appdata::TemplateDataBuilder> newTemplateDataBuilder(const config::Config& config,
                                                                          std::shared_ptr<logging::Logger> logger);

// The log text with the server's working directory taken out: "file://<cwd>/" becomes "file:///",
// then "<cwd>/" becomes "/", then any other "<cwd>" goes. Unchanged when the text is empty or the
// working directory is unknown.
std::string sanitizeLogs(std::string text);
// The same with the working directory given.
std::string sanitizeLogs(std::string text, std::string_view cwd);

}  // namespace zarvel::android

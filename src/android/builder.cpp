#include "android/builder.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <random>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "android/app_templates.h"
#include "android/appdata/data_builder.h"
#include "android/signing.h"
#include "models/json.h"
#include "site/destination.h"
#include "template_engine/engine.h"
#include "util/files.h"
#include "util/strings.h"

namespace zarvel::android {
namespace {

namespace fs = std::filesystem;

// Registers the builder while the program initialises; the library is linked whole so that this
// object is kept.
const builders::PlatformRegistration kRegistration(
    std::string(kPlatformID),
    [](const config::Config& config, std::shared_ptr<logging::Logger> logger) -> std::shared_ptr<builders::PlatformBuilder> {
      return NewBuilder(config, std::move(logger));
    });

// Runs `action` when the scope ends, after the return value has been made.
template <typename Action>
class AtExit {
 public:
  explicit AtExit(Action action) : action_(std::move(action)) {}
  AtExit(const AtExit&) = delete;
  AtExit& operator=(const AtExit&) = delete;
  ~AtExit() {
    if (armed_) action_();
  }
  void Disarm() { armed_ = false; }

 private:
  Action action_;
  bool armed_ = true;
};

}  // namespace

std::string reportedLog(const std::string& logPath, size_t maxBytes) {
  auto tail = util::ReadFileTail(logPath, maxBytes);
  if (!tail) return "";
  if (tail->skipped == 0) return std::move(tail->text);
  // From the first whole line on; a log of one endless line keeps its end as it is.
  std::string& text = tail->text;
  uint64_t skipped = tail->skipped;
  if (const size_t newline = text.find('\n'); newline != std::string::npos && newline + 1 < text.size()) {
    text.erase(0, newline + 1);
    skipped += newline + 1;
  }
  return fmt::format("zarvel-builder: the first {} bytes of this log are left out; the whole log is {} on the build "
                     "server\n",
                     skipped, fs::path(logPath).filename().string()) +
         text;
}

Builder::Builder(config::Config config, Fetcher fetcher, std::shared_ptr<const Customizer> customizer,
                 std::shared_ptr<logging::Logger> logger, GradleSettings gradle)
    : config_(std::move(config)),
      fetcher_(std::move(fetcher)),
      customizer_(std::move(customizer)),
      logger_(std::move(logger)),
      gradle_(std::move(gradle)) {
  if (config_.ReuseWorkspaces) {
    slots_ = std::make_unique<WorkspacePool>("./storage/gradle-workspaces", static_cast<size_t>(config_.BuildWorkers));
  }
}

void Builder::SetZarvelClient(std::shared_ptr<site::KeystoreSource> source) { zarvelClient_ = std::move(source); }

builders::BuildOutcome Builder::BuildWithLogs(const models::BuildRequest& request) {
  const models::BuildIdentity& identity = request.Identity;
  builders::BuildOutcome outcome = build(request, identity, true);
  // File-system errors from any step may quote a path named by the composite key.
  if (!outcome.ArtifactPath) outcome.ArtifactPath = Fail(identity.Hide(outcome.ArtifactPath.error()));
  outcome.Logs = identity.Hide(outcome.Logs);
  return outcome;
}

Builder::~Builder() {
  if (warmUp_.joinable()) warmUp_.join();
}

void Builder::StartWarmUp() {
  if (!config_.GradleWarmup || warmUp_.joinable()) return;
  warmUp_ = std::jthread([this] { warmUp(); });
}

void Builder::warmUp() {
  // One run per reused workspace, each on its own layout, at the same time: as many Gradle daemons
  // as builds can run at once start now, not with the first builds.
  const size_t runs = slots_ ? static_cast<size_t>(std::max<int64_t>(config_.BuildWorkers, 1)) : 1;
  const std::string_view layouts[] = {"blank", "app_bar", "app_bar_tabs", "app_bar_drawer"};
  // An application id of its own at every start: an app that Gradle's build cache holds would come
  // from it without compiling, and leave the Kotlin compiler as cold as it found it.
  const std::string appID = fmt::format("com.zarvel.warmup.w{:08x}", std::random_device{}());
  logger_->Info("Gradle warm-up started", {{"builds", runs}});
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::string> errors(runs);
  {
    std::vector<std::jthread> threads;
    for (size_t i = 0; i < runs; ++i) {
      threads.emplace_back([&, i] {
        const std::string id = fmt::format("warm-up-{}", i + 1);
        auto request = models::DecodeBuildRequest(fmt::format(
            R"({{"id":"{}","build_type":"debug","config":{{"app_name":"Warm-up","app_id":"{}",)"
            R"("website_url":"https://example.com","layout_template":"{}"}}}})",
            id, appID, layouts[i % std::size(layouts)]));
        if (!request) {
          errors[i] = request.error().Message();
          return;
        }
        // Named as a build of a site of its own, so that its workspace can never be that of a
        // site's build with the same id.
        request->Identity = models::BuildIdentity("", "zarvel-warm-up", id);
        const builders::BuildOutcome outcome = build(*request, request->Identity, false);
        if (!outcome.ArtifactPath) errors[i] = outcome.ArtifactPath.error().Message();
      });
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (const std::string& error : errors) {
    if (error.empty()) continue;
    logger_->Warn("Gradle warm-up failed: the first builds start Gradle themselves",
                  {{"error", error}, {"seconds", std::round(seconds * 10) / 10}});
    return;
  }
  logger_->Info("Gradle warm-up finished", {{"seconds", std::round(seconds * 10) / 10}});
}

builders::BuildOutcome Builder::build(const models::BuildRequest& request, const models::BuildIdentity& identity,
                                      bool keepArtifact) {
  const std::string& id = request.ID;
  logger_->Info("Starting build process",
                {{"build_id", id}, {"composite_key", identity.MaskedKey()}, {"app_name", request.Config.AppName}});
  logger_->Debug("Fetching template", {{"build_id", id},
                                       {"composite_key", identity.MaskedKey()},
                                       {"platform", request.Platform},
                                       {"layout_template", request.Config.LayoutTemplate}});

  // Checked before anything is fetched: a fingerprint that is none would break the app's links.
  auto playFingerprints = NormalizeSHA256Fingerprints(request.Config.PlaySigningSHA256);
  if (!playFingerprints) return {Fail(Wrap("invalid configuration", playFingerprints.error())), ""};

  auto workspace = fetcher_.FetchTemplate(request.Platform, request.Config.LayoutTemplate, identity);
  if (!workspace) return {Fail(Wrap("template fetch failed", workspace.error())), ""};

  AtExit removeWorkspace([&] { cleanup(workspace->Root); });
  if (config_.Debug) {
    logger_->Debug("Debug mode: workspace will be preserved for inspection", {{"workspace", workspace->Root.string()}});
    removeWorkspace.Disarm();
  }

  logger_->Debug("Customizing template", {{"build_id", id}});
  if (auto status = customizer_->Customize(*workspace, request); !status) {
    return {Fail(Wrap("template customization failed", status.error())), ""};
  }

  std::vector<std::string> environment;
  std::string statement;
  const bool unsignedRelease = request.BuildType == "release" && (request.Config.KeystoreFile.empty() || !zarvelClient_);
  if (request.BuildType == "release" && !request.Config.KeystoreFile.empty() && zarvelClient_) {
    logger_->Debug("Downloading keystore for release build", {{"build_id", id}});
    if (auto status = setupKeystoreSigning(*workspace, identity, request.Config, *zarvelClient_, *logger_); !status) {
      return {Fail(Wrap("failed to setup signing", status.error())), ""};
    }
    environment = SigningEnvironment(request.Config);
    // The app's Digital Asset Links statement; without it the build goes on, its links unverified.
    auto fingerprint = SigningCertificateSHA256(workspace->BaseDir / "app" / kKeystoreFileName, request.Config.KeyAlias,
                                                request.Config.KeystorePassword, "keytool", gradle_.Processes);
    if (fingerprint) {
      std::vector<std::string> fingerprints = {*fingerprint};
      fingerprints.insert(fingerprints.end(), playFingerprints->begin(), playFingerprints->end());
      statement = AssetLinksStatement(request.Config.AppID, fingerprints);
    } else {
      logger_->Warn("Failed to read the signing certificate: no Digital Asset Links statement",
                    {{"build_id", id}, {"error", fingerprint.error()}});
    }
  } else if (request.BuildType == "release" && !playFingerprints->empty()) {
    // Unsigned here, signed by Play for the store: the links verify with Play's key.
    statement = AssetLinksStatement(request.Config.AppID, *playFingerprints);
  }

  const std::string format = request.Config.BuildFormat.empty() ? "apk" : request.Config.BuildFormat;
  // Gradle runs in a reused slot when there is a pool (an incremental build of the slot's last
  // app), else in the build's own workspace.
  Workspace project = *workspace;
  std::optional<WorkspacePool::Lease> slot;
  if (slots_) {
    auto leased = leaseSlot(*workspace, request.Config.LayoutTemplate, id);
    if (!leased) return {Fail(leased.error()), ""};
    slot.emplace(std::move(*leased));
    project = Workspace{slot->Dir(), slot->Dir()};
  }
  // Whatever else happens, the release keystore does not stay in a slot after its build.
  AtExit removeKeystore([&] {
    if (slot) (void)::unlink((slot->Dir() / "app" / kKeystoreFileName).c_str());
  });
  logger_->Info("Building artifact", {{"build_id", id}, {"build_type", request.BuildType}, {"format", format}});
  ArtifactResult result = buildArtifact(GradleRun{project, request.BuildType, format, std::move(environment)},
                                        identity, gradle_, *logger_);

  std::string logText;
  if (!result.LogPath.empty()) logText = sanitizeLogs(reportedLog(result.LogPath));
  if (unsignedRelease) {
    // Gradle builds a release without a signing configuration unsigned; the site should know.
    logger_->Warn("Release build without a keystore: the artifact is unsigned", {{"build_id", id}});
    if (!logText.empty() && !logText.ends_with('\n')) logText += '\n';
    logText += kUnsignedReleaseNote;
  }
  if (!result.ArtifactPath) return {Fail(Wrap("build failed", result.ArtifactPath.error())), std::move(logText)};
  if (!keepArtifact) {
    if (slot) slot->Keep(request.Config.LayoutTemplate);
    return {std::move(*result.ArtifactPath), std::move(logText)};
  }

  auto destination = copyArtifact(*result.ArtifactPath, identity, format, *logger_);
  if (!destination) return {Fail(Wrap("failed to copy artifact", destination.error())), std::move(logText)};
  if (auto stored = StoreAssetLinksStatement(*destination, statement); !stored) {
    logger_->Warn("Failed to store the Digital Asset Links statement", {{"build_id", id}, {"error", stored.error()}});
  }

  if (slot) slot->Keep(request.Config.LayoutTemplate);
  logger_->Info("Build completed successfully", {{"build_id", id}, {"composite_key", identity.MaskedKey()}});
  return {std::move(*destination), std::move(logText)};
}

Result<WorkspacePool::Lease> Builder::leaseSlot(const Workspace& workspace, std::string_view layout,
                                                std::string_view buildID) {
  auto slot = slots_->Acquire(layout);
  if (!slot) return Fail(slot.error());
  if (auto synced = SyncTree(workspace.BaseDir, slot->Dir()); !synced) {
    return Fail(Wrap("failed to prepare a Gradle workspace", synced.error()));
  }
  // The outputs of the slot's last build go, so that nothing of them can be taken for this one's.
  for (const char* outputs : {"app/build/outputs/apk", "app/build/outputs/bundle"}) {
    std::error_code ignored;
    fs::remove_all(slot->Dir() / outputs, ignored);
  }
  logger_->Debug("Gradle workspace", {{"build_id", std::string(buildID)},
                                      {"workspace", slot->Dir().string()},
                                      {"reused", !slot->Fresh()}});
  return slot;
}

void Builder::cleanup(const fs::path& workspace) const {
  std::error_code error;
  fs::remove_all(workspace, error);
  if (error) {
    logger_->Warn("Failed to cleanup directory",
                  {{"error", Error("remove " + workspace.string() + ": " + error.message())}, {"path", workspace.string()}});
  }
}

appdata::AssetDownloaderOptions assetDownloadOptions(const config::Config& config) {
  appdata::AssetDownloaderOptions assets;
  assets.maxBytes = static_cast<uint64_t>(config.AssetMaxBytes);
  // Special-purpose addresses (loopback, private, link-local such as 169.254.169.254) only when
  // the operator allows them outright; in single-site mode by default also the configured site's
  // own origin, which the operator chose.
  if (!config.AllowPrivateNetworks.value_or(false)) {
    assets.checkPeer = site::RefuseSpecialPurpose;
    if (config.PrivateNetworksAllowed()) {
      if (auto origin = site::OriginOf(config.SiteURL)) assets.trustedOrigin = std::move(*origin);
    }
  }
  return assets;
}

std::shared_ptr<const appdata::TemplateDataBuilder> newTemplateDataBuilder(const config::Config& config,
                                                                          std::shared_ptr<logging::Logger> logger) {
  return appdata::NewDataBuilder(std::move(logger), config.SiteURL, "./storage/cache", assetDownloadOptions(config));
}

std::shared_ptr<Builder> NewBuilder(const config::Config& config, std::shared_ptr<logging::Logger> logger,
                                    BuilderOptions options) {
  (void)util::MakeDirs("./storage/cache", 0700);
  auto templates = options.Templates ? std::move(options.Templates) : EmbeddedTemplates();
  auto engine = std::make_shared<const template_engine::Engine>(std::move(templates));
  auto dataBuilder = options.DataBuilder ? std::move(options.DataBuilder) : newTemplateDataBuilder(config, logger);
  auto customizer = std::make_shared<const Customizer>(logger, std::move(engine), std::move(dataBuilder));

  GradleSettings gradle;
  gradle.Timeout = options.GradleTimeout.value_or(std::chrono::seconds(config.BuildTimeout));
  if (options.Processes != nullptr) gradle.Processes = options.Processes;
  return std::make_shared<Builder>(config, Fetcher(), std::move(customizer), std::move(logger), std::move(gradle));
}

std::string sanitizeLogs(std::string text, std::string_view cwd) {
  // At the root every path is already relative to it; removing "/" would wreck them.
  if (text.empty() || cwd.empty() || cwd == "/") return text;
  const std::string withSlash = std::string(cwd) + "/";
  text = util::ReplaceAll(text, "file://" + withSlash, "file:///");
  text = util::ReplaceAll(text, withSlash, "/");
  return util::ReplaceAll(text, cwd, "");
}

std::string sanitizeLogs(std::string text) {
  if (text.empty()) return text;
  std::error_code error;
  const fs::path cwd = fs::current_path(error);
  if (error) return text;
  return sanitizeLogs(std::move(text), cwd.native());
}

}  // namespace zarvel::android

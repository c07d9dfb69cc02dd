// The handlers of the API's six routes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <nlohmann/json.hpp>

#include "api/answers.h"
#include "api/metrics_route.h"
#include "api/server.h"
#include "keystore/json.h"
#include "models/build_identity.h"
#include "models/json.h"
#include "site/destination.h"
#include "util/files.h"
#include "util/mask.h"
#include "util/strings.h"

namespace zarvel::api {
namespace {

// A text from the request as a log field: unchanged when it is printable, else quoted with
// escapes, so that control bytes from a path or a body cannot forge or break a log line.
std::string logText(std::string_view text) {
  std::string quoted = util::Quote(text);
  if (quoted.size() == text.size() + 2 && quoted.compare(1, text.size(), text) == 0) return std::string(text);
  return quoted;
}

// The build id as a file name in a header: control bytes, which could end the header, become "_".
std::string headerSafe(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '_';
  }
  return out;
}

struct ArtifactFormat {
  std::string_view extension;
  std::string_view contentType;
};

// In the order they are looked for.
constexpr std::array<ArtifactFormat, 2> kArtifactFormats = {{
    {".apk", "application/vnd.android.package-archive"},
    {".aab", "application/octet-stream"},
}};

// Names from the path become a file name only when each is one plain path component.
bool isUsableBuildName(const models::BuildIdentity& identity, std::string_view buildID, std::string_view rawSiteKey) {
  const std::string_view siteKey = util::TrimSpace(rawSiteKey);
  return util::IsSafePathComponent(buildID) && (siteKey.empty() || util::IsSafePathComponent(siteKey)) &&
         util::IsSafePathComponent(identity.CompositeKey());
}

// The most a statement file is read of; one statement is a few hundred bytes.
constexpr off_t kMaxStatementBytes = 64 * 1024;

}  // namespace

void Server::handleRoot(Request&, Response& response) {
  if (config_.Hosted) {
    response.status = 302;
    response.headers.emplace_back("Location", config_.ProductURL);
    return;
  }
  WriteJSON(response, 200, {{"version", version_}});
}

void Server::handleTrigger(Request& request, Response& response) {
  logger_->Info("Received trigger request from Zarvel server", {{"endpoint", "/trigger"}, {"method", "POST"}});
  if (!processor_->TakingTriggers()) {
    WriteMessage(response, 503, "Server is shutting down", false);
    return;
  }

  Status fetched = Ok();
  if (config_.Hosted) {
    auto trigger = models::DecodeTriggerRequest(request.body);
    if (!trigger || trigger->SiteURL.empty()) {
      const Error error = trigger ? Error("site_url is required") : trigger.error();
      logger_->Warn("Invalid trigger request - site_url required", {{"error", error}});
      WriteMessage(response, 400, "site_url is required in request body", false);
      return;
    }
    // A site URL that no request can use is the trigger's fault, not the server's: no attempt is
    // made.
    if (auto usable = site::OriginOf(trigger->SiteURL); !usable) {
      logger_->Warn("Invalid trigger request - site_url is not a valid URL",
                    {{"site_url", logText(trigger->SiteURL)}, {"error", Error(logText(usable.error().Message()))}});
      WriteMessage(response, 400, "site_url is not a valid URL", false);
      return;
    }
    if (!site::SiteAllowed(trigger->SiteURL, config_.AllowedSites)) {
      logger_->Warn("Trigger names a site that is not allowed", {{"site_url", logText(trigger->SiteURL)}});
      WriteMessage(response, 403, "Site not allowed", false);
      return;
    }
    logger_->Info("Fetching builds from Zarvel instance", {{"site_url", logText(trigger->SiteURL)}});
    fetched = processor_->FetchAndQueueBuildsDynamic(trigger->SiteURL, request.siteKey);
  } else {
    fetched = processor_->FetchAndQueueBuilds();
  }

  if (!fetched) {
    logger_->Error("Failed to fetch pending builds", {{"error", fetched.error()}});
    WriteMessage(response, 500, "Failed to fetch pending builds", false);
    return;
  }
  WriteMessage(response, 200, "Build processing triggered",
               {{"pending", processor_->PendingCount()}, {"processing", processor_->ProcessingCount()}});
}

void Server::handleQueue(Request&, Response& response) {
  WriteMessage(response, 200, "Queue status",
               {{"count", processor_->PendingCount()}, {"processing", processor_->ProcessingCount()}});
}

void Server::handleDownload(Request& request, Response& response) {
  const std::string buildID = request.Param("build_id");
  // The build enters here by its site's key and its id.
  const models::BuildIdentity identity("", request.siteKey, buildID);
  const std::string& compositeKey = identity.CompositeKey();
  const std::string shownKey = logText(identity.MaskedKey());
  const std::string shownID = logText(buildID);
  logger_->Info("Artifact download request received",
                {{"build_id", shownID}, {"composite_key", shownKey}, {"endpoint", "/download"}});

  const auto notFound = [&] {
    logger_->Warn("Artifact not found (checked both .apk and .aab)", {{"build_id", shownID}, {"composite_key", shownKey}});
    WriteMessage(response, 404, "Artifact not found", false);
  };
  if (!isUsableBuildName(identity, buildID, request.siteKey)) {
    notFound();
    return;
  }

  const ArtifactFormat* format = nullptr;
  std::filesystem::path path;
  int statError = 0;
  for (const auto& candidate : kArtifactFormats) {
    path = options_.buildsDirectory / (compositeKey + std::string(candidate.extension));
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
      format = &candidate;
      break;
    }
    if (errno != ENOENT) {
      // There is something under the name that cannot be looked at.
      statError = errno;
      format = &candidate;
      break;
    }
  }
  if (format == nullptr) {
    notFound();
    return;
  }
  // Error texts name the file with the site key masked.
  const std::string shownPath =
      (options_.buildsDirectory / (identity.MaskedKey() + std::string(format->extension))).string();
  const auto statFailed = [&](int error) {
    logger_->Error("Failed to stat artifact file",
                   {{"error", Error("stat " + logText(shownPath) + ": " + util::ErrnoText(error))}, {"build_id", shownID}});
    WriteMessage(response, 500, "Failed to stat artifact file", false);
  };
  if (statError != 0) {
    statFailed(statError);
    return;
  }

  // O_NONBLOCK: a FIFO under the name must not hold the request; it is refused below.
  util::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.Valid()) {
    const int error = errno;
    logger_->Error("Failed to open artifact file",
                   {{"error", Error("open " + logText(shownPath) + ": " + util::ErrnoText(error))}, {"build_id", shownID}});
    WriteMessage(response, 500, "Failed to open artifact file", false);
    return;
  }
  struct stat opened {};
  if (::fstat(fd.Get(), &opened) != 0) {
    statFailed(errno);
    return;
  }
  if (!S_ISREG(opened.st_mode)) {
    logger_->Error("Failed to open artifact file",
                   {{"error", Error("open " + logText(shownPath) + ": not a regular file")}, {"build_id", shownID}});
    WriteMessage(response, 500, "Failed to open artifact file", false);
    return;
  }

  auto file = std::make_shared<FileBody>(std::move(fd), static_cast<uint64_t>(opened.st_size));
  const std::string_view extension = format->extension;
  file->done = [logger = logger_, shownID, extension](uint64_t sent, const std::optional<Error>& failure) {
    if (failure) {
      logger->Error("Failed to stream artifact", {{"error", *failure}, {"build_id", shownID}});
      return;
    }
    logger->Info("Artifact streamed successfully",
                 {{"build_id", shownID}, {"artifact_size", sent}, {"format", extension}});
    logger->Debug("Artifact kept for potential retries - cleanup handled separately", {{"build_id", shownID}});
  };
  response.status = 200;
  response.contentType = std::string(format->contentType);
  response.headers.emplace_back("Content-Disposition",
                                "attachment; filename=" + headerSafe(buildID) + std::string(extension));
  response.file = std::move(file);
}

void Server::handleAssetLinks(Request& request, Response& response) {
  const std::string buildID = request.Param("build_id");
  const models::BuildIdentity identity("", request.siteKey, buildID);
  const std::string shownID = logText(buildID);
  logger_->Info("Asset links statement request received",
                {{"build_id", shownID}, {"composite_key", logText(identity.MaskedKey())}, {"endpoint", "/assetlinks"}});
  const auto notFound = [&] {
    logger_->Warn("Statement not found", {{"build_id", shownID}, {"composite_key", logText(identity.MaskedKey())}});
    WriteMessage(response, 404, "Statement not found", false);
  };
  if (!isUsableBuildName(identity, buildID, request.siteKey)) {
    notFound();
    return;
  }

  // Written by signed release builds only, as <composite key>.assetlinks.json (android/signing.h);
  // O_NONBLOCK: a FIFO under the name must not hold the request.
  const std::filesystem::path path = options_.buildsDirectory / (identity.CompositeKey() + ".assetlinks.json");
  util::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  const int openError = fd.Valid() ? 0 : errno;
  if (openError == ENOENT) {
    notFound();
    return;
  }
  const auto failed = [&](std::string_view why) {
    const std::string shownPath = (options_.buildsDirectory / (identity.MaskedKey() + ".assetlinks.json")).string();
    logger_->Error("Failed to read statement file",
                   {{"error", Error(logText(shownPath) + ": " + std::string(why))}, {"build_id", shownID}});
    WriteMessage(response, 500, "Failed to read statement file", false);
  };
  struct stat info {};
  if (openError != 0) return failed(util::ErrnoText(openError));
  if (::fstat(fd.Get(), &info) != 0) return failed(util::ErrnoText(errno));
  if (!S_ISREG(info.st_mode)) return failed("not a regular file");
  if (info.st_size > kMaxStatementBytes) return failed("larger than 64 KiB");
  std::string text(static_cast<size_t>(info.st_size), '\0');
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::read(fd.Get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // Part of a statement is no statement.
    if (n < 0) return failed(util::ErrnoText(errno));
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  text.resize(done);
  response.status = 200;
  response.contentType = std::string(kJSONContentType);
  response.body = std::move(text);
}

void Server::handleGenerateKeystore(Request& request, Response& response) {
  const KeystoreObservation observed(response);
  logger_->Info("Keystore generation request received", {{"endpoint", "/keystores/generate"}, {"method", "POST"}});

  auto decoded = keystore::DecodeGenerateRequest(request.body);
  if (!decoded) {
    logger_->Warn("Invalid keystore generation request", {{"error", decoded.error()}});
    WriteError(response, 400, "Invalid request body", decoded.error().Message());
    return;
  }
  keystore::GenerateRequest generate = std::move(*decoded);
  if (auto valid = generate.Validate(); !valid) {
    logger_->Warn("Keystore generation validation failed", {{"error", valid.error()}});
    WriteError(response, 400, "Validation failed", valid.error().Message());
    return;
  }

  // Counted from the request's arrival: validation takes no time worth counting.
  auto slot = keystoreSlots_->Take(options_.keystoreWait);
  if (!slot) {
    logger_->Warn("Keystore generation busy", {{"error", Error("no generation slot freed in time")}});
    WriteError(response, 503, "Keystore generation busy", "too many keystore generations at once, try again later");
    return;
  }
  logger_->Debug("Generating keystore", {{"alias", generate.Alias}, {"cn", logText(generate.DN.CommonName)}});
  const std::string alias = generate.Alias;
  auto generated = keystore::Generate(std::move(generate), options_.keystore);
  if (!generated) {
    logger_->Error("Keystore generation failed", {{"error", generated.error()}});
    WriteError(response, 500, "Keystore generation failed", generated.error().Message());
    return;
  }
  logger_->Info("Keystore generated successfully", {{"alias", alias},
                                                    {"sha1", generated->FingerprintSHA1},
                                                    {"sha256", generated->FingerprintSHA256},
                                                    {"keystore_len", generated->KeystoreBase64.size()}});
  WriteMessage(response, 200, "Keystore generated successfully", nlohmann::json(*generated));
}

}  // namespace zarvel::api

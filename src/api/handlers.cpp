// The handlers of the API's six routes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <time.h>

#include <array>
#include <cerrno>
#include <optional>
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

// Content-Disposition for a download named `name`, as RFC 6266 has it: `filename` a quoted string
// of ASCII (control bytes and bytes above 0x7E become "_", quotes and backslashes escaped) for
// older clients, `filename*` the exact bytes percent-encoded as UTF-8 (RFC 8187).
std::string contentDisposition(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string plain;
  std::string encoded;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F) {
      plain.push_back('_');
    } else {
      if (c == '"' || c == '\\') plain.push_back('\\');
      plain.push_back(c);
    }
    const bool attrChar = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                          std::string_view("!#$&+-.^_`|~").find(c) != std::string_view::npos;
    if (attrChar) {
      encoded.push_back(c);
    } else {
      encoded.push_back('%');
      encoded.push_back(kHex[byte >> 4]);
      encoded.push_back(kHex[byte & 0xF]);
    }
  }
  return "attachment; filename=\"" + plain + "\"; filename*=UTF-8''" + encoded;
}

// An HTTP date (RFC 9110, IMF-fixdate) of a file time.
std::string httpDate(time_t seconds) {
  struct tm utc {};
  gmtime_r(&seconds, &utc);
  char text[64];
  strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
  return text;
}

// The one byte range a Range header asks of a file of `size` bytes: unset when the header asks
// for no single byte range this server serves (then the whole file goes out); {size, 0} when the
// range lies outside the file.
struct ByteRange {
  uint64_t offset = 0;
  uint64_t length = 0;
  bool satisfiable = true;
};

std::optional<uint64_t> parseNumber(std::string_view text) {
  if (text.empty() || text.size() > 19) return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value;
}

std::optional<ByteRange> parseRange(std::string_view header, uint64_t size) {
  header = util::TrimSpace(header);
  constexpr std::string_view kUnit = "bytes=";
  if (header.size() < kUnit.size() || !util::EqualFoldASCII(header.substr(0, kUnit.size()), kUnit)) return std::nullopt;
  const std::string_view spec = util::TrimSpace(header.substr(kUnit.size()));
  // Several ranges would need a multipart answer: the whole file serves them too.
  if (spec.find(',') != std::string_view::npos) return std::nullopt;
  const size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view first = util::TrimSpace(spec.substr(0, dash));
  const std::string_view last = util::TrimSpace(spec.substr(dash + 1));
  if (first.empty()) {
    // The last N bytes.
    const auto suffix = parseNumber(last);
    if (!suffix) return std::nullopt;
    if (*suffix == 0 || size == 0) return ByteRange{0, 0, false};
    const uint64_t length = std::min(*suffix, size);
    return ByteRange{size - length, length, true};
  }
  const auto start = parseNumber(first);
  if (!start) return std::nullopt;
  std::optional<uint64_t> end;
  if (!last.empty()) {
    end = parseNumber(last);
    if (!end || *end < *start) return std::nullopt;
  }
  if (*start >= size) return ByteRange{0, 0, false};
  const uint64_t stop = end ? std::min(*end, size - 1) : size - 1;
  return ByteRange{*start, stop - *start + 1, true};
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
  const uint64_t size = file->size;
  const std::string modified = httpDate(opened.st_mtim.tv_sec);
  response.headers.emplace_back("Accept-Ranges", "bytes");
  response.headers.emplace_back("Last-Modified", modified);
  // If-Range: the range holds only for the file the client has part of; another gets it whole.
  const auto ifRange = request.Header("If-Range");
  const auto rangeHeader = request.Header("Range");
  const auto range = rangeHeader && (!ifRange || util::TrimSpace(*ifRange) == modified)
                         ? parseRange(*rangeHeader, size)
                         : std::nullopt;
  if (range && !range->satisfiable) {
    response.headers.emplace_back("Content-Range", fmt::format("bytes */{}", size));
    WriteMessage(response, 416, "Requested range not satisfiable", false);
    return;
  }
  response.status = 200;
  response.contentType = std::string(format->contentType);
  response.headers.emplace_back("Content-Disposition", contentDisposition(buildID + std::string(extension)));
  if (range) {
    response.status = 206;
    response.headers.emplace_back("Content-Range",
                                  fmt::format("bytes {}-{}/{}", range->offset, range->offset + range->length - 1, size));
    file->offset = range->offset;
    file->length = range->length;
  }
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

/*
 * Builds the three kinds of request URL, sends them to the site, and turns the answer or failure
 * into a Result whose texts have the key masked. The public methods pick the configured site or
 * the one passed in and hand over to a private method with a `dynamic` flag, which changes log
 * lines and, for keystores, the wording of one error. Pending builds and status reports share the
 * retry loop of doRequest; a keystore goes straight to the HTTP client, once. Members are fixed at
 * construction, so concurrent calls share no changing state of this class.
 */
#include "site/zarvel_client.h"

#include <fmt/format.h>

#include <algorithm>
#include <thread>

#include "models/json.h"
#include "site/request_metrics.h"
#include "util/mask.h"

namespace zarvel::site {
namespace {

// The most of a failed answer's body that an error text quotes.
constexpr size_t kQuotedBodyBytes = 1024;

// An explicit option wins even when it is zero, since its presence is what counts. Otherwise
// seconds become milliseconds: a setting of 30 gives 30000 ms, while 0 and -5 both give 0.
std::chrono::milliseconds siteTimeout(const config::Config& config, const ZarvelClientOptions& options) {
  if (options.Timeout) return *options.Timeout;
  return config.SiteTimeout > 0 ? std::chrono::milliseconds(config.SiteTimeout * 1000) : std::chrono::milliseconds(0);
}

ClientLimits siteLimits(const config::Config& config, const ZarvelClientOptions& options) {
  ClientLimits limits;
  // A negative setting becomes 0 before the cast. Cast directly, -1 would turn into the largest
  // uint64_t and so into a practically unlimited body.
  limits.MaxBodyBytes = static_cast<uint64_t>(std::max<int64_t>(config.SiteMaxResponse, 0));
  // A check from the options replaces the default whatever the configuration says. With private
  // networks allowed and no option, neither branch runs and CheckPeer keeps its initial value.
  if (options.CheckPeer) {
    limits.CheckPeer = *options.CheckPeer;
  } else if (!config.PrivateNetworksAllowed()) {
    limits.CheckPeer = RefuseSpecialPurpose;
  }
  return limits;
}

// The start of an answer's body, for an error text.
std::string_view quotedBody(std::string_view body) { return body.substr(0, kQuotedBodyBytes); }

// The error of a too large answer, naming the setting.
Error tooLarge(const Error& error) { return Wrap("answer larger than site_max_response", error); }

// What an error text may show of a request: the URL with its key segment masked, and the key
// masked wherever else it appears.
struct Masker {
  // A view, not a copy: the string behind it must outlive the masker. Here each masker is a local
  // of the call that was given the key.
  std::string_view key;
  std::string url;  // masked

  std::string Text(std::string_view text) const { return util::MaskSecret(text, key); }
  // "GET "http://site/api/v1/builds/pending/****": <text>"
  std::string Failure(std::string_view method, std::string_view text) const {
    // `url` was masked when the masker was made, but `text` comes from outside and may repeat the
    // request's path, so it is masked here.
    return fmt::format("{} \"{}\": {}", method, url, Text(text));
  }
};

// MaskURL deals with the key segment first; MaskSecret then covers the key wherever else the URL
// contains it, for instance in the site URL itself.
Masker maskerFor(const std::string& url, std::string_view key) {
  return Masker{key, util::MaskSecret(util::MaskURL(url), key)};
}

}  // namespace

std::string PendingBuildsURL(std::string_view siteURL, std::string_view key) {
  return fmt::format("{}/api/v1/builds/pending/{}", siteURL, key);
}

std::string BuildStatusURL(std::string_view siteURL, std::string_view buildID, std::string_view key) {
  return fmt::format("{}/api/v1/builds/{}/status/{}", siteURL, buildID, key);
}

std::string KeystoreURL(std::string_view siteURL, std::string_view keystoreID, std::string_view key) {
  return fmt::format("{}/api/v1/keystores/{}/download/{}", siteURL, keystoreID, key);
}

// Members are initialised in the order of their declaration, so config_ is ready when httpClient_
// takes its time-out and limits from it. The parameter `config` has been moved from by then and
// must not be used instead. Pause is moved out of `options` last, after httpClient_ has read the
// other options.
ZarvelClient::ZarvelClient(config::Config config, std::shared_ptr<logging::Logger> logger,
                           ZarvelClientOptions options)
    : config_(std::move(config)),
      logger_(std::move(logger)),
      httpClient_(siteTimeout(config_, options), siteLimits(config_, options)),
      pause_(options.Pause ? std::move(options.Pause)
                           : [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); }) {}

// Each pass of the loop ends in one of three ways: return on success or an encoding failure,
// `break` for a failure that a repeat cannot mend, `continue` for the rest. lastError holds just
// the latest failure, which is the one the caller sees.
Status ZarvelClient::doRequest(std::string_view method, const std::string& url, std::string_view key,
                               const models::StatusUpdateRequest* body,
                               models::PendingBuildsResponse* target) const {
  const int64_t attempts = config_.SiteRetry + 1;
  const Masker mask = maskerFor(url, key);
  std::optional<std::string> encodedBody;
  Error lastError;

  // Counts the attempts really begun, for the final error. After a `break` it is smaller than
  // `attempts`: a 413 on the first try reports 1 attempt even where 3 were allowed.
  int64_t made = 0;
  for (int64_t attempt = 0; attempt < attempts; ++attempt) {
    ++made;
    // The pause grows linearly: with site_retry 2 there are 3 attempts, with 2000 ms before the
    // second and 4000 ms before the third. The first starts at once.
    if (attempt > 0) pause_(std::chrono::milliseconds(2000 * attempt));

    // Encoded in the first pass and reused by later ones, so every attempt sends the same bytes. A
    // failure here returns directly, without the attempt count, since the same input would fail
    // again.
    if (body != nullptr && !encodedBody) {
      auto encoded = models::EncodeStatusUpdateRequest(*body);
      if (!encoded) return Fail(Wrap("failed to marshal request body", encoded.error()));
      encodedBody = std::move(*encoded);
    }

    if (auto valid = CheckURL(url); !valid) {
      lastError = Error(fmt::format("invalid URL \"{}\": {}", mask.url, mask.Text(valid.error().Message())));
      continue;
    }
    HttpRequest request;
    request.Method = std::string(method);
    request.URL = url;
    if (encodedBody) {
      // Copied rather than moved, because a later attempt needs the text again.
      request.Body = encodedBody;
      request.Headers.emplace_back("Content-Type", "application/json");
    }
    request.Headers.emplace_back("Accept", "application/json");

    // Starts as the retryable kind, so a failure is repeated unless the call reports a more
    // specific kind through the pointer.
    FailureKind failure = FailureKind::Transport;
    // The operation's label follows from the method, as the callers use GET for pending builds and
    // POST for status reports. Another operation sent through here would need a label of its own.
    auto response = ObservedDo(httpClient_, request, method == "GET" ? "pending_builds" : "build_status", &failure);
    if (!response) {
      lastError = Error(mask.Failure(method, response.error().Message()));
      if (failure == FailureKind::Refused) {
        logger_->Warn("Site request refused", {{"method", method}, {"url", mask.url}, {"error", lastError}});
        break;
      }
      if (failure == FailureKind::TooLarge) {
        lastError = tooLarge(lastError);
        break;
      }
      continue;
    }
    // The head arrived but the body could not be read in full. This comes before the look at the
    // status, so a 200 with a body cut short is retried instead of being decoded.
    if (response->BodyError) {
      lastError = Error(mask.Text(response->BodyError->Message()));
      if (failure == FailureKind::TooLarge) {
        lastError = tooLarge(Error(mask.Failure(method, response->BodyError->Message())));
        break;
      }
      continue;
    }
    const int statusCode = response->Head.StatusCode;
    if (statusCode < 200 || statusCode > 299) {
      logger_->Error("Request failed", {{"method", method}, {"url", mask.url}, {"status_code", statusCode}});
      // The status is passed as the error's code besides being in the text, so a caller can
      // recognise a 413 without parsing the message.
      lastError = Error(fmt::format("HTTP {} from {}: {}", statusCode, mask.url, mask.Text(quotedBody(response->Body))),
                        statusCode);
      // The same body would be refused again: the caller sends a smaller one.
      if (statusCode == kPayloadTooLarge) break;
      continue;
    }
    // Without a target (a status report) the content of a 2xx answer is ignored. With one, an
    // empty body leaves *target as the caller made it.
    if (target == nullptr || response->Body.empty()) return Ok();
    auto decoded = models::DecodePendingBuildsResponse(response->Body);
    // An undecodable body is retried although its status was 2xx. *target is assigned after a
    // complete decode, so a failed attempt leaves no partial list behind.
    if (!decoded) {
      lastError = Wrap("failed to parse response", Error(mask.Text(decoded.error().Message())));
      continue;
    }
    *target = std::move(*decoded);
    return Ok();
  }
  return Fail(Wrap(fmt::format("request failed after {} attempts", made), lastError));
}

Result<std::vector<models::BuildRequest>> ZarvelClient::getPendingBuilds(const std::string& siteURL,
                                                                         const std::string& key,
                                                                         bool dynamic) const {
  const std::string url = PendingBuildsURL(siteURL, key);
  logger_->Debug(dynamic ? "Fetching pending builds from Zarvel (dynamic)" : "Fetching pending builds from Zarvel",
                 {{"url", util::MaskSecret(util::MaskURL(url), key)}});
  // Starts with no builds, so an empty 2xx body ends as a successful result with count 0, not as
  // an error.
  models::PendingBuildsResponse answer;
  if (auto status = doRequest("GET", url, key, nullptr, &answer); !status) {
    return Fail(Wrap("failed to get pending builds", status.error()));
  }
  logging::Fields fields = {{"count", answer.Builds.size()}};
  if (dynamic) fields.push_back({"site_url", siteURL});
  logger_->Info("Received pending builds from Zarvel", std::move(fields));
  // The explicit move is needed: Builds is a member of a local, not a local itself, so a plain
  // return would copy the vector.
  return std::move(answer.Builds);
}

Result<std::vector<models::BuildRequest>> ZarvelClient::GetPendingBuilds() const {
  return getPendingBuilds(config_.SiteURL, config_.Key, false);
}

Result<std::vector<models::BuildRequest>> ZarvelClient::GetPendingBuildsDynamic(const std::string& siteURL,
                                                                                const std::string& siteKey) const {
  return getPendingBuilds(siteURL, siteKey, true);
}

Status ZarvelClient::updateBuildStatus(const std::string& buildID, const models::StatusUpdateRequest& update,
                                       const std::string& siteURL, const std::string& key, bool dynamic) const {
  // Takes the fields by value so that it can append to them and return them. The site is named in
  // hosted mode, where one client serves several.
  const auto withSite = [&](logging::Fields fields) {
    if (dynamic) fields.push_back({"site_url", siteURL});
    return fields;
  };
  const std::string url = BuildStatusURL(siteURL, buildID, key);
  logger_->Info(dynamic ? "Updating build status (dynamic)" : "Updating build status",
                withSite({{"build_id", buildID}, {"status", update.Status}}));
  // `update` is passed by address and must stay valid through all attempts and pauses. The null
  // target means that the answer's body is not looked at.
  if (auto status = doRequest("POST", url, key, &update, nullptr); !status) {
    logger_->Error("Failed to update build status", withSite({{"error", status.error()}, {"build_id", buildID}}));
    return Fail(Wrap(fmt::format("failed to update build status for {}", buildID), status.error()));
  }
  logger_->Info(dynamic ? "Build status updated successfully (dynamic)" : "Build status updated successfully",
                withSite({{"build_id", buildID}, {"status", update.Status}}));
  return Ok();
}

Status ZarvelClient::UpdateBuildStatus(const std::string& buildID, const models::StatusUpdateRequest& update) const {
  return updateBuildStatus(buildID, update, config_.SiteURL, config_.Key, false);
}

Status ZarvelClient::UpdateBuildStatusDynamic(const std::string& buildID, const models::StatusUpdateRequest& update,
                                              const std::string& siteURL, const std::string& siteKey) const {
  return updateBuildStatus(buildID, update, siteURL, siteKey, true);
}

// Does not use doRequest: the answer is raw bytes, not JSON, and there is no retry. A 204 or 206,
// which doRequest would accept, is a failure here, since it would not bring a whole keystore.
Result<std::string> ZarvelClient::downloadKeystore(const std::string& keystoreID, const std::string& siteURL,
                                                   const std::string& key, bool dynamic) const {
  const std::string url = KeystoreURL(siteURL, keystoreID, key);
  const Masker mask = maskerFor(url, key);
  if (auto valid = CheckURL(url); !valid) {
    return Fail(Wrap("failed to create request",
                     Error(fmt::format("invalid URL \"{}\": {}", mask.url, mask.Text(valid.error().Message())))));
  }
  HttpRequest request;
  request.URL = url;
  request.Headers.emplace_back("Accept", "application/octet-stream");
  FailureKind failure = FailureKind::Transport;
  auto response = ObservedDo(httpClient_, request, "keystore_download", &failure);
  if (!response) {
    return Fail(Wrap("failed to download keystore", Error(mask.Failure("GET", response.error().Message()))));
  }
  if (response->Head.StatusCode == 200) {
    // Checked before the body is handed out, as a keystore cut short must not pass for a complete
    // one.
    if (response->BodyError) {
      Error readError(mask.Text(response->BodyError->Message()));
      if (failure == FailureKind::TooLarge) readError = tooLarge(readError);
      // The Dynamic form returns the read error as it is; the configured form puts a prefix before
      // it.
      if (dynamic) return Fail(std::move(readError));
      return Fail(Wrap("failed to read keystore data", readError));
    }
    return std::move(response->Body);
  }
  // The body is only for the message; a failure to read all of it is ignored.
  return Fail(fmt::format("keystore download failed with status {}: {}", response->Head.StatusCode,
                          mask.Text(quotedBody(response->Body))));
}

Result<std::string> ZarvelClient::DownloadKeystore(const std::string& keystoreID) const {
  return downloadKeystore(keystoreID, config_.SiteURL, config_.Key, false);
}

Result<std::string> ZarvelClient::DownloadKeystoreDynamic(const std::string& keystoreID, const std::string& siteURL,
                                                          const std::string& siteKey) const {
  return downloadKeystore(keystoreID, siteURL, siteKey, true);
}

}  // namespace zarvel::site

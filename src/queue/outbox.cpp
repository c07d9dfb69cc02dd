#include "queue/outbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <set>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "models/json.h"
#include "util/files.h"

namespace zarvel::queue {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kReportSuffix = ".json";
constexpr std::string_view kTempSuffix = ".tmp";

struct StoredReport {
  models::BuildIdentity identity;
  models::StatusUpdateRequest report;
};

Result<std::string> encode(const models::BuildIdentity& identity, const models::StatusUpdateRequest& report) {
  auto encoded = models::EncodeStatusUpdateRequest(report);
  if (!encoded) return Fail(encoded.error());
  nlohmann::json file = {{"build_id", identity.BuildID()}};
  if (identity.HasOwnSite()) {
    file["site_url"] = identity.SiteURL();
    file["site_key"] = identity.SiteKey();
  }
  try {
    file["report"] = nlohmann::json::parse(*encoded);
    return file.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const nlohmann::json::exception& error) {
    return Fail(std::string("encode report: ") + error.what());
  }
}

Result<StoredReport> decode(std::string_view text) {
  try {
    const nlohmann::json file = nlohmann::json::parse(text);
    const auto textOf = [](const nlohmann::json& object, const char* name) {
      const auto it = object.find(name);
      return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    const std::string buildID = textOf(file, "build_id");
    const auto report = file.find("report");
    if (buildID.empty() || report == file.end() || !report->is_object()) return Fail("not a status report");
    StoredReport stored{models::BuildIdentity(textOf(file, "site_url"), textOf(file, "site_key"), buildID), {}};
    stored.report.Status = textOf(*report, "status");
    stored.report.Message = textOf(*report, "message");
    stored.report.ArtifactPath = textOf(*report, "artifact_path");
    stored.report.Error = textOf(*report, "error");
    stored.report.BuildLogs = textOf(*report, "build_logs");
    if (const auto seconds = report->find("build_duration"); seconds != report->end() && seconds->is_number_integer()) {
      stored.report.BuildDuration = seconds->get<int64_t>();
    }
    return stored;
  } catch (const nlohmann::json::exception& error) {
    return Fail(error.what());
  }
}

std::string fileNameOf(const models::BuildIdentity& identity) { return identity.DiskName() + std::string(kReportSuffix); }

// The log a report too large for its site is sent again with: its last quarter, none once that is
// under kMinShortenedLog; whole characters only.
constexpr size_t kMinShortenedLog = 1024;

std::string shorterLog(const std::string& log) {
  const size_t keep = log.size() / 4;
  if (keep < kMinShortenedLog) return "";
  size_t start = log.size() - keep;
  while (start < log.size() && (static_cast<unsigned char>(log[start]) & 0xC0) == 0x80) ++start;
  return log.substr(start);
}

}  // namespace

std::chrono::milliseconds NextPause(std::chrono::milliseconds previous, std::chrono::milliseconds max) {
  if (previous >= max / 2) return max;
  return previous * 2;
}

Outbox::Outbox(fs::path directory, std::shared_ptr<site::SiteClient> site, std::shared_ptr<logging::Logger> logger,
               OutboxOptions options)
    : directory_(std::move(directory)), site_(std::move(site)), logger_(std::move(logger)), options_(options) {}

Outbox::~Outbox() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (sender_.joinable()) sender_.join();
}

Status Outbox::Open() {
  if (auto made = util::MakeDirs(directory_.parent_path().empty() ? "." : directory_.parent_path(), 0755); !made) {
    return made;
  }
  // Reports hold the build logs and, in hosted mode, the sites' keys: the folder is the server's alone.
  if (::mkdir(directory_.c_str(), 0700) != 0) {
    if (errno != EEXIST) return Fail(util::PathError("mkdir", directory_, errno));
    if (::chmod(directory_.c_str(), 0700) != 0) return Fail(util::PathError("chmod", directory_, errno));
  }

  std::vector<std::string> names;
  {
    DIR* dir = ::opendir(directory_.c_str());
    if (dir == nullptr) return Fail(util::PathError("open", directory_, errno));
    while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
    ::closedir(dir);
  }

  size_t loaded = 0;
  for (const std::string& name : names) {
    const fs::path path = directory_ / name;
    if (name.ends_with(kTempSuffix)) {
      ::unlink(path.c_str());  // left by a run that ended while writing it
      continue;
    }
    if (!name.ends_with(kReportSuffix)) continue;
    auto text = util::ReadFile(path);
    Result<StoredReport> stored = text ? decode(*text) : Result<StoredReport>(Fail(text.error()));
    if (!stored) {
      logger_->Error("Unreadable status report in outbox, set aside", {{"error", stored.error()}, {"path", name + ".bad"}});
      ::rename(path.c_str(), (directory_ / (name + ".bad")).c_str());
      continue;
    }
    std::lock_guard lock(mu_);
    Slot& slot = slots_[stored->identity.CompositeKey()];
    slot.file = name;
    slot.buildID = stored->identity.BuildID();
    slot.maskedKey = stored->identity.MaskedKey();
    slot.due = Clock::now();
    ++loaded;
  }
  if (loaded > 0) logger_->Info("Status reports waiting in outbox", {{"count", loaded}});
  return Ok();
}

Status Outbox::Put(const models::BuildIdentity& identity, const models::StatusUpdateRequest& report) {
  if (!util::IsSafePathComponent(identity.DiskName())) return Fail("invalid build id: not usable as a file name");
  auto text = encode(identity, report);
  if (!text) return Fail(text.error());
  const std::string name = fileNameOf(identity);
  if (auto written = util::ReplaceFile(directory_ / name, 0600, *text); !written) return written;
  std::lock_guard lock(mu_);
  Slot& slot = slots_[identity.CompositeKey()];
  slot = Slot{name, identity.BuildID(), identity.MaskedKey(), Clock::now(), std::chrono::milliseconds(0), true};
  return Ok();
}

void Outbox::Delivered(const std::string& compositeKey) {
  std::string file;
  {
    std::lock_guard lock(mu_);
    const auto it = slots_.find(compositeKey);
    if (it == slots_.end()) return;
    file = it->second.file;
    slots_.erase(it);
  }
  if (::unlink((directory_ / file).c_str()) != 0 && errno != ENOENT) {
    logger_->Error("Failed to remove delivered status report", {{"error", util::PathError("unlink", file, errno)}});
  }
}

void Outbox::Refused(const std::string& compositeKey, const Error& error) {
  settle(compositeKey, Status(Fail(error)));
}

Result<size_t> Outbox::shorten(const std::string& file) {
  auto text = util::ReadFile(directory_ / file);
  if (!text) return Fail(text.error());
  auto stored = decode(*text);
  if (!stored) return Fail(Wrap("unreadable status report", stored.error()));
  if (stored->report.BuildLogs.empty()) return Fail("the report has no log left to shorten");
  stored->report.BuildLogs = shorterLog(stored->report.BuildLogs);
  auto encoded = encode(stored->identity, stored->report);
  if (!encoded) return Fail(encoded.error());
  if (auto written = util::ReplaceFile(directory_ / file, 0600, *encoded); !written) return Fail(written.error());
  return stored->report.BuildLogs.size();
}

void Outbox::settle(const std::string& compositeKey, const Status& sent) {
  if (!sent && sent.error().Code() == site::kPayloadTooLarge) {
    // The site will never take this report as it is: it goes again at once with a shorter log,
    // and one that is refused even without a log is dropped, so that no report waits for ever.
    std::string file;
    logging::Fields fields;
    {
      std::lock_guard lock(mu_);
      const auto it = slots_.find(compositeKey);
      if (it == slots_.end()) return;
      file = it->second.file;
      fields = {{"build_id", it->second.buildID}, {"composite_key", it->second.maskedKey}};
    }
    auto shortened = shorten(file);
    if (shortened) {
      fields.push_back({"log_bytes", *shortened});
      logger_->Warn("Status report too large for the site, sending it with a shorter log", std::move(fields));
      {
        std::lock_guard lock(mu_);
        if (const auto it = slots_.find(compositeKey); it != slots_.end()) {
          it->second.due = Clock::now();
          it->second.busy = false;
        }
      }
      changed_.notify_all();
      return;
    }
    fields.push_back({"error", Wrap(sent.error().Message(), shortened.error())});
    logger_->Error("Status report refused as too large, dropped", std::move(fields));
    Delivered(compositeKey);
    return;
  }
  if (sent) {
    std::string buildID;
    {
      std::lock_guard lock(mu_);
      if (const auto it = slots_.find(compositeKey); it != slots_.end()) buildID = it->second.buildID;
    }
    Delivered(compositeKey);
    logger_->Info("Status report from outbox delivered", {{"build_id", buildID}});
    return;
  }
  logging::Fields fields;
  {
    std::lock_guard lock(mu_);
    const auto it = slots_.find(compositeKey);
    if (it == slots_.end()) return;
    Slot& slot = it->second;
    slot.pause = slot.pause.count() == 0 ? options_.FirstPause : NextPause(slot.pause, options_.MaxPause);
    slot.due = Clock::now() + slot.pause;
    slot.busy = false;
    fields = {{"error", sent.error()}, {"build_id", slot.buildID}, {"composite_key", slot.maskedKey}, {"retry_in", slot.pause}};
  }
  changed_.notify_all();
  logger_->Warn("Status report kept in outbox", std::move(fields));
}

bool Outbox::Holds(const std::string& compositeKey) const {
  std::lock_guard lock(mu_);
  return slots_.contains(compositeKey);
}

size_t Outbox::Size() const {
  std::lock_guard lock(mu_);
  return slots_.size();
}

Status Outbox::send(const std::string& file, std::set<std::string>* refusedSites) {
  auto text = util::ReadFile(directory_ / file);
  if (!text) return Fail(text.error());
  auto stored = decode(*text);
  if (!stored) return Fail(Wrap("unreadable status report", stored.error()));
  const models::BuildIdentity& identity = stored->identity;
  if (refusedSites != nullptr && refusedSites->contains(identity.SiteURL())) {
    return Fail("the site refused an earlier report");
  }
  Status sent = Ok();
  try {
    sent = identity.HasOwnSite()
               ? site_->UpdateBuildStatusDynamic(identity.BuildID(), stored->report, identity.SiteURL(), identity.SiteKey())
               : site_->UpdateBuildStatus(identity.BuildID(), stored->report);
  } catch (const std::exception& error) {
    sent = Fail(std::string("status report aborted: ") + error.what());
  } catch (...) {
    sent = Fail("status report aborted");
  }
  if (!sent && refusedSites != nullptr) refusedSites->insert(identity.SiteURL());
  return sent;
}

size_t Outbox::SendDue() {
  // A site that refused one report is not asked again in this pass: its reports wait their turn.
  std::set<std::string> refusedSites;
  size_t delivered = 0;
  while (true) {
    std::string key, file;
    {
      std::lock_guard lock(mu_);
      for (auto& [candidate, slot] : slots_) {
        // Only reports not tried yet: each is tried once here.
        if (slot.busy || slot.pause.count() != 0) continue;
        slot.busy = true;
        key = candidate;
        file = slot.file;
        break;
      }
    }
    if (key.empty()) return delivered;
    const Status sent = send(file, &refusedSites);
    if (sent) ++delivered;
    settle(key, sent);
  }
}

void Outbox::Start() {
  std::lock_guard lock(mu_);
  if (sender_.joinable() || stopping_) return;
  sender_ = std::thread([this] { run(); });
}

void Outbox::run() {
  std::unique_lock lock(mu_);
  while (!stopping_) {
    Slot* next = nullptr;
    std::string key;
    for (auto& [candidate, slot] : slots_) {
      if (!slot.busy && (next == nullptr || slot.due < next->due)) {
        next = &slot;
        key = candidate;
      }
    }
    if (next == nullptr) {
      changed_.wait(lock);
      continue;
    }
    if (next->due > Clock::now()) {
      changed_.wait_until(lock, next->due);
      continue;
    }
    next->busy = true;
    const std::string file = next->file;
    lock.unlock();
    const Status sent = send(file, nullptr);
    settle(key, sent);
    lock.lock();
  }
}

}  // namespace zarvel::queue

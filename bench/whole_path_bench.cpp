// The server's whole path for a build, in one process, Gradle aside: the real site client, build
// queue Processor, registry and Android builder (with the server's template data builder, which
// fetches the images and icon archive from the site) against a fake site on 127.0.0.1, over copies
// of the real project templates whose gradlew is a script that writes the artifact at once.
//
//   DefaultBuild     examples/blank.json: from the trigger (the processor's fetch) to the site
//                    receiving "completed", one build at a time, one worker
//   FullOptionBuild  examples/everything.json as a signed release: icon archive, splash and drawer
//                    images, Firebase, every permission, the keystore downloaded from the site
//   Throughput/N     100 default builds fetched at once and built by N workers: builds per second
//   PlainCopy        std::filesystem::copy of the same project template: the lower bound (and,
//                    as a counter, the time to remove the copy again)
//
// Each latency benchmark reports the mean as its time and the median and 95th percentile of the
// builds as counters (ms), also of the server's own share ("own_": the build's time less the run of
// the stand-in gradlew, which a real Gradle run replaces, from spawn to artifact; "gradlew_median_ms"
// is that run; "fetch_median_ms" the fetch call alone), and every benchmark the process's peak
// resident memory (MB). The label says whether the app's own source templates are the real ones or
// small stand-ins (for templates that are not in the program yet).
//
// The working directory is made below $TMPDIR (else /tmp): TMPDIR=/dev/shm takes the disk out of
// the figures. Removing files costs much more than writing them on a file system mounted with
// online discard.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "android/app_templates.h"
#include "android/builder.h"
#include "builders/registry.h"
#include "keystore/base64.h"
#include "keystore/keystore.h"
#include "logging/logger.h"
#include "queue/processor.h"
#include "site/zarvel_client.h"
#include "support/fake_site.h"
#include "template_engine/file_set.h"
#include "util/files.h"

namespace zarvel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr const char* kKey = "bench-key";
constexpr const char* kStorePassword = "bench-store-password";

constexpr const char* kGradlew = R"(#!/bin/sh
case "$1" in
  assembleDebug) out=app/build/outputs/apk/debug/app-debug.apk ;;
  assembleRelease) out=app/build/outputs/apk/release/app-release.apk ;;
  bundleDebug) out=app/build/outputs/bundle/debug/app-debug.aab ;;
  *) out=app/build/outputs/bundle/release/app-release.aab ;;
esac
mkdir -p "${out%/*}" && echo "artifact of $1" > "$out" && echo "BUILD SUCCESSFUL"
)";

// A private working directory with copies of the real project templates (gradlew replaced),
// removed when the program ends.
class WorkingDirectory {
 public:
  WorkingDirectory() {
    std::string pattern = (fs::temp_directory_path() / "zarvel-whole-path-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
    const fs::path templates = path_ / "templates/android-webview";
    fs::create_directories(templates);
    for (const auto& layout : fs::directory_iterator(fs::path(ZARVEL_SOURCE_DIR) / "templates/android-webview")) {
      const fs::path copy = templates / layout.path().filename();
      fs::copy(layout.path(), copy, fs::copy_options::recursive);
      fs::remove(copy / "gradlew");
      if (!util::WriteFile(copy / "gradlew", kGradlew, 0755)) std::abort();
    }
    fs::current_path(path_);
  }
  ~WorkingDirectory() {
    std::error_code ignored;
    fs::current_path("/", ignored);
    fs::remove_all(path_, ignored);
  }

 private:
  fs::path path_;
};

void workingDirectory() { static const WorkingDirectory directory; }

// Keeps the time of the two log entries around the gradlew run, and drops everything else.
class GradleSpans final : public logging::Sink {
 public:
  void Write(const logging::Entry& entry) override {
    if (entry.message != "Executing Gradle build" && entry.message != "Artifact generated") return;
    const auto now = Clock::now();
    const std::lock_guard lock(mutex_);
    if (entry.message == "Executing Gradle build") {
      started_ = now;
    } else {
      spans_.push_back(std::chrono::duration<double>(now - started_).count());
    }
  }
  // The gradlew runs since the last call, in seconds.
  std::vector<double> Take() {
    const std::lock_guard lock(mutex_);
    return std::exchange(spans_, {});
  }

 private:
  std::mutex mutex_;
  Clock::time_point started_;
  std::vector<double> spans_;
};

// The embedded app templates, with a small stand-in for each one the program does not hold yet.
struct AppTemplates {
  std::shared_ptr<template_engine::MemoryFileSet> files = std::make_shared<template_engine::MemoryFileSet>();
  std::string label;
};

const AppTemplates& appTemplates() {
  static const AppTemplates templates = [] {
    AppTemplates t;
    std::vector<std::string> missing;
    const std::string standIn = "package {{.PackageName}}\n\n// {{.AppName | escapeKotlin}}\n";
    for (const template_engine::EmbeddedFile& file : android::EmbeddedTemplateFiles()) {
      t.files->Add(std::string(file.name), std::string(file.content));
    }
    for (const char* name : {"MainActivity.kt.tmpl", "PermissionBridge.kt.tmpl"}) {
      if (!t.files->Read(name)) {
        t.files->Add(name, standIn);
        missing.push_back(name);
      }
    }
    t.label = missing.empty() ? "real app templates"
                              : "real app templates, small stand-ins for " + missing[0] +
                                    (missing.size() > 1 ? " and " + missing[1] : "");
    return t;
  }();
  return templates;
}

// The release keystore, made once by keytool.
const std::string& releaseKeystore() {
  static const std::string bytes = [] {
    keystore::GenerateRequest request;
    request.Alias = "upload";
    request.StorePassword = kStorePassword;
    request.DN.CommonName = "Bench";
    auto generated = keystore::Generate(request);
    if (!generated) std::abort();
    return keystore::DecodeBase64(generated->KeystoreBase64);
  }();
  return bytes;
}

json example(const char* name) {
  auto text = util::ReadFile(fs::path(ZARVEL_SOURCE_DIR) / "examples" / name);
  if (!text) std::abort();
  return json::parse(*text);
}

// The site's JSON answers: with the charset named, the HTTP library leaves them uncompressed, so
// the times hold no brotli compression on the site's side (cpp-httplib's default quality costs more
// than a millisecond per answer).
constexpr const char* kJSON = "application/json; charset=utf-8";

// The site: pending builds as set, the keystore, the example uploads, and every status report
// with the time it arrived.
class BenchSite {
 public:
  BenchSite() {
    site_.On("GET", std::string("/api/v1/builds/pending/") + kKey, [this](const testing::SiteRequest&) {
      const std::lock_guard lock(mutex_);
      return testing::SiteAnswer{200, pending_, kJSON};
    });
    site_.On("GET", std::string("/api/v1/keystores/bench.jks/download/") + kKey,
             {testing::SiteAnswer{200, releaseKeystore(), "application/octet-stream"}});
    for (const char* upload : {"uploads/icons.zip", "uploads/logo.png", "uploads/drawer-background.png"}) {
      auto content = util::ReadFile(fs::path(ZARVEL_SOURCE_DIR) / "examples/storage" / upload);
      if (!content) std::abort();
      site_.On("GET", std::string("/storage/") + upload, {testing::SiteAnswer{200, *content, "application/octet-stream"}});
    }
    site_.SetDefault([this](const testing::SiteRequest& request) {
      const auto now = Clock::now();
      const std::string prefix = "/api/v1/builds/";
      const size_t end = request.Path.find("/status/");
      if (request.Method == "POST" && request.Path.starts_with(prefix) && end != std::string::npos) {
        const std::string id = request.Path.substr(prefix.size(), end - prefix.size());
        const json body = json::parse(request.Body, nullptr, false);
        const std::lock_guard lock(mutex_);
        reports_[id] = Report{now, body.is_object() ? body.value("status", "") : "", body.value("error", "")};
        arrived_.notify_all();
        return testing::SiteAnswer{200, R"({"message": "ok"})", kJSON};
      }
      return testing::SiteAnswer{404, ""};
    });
  }

  std::string URL() const { return site_.URL(); }
  void SetPending(const std::vector<json>& builds) {
    const std::lock_guard lock(mutex_);
    pending_ = json{{"builds", builds}}.dump();
  }

  struct Report {
    Clock::time_point arrived;
    std::string status;
    std::string error;
  };
  // Waits for the reports of all `ids`; nothing when one takes longer than a minute.
  std::optional<std::vector<Report>> WaitFor(const std::vector<std::string>& ids) {
    std::unique_lock lock(mutex_);
    std::vector<Report> reports;
    for (const std::string& id : ids) {
      if (!arrived_.wait_for(lock, std::chrono::minutes(1), [&] { return reports_.contains(id); })) return std::nullopt;
      reports.push_back(reports_[id]);
    }
    return reports;
  }

 private:
  testing::FakeSite site_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::string pending_ = "{}";
  std::map<std::string, Report> reports_;
};

// The server's parts, as start-up wires them, with `workers` workers.
struct Server {
  explicit Server(int workers) {
    workingDirectory();
    // Debug level, for the two entries around the gradlew run; the sink drops the others.
    auto logger = std::make_shared<logging::Logger>(spans, logging::Level::Debug);
    config.Key = kKey;
    config.SiteURL = site.URL();
    config.SiteRetry = 0;
    config.BuildWorkers = workers;
    auto client = std::make_shared<site::ZarvelClient>(config, logger);
    android::BuilderOptions options;
    options.Templates = appTemplates().files;
    auto registry = std::make_shared<builders::Registry>(logger);
    registry->Register(android::NewBuilder(config, logger, options));
    registry->SetZarvelClient(client);
    processor = std::make_unique<queue::Processor>(config, client, registry, logger,
                                                   std::make_shared<queue::BuildQueue>(config.BuildBuffer),
                                                   queue::StatusMap{});
    processor->Start();
  }

  // Fetches `builds` through the processor and waits for their reports. The time from the fetch
  // call to each report, or nothing after an error (given to the benchmark).
  std::optional<std::vector<double>> Run(benchmark::State& state, const std::vector<json>& builds) {
    std::vector<std::string> ids;
    for (const json& build : builds) ids.push_back(build["id"]);
    site.SetPending(builds);
    const auto start = Clock::now();
    if (!processor->FetchAndQueueBuilds()) {
      state.SkipWithError("fetch failed");
      return std::nullopt;
    }
    fetchSeconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    auto reports = site.WaitFor(ids);
    if (!reports) {
      state.SkipWithError("no report within a minute");
      return std::nullopt;
    }
    std::vector<double> seconds;
    for (const auto& report : *reports) {
      if (report.status != "completed") {
        state.SkipWithError(("build failed: " + report.error).c_str());
        return std::nullopt;
      }
      seconds.push_back(std::chrono::duration<double>(report.arrived - start).count());
    }
    return seconds;
  }

  std::shared_ptr<GradleSpans> spans = std::make_shared<GradleSpans>();
  BenchSite site;
  config::Config config;
  std::unique_ptr<queue::Processor> processor;
  // How long each fetch call took (the site's answer and queueing).
  std::vector<double> fetchSeconds;
};

int nextID = 0;

json defaultBuild() {
  json build = example("blank.json");
  build["id"] = "default-" + std::to_string(++nextID);
  return build;
}

json fullOptionBuild() {
  json build = example("everything.json");
  build["id"] = "full-" + std::to_string(++nextID);
  build["build_type"] = "release";
  build["config"]["keystore_file"] = "bench.jks";
  build["config"]["keystore_password"] = kStorePassword;
  build["config"]["key_alias"] = "upload";
  build["config"]["key_password"] = kStorePassword;
  return build;
}

double percentile(std::vector<double> values, double fraction) {
  std::ranges::sort(values);
  const size_t index = std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())));
  return values[index];
}

void reportMemory(benchmark::State& state) {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void reportLatencies(benchmark::State& state, const std::vector<double>& seconds) {
  if (seconds.empty()) return;
  state.counters["median_ms"] = percentile(seconds, 0.5) * 1000.0;
  state.counters["p95_ms"] = percentile(seconds, 0.95) * 1000.0;
  reportMemory(state);
}

// One build at a time: the time from the fetch call to the site's "completed", and the server's
// own share of it, which leaves out the run of the stand-in gradlew (from its spawn to the artifact
// found).
void latency(benchmark::State& state, json (*make)()) {
  Server server(1);
  std::vector<double> all, own, gradlew;
  for (auto _ : state) {
    auto seconds = server.Run(state, {make()});
    if (!seconds) break;
    const auto spans = server.spans->Take();
    if (spans.size() != 1) {
      state.SkipWithError("no gradlew run seen");
      break;
    }
    state.SetIterationTime(seconds->front());
    all.push_back(seconds->front());
    gradlew.push_back(spans.front());
    own.push_back(seconds->front() - spans.front());
  }
  reportLatencies(state, all);
  if (own.empty()) return;
  state.counters["own_median_ms"] = percentile(own, 0.5) * 1000.0;
  state.counters["own_p95_ms"] = percentile(own, 0.95) * 1000.0;
  state.counters["gradlew_median_ms"] = percentile(gradlew, 0.5) * 1000.0;
  if (!server.fetchSeconds.empty()) state.counters["fetch_median_ms"] = percentile(server.fetchSeconds, 0.5) * 1000.0;
  state.SetLabel(appTemplates().label);
}

void DefaultBuild(benchmark::State& state) { latency(state, defaultBuild); }
BENCHMARK(DefaultBuild)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

void FullOptionBuild(benchmark::State& state) {
  releaseKeystore();
  latency(state, fullOptionBuild);
}
BENCHMARK(FullOptionBuild)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

// 100 default builds in one fetch, built by state.range(0) workers.
void Throughput(benchmark::State& state) {
  Server server(static_cast<int>(state.range(0)));
  int64_t builds = 0;
  double total = 0;
  for (auto _ : state) {
    std::vector<json> batch;
    for (int i = 0; i < 100; ++i) batch.push_back(defaultBuild());
    auto seconds = server.Run(state, batch);
    if (!seconds) break;
    const double last = *std::ranges::max_element(*seconds);
    state.SetIterationTime(last);
    total += last;
    builds += 100;
  }
  if (total > 0) state.counters["builds_per_s"] = static_cast<double>(builds) / total;
  state.SetLabel(appTemplates().label);
  reportMemory(state);
}
BENCHMARK(Throughput)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The lower bounds of the file work: a recursive copy of the project template the default build
// starts from, and its removal.
void PlainCopy(benchmark::State& state) {
  workingDirectory();
  std::vector<double> copies, removals;
  for (auto _ : state) {
    const auto start = Clock::now();
    fs::copy("templates/android-webview/blank", "plain-copy", fs::copy_options::recursive);
    const auto copied = Clock::now();
    fs::remove_all("plain-copy");
    copies.push_back(std::chrono::duration<double>(copied - start).count());
    removals.push_back(std::chrono::duration<double>(Clock::now() - copied).count());
    state.SetIterationTime(copies.back());
  }
  state.counters["median_ms"] = percentile(copies, 0.5) * 1000.0;
  state.counters["p95_ms"] = percentile(copies, 0.95) * 1000.0;
  state.counters["remove_median_ms"] = percentile(removals, 0.5) * 1000.0;
  reportMemory(state);
}
BENCHMARK(PlainCopy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

}  // namespace
}  // namespace zarvel

// Soak: thousands of builds through the real server program, to show that what the server holds
// stays flat over a long run. The program (zarvel-builder, or the one named by --program) runs in
// a private working directory over a copy of the real blank project template whose gradlew is a
// script that prints a 64 KiB log and writes the APK at once; a fake site on 127.0.0.1 lists the
// builds and takes their reports. Builds go in batches of 100: the batch is listed, one trigger
// fetches it, and once all its reports have arrived the server's resident memory (VmRSS), its
// open descriptors and its threads are read from /proc. At the end the server is stopped with a
// shutdown grace (so the last reports are handed on), and nothing may be left in
// storage/workspaces or storage/outbox.
//
//   soak_bench [--builds=2000] [--workers=2] [--program=path/to/zarvel-builder]
//
// Prints one line per batch and a summary; exits 1 when a build failed, a report is missing, or
// something was left behind. The working directory is made below $TMPDIR (else /tmp).
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/fake_site.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr const char* kKey = "soak-key-0123456789";
constexpr size_t kBatch = 100;

// Prints about 64 KiB of log (printable, in lines of 96) and writes the debug APK.
constexpr const char* kGradlew = R"(#!/bin/sh
head -c 49152 /dev/urandom | base64 -w 96 | head -c 65536
echo
mkdir -p app/build/outputs/apk/debug && echo apk > app/build/outputs/apk/debug/app-debug.apk
)";

struct Sample {
  size_t builds = 0;
  long rssKiB = 0;
  long threads = 0;
  size_t descriptors = 0;
  double seconds = 0;  // of the batch
};

long statusField(pid_t pid, std::string_view name) {
  std::ifstream in(fmt::format("/proc/{}/status", pid));
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(name) && line.size() > name.size() && line[name.size()] == ':') {
      return std::stol(line.substr(name.size() + 1));
    }
  }
  return -1;
}

size_t entries(const fs::path& directory) {
  std::error_code error;
  size_t count = 0;
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) ++count;
  return count;
}

// The site: lists the builds not reported yet, and counts the reports.
class SoakSite {
 public:
  SoakSite() {
    site_.On("GET", std::string("/api/v1/builds/pending/") + kKey, [this](const zarvel::testing::SiteRequest&) {
      json builds = json::array();
      std::lock_guard lock(mu_);
      for (const auto& id : pending_) {
        builds.push_back({{"id", id},
                          {"platform", "android-webview"},
                          {"build_type", "debug"},
                          {"config",
                           {{"app_name", "Soak Shop"},
                            {"app_id", "com.example.soak"},
                            {"website_url", "https://www.example.com/"},
                            {"layout_template", "blank"}}}});
      }
      return zarvel::testing::SiteAnswer{200, json{{"builds", builds}}.dump(), "application/json; charset=utf-8"};
    });
    site_.SetDefault([this](const zarvel::testing::SiteRequest& request) {
      const std::string prefix = "/api/v1/builds/";
      const size_t status = request.Path.find("/status/");
      if (request.Method == "POST" && request.Path.starts_with(prefix) && status != std::string::npos) {
        const std::string id = request.Path.substr(prefix.size(), status - prefix.size());
        std::lock_guard lock(mu_);
        if (pending_.erase(id) > 0) ++reported_;
        if (request.Body.find("\"status\":\"failed\"") != std::string::npos) ++failed_;
        logBytes_ += request.Body.size();
        changed_.notify_all();
      }
      return zarvel::testing::SiteAnswer{200, ""};
    });
  }

  std::string URL() const { return site_.URL(); }
  void Add(const std::string& id) {
    std::lock_guard lock(mu_);
    pending_.insert(id);
  }
  bool WaitReported(size_t count, std::chrono::seconds timeout) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, timeout, [&] { return reported_ >= count; });
  }
  size_t Failed() {
    std::lock_guard lock(mu_);
    return failed_;
  }
  size_t ReportBytes() {
    std::lock_guard lock(mu_);
    return logBytes_;
  }

 private:
  zarvel::testing::FakeSite site_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::set<std::string> pending_;
  size_t reported_ = 0, failed_ = 0, logBytes_ = 0;
};

std::string option(int argc, char** argv, std::string_view name, std::string fallback) {
  const std::string prefix = "--" + std::string(name) + "=";
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]).starts_with(prefix)) return std::string(argv[i] + prefix.size());
  }
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t builds = std::stoul(option(argc, argv, "builds", "2000"));
  const std::string workers = option(argc, argv, "workers", "2");
  const std::string program = fs::absolute(option(argc, argv, "program", ZARVEL_BUILDER_PATH));

  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = (fs::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") / "zarvel-soak-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path work = pattern;
  const fs::path blank = work / "templates/android-webview/blank";
  fs::create_directories(blank.parent_path());
  fs::copy(fs::path(ZARVEL_SOURCE_DIR) / "templates/android-webview/blank", blank, fs::copy_options::recursive);
  fs::remove(blank / "gradlew");
  std::ofstream(blank / "gradlew") << kGradlew;
  fs::permissions(blank / "gradlew", fs::perms(0755));

  SoakSite site;
  const int port = zarvel::testing::ClosedLoopbackPort();
  zarvel::testing::ChildProcess server(
      {program, std::string("--key=") + kKey, "--site-url=" + site.URL(), "--host=127.0.0.1",
       "--port=" + std::to_string(port), "--build-workers=" + workers},
      work, {"NO_COLOR=1", "BUILDSERVER_SITE_RETRY=0", "BUILDSERVER_SHUTDOWN_GRACE=600"});
  if (!server.WaitForStderr("Build server is running. Press Ctrl+C to stop.")) {
    std::fprintf(stderr, "the server did not start:\n%s\n", server.Stderr().c_str());
    return 1;
  }

  std::printf("soak: %zu builds, %s workers, %s\n", builds, workers.c_str(), program.c_str());
  std::printf("%8s %10s %8s %8s %10s\n", "builds", "rss_kib", "fds", "threads", "batch_s");
  std::vector<Sample> samples;
  const auto started = Clock::now();
  bool ok = true;
  for (size_t done = 0; done < builds; done += kBatch) {
    const auto batchStart = Clock::now();
    for (size_t i = done; i < done + kBatch && i < builds; ++i) site.Add(fmt::format("s-{:05}", i));
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(std::chrono::minutes(10));
    const auto trigger = client.Post(std::string("/trigger/") + kKey, "", "application/json");
    if (!trigger || trigger->status != 200) {
      std::fprintf(stderr, "trigger failed\n");
      ok = false;
      break;
    }
    const size_t target = std::min(done + kBatch, builds);
    if (!site.WaitReported(target, std::chrono::minutes(10))) {
      std::fprintf(stderr, "reports missing after %zu builds\n", target);
      ok = false;
      break;
    }
    Sample sample;
    sample.builds = target;
    sample.rssKiB = statusField(server.Pid(), "VmRSS");
    sample.threads = statusField(server.Pid(), "Threads");
    sample.descriptors = entries(fmt::format("/proc/{}/fd", server.Pid()));
    sample.seconds = std::chrono::duration<double>(Clock::now() - batchStart).count();
    samples.push_back(sample);
    std::printf("%8zu %10ld %8zu %8ld %10.2f\n", sample.builds, sample.rssKiB, sample.descriptors, sample.threads,
                sample.seconds);
    std::fflush(stdout);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();

  // The grace lets the last reports be handed on (their outbox files removed) before the end.
  server.Signal(SIGTERM);
  const auto ended = server.Wait(std::chrono::minutes(10));
  if (!ended || ended->code != 0) {
    std::fprintf(stderr, "the server did not end cleanly\n");
    ok = false;
  }
  const size_t workspaces = entries(work / "storage/workspaces");
  const size_t outbox = entries(work / "storage/outbox");
  const size_t failed = site.Failed();
  if (!samples.empty()) {
    const Sample& first = samples.front();
    const Sample& last = samples.back();
    std::printf("\nrss after %zu builds: %ld KiB; after %zu: %ld KiB (%+ld KiB, %+.1f B per build)\n", first.builds,
                first.rssKiB, last.builds, last.rssKiB, last.rssKiB - first.rssKiB,
                last.builds > first.builds
                    ? 1024.0 * static_cast<double>(last.rssKiB - first.rssKiB) / static_cast<double>(last.builds - first.builds)
                    : 0.0);
    std::printf("descriptors %zu -> %zu, threads %ld -> %ld\n", first.descriptors, last.descriptors, first.threads,
                last.threads);
  }
  std::printf("%zu builds in %.1f s (%.1f builds/s); %.1f MiB of reports; failed: %zu\n", builds, seconds,
              static_cast<double>(builds) / seconds, static_cast<double>(site.ReportBytes()) / (1 << 20), failed);
  std::printf("left in storage/workspaces: %zu, in storage/outbox: %zu\n", workspaces, outbox);

  std::error_code ignored;
  fs::remove_all(work, ignored);
  return ok && failed == 0 && workspaces == 0 && outbox == 0 ? 0 : 1;
}

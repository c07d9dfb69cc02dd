// Faults through the real server program and a fake site on 127.0.0.1: a site that refuses status
// reports (in one run and across a restart), downloads during a rebuild, builds that throw, signals
// during the start-up fetch, Gradle time-outs and the shutdown grace. Gradle is a script gradlew
// over a minimal project template (zarvel-builder-fixture); zarvel-builder-faulty adds a platform
// whose builds throw (faulty_platform.cpp).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "server/server_harness.h"
#include "support/child_process.h"
#include "support/fake_site.h"
#include "support/temp_dir.h"

namespace zarvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::ChildProcess;
using testing::FakeSite;
using testing::SiteAnswer;
using testing::TempDir;

using testing::server::kRunning;
constexpr const char* kKey = "fault-Key-2468";

std::string pendingPath() { return std::string("/api/v1/builds/pending/") + kKey; }
std::string statusPath(const std::string& id) { return "/api/v1/builds/" + id + "/status/" + kKey; }

struct Server {
  int port = testing::ClosedLoopbackPort();
  std::unique_ptr<ChildProcess> process;

  // Starts `program` in `dir` against the site; site requests are tried once, and a refused report
  // is sent again after 20 ms (then 40, 80, ...).
  Server(const char* program, const TempDir& dir, const FakeSite& site, std::vector<std::string> env = {}) {
    env.insert(env.begin(), {"NO_COLOR=1", "BUILDSERVER_SITE_RETRY=0", "BUILDSERVER_OUTBOX_PAUSE_MS=20",
                             "BUILDSERVER_GRADLE_WARMUP=false"});
    process = std::make_unique<ChildProcess>(
        std::vector<std::string>{program, std::string("--key=") + kKey, "--site-url=" + site.URL(),
                                 "--host=127.0.0.1", "--port=" + std::to_string(port)},
        dir.Path(), env);
  }
  httplib::Result Get(const std::string& path) const {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(30s);
    return client.Get(path);
  }
  httplib::Result Post(const std::string& path) const {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(30s);
    return client.Post(path, "", "application/json");
  }
  // SIGTERM, and the exit status (0 expected).
  int Stop() const {
    process->Signal(SIGTERM);
    const auto status = process->Wait();
    return status ? status->code : -1;
  }
};

json build(const std::string& id, const std::string& appName = "Shop", const std::string& platform = "android-webview") {
  return {{"id", id},
          {"platform", platform},
          {"build_type", "debug"},
          {"config", {{"app_name", appName}, {"app_id", "com.example.shop"}, {"layout_template", "blank"}}}};
}

std::string pending(const std::vector<json>& builds) { return json{{"builds", builds}}.dump(); }

// A minimal project template at templates/android-webview/blank whose gradlew runs `script`.
void writeProjectTemplate(const TempDir& dir, const std::string& script) {
  testing::server::WriteMinimalTemplate(dir, "#!/bin/sh\n" + script);
}

// Shell that writes the debug APK: `bytes` bytes of the letter `fill`.
std::string writeAPK(size_t bytes = 4, char fill = 'a') {
  return "mkdir -p app/build/outputs/apk/debug && head -c " + std::to_string(bytes) + " /dev/zero | tr '\\0' '" +
         std::string(1, fill) + "' > app/build/outputs/apk/debug/app-debug.apk\n";
}

json body(const testing::SiteRequest& request) { return json::parse(request.Body); }

unsigned modeOf(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// The site refuses the report three times and then takes it: it arrives, whole, in the same run.
TEST(ServerFaults, RefusedReportArrivesLater) {
  TempDir dir;
  FakeSite site;
  writeProjectTemplate(dir, "echo BUILD SUCCESSFUL\n" + writeAPK());
  site.On("GET", pendingPath(), {SiteAnswer{200, pending({build("b-20")})}});
  site.On("POST", statusPath("b-20"),
          {SiteAnswer{503, "busy"}, SiteAnswer{502, "gateway"}, SiteAnswer{500, "oops"}, SiteAnswer{200, "OK"}});
  Server server(ZARVEL_FIXTURE_BUILDER_PATH, dir, site);

  ASSERT_TRUE(server.process->WaitForStderr("Status report from outbox delivered")) << server.process->Stderr();
  const auto reports = site.Requests(statusPath("b-20"));
  ASSERT_EQ(reports.size(), 4u);
  EXPECT_EQ(body(reports[0]).value("status", ""), "completed");
  EXPECT_EQ(body(reports[0]).value("build_logs", ""), "BUILD SUCCESSFUL\n");
  EXPECT_EQ(body(reports[3]), body(reports[0])) << "the same report, log included";
  EXPECT_TRUE(fs::is_empty(dir / "storage/outbox"));
  EXPECT_EQ(server.Stop(), 0);
}

// The site is down when the build ends and stays down while the server restarts: the report waits
// in the outbox (a private file), the build is not built again by the next run, and the report
// arrives once the site is back.
TEST(ServerFaults, ReportWaitsInTheOutboxAcrossARestart) {
  TempDir dir;
  FakeSite site;
  writeProjectTemplate(dir, "curl -s -o /dev/null \"" + site.URL() + "/gradle-ran\"\necho BUILD SUCCESSFUL\n" + writeAPK());
  site.On("GET", pendingPath(), {SiteAnswer{200, pending({build("b-21")})}});
  site.On("POST", statusPath("b-21"), {SiteAnswer{503, "down for maintenance"}});
  {
    Server first(ZARVEL_FIXTURE_BUILDER_PATH, dir, site);
    ASSERT_TRUE(first.process->WaitForStderr("Status report kept in outbox")) << first.process->Stderr();
    EXPECT_EQ(modeOf(dir / "storage/outbox"), 0700u);
    EXPECT_EQ(modeOf(dir / "storage/outbox/b-21.json"), 0600u);
    EXPECT_EQ(first.Stop(), 0);
  }
  ASSERT_EQ(site.Count("/gradle-ran"), 1u);
  const json report = body(site.Requests(statusPath("b-21"))[0]);
  EXPECT_EQ(report.value("status", ""), "completed");

  // The site still lists the build as pending and still refuses reports.
  const size_t before = site.Requests().size();
  Server second(ZARVEL_FIXTURE_BUILDER_PATH, dir, site);
  ASSERT_TRUE(second.process->WaitForStderr(kRunning)) << second.process->Stderr();
  EXPECT_NE(second.process->Stderr().find("[INFO ] Status reports waiting in outbox (count=1)"), std::string::npos);
  const auto requests = site.Requests();
  ASSERT_GT(requests.size(), before + 1);
  EXPECT_EQ(requests[before].Path, statusPath("b-21")) << "the outbox goes out before the first fetch";
  size_t fetch = before;
  while (fetch < requests.size() && requests[fetch].Path != pendingPath()) ++fetch;
  EXPECT_LT(fetch, requests.size()) << "fetched at start-up";
  EXPECT_EQ(site.Count("/gradle-ran"), 1u) << "a build whose report waits is not built again";

  // The site is back.
  site.On("POST", statusPath("b-21"), {SiteAnswer{200, "OK"}});
  ASSERT_TRUE(second.process->WaitForStderr("Status report from outbox delivered")) << second.process->Stderr();
  EXPECT_EQ(body(site.Requests(statusPath("b-21")).back()), report);
  EXPECT_TRUE(fs::is_empty(dir / "storage/outbox"));
  EXPECT_EQ(site.Count("/gradle-ran"), 1u);
  EXPECT_EQ(second.Stop(), 0);
}

// Downloads of a build that a restarted server builds again always get the old artifact or the
// new one, whole, never a part of either.
TEST(ServerFaults, DownloadsDuringARebuildAreWhole) {
  TempDir dir;
  FakeSite site;
  constexpr size_t kOld = 8 << 20, kNew = 6 << 20;
  const std::string oldAPK(kOld, 'A'), newAPK(kNew, 'B');
  site.On("GET", pendingPath(), {SiteAnswer{200, pending({build("b-30")})}});
  site.On("POST", statusPath("b-30"), {SiteAnswer{200, "OK"}});
  writeProjectTemplate(dir, "echo first build\n" + writeAPK(kOld, 'A'));
  {
    Server first(ZARVEL_FIXTURE_BUILDER_PATH, dir, site);
    ASSERT_TRUE(site.WaitForRequests(statusPath("b-30"), 1)) << first.process->Stderr();
    EXPECT_EQ(first.Stop(), 0);
  }
  writeProjectTemplate(dir, "echo second build\n" + writeAPK(kNew, 'B'));

  Server second(ZARVEL_FIXTURE_BUILDER_PATH, dir, site);
  std::atomic<int> oldWhole = 0, newWhole = 0, broken = 0;
  std::atomic<bool> rebuilt = false;
  std::vector<std::jthread> downloaders;
  // Whatever way the test ends, the downloads stop first.
  struct Stop {
    std::atomic<bool>& flag;
    ~Stop() { flag = true; }
  } stop{rebuilt};
  for (int i = 0; i < 3; ++i) {
    downloaders.emplace_back([&] {
      while (!rebuilt) {
        const auto answer = second.Get(std::string("/download/b-30/") + kKey);
        if (!answer) continue;  // not listening yet
        if (answer->status == 200 && answer->body == oldAPK) ++oldWhole;
        else if (answer->status == 200 && answer->body == newAPK) ++newWhole;
        else ++broken;
      }
    });
  }
  // The rebuild's report; the first run's may come again before it (a report that reached the site
  // just before its server ended is sent once more by the next run).
  json report = json::object();
  for (size_t count = 2; report.value("build_logs", "") != "second build\n"; ++count) {
    ASSERT_TRUE(site.WaitForRequests(statusPath("b-30"), count)) << second.process->Stderr();
    report = body(site.Requests(statusPath("b-30"))[count - 1]);
  }
  rebuilt = true;
  downloaders.clear();
  EXPECT_EQ(broken.load(), 0) << oldWhole.load() << " old and " << newWhole.load() << " new downloads were whole";
  EXPECT_GT(oldWhole.load() + newWhole.load(), 0);
  EXPECT_EQ(report.value("status", ""), "completed") << report.dump();
  const auto last = second.Get(std::string("/download/b-30/") + kKey);
  ASSERT_TRUE(last);
  EXPECT_TRUE(last->body == newAPK) << "the rebuilt artifact is served, not " << last->body.size() << " bytes of "
                                    << last->body.substr(0, 1);
  for (const auto& entry : fs::directory_iterator(dir / "storage/builds")) {
    EXPECT_EQ(entry.path().filename(), "b-30.apk") << "no temporary copy stays";
  }
  EXPECT_EQ(second.Stop(), 0);
}

// Builds that throw, before, after and in between the Android build's steps, with exceptions and
// with what is no exception: each is reported failed with its cause, and the one worker goes on
// to build the next build, which completes; the API serves throughout.
TEST(ServerFaults, BuildsThatThrowLeaveTheServerServing) {
  TempDir dir;
  FakeSite site;
  writeProjectTemplate(dir, "echo BUILD SUCCESSFUL\n" + writeAPK());
  struct Fault {
    std::string id, appName, error;
  };
  const Fault faults[] = {{"f-1", "throw before the build", "build aborted: fault before the build"},
                          {"f-2", "throw something else", "build aborted"},
                          {"f-3", "throw out of memory", "build aborted: std::bad_alloc"},
                          {"f-4", "throw after the build", "build aborted: fault after the build"}};
  std::vector<json> builds;
  for (const Fault& fault : faults) builds.push_back(build(fault.id, fault.appName, "faulty"));
  builds.push_back(build("f-ok", "Shop", "faulty"));
  site.On("GET", pendingPath(), {SiteAnswer{200, pending(builds)}});
  site.SetDefault([](const testing::SiteRequest&) { return SiteAnswer{200, "OK"}; });
  Server server(ZARVEL_FAULTY_BUILDER_PATH, dir, site);

  for (const Fault& fault : faults) {
    ASSERT_TRUE(site.WaitForRequests(statusPath(fault.id), 1)) << fault.id << "\n" << server.process->Stderr();
    const json report = body(site.Requests(statusPath(fault.id))[0]);
    EXPECT_EQ(report.value("status", ""), "failed") << fault.id;
    EXPECT_EQ(report.value("error", ""), fault.error) << fault.id;
  }
  ASSERT_TRUE(site.WaitForRequests(statusPath("f-ok"), 1)) << server.process->Stderr();
  EXPECT_EQ(body(site.Requests(statusPath("f-ok"))[0]).value("status", ""), "completed");
  ASSERT_TRUE(server.process->WaitForStderr(kRunning));
  const auto queue = server.Get(std::string("/queue/") + kKey);
  ASSERT_TRUE(queue);
  EXPECT_EQ(queue->status, 200);
  EXPECT_EQ(json::parse(queue->body)["data"], json::parse(R"({"count": 0, "processing": 0})"));
  const auto download = server.Get(std::string("/download/f-ok/") + kKey);
  ASSERT_TRUE(download);
  EXPECT_EQ(download->body, "aaaa");
  const std::string err = server.process->Stderr();
  EXPECT_EQ(err.find("Worker stopped"), std::string::npos) << err;
  EXPECT_TRUE(fs::is_empty(dir / "storage/workspaces")) << "the build that threw after its steps left nothing";
  EXPECT_EQ(server.Stop(), 0);
}

// SIGTERM or SIGINT while the start-up fetch waits on a site that never answers (and would never
// time out) ends the server at once; a shutdown grace does not apply before the server serves.
TEST(ServerFaults, SignalDuringTheStartUpFetchEndsTheServer) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
    TempDir dir;
    FakeSite site;
    site.Hold("GET", pendingPath());
    Server server(ZARVEL_BUILDER_PATH, dir, site, {"BUILDSERVER_SITE_TIMEOUT=0", "BUILDSERVER_SHUTDOWN_GRACE=600"});
    ASSERT_TRUE(site.WaitForRequests(pendingPath(), 1)) << server.process->Stderr();
    server.process->Signal(signal);
    // Ends within a second; the bound here only keeps a broken server from hanging the test.
    const auto status = server.process->Wait(30s);
    ASSERT_TRUE(status) << "still running after the signal\n" << server.process->Stderr();
    EXPECT_EQ(status->code, 0);
    EXPECT_EQ(status->signal, 0);
    EXPECT_NE(server.process->Stderr().find("[INFO ] Shutting down gracefully..."), std::string::npos);
    EXPECT_EQ(server.process->Stderr().find(kRunning), std::string::npos) << "start-up was cut short";
    EXPECT_EQ(server.process->Stdout(), "") << "no banner";
  }
}

// A Gradle run past build_timeout ends with every process it started in its group; a process in a
// session of its own (the stand-in for Gradle's daemon, which detaches itself) is left running.
TEST(ServerFaults, TimeOutLeavesNoProcessOfTheBuildBehind) {
  TempDir dir;
  FakeSite site;
  writeProjectTemplate(dir, "sleep 300 & child=$!\nsetsid sleep 300 & daemon=$!\n"
                            "curl -s -o /dev/null \"" + site.URL() + "/gradle-started?pid=$$&child=$child&daemon=$daemon\"\n"
                            "exec sleep 300\n");
  site.On("GET", pendingPath(), {SiteAnswer{200, pending({build("t-1")})}});
  site.On("POST", statusPath("t-1"), {SiteAnswer{200, "OK"}});
  Server server(ZARVEL_FIXTURE_BUILDER_PATH, dir, site, {"BUILDSERVER_BUILD_TIMEOUT=1"});

  ASSERT_TRUE(site.WaitForRequests("/gradle-started", 1)) << server.process->Stderr();
  ASSERT_TRUE(site.WaitForRequests(statusPath("t-1"), 1)) << server.process->Stderr();
  const json report = body(site.Requests(statusPath("t-1"))[0]);
  EXPECT_EQ(report.value("status", ""), "failed");
  EXPECT_NE(report.value("error", "").find("build timeout after 1 seconds"), std::string::npos) << report.dump();

  pid_t pid = 0, child = 0, daemon = 0;
  // The fake site gives the query's parameters in name order.
  ASSERT_EQ(std::sscanf(site.Requests("/gradle-started")[0].Query.c_str(), "child=%d&daemon=%d&pid=%d", &child, &daemon,
                        &pid),
            3)
      << site.Requests("/gradle-started")[0].Query;
  EXPECT_TRUE(testing::ProcessWatch(pid).EndsWithin()) << "the wrapper outlived its time-out";
  EXPECT_TRUE(testing::ProcessWatch(child).EndsWithin()) << "a process the wrapper started outlived the time-out";
  EXPECT_EQ(::kill(daemon, 0), 0) << "the detached process was killed";
  ::kill(daemon, SIGKILL);
  EXPECT_EQ(server.Stop(), 0);
}

// With shutdown_grace, SIGTERM stops taking triggers (503) while downloads and the queue are still
// served, lets the running build finish and report, leaves the queued one to the site, and ends.
TEST(ServerFaults, GraceLetsTheRunningBuildFinishAndReport) {
  TempDir dir;
  FakeSite site;
  site.Hold("GET", "/gradle-gate");
  writeProjectTemplate(dir, "curl -s -o /dev/null \"" + site.URL() + "/gradle-gate\"\necho BUILD SUCCESSFUL\n" + writeAPK());
  dir.Write("storage/builds/old-1.apk", "an earlier artifact");
  site.On("GET", pendingPath(), {SiteAnswer{200, pending({build("g-1"), build("g-2")})}});
  site.On("POST", statusPath("g-1"), {SiteAnswer{200, "OK"}});
  Server server(ZARVEL_FIXTURE_BUILDER_PATH, dir, site, {"BUILDSERVER_SHUTDOWN_GRACE=600"});
  ASSERT_TRUE(server.process->WaitForStderr(kRunning)) << server.process->Stderr();
  ASSERT_TRUE(site.WaitForRequests("/gradle-gate", 1)) << server.process->Stderr();

  server.process->Signal(SIGTERM);
  ASSERT_TRUE(server.process->WaitForStderr("Letting running builds finish")) << server.process->Stderr();
  const auto trigger = server.Post(std::string("/trigger/") + kKey);
  ASSERT_TRUE(trigger);
  EXPECT_EQ(trigger->status, 503);
  const auto queue = server.Get(std::string("/queue/") + kKey);
  ASSERT_TRUE(queue);
  EXPECT_EQ(queue->status, 200);
  EXPECT_EQ(json::parse(queue->body)["data"]["processing"], 1);
  const auto download = server.Get(std::string("/download/old-1/") + kKey);
  ASSERT_TRUE(download);
  EXPECT_EQ(download->body, "an earlier artifact");
  EXPECT_EQ(site.Count(pendingPath()), 1u) << "the refused trigger fetched nothing";

  site.Release("GET", "/gradle-gate");
  const auto status = server.process->Wait();
  ASSERT_TRUE(status) << server.process->Stderr();
  EXPECT_EQ(status->code, 0);
  ASSERT_EQ(site.Count(statusPath("g-1")), 1u) << server.process->Stderr();
  EXPECT_EQ(body(site.Requests(statusPath("g-1"))[0]).value("status", ""), "completed");
  EXPECT_EQ(site.Count("/gradle-gate"), 1u) << "the queued build was not started";
  EXPECT_EQ(site.Count(statusPath("g-2")), 0u) << "the queued build stays pending on the site";
  EXPECT_TRUE(fs::exists(dir / "storage/builds/g-1.apk"));
}

// A grace that passes before the build ends: the server ends all the same, with the Gradle run
// killed and nothing reported.
TEST(ServerFaults, GraceThatPassesEndsTheServer) {
  TempDir dir;
  FakeSite site;
  site.Hold("GET", "/gradle-gate");
  writeProjectTemplate(dir, "curl -s -o /dev/null \"" + site.URL() + "/gradle-gate?pid=$$\"\n" + writeAPK());
  site.On("GET", pendingPath(), {SiteAnswer{200, pending({build("g-3")})}});
  Server server(ZARVEL_FIXTURE_BUILDER_PATH, dir, site, {"BUILDSERVER_SHUTDOWN_GRACE=1"});
  ASSERT_TRUE(server.process->WaitForStderr(kRunning)) << server.process->Stderr();
  ASSERT_TRUE(site.WaitForRequests("/gradle-gate", 1)) << server.process->Stderr();
  const pid_t gradle = std::stoi(site.Requests("/gradle-gate")[0].Query.substr(4));

  server.process->Signal(SIGTERM);
  const auto status = server.process->Wait();
  ASSERT_TRUE(status) << server.process->Stderr();
  EXPECT_EQ(status->code, 0);
  EXPECT_NE(server.process->Stderr().find("Grace period over, ending the builds still running"), std::string::npos)
      << server.process->Stderr();
  EXPECT_TRUE(testing::ProcessWatch(gradle).EndsWithin());
  EXPECT_EQ(site.Count(statusPath("g-3")), 0u);
}

}  // namespace
}  // namespace zarvel

// The real server program against outside input: answers and assets that never end or that
// unpack to far more than they weigh, hosted triggers that name addresses of the server's own
// networks, keys that must not show up anywhere another local user can look, and a keytool run
// that the shutdown must end.
//
// Memory is judged by the server's peak resident size (VmHWM), read once everything has run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "../keystore/fake_keytool.h"
#include "android/appdata/zip_fixture.h"
#include "server/server_harness.h"
#include "support/child_process.h"
#include "support/fake_site.h"
#include "support/temp_dir.h"
#include "util/files.h"

namespace zarvel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::ChildProcess;
using testing::FakeSite;
using testing::SiteAnswer;
using testing::TempDir;

using testing::server::kRunning;

// A server process that lives as long as this object. Declare it after the TempDir and FakeSite it
// uses: destruction runs in reverse, so the process has ended before its directory and its site go
// away.
struct Server {
  Server(const char* program, const TempDir& dir, std::vector<std::string> args, std::vector<std::string> env = {})
      : port(testing::ClosedLoopbackPort()) {
    // The program goes in front as argv[0], with the test's own options after the host and port.
    // The port is already set here, since the initializer list runs before the body.
    args.insert(args.begin(), {program, "--host=127.0.0.1", "--port=" + std::to_string(port)});
    env.insert(env.end(), {"NO_COLOR=1", "BUILDSERVER_SITE_RETRY=0", "BUILDSERVER_GRADLE_WARMUP=false"});
    child = std::make_unique<ChildProcess>(std::move(args), dir.Path(), env);
  }
  ~Server() {
    // A test that has waited for the process itself resets the pointer, and then there is nothing
    // left to signal.
    if (child) {
      child->Signal(SIGTERM);
      (void)child->Wait();
    }
  }

  // Sends one request on a client of its own and blocks until the answer or the timeout. The
  // result tests false when no answer came, so callers check it before they read the status.
  httplib::Result Call(const std::string& method, const std::string& path, const std::string& body = "") const {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(std::chrono::seconds(120));
    httplib::Request request;
    request.method = method;
    request.path = path;
    request.body = body;
    if (!body.empty()) request.set_header("Content-Type", "application/json");
    return client.send(request);
  }

  // The peak resident memory of the server so far, in KiB, from /proc/<pid>/status.
  long PeakResidentKiB() const {
    // The file exists only while the process does, so read the peak before the server is stopped.
    // From "VmHWM:   20480 kB" the first six characters are dropped, and stol skips the blanks and
    // stops at the unit, which gives 20480. Without such a line the result is -1.
    std::ifstream status("/proc/" + std::to_string(child->Pid()) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    }
    return -1;
  }

  int port;
  std::unique_ptr<ChildProcess> child;
};

// A minimal project template at templates/android-webview/blank whose gradlew prints how it was
// called and writes an APK where Gradle would.
void writeProjectTemplate(const TempDir& dir) {
  // Both APKs are written whatever the arguments, so debug and release builds each find theirs.
  // The echoed command line ends up in the build log, where SiteKeysStayPrivate searches it for
  // the key. Since echo adds a newline, the artifact's content is "apk\n".
  testing::server::WriteMinimalTemplate(dir,
                                        "#!/bin/sh\necho \"command line: $0 $*\"\n"
                                        "mkdir -p app/build/outputs/apk/release app/build/outputs/apk/debug\n"
                                        "echo apk > app/build/outputs/apk/release/app-release.apk\n"
                                        "echo apk > app/build/outputs/apk/debug/app-debug.apk\n");
}

SiteAnswer endlessAnswer() {
  SiteAnswer answer{200, "", "application/octet-stream"};
  answer.Pieces = testing::EndlessPieces();
  return answer;
}

// The Content-Encoding header makes the client unpack the body, so a limit on the bytes received
// alone would not stop it. The test expects the same limit and message for this answer as for the
// plain endless one.
SiteAnswer gzipBomb() {
  SiteAnswer answer{200, "", "application/octet-stream", {{"Content-Encoding", "gzip"}}};
  answer.Pieces = testing::EndlessGzipPieces();
  return answer;
}

// An endless site answer, a site answer that unpacks without end, and a build whose icon archive
// and splash image are endless and compressed without end: each fails its own request, the build
// goes on with the default icons, the server keeps serving, and its memory stays below 100 MB.
TEST(OutsideInput, EndlessAnswersAndBombsFailTheirRequestAndMemoryStaysLow) {
  TempDir dir;
  writeProjectTemplate(dir);
  FakeSite site;
  const std::string key = "memory-Key-1";
  const std::string pending = "/api/v1/builds/pending/" + key;
  const json build = {{"builds",
                       {{{"id", "b-mem"},
                         {"platform", "android-webview"},
                         {"build_type", "debug"},
                         {"config",
                          {{"app_name", "Memory"},
                           {"app_id", "com.example.memory"},
                           {"layout_template", "blank"},
                           {"icon_zip_url", "/endless/icons.zip"},
                           {"splash_title", "Hi"},
                           {"splash_logo", site.URL() + "/bomb/logo.png"}}}}}}};
  // Start-up's fetch, then one answer per trigger.
  site.On("GET", pending, {SiteAnswer{200, R"({"builds": []})"}, endlessAnswer(), gzipBomb(), SiteAnswer{200, build.dump()}});
  // The build names "/endless/icons.zip", which the server looks up below /storage on the site.
  // The splash image is given as a full URL and is fetched from exactly that path.
  site.On("GET", "/storage/endless/icons.zip", {endlessAnswer()});
  site.On("GET", "/bomb/logo.png", {gzipBomb()});
  site.On("POST", "/api/v1/builds/b-mem/status/" + key, {SiteAnswer{200, "OK", "text/plain"}});
  Server server(ZARVEL_FIXTURE_BUILDER_PATH, dir, {"--key=" + key, "--site-url=" + site.URL()});
  ASSERT_TRUE(server.child->WaitForStderr(kRunning)) << server.child->Stderr();

  // The first round meets the endless answer and the second the one that unpacks without end; both
  // must look the same to the caller. The site hands its answers out in order, so a trigger that
  // fetched twice would use up the answer meant for the next.
  for (int i = 0; i < 2; ++i) {
    const auto trigger = server.Call("POST", "/trigger/" + key);
    ASSERT_TRUE(trigger);
    EXPECT_EQ(trigger->status, 500) << trigger->body;
    EXPECT_EQ(trigger->body, R"({"data":false,"message":"Failed to fetch pending builds","status":500})");
  }
  // The log shows the URL with the key masked. The limit in the message, 33554432 bytes, is 32
  // MiB.
  const std::string err = server.child->Stderr();
  EXPECT_NE(err.find("answer larger than site_max_response: GET \"" + site.URL() +
                     "/api/v1/builds/pending/****\": answer body larger than 33554432 bytes"),
            std::string::npos)
      << err;

  // The fourth answer is the real build. A 200 here tells only that the list was fetched; how the
  // build went is learned from the status report that the site receives.
  const auto trigger = server.Call("POST", "/trigger/" + key);
  ASSERT_TRUE(trigger);
  EXPECT_EQ(trigger->status, 200) << trigger->body;
  ASSERT_TRUE(site.WaitForRequests("/api/v1/builds/b-mem/status/" + key, 1, std::chrono::seconds(120)))
      << server.child->Stderr();
  const json report = json::parse(site.Requests("/api/v1/builds/b-mem/status/" + key)[0].Body);
  // A report without a status yields the empty string, which fails the comparison with the report
  // printed instead of throwing.
  EXPECT_EQ(report.value("status", ""), "completed") << report.dump(2);
  EXPECT_EQ(site.Count("/storage/endless/icons.zip"), 1u) << "not tried again";
  EXPECT_EQ(site.Count("/bomb/logo.png"), 1u);
  ASSERT_TRUE(server.child->WaitForStderr("Failed to process icons, using defaults"));
  const std::string log = server.child->Stderr();
  // The limit for assets is lower than that for API answers: 20971520 bytes, which is 20 MiB. Each
  // message is matched together with its URL, so one failed download cannot stand in for the
  // other.
  EXPECT_NE(log.find("[WARNING] Download too large (error=answer larger than asset_max_bytes: answer body larger than "
                     "20971520 bytes)\n    → " + site.URL() + "/storage/endless/icons.zip"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Download too large (error=answer larger than asset_max_bytes: answer body larger than 20971520 "
                     "bytes)\n    → " + site.URL() + "/bomb/logo.png"),
            std::string::npos)
      << log;
  // is_empty throws when the directory does not exist, so this also requires that the icon cache
  // was created.
  EXPECT_TRUE(fs::is_empty(dir / "storage/cache/icons")) << "no partial archive left";

  const auto queue = server.Call("GET", "/queue/" + key);
  ASSERT_TRUE(queue);
  EXPECT_EQ(queue->status, 200) << "the server goes on serving";
  const long peak = server.PeakResidentKiB();
  ::testing::Test::RecordProperty("peak_resident_kib", std::to_string(peak));
  std::printf("server peak resident memory: %ld KiB\n", peak);
  // This catches the -1 of an unreadable peak, which would otherwise pass the upper bound. That
  // bound of 100,000,000 bytes allows at most 97656 KiB.
  EXPECT_GT(peak, 0);
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer keeps freed memory in quarantine and adds its shadow: the bound is for the
  // plain build.
#else
  EXPECT_LT(peak * 1024, 100'000'000) << "bytes";
#endif
}

// In hosted mode the server reaches no address of its own networks unless told to, and no site
// outside allowed_sites.
TEST(OutsideInput, HostedTriggersNamingLoopbackOrUnlistedSitesFetchNothing) {
  TempDir dir;
  FakeSite site;
  const std::string pending = "/api/v1/builds/pending/site-key";
  site.On("GET", pending, {SiteAnswer{200, R"({"builds": []})"}});
  const std::string body = json{{"site_url", site.URL()}}.dump();
  {
    // The block ends this server before the next one starts in the same directory.
    Server server(ZARVEL_BUILDER_PATH, dir, {"--hosted"});
    ASSERT_TRUE(server.child->WaitForStderr(kRunning)) << server.child->Stderr();
    const auto refused = server.Call("POST", "/trigger/site-key", body);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 500);
    // The site has a 200 ready for this path, so a zero count shows that the 500 comes from the
    // server's own refusal and not from a failed answer.
    EXPECT_EQ(site.Count(pending), 0u);
    ASSERT_TRUE(server.child->WaitForStderr("Failed to fetch pending builds"));
    EXPECT_NE(server.child->Stderr().find("destination refused: 127.0.0.1 port " + std::to_string(site.Port()) +
                                          " (loopback address)"),
              std::string::npos)
        << server.child->Stderr();
  }
  {
    // Private networks are allowed here so that the address check of the first block cannot refuse
    // the request; what is left to refuse it is the list of sites.
    Server server(ZARVEL_BUILDER_PATH, dir, {"--hosted"},
                  {"BUILDSERVER_ALLOW_PRIVATE_NETWORKS=true", "BUILDSERVER_ALLOWED_SITES=https://shop.example.com," +
                                                                  site.URL()});
    ASSERT_TRUE(server.child->WaitForStderr(kRunning)) << server.child->Stderr();
    // The name localhost leads to the same fake site on the same port, yet it is refused: a site
    // has to be listed under the name the trigger uses, not merely resolve to a listed address.
    const auto other = server.Call("POST", "/trigger/site-key",
                                   json{{"site_url", "http://localhost:" + std::to_string(site.Port())}}.dump());
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 403);
    EXPECT_EQ(other->body, R"({"data":false,"message":"Site not allowed","status":403})");
    EXPECT_EQ(site.Count(pending), 0u);
    const auto listed = server.Call("POST", "/trigger/site-key", body);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->status, 200) << listed->body;
    // The count runs over both servers, so this one fetch is the only one of the whole test.
    EXPECT_EQ(site.Count(pending), 1u);
  }
}

// Gives the permission bits in octal: a directory of mode 040700 masked with 0777 becomes "700".
// With three digits at most, the buffer is large enough. lstat looks at a link itself and not at
// its target, and a path that cannot be read gives "missing", which fails a comparison legibly.
std::string modeOf(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return "missing";
  char text[8];
  std::snprintf(text, sizeof text, "%o", info.st_mode & 0777);
  return text;
}

// A hosted release build in debug mode, with images, an icon archive and a keystore from its site:
// the site's key is in no log line, in no child's command line and in no name below storage/ but
// the artifact's (which the download route needs), and storage/ is the server's user's alone.
TEST(OutsideInput, SiteKeysStayPrivate) {
  TempDir dir;
  writeProjectTemplate(dir);
  // What an earlier version left open to others is closed at start-up.
  fs::create_directories(dir / "storage/builds");
  // The modes are set explicitly because those from create_directories depend on the umask; under
  // a strict one the directories would already be closed and the test would show nothing.
  fs::permissions(dir / "storage", fs::perms(0755));
  fs::permissions(dir / "storage/builds", fs::perms(0755));
  FakeSite site;
  const std::string key = "Private-Site-Key-93";
  TempDir zipDir;
  const std::string icons = testing::MakeZip(zipDir / "icons.zip", {{"mipmap-hdpi/ic_launcher.png", "ICON"}});
  const json build = {{"builds",
                       {{{"id", "b-7"},
                         {"platform", "android-webview"},
                         {"build_type", "release"},
                         {"config",
                          {{"app_name", "Private"},
                           {"app_id", "com.example.secret"},
                           {"layout_template", "blank"},
                           {"icon_zip_url", "uploads/icons.zip"},
                           {"splash_title", "Hi"},
                           {"splash_logo", "uploads/logo.png"},
                           {"keystore_file", "ks-1"},
                           {"keystore_password", "store-pass"},
                           {"key_alias", "upload"},
                           {"key_password", "key-pass"}}}}}}};
  site.On("GET", "/api/v1/builds/pending/" + key, {SiteAnswer{200, build.dump()}});
  site.On("GET", "/storage/uploads/icons.zip", {SiteAnswer{200, icons, "application/zip"}});
  site.On("GET", "/storage/uploads/logo.png", {SiteAnswer{200, "PNG", "image/png"}});
  site.On("GET", "/api/v1/keystores/ks-1/download/" + key, {SiteAnswer{200, "JKS", "application/octet-stream"}});
  site.On("POST", "/api/v1/builds/b-7/status/" + key, {SiteAnswer{200, "OK", "text/plain"}});

  // The fake site is on loopback, which hosted mode refuses without this setting. Debug mode adds
  // more log lines for the key search below to cover.
  Server server(ZARVEL_FIXTURE_BUILDER_PATH, dir, {"--hosted", "--debug"}, {"BUILDSERVER_ALLOW_PRIVATE_NETWORKS=1"});
  ASSERT_TRUE(server.child->WaitForStderr(kRunning)) << server.child->Stderr();
  const auto trigger = server.Call("POST", "/trigger/" + key, json{{"site_url", site.URL()}}.dump());
  ASSERT_TRUE(trigger);
  ASSERT_EQ(trigger->status, 200) << trigger->body;
  ASSERT_TRUE(site.WaitForRequests("/api/v1/builds/b-7/status/" + key, 1, std::chrono::seconds(120)))
      << server.child->Stderr();
  const json report = json::parse(site.Requests("/api/v1/builds/b-7/status/" + key)[0].Body);
  ASSERT_EQ(report.value("status", ""), "completed") << report.dump(2);
  EXPECT_EQ(site.Count("/api/v1/keystores/ks-1/download/" + key), 1u);
  // The download comes before the logs are searched, so that the lines it causes are searched too;
  // its path carries the key.
  const auto download = server.Call("GET", "/download/b-7/" + key);
  ASSERT_TRUE(download);
  EXPECT_EQ(download->status, 200);
  EXPECT_EQ(download->body, "apk\n");

  const std::string logs = report.value("build_logs", "");
  // The command line must be there first: in an empty log the search for the key would find
  // nothing and prove nothing. The check for debug lines below serves the same purpose.
  EXPECT_NE(logs.find("command line: "), std::string::npos) << logs;
  EXPECT_EQ(logs.find(key), std::string::npos) << "Gradle's command line: " << logs;
  // The client can have the whole body before the server has logged it, so the line is waited for.
  ASSERT_TRUE(server.child->WaitForStderr("Artifact streamed successfully"));
  EXPECT_NE(server.child->Stderr().find("[DEBUG]"), std::string::npos) << "debug lines are on";
  EXPECT_EQ(server.child->Stderr().find(key), std::string::npos) << server.child->Stderr();
  EXPECT_EQ(server.child->Stdout().find(key), std::string::npos) << server.child->Stdout();

  EXPECT_EQ(modeOf(dir / "storage"), "700");
  for (const auto& entry : fs::recursive_directory_iterator(dir / "storage")) {
    // Paths are taken relative to the working directory, as in
    // "storage/builds/Private-Site-Key-93_b-7.apk", so the name of the temporary directory itself
    // plays no part.
    const fs::path relative = entry.path().lexically_relative(dir.Path());
    if (relative == fs::path("storage/builds") / (key + "_b-7.apk")) continue;
    EXPECT_EQ(relative.string().find(key), std::string::npos) << relative;
    // Modes are checked just one level below storage. Deeper entries need no check of their own,
    // since another user cannot pass through a directory of mode 700.
    if (relative.parent_path() == "storage") {
      EXPECT_EQ(modeOf(entry.path()), "700") << relative;
    }
  }
  // Confirms that the name exempted in the loop is the one the server really uses.
  EXPECT_TRUE(fs::exists(dir / "storage/builds" / (key + "_b-7.apk")));
}

// keytool runs, like Gradle, end with the server.
TEST(OutsideInput, ShutdownKillsARunningKeytool) {
  TempDir dir;
  FakeSite site;
  keystore::testing::FakeKeytool keytool;
  keytool.ReportTo(site.URL());
  site.On("GET", "/keytool/genkeypair", {SiteAnswer{200, "go", "text/plain"}});
  // The answer is held back from before the server starts, so keytool is still waiting for it when
  // the shutdown comes.
  site.Hold("GET", "/keytool/genkeypair");
  const char* path = std::getenv("PATH");
  // The directory of the fake comes first on PATH, so it is found ahead of an installed keytool,
  // while the other programs stay reachable.
  Server server(ZARVEL_BUILDER_PATH, dir, {"--hosted", "--debug"},
                {"PATH=" + keytool.BinDirectory().string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")});
  ASSERT_TRUE(server.child->WaitForStderr(kRunning)) << server.child->Stderr();
  // The call blocks for as long as keytool is held, so it needs its own thread. Its result is
  // dropped, as the server goes down in the middle of the request.
  std::thread request([&] {
    (void)server.Call("POST", "/keystores/generate/site",
                      R"({"alias": "upload", "store_password": "pa55word", "dn": {"cn": "Jane Doe"}})");
  });
  ASSERT_TRUE(site.WaitForRequests("/keytool/genkeypair", 1)) << server.child->Stderr();
  // The fake reports its process id in the query, after the first four characters.
  const pid_t pid = std::stoi(site.Requests("/keytool/genkeypair")[0].Query.substr(4));
  // The watch has to be set up while the process is known to run; after the shutdown the id could
  // be gone or belong to another process.
  const testing::ProcessWatch keytoolRun(pid);
  ASSERT_TRUE(keytoolRun.Watching()) << "keytool is not running";

  server.child->Signal(SIGTERM);
  const auto status = server.child->Wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
  // The answer is still held at this point, so keytool cannot have finished by itself; its end is
  // the server's doing.
  EXPECT_TRUE(keytoolRun.EndsWithin()) << "keytool outlived the server";
  EXPECT_NE(server.child->Stderr().find("[DEBUG] Killed running build processes (count=1)"), std::string::npos)
      << server.child->Stderr();
  site.Release("GET", "/keytool/genkeypair");
  // The thread refers to the server object and must be joined before that goes away; destroying a
  // thread not yet joined would terminate the test program.
  request.join();
  // The process has already been waited for, so dropping it keeps the destructor from signalling
  // and waiting again.
  server.child.reset();
}

}  // namespace
}  // namespace zarvel

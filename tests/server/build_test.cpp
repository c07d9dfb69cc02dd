// Builds in the real server program: the production program over the real project templates
// with a script gradlew, and the same program with small app templates embedded (zarvel-builder-fixture) over a project
// whose gradlew is a script, to follow a build into Gradle and through shutdown.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "server/server_harness.h"
#include "support/child_process.h"
#include "support/fake_site.h"
#include "support/temp_dir.h"
#include "util/files.h"
#include "util/strings.h"

namespace zarvel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::ChildProcess;
using testing::FakeSite;
using testing::SiteAnswer;
using testing::TempDir;

using testing::server::kKey;
using testing::server::kRunning;

// Tests that call the API pass a port they picked beforehand, because their HTTP client has to
// know where to connect. The shutdown test watches just the site and the process, so it leaves the
// default.
std::unique_ptr<ChildProcess> startServer(const char* program, const TempDir& dir, const FakeSite& site,
                                          std::vector<std::string> args = {}, int port = 0) {
  return testing::server::StartServer(program, dir, site, std::move(args), port);
}

// Body of the site's answer to the pending-builds request, with one build in it. A test that needs
// several builds parses the text back and moves element 0 of `builds` into a larger list. The
// ampersand and the apostrophe in the app name are special characters in XML and in quoted
// strings, so each of these builds has to carry them through the template.
std::string pendingBuild(const std::string& id, const std::string& buildType) {
  // nlohmann reads a list of string-keyed pairs as an object. The extra braces around the build
  // make `builds` an array of one; without them it would be the build object itself.
  return json{{"builds",
               {{{"id", id},
                 {"platform", "android-webview"},
                 {"build_type", buildType},
                 {"config", {{"app_name", "Tom & Jerry's"}, {"app_id", "com.example.shop"}, {"layout_template", "blank"}}}}}}}
      .dump();
}

// `gradlew` is the whole script, its `#!/bin/sh` line included.
void writeProjectTemplate(const TempDir& dir, const std::string& gradlew) {
  testing::server::WriteMinimalTemplate(dir, gradlew);
}

// Call it after waiting for a request on the build's status path: until then there is no report to
// read.
json reportOf(const FakeSite& site, const std::string& id) { return testing::server::ReportOf(site, id); }

// By default the server warms Gradle up at start: a default app built in the background in the
// worker's reused Gradle workspace, which the site's builds then use. It is not a site's build:
// nothing is reported and no artifact is kept. Each start warms up with an application id of its
// own, which Gradle's build cache cannot answer from an earlier start without compiling.
TEST(ServerBuild, WarmsGradleUpAtStartInTheReusedWorkspace) {
  TempDir dir;
  // The workspace is storage/gradle-workspaces/slot-1: each run notes the app's id beside storage/.
  writeProjectTemplate(dir,
                       "#!/bin/sh\necho \"running $1 in $PWD\"\n"
                       "grep -o 'applicationId = \"[^\"]*\"' app/build.gradle.kts >> ../../../warm-up-ids\n"
                       "mkdir -p app/build/outputs/apk/debug && echo apk > app/build/outputs/apk/debug/app-debug.apk\n");
  FakeSite site;
  // With no build pending, each run of the script belongs to a warm-up.
  site.On("GET", std::string("/api/v1/builds/pending/") + kKey, {SiteAnswer{200, R"({"builds": []})"}});
  // Both starts share `dir`, so the second finds the first one's workspace, and the script's `>>`
  // collects one id per start in the same file.
  for (int start = 0; start < 2; ++start) {
    // BUILDSERVER_GRADLE_WARMUP is left unset here, so the default, a warm-up at start, applies.
    ChildProcess server({ZARVEL_FIXTURE_BUILDER_PATH, std::string("--key=") + kKey, "--site-url=" + site.URL(), "--host=127.0.0.1",
                         "--port=" + std::to_string(testing::ClosedLoopbackPort())},
                        dir.Path(), {"NO_COLOR=1", "BUILDSERVER_SITE_RETRY=0"});
    // A warm-up sends no report to the site, so the log line is what tells that it is over and
    // that the files below can be checked.
    ASSERT_TRUE(server.WaitForStderr("Gradle warm-up finished")) << server.Stderr();
    // A missing marker file becomes an empty string and fails the comparison.
    EXPECT_EQ(util::ReadFile(dir / "storage/gradle-workspaces/slot-1/.zarvel-slot").value_or(""), "blank");
    EXPECT_TRUE(fs::exists(dir / "storage/gradle-workspaces/slot-1/app/build/outputs/apk/debug/app-debug.apk"));
    // The APK stays in the workspace and is not copied here. `is_empty` throws when the directory
    // does not exist, so the server must have created it.
    EXPECT_TRUE(fs::is_empty(dir / "storage/builds"));
    server.Signal(SIGTERM);
    // The first server has to be gone before the next one starts in the same workspace.
    ASSERT_TRUE(server.Wait()) << server.Stderr();
  }
  EXPECT_EQ(site.Count("/api/v1/builds/warm-up-1/status/" + std::string(kKey)), 0u);
  std::vector<std::string> ids;
  std::istringstream lines(util::ReadFile(dir / "warm-up-ids").value_or(""));
  for (std::string line; std::getline(lines, line);) ids.push_back(line);
  // The ids are indexed below, so a wrong count must end the test here; a missing file gives 0.
  ASSERT_EQ(ids.size(), 2u) << util::ReadFile(dir / "warm-up-ids").value_or("");
  // `grep -o` prints the whole match, so each line starts with the Gradle assignment and not with
  // the bare id.
  EXPECT_TRUE(ids[0].starts_with("applicationId = \"com.zarvel.warmup.w")) << ids[0];
  EXPECT_NE(ids[0], ids[1]);
}

TEST(ServerBuild, CompletedBuildWithAScriptGradlew) {
  TempDir dir;
  writeProjectTemplate(dir,
                       "#!/bin/sh\necho \"running $1 in $PWD\"\n"
                       "mkdir -p app/build/outputs/apk/debug && echo apk > app/build/outputs/apk/debug/app-debug.apk\n");
  FakeSite site;
  site.On("GET", std::string("/api/v1/builds/pending/") + kKey, {SiteAnswer{200, pendingBuild("b-10", "debug")}});
  site.On("POST", std::string("/api/v1/builds/b-10/status/") + kKey, {SiteAnswer{200, "OK", "text/plain"}});
  const int port = testing::ClosedLoopbackPort();
  auto server = startServer(ZARVEL_FIXTURE_BUILDER_PATH, dir, site, {}, port);

  ASSERT_TRUE(site.WaitForRequests(std::string("/api/v1/builds/b-10/status/") + kKey, 1)) << server->Stderr();
  const json report = reportOf(site, "b-10");
  EXPECT_EQ(report.value("status", ""), "completed") << report.dump(2) << server->Stderr();
  EXPECT_EQ(report.value("artifact_path", ""), "storage/builds/b-10.apk");
  // The script prints its full working directory, but the log has the test's directory cut off:
  // `<dir>/storage/gradle-workspaces/slot-1` is reported as `/storage/gradle-workspaces/slot-1`.
  EXPECT_EQ(report.value("build_logs", ""), "running assembleDebug in /storage/gradle-workspaces/slot-1\n");
  EXPECT_TRUE(fs::exists(dir / "storage/builds/b-10.apk"));
  // Gradle ran in the reused slot, and the build's own workspace must be gone once it has
  // reported.
  EXPECT_FALSE(fs::exists(dir / "storage/workspaces/b-10"));

  // The site fetches the artifact through the server's API.
  ASSERT_TRUE(server->WaitForStderr(kRunning)) << server->Stderr();
  // A report on the site does not show that the API is listening yet, hence the wait for the
  // running message before connecting.
  httplib::Client client("127.0.0.1", port);
  const auto download = client.Get(std::string("/download/b-10/") + kKey);
  ASSERT_TRUE(download);
  EXPECT_EQ(download->status, 200);
  EXPECT_EQ(download->body, "apk\n");
  // The name is given twice, plainly and in the encoded UTF-8 form; for a plain ASCII id both read
  // the same.
  EXPECT_EQ(download->get_header_value("Content-Disposition"), "attachment; filename=\"b-10.apk\"; filename*=UTF-8''b-10.apk");
  server->Signal(SIGTERM);
  ASSERT_TRUE(server->Wait());
}

// keytool's output for `args`, with the store password in its environment only; empty when it failed.
std::string keytool(const TempDir& dir, std::vector<std::string> args, const std::string& password) {
  // The program name goes first and the password option last, so the caller's subcommand, such as
  // `-list`, stays right behind `keytool`.
  args.insert(args.begin(), "keytool");
  args.insert(args.end(), {"-storepass:env", "ZARVEL_TEST_STOREPASS"});
  // Callers name the same variable in `-keypass:env`, so a key gets the same password as its
  // store.
  ChildProcess run(args, dir.Path(), {"ZARVEL_TEST_STOREPASS=" + password});
  const auto status = run.Wait(std::chrono::minutes(1));
  // The ASSERT macros work only in functions returning void, so a failure is recorded here and the
  // empty result is left to trip the caller's checks.
  EXPECT_TRUE(status && status->code == 0) << run.Stdout() << run.Stderr();
  return status && status->code == 0 ? run.Stdout() : "";
}

// A signed release build through the real program gets the Digital Asset Links statement of its
// application id and of the certificate it was signed with, followed by Play's app signing key
// when the build names one; an unsigned release that names Play's key gets a statement of that
// key, a fingerprint that is none fails the build, and a debug build and an unknown one get none.
constexpr const char* kPlayKey =
    "FA:C6:17:45:DC:09:03:78:6F:B9:ED:E6:2A:96:2B:39:9F:73:48:F0:BB:6F:89:9B:83:32:66:75:91:03:3B:9C";

TEST(ServerBuild, SignedReleaseHasItsAssetLinksStatement) {
  TempDir dir;
  // An argument ending in `Release` yields `app-release.apk`, anything else `app-debug.apk`. The
  // file holds just the text `apk`, so no certificate can be read from what the script wrote.
  writeProjectTemplate(dir,
                       "#!/bin/sh\ncase \"$1\" in *Release) type=release ;; *) type=debug ;; esac\n"
                       "mkdir -p app/build/outputs/apk/$type && echo apk > app/build/outputs/apk/$type/app-$type.apk\n");
  // A shell would replace `$$` with its process id, so the password works only if it is passed on
  // unchanged.
  const std::string password = "store-Pa$$-7";
  keytool(dir,
          {"-genkeypair", "-alias", "upload", "-keyalg", "RSA", "-keysize", "2048", "-validity", "2", "-keystore",
           "owner.keystore", "-dname", "CN=Shop Owner", "-keypass:env", "ZARVEL_TEST_STOREPASS"},
          password);
  // A second key in the same store: the statement must follow `key_alias` and not just take any
  // entry it finds.
  keytool(dir,
          {"-genkeypair", "-alias", "zeta-old", "-keyalg", "RSA", "-keysize", "2048", "-validity", "2", "-keystore",
           "owner.keystore", "-dname", "CN=Old Key", "-keypass:env", "ZARVEL_TEST_STOREPASS"},
          password);
  std::string fingerprint;
  const std::string listing =
      keytool(dir, {"-list", "-v", "-alias", "upload", "-keystore", "owner.keystore"}, password);
  for (std::string_view rest = listing; !rest.empty();) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // Without the check for the last line, `npos + 1` would wrap to 0 and the loop would read the
    // same text forever.
    rest = end == std::string_view::npos ? "" : rest.substr(end + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    // The prefix `SHA256: ` is 8 characters long; what follows it is the fingerprint.
    if (line.starts_with("SHA256: ")) fingerprint = std::string(line.substr(8));
  }
  // A SHA-256 digest is 32 bytes: 64 hex digits and 31 colons make 95 characters.
  ASSERT_EQ(fingerprint.size(), 95u) << fingerprint;
  // Stream buffer iterators keep every byte; formatted reading would drop those that look like
  // white space.
  std::ifstream in(dir / "owner.keystore", std::ios::binary);
  const std::string keystoreBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  json pending = json::parse(pendingBuild("b-20", "release"));
  // `update` adds these keys to the config and keeps the app id and layout already there. `ks-1`
  // is the id under which the fake site serves the keystore below.
  pending["builds"][0]["config"].update({{"keystore_file", "ks-1"},
                                         {"keystore_password", password},
                                         {"key_alias", "upload"},
                                         {"key_password", password},
                                         {"play_signing_sha256", {kPlayKey}}});
  pending["builds"].push_back(json::parse(pendingBuild("b-21", "debug"))["builds"][0]);
  json unsignedRelease = json::parse(pendingBuild("b-23", "release"))["builds"][0];
  // The same key as 64 lower-case digits without colons. The statement for b-23 must still show it
  // in upper case with colons.
  unsignedRelease["config"]["play_signing_sha256"] = {util::ToLowerASCII(util::ReplaceAll(kPlayKey, ":", ""))};
  pending["builds"].push_back(unsignedRelease);
  json badKey = json::parse(pendingBuild("b-24", "release"))["builds"][0];
  // Four bytes instead of 32, so this build has to fail.
  badKey["config"]["play_signing_sha256"] = {"14:6D:E9:83"};
  pending["builds"].push_back(badKey);
  FakeSite site;
  site.On("GET", std::string("/api/v1/builds/pending/") + kKey, {SiteAnswer{200, pending.dump()}});
  site.On("GET", std::string("/api/v1/keystores/ks-1/download/") + kKey,
          {SiteAnswer{200, keystoreBytes, "application/octet-stream"}});
  for (const char* id : {"b-20", "b-21", "b-23", "b-24"}) {
    site.On("POST", std::string("/api/v1/builds/") + id + "/status/" + kKey, {SiteAnswer{200, "OK", "text/plain"}});
  }
  const int port = testing::ClosedLoopbackPort();
  auto server = startServer(ZARVEL_FIXTURE_BUILDER_PATH, dir, site, {}, port);
  for (const char* id : {"b-20", "b-21", "b-23", "b-24"}) {
    ASSERT_TRUE(site.WaitForRequests(std::string("/api/v1/builds/") + id + "/status/" + kKey, 1)) << server->Stderr();
    EXPECT_EQ(reportOf(site, id).value("status", ""), std::string(id) == "b-24" ? "failed" : "completed")
        << reportOf(site, id).dump(2);
  }
  EXPECT_NE(reportOf(site, "b-24").value("error", "").find("play_signing_sha256: \"14:6D:E9:83\" is not a SHA-256 fingerprint"),
            std::string::npos)
      << reportOf(site, "b-24").dump(2);
  ASSERT_TRUE(server->WaitForStderr(kRunning)) << server->Stderr();

  httplib::Client client("127.0.0.1", port);
  const auto statement = client.Get(std::string("/assetlinks/b-20/") + kKey);
  ASSERT_TRUE(statement);
  EXPECT_EQ(statement->status, 200) << statement->body;
  EXPECT_EQ(statement->get_header_value("Content-Type"), "application/json; charset=utf-8");
  // Comparing parsed JSON ignores spacing and key order, but the order of the array counts: the
  // signing certificate first, then Play's key.
  EXPECT_EQ(json::parse(statement->body),
            json::parse(R"([{"relation": ["delegate_permission/common.handle_all_urls"],
                             "target": {"namespace": "android_app", "package_name": "com.example.shop",
                                        "sha256_cert_fingerprints": [")" + fingerprint + R"(", ")" + kPlayKey + R"("]}}])"));
  const auto playOnly = client.Get(std::string("/assetlinks/b-23/") + kKey);
  ASSERT_TRUE(playOnly);
  EXPECT_EQ(playOnly->status, 200) << playOnly->body;
  EXPECT_EQ(json::parse(playOnly->body),
            json::parse(R"([{"relation": ["delegate_permission/common.handle_all_urls"],
                             "target": {"namespace": "android_app", "package_name": "com.example.shop",
                                        "sha256_cert_fingerprints": [")" + std::string(kPlayKey) + R"("]}}])"));
  // b-21 is a debug build, b-22 was never listed by the site and b-24 failed; all three get the
  // same answer.
  for (const char* id : {"b-21", "b-22", "b-24"}) {
    const auto missing = client.Get(std::string("/assetlinks/") + id + "/" + kKey);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404) << id;
    EXPECT_EQ(missing->body, R"({"data":false,"message":"Statement not found","status":404})") << id;
  }
  // b-20 does have a statement, so the refusal comes from the key alone.
  const auto wrongKey = client.Get("/assetlinks/b-20/wrong-key");
  ASSERT_TRUE(wrongKey);
  EXPECT_EQ(wrongKey->status, 401);
  EXPECT_EQ(server->Stderr().find(password), std::string::npos) << "no password in the log";
  server->Signal(SIGTERM);
  ASSERT_TRUE(server->Wait());
}

// The server ends at once on SIGTERM, and first kills the Gradle run it started.
TEST(ServerBuild, ShutdownKillsTheRunningGradle) {
  TempDir dir;
  FakeSite site;
  // `$$` is the shell's process id, and `exec` turns that shell into `sleep` under the same id.
  // The site therefore learns the id of the very process that must be killed. The script needs the
  // site's URL, so the site is created first.
  writeProjectTemplate(dir, "#!/bin/sh\ncurl -s -o /dev/null \"" + site.URL() + "/gradle-started?pid=$$\"\nexec sleep 300\n");
  site.On("GET", std::string("/api/v1/builds/pending/") + kKey, {SiteAnswer{200, pendingBuild("b-11", "debug")}});
  // The line about killed processes checked below is logged at debug level.
  auto server = startServer(ZARVEL_FIXTURE_BUILDER_PATH, dir, site, {"--debug"});

  ASSERT_TRUE(site.WaitForRequests("/gradle-started", 1)) << server->Stderr();
  const std::string query = site.Requests("/gradle-started")[0].Query;
  ASSERT_TRUE(query.starts_with("pid=")) << query;
  // `pid=` is 4 characters, so `pid=1234` gives 1234.
  const pid_t gradle = std::stoi(query.substr(4));
  // The watch starts before the signal, while the script still sleeps. Had the process already
  // ended, the later check would prove nothing.
  const testing::ProcessWatch gradleRun(gradle);
  ASSERT_TRUE(gradleRun.Watching()) << "the Gradle run is not running";

  server->Signal(SIGTERM);
  const auto status = server->Wait();
  ASSERT_TRUE(status);
  // Code 0 means the server handled the signal and exited by itself.
  EXPECT_EQ(status->code, 0);
  EXPECT_TRUE(gradleRun.EndsWithin()) << "the Gradle run outlived the server";
  EXPECT_NE(server->Stderr().find("[DEBUG] Killed running build processes (count=1)"), std::string::npos)
      << server->Stderr();
  // Counted after the server has ended, so no report can still be on its way.
  EXPECT_EQ(site.Count(std::string("/api/v1/builds/b-11/status/") + kKey), 0u) << "abandoned without a report";
}

}  // namespace
}  // namespace zarvel

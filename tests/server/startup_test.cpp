// The server program itself: help, configuration errors, banner, storage and shutdown.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <httplib.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <nlohmann/json.hpp>

#include "config/cli.h"
#include "support/child_process.h"
#include "support/fake_site.h"
#include "support/temp_dir.h"
#include "server/server_harness.h"

namespace zarvel {
namespace {

using testing::ChildProcess;
using testing::FakeSite;
using testing::SiteAnswer;
using testing::TempDir;

using testing::server::kRunning;

// Puts the program path first, so `args` holds options alone, and appends two settings after the
// caller's own environment entries. NO_COLOR asks for output without colour codes, which matters
// because the tests compare log lines such as "[INFO ] Worker started (worker_id=1)" as plain
// text. The server runs in `dir`, so relative paths such as ./storage land in that test's own
// directory.
std::unique_ptr<ChildProcess> startServer(const TempDir& dir, std::vector<std::string> args,
                                          std::vector<std::string> env = {}) {
  args.insert(args.begin(), ZARVEL_BUILDER_PATH);
  env.push_back("NO_COLOR=1");
  env.push_back("BUILDSERVER_GRADLE_WARMUP=false");
  return std::make_unique<ChildProcess>(std::move(args), dir.Path(), env);
}

// A free port on 127.0.0.1 for a server under test, and the options that put it there.
struct Listen {
  // Picked once, when the object is made, so every call of Args() on one object names the same
  // port. Nothing holds the port between this moment and the server's own bind.
  int port = testing::ClosedLoopbackPort();
  // Returns a new vector, so a temporary is enough, as in Listen().Args(), when a test has no need
  // of the port number. Tests that send requests or check the port in the output keep a named
  // Listen.
  std::vector<std::string> Args() const { return {"--host=127.0.0.1", "--port=" + std::to_string(port)}; }
};

// Takes `a` by value and extends that copy, so the caller's list stays as it was. The options of
// `b` follow those of `a`.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One request to the server; the listener starts on a thread of its own, so the first
// connection may need a moment.
httplib::Result request(int port, const std::string& method, const std::string& path, const std::string& body = "") {
  // Tries again after a failed connection alone, when no request has reached the server yet, so a
  // POST is not sent twice. Any other error is returned at once. Attempts run from 0 to 500 with
  // 10 ms between them, which is about 5 seconds of waiting; after that the caller gets the
  // connection error itself and has to check the result.
  for (int attempt = 0;; ++attempt) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(std::chrono::seconds(30));
    httplib::Request req;
    req.method = method;
    req.path = path;
    req.body = body;
    if (!body.empty()) req.set_header("Content-Type", "application/json");
    auto result = client.send(req);
    if (result || result.error() != httplib::Error::Connection || attempt == 500) return result;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool pathExists(const std::filesystem::path& path) {
  // The overload with an error code does not throw. A path that can't be examined counts as
  // absent, and the test goes on to its own expectation.
  std::error_code ignored;
  return std::filesystem::exists(path, ignored);
}

TEST(Server, HelpComesFirstAndTouchesNothing) {
  TempDir dir;
  // A config file that can't be parsed is the proof of order: if the server read it before
  // handling --help, the exit code and the output would differ from what is expected below.
  dir.Write("config.json", "{ this is not json");
  auto server = startServer(dir, {"--help"});
  const auto status = server->Wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
  EXPECT_EQ(server->Stdout(), config::HelpText("1.1.2"));
  EXPECT_EQ(server->Stderr(), "");
  EXPECT_FALSE(pathExists(dir / "storage"));
}

TEST(Server, MissingKeyPrintsTheErrorBanner) {
  TempDir dir;
  auto server = startServer(dir, {});
  const auto status = server->Wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 1);
  // The banner is compared whole and on stdout, so a change to its wording or blank lines has to
  // be made here too.
  EXPECT_EQ(server->Stdout(),
            "\n❌ ERROR: key is required (provide via config.json or --key flag)\n\n"
            "Run with --help to see usage information\n");
  EXPECT_EQ(server->Stderr(), "") << "nothing is logged before the configuration loads";
  EXPECT_FALSE(pathExists(dir / "storage"));
}

TEST(Server, BrokenConfigFilePrintsTheErrorBanner) {
  TempDir dir;
  // The file is valid JSON; the port has the wrong type. This exercises the check of a single
  // value, and the message has to name the field.
  dir.Write("config.json", R"({"key": "k", "port": "eighty"})");
  auto server = startServer(dir, {});
  const auto status = server->Wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 1);
  EXPECT_NE(server->Stdout().find("❌ ERROR: invalid value for \"port\""), std::string::npos) << server->Stdout();
}

TEST(Server, CommandLineErrorsExitWithTwo) {
  TempDir dir;
  auto server = startServer(dir, {"--key=k", "--bogus"});
  const auto status = server->Wait();
  ASSERT_TRUE(status);
  // Exit code 2 sets a bad command line apart from a bad configuration, which exits with 1. The
  // key is given, so the unknown option is the one thing left to complain about.
  EXPECT_EQ(status->code, 2);
  EXPECT_EQ(server->Stdout(), "");
  const std::string err = server->Stderr();
  // rfind with position 0 can match at the very start or not at all, so a result of 0 means
  // "starts with". The error must come before the usage text, with nothing logged ahead of it.
  EXPECT_EQ(err.rfind("unknown option: --bogus\nUsage: zarvel-builder [OPTIONS]\n", 0), 0u) << err;
  EXPECT_NE(err.find("Server port (overrides config.port)"), std::string::npos);
  EXPECT_FALSE(pathExists(dir / "storage"));

  // The short form also succeeds, but its usage text goes to stderr, whereas --help prints the
  // full help to stdout.
  auto shortHelp = startServer(dir, {"-h"});
  const auto helpStatus = shortHelp->Wait();
  ASSERT_TRUE(helpStatus);
  EXPECT_EQ(helpStatus->code, 0);
  EXPECT_EQ(shortHelp->Stderr().rfind("Usage: zarvel-builder [OPTIONS]\n", 0), 0u);
}

// The parameter is the number of the signal that ends the server.
class ServerSignal : public ::testing::TestWithParam<int> {};

TEST_P(ServerSignal, RunsUntilSignalledThenExitsZero) {
  TempDir dir;
  FakeSite site;
  site.On("GET", "/api/v1/builds/pending/secret", {SiteAnswer{200, R"({"builds": []})"}});
  const Listen listen;
  auto server = startServer(dir, concat({"--key=secret", "--site-url=" + site.URL(), "--build-workers=2"}, listen.Args()));
  ASSERT_TRUE(server->WaitForStderr(kRunning)) << server->Stderr();
  // The running line arrives on stderr and the banner on stdout, so having seen one says nothing
  // about the other. Workers is the banner's last line of text, hence the wait for it before
  // stdout is compared whole.
  ASSERT_TRUE(server->WaitForStdout("Workers:  "));
  // Workers log their start from their own threads, which may come after the running line.
  for (const char* worker : {"[INFO ] Worker started (worker_id=1)", "[INFO ] Worker started (worker_id=2)"}) {
    ASSERT_TRUE(server->WaitForStderr(worker)) << server->Stderr();
  }
  EXPECT_EQ(server->Stdout(),
            "\n🏗️  ZARVEL BUILD SERVER\n"
            "📦 Version:  1.1.2\n"
            "🔌 Port:     " + std::to_string(listen.port) + "\n"
            "🔗 Site URL: " + site.URL() + "\n"
            "👷 Workers:  2\n"
            "\n");
  EXPECT_EQ(site.Count("/api/v1/builds/pending/secret"), 1u) << "one fetch at start-up";
  for (const char* sub : {"workspaces", "builds", "logs"}) {
    // The word struct is required here, because stat is also the name of a function.
    struct stat info {};
    ASSERT_EQ(::stat((dir.Path() / "storage" / sub).c_str(), &info), 0) << sub;
    EXPECT_TRUE(S_ISDIR(info.st_mode));
  }
  server->Signal(GetParam());
  const auto status = server->Wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
  // A zero signal together with exit code 0 means the process caught the signal and ended by
  // itself. A process killed by the default action would show the signal's number here.
  EXPECT_EQ(status->signal, 0);
  // Read after the process has ended, so the shutdown lines are included.
  const std::string err = server->Stderr();
  EXPECT_NE(err.find("[INFO ] Configuration loaded successfully (version=1.1.2, port=" + std::to_string(listen.port) + ")"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("[INFO ] Shutting down gracefully..."), std::string::npos) << err;
  // The key is the plain word "secret", so this fails if that word turns up anywhere in the log,
  // for example inside the URL of the pending-builds request.
  EXPECT_EQ(err.find("secret"), std::string::npos) << "the key is never logged";
  EXPECT_EQ(err.find("Created storage directory"), std::string::npos) << "debug lines stay hidden";
  EXPECT_NE(err.find("[INFO ] Worker started (worker_id=1)"), std::string::npos) << err;
  EXPECT_NE(err.find("[INFO ] Worker started (worker_id=2)"), std::string::npos) << err;
  EXPECT_NE(err.find("[INFO ] No pending builds found"), std::string::npos) << err;
}

// Runs the test once for each signal, with a new server and directory each time.
INSTANTIATE_TEST_SUITE_P(Signals, ServerSignal, ::testing::Values(SIGTERM, SIGINT));

TEST(Server, MultiSiteBannerAndDebugMode) {
  TempDir dir;
  // Existing storage is no error.
  std::filesystem::create_directories(dir / "storage/builds");
  const Listen listen;
  // Hosted mode starts without a key or a site URL, and the banner expected below therefore has no
  // Site URL line. The port is passed as two arguments here, which covers the form without an
  // equals sign.
  auto server = startServer(dir, {"--hosted", "--debug", "--host=127.0.0.1", "--port", std::to_string(listen.port)});
  ASSERT_TRUE(server->WaitForStderr(kRunning)) << server->Stderr();
  ASSERT_TRUE(server->WaitForStdout("Workers:  "));
  EXPECT_EQ(server->Stdout(),
            "\n🏗️  ZARVEL BUILD SERVER\n"
            "📦 Version:  1.1.2\n"
            "🔌 Port:     " + std::to_string(listen.port) + "\n"
            "👷 Workers:  1\n"
            "\n");
  const std::string err = server->Stderr();
  EXPECT_NE(err.find("[INFO ] Debug mode enabled"), std::string::npos) << err;
  // Expected for workspaces and logs, which the server has to make itself. The builds directory
  // existed beforehand, so no line is demanded for it.
  EXPECT_NE(err.find("[DEBUG] Created storage directory (path=./storage/workspaces)"), std::string::npos) << err;
  EXPECT_NE(err.find("[DEBUG] Created storage directory (path=./storage/logs)"), std::string::npos) << err;
  server->Signal(SIGTERM);
  const auto status = server->Wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
}

// One pending build for a platform the server has no builder for: it fails as unsupported and the
// failure is reported to the site like any other.
TEST(Server, FetchesAtStartupAndReportsTheOutcome) {
  TempDir dir;
  FakeSite site;
  const std::string key = "startup-Key-1234";
  site.On("GET", "/api/v1/builds/pending/" + key,
          {SiteAnswer{200, R"({"builds": [{"id": "b-77", "platform": "ios", "build_type": "release",
                                           "config": {"app_name": "Shop"}}]})"}});
  site.On("POST", "/api/v1/builds/b-77/status/" + key, {SiteAnswer{200, "OK", "text/plain"}});
  // With retries off, a request to the site is tried once, so a failure shows up at once instead
  // of after repeated attempts.
  auto server = startServer(dir, concat({"--key=" + key, "--site-url=" + site.URL()}, Listen().Args()),
                            {"BUILDSERVER_SITE_RETRY=0"});

  // Must come before the report is read: taking element 0 of an empty request list would be
  // undefined behaviour.
  ASSERT_TRUE(site.WaitForRequests("/api/v1/builds/b-77/status/" + key, 1)) << server->Stderr();
  const auto report = nlohmann::json::parse(site.Requests("/api/v1/builds/b-77/status/" + key)[0].Body);
  // Both sides are parsed, so key order and spacing don't matter, but an extra or missing field
  // does. The literal needs the delimiter j because the messages contain a closing parenthesis
  // followed by a quote, which would end a plain raw string early.
  EXPECT_EQ(report, nlohmann::json::parse(R"j({"status": "failed",
      "message": "Build failed: unsupported platform: ios (supported: android-webview)",
      "error": "unsupported platform: ios (supported: android-webview)"})j"));
  ASSERT_TRUE(server->WaitForStderr(kRunning)) << server->Stderr();
  // The site records the report before the server has handled the answer to it. Waiting for this
  // line means the copy of stderr taken next holds the whole course of the build.
  ASSERT_TRUE(server->WaitForStderr("Build status updated successfully")) << server->Stderr();

  const std::string err = server->Stderr();
  for (const char* line : {
           "[INFO ] Registered platform builder (platform=android-webview)",
           "[INFO ] Starting build workers (workers=1)",
           "[INFO ] Fetching pending builds from Zarvel...",
           "[INFO ] Received pending builds from Zarvel (count=1)",
           "[INFO ] [b-77] Build added to queue (type=release)",
           "[INFO ] [b-77] Processing build (platform=ios, type=release, worker_id=1, composite_key=b-77)",
           "[INFO ] [b-77] Routing build to platform-specific builder (platform=ios)",
           "[ERROR] [b-77] Build failed (error=unsupported platform: ios (supported: android-webview), worker_id=1",
           "[INFO ] [b-77] Updating build status (status=failed)",
       }) {
    // Each line is looked for on its own, so their order is not checked. The "Build failed" entry
    // stops after the worker number, which leaves room for further fields.
    EXPECT_NE(err.find(line), std::string::npos) << line << "\n" << err;
  }
  EXPECT_EQ(err.find("No platforms registered"), std::string::npos) << err;
  // The worker may take the build before the pending count is read.
  EXPECT_TRUE(err.find("[INFO ] Queued pending builds for processing (count=1)") != std::string::npos ||
              err.find("[INFO ] No pending builds found") != std::string::npos)
      << err;
  EXPECT_EQ(err.find(key), std::string::npos) << "the key is never logged";
  EXPECT_EQ(server->Stdout().find(key), std::string::npos);
  EXPECT_TRUE(pathExists(dir / "storage/cache")) << "made by the Android builder";

  server->Signal(SIGTERM);
  const auto status = server->Wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
}

TEST(Server, UnreachableSiteAtStartupIsOnlyAWarning) {
  TempDir dir;
  // Nothing listens on this port, so the connection is refused quickly. The server's own port
  // comes from a separate Listen.
  const std::string siteURL = "http://127.0.0.1:" + std::to_string(testing::ClosedLoopbackPort());
  auto server = startServer(dir, concat({"--key=hidden-key-99", "--site-url=" + siteURL}, Listen().Args()),
                            {"BUILDSERVER_SITE_RETRY=0"});
  ASSERT_TRUE(server->WaitForStderr(kRunning)) << server->Stderr();
  ASSERT_TRUE(server->WaitForStdout("Workers:  "));
  const std::string err = server->Stderr();
  // The text joins the message of each layer, from the start-up step down to the connection error.
  // "1 attempts" follows from the retry setting of 0, and the key in the URL appears as ****.
  EXPECT_NE(err.find("Failed to fetch pending builds on startup, waiting for manual trigger (error=failed to fetch "
                     "pending builds: failed to get pending builds: request failed after 1 attempts: GET \"" +
                     siteURL + "/api/v1/builds/pending/****\": Failed to connect to 127.0.0.1"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("hidden-key-99"), std::string::npos) << err;
  server->Signal(SIGTERM);
  const auto status = server->Wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
}

TEST(Server, StorageThatCannotBeCreatedIsFatal) {
  TempDir dir;
  // A regular file takes the name of the storage directory, so no directory can be made below it,
  // whatever the permissions.
  dir.Write("storage", "a file where the directory belongs");
  auto server = startServer(dir, {"--key=k"});
  const auto status = server->Wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 1);
  EXPECT_NE(server->Stderr().find("[FATAL] Failed to create storage directories (error="), std::string::npos)
      << server->Stderr();
  EXPECT_EQ(server->Stdout(), "") << "no banner after a fatal start-up error";
}

TEST(Server, ServesTheAPIOverLoopback) {
  TempDir dir;
  FakeSite site;
  const std::string key = "api-Key-5150";
  site.On("GET", "/api/v1/builds/pending/" + key, {SiteAnswer{200, R"({"builds": []})"}});
  const Listen listen;
  auto server = startServer(dir, concat({"--key=" + key, "--site-url=" + site.URL()}, listen.Args()));
  ASSERT_TRUE(server->WaitForStderr(kRunning)) << server->Stderr();

  const auto root = request(listen.port, "GET", "/");
  ASSERT_TRUE(root) << httplib::to_string(root.error());
  EXPECT_EQ(root->status, 200);
  // Compared as text, so the order of keys and the spacing count, unlike in a comparison of parsed
  // JSON.
  EXPECT_EQ(root->body, R"({"version":"1.1.2"})");
  const auto queue = request(listen.port, "GET", "/queue/" + key);
  ASSERT_TRUE(queue);
  EXPECT_EQ(queue->body, R"({"data":{"count":0,"processing":0},"message":"Queue status","status":200})");
  // The body is not JSON although the request declares it as such. A 200 shows that with a
  // configured key and site the trigger does not depend on its body.
  const auto trigger = request(listen.port, "POST", "/trigger/" + key, "ignored");
  ASSERT_TRUE(trigger);
  EXPECT_EQ(trigger->status, 200) << trigger->body;
  // Counted as soon as the trigger is answered, so the fetch has to take place before the answer
  // is sent, not afterwards in the background.
  EXPECT_EQ(site.Count("/api/v1/builds/pending/" + key), 2u) << "once at start-up, once for the trigger";
  const auto refused = request(listen.port, "GET", "/queue/not-the-key");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);

  // Each line is written once its answer has gone out.
  for (const char* line : {"| 200 |", "| GET     \"/queue/****\"\n", "| POST    \"/trigger/****\"\n", "| 401 |"}) {
    EXPECT_TRUE(server->WaitForStdout(line)) << line << "\n" << server->Stdout();
  }
  EXPECT_EQ(server->Stdout().find(key), std::string::npos) << "the key is masked in the request log";
  const std::string err = server->Stderr();
  EXPECT_NE(err.find("[INFO ] HTTP server starting (address=127.0.0.1:" + std::to_string(listen.port) + ")"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find(key), std::string::npos);

  server->Signal(SIGTERM);
  const auto status = server->Wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
}

TEST(Server, ASecondServerOnTheSamePortExitsWithOne) {
  TempDir dir;
  const Listen listen;
  auto first = startServer(dir, concat({"--hosted"}, listen.Args()));
  ASSERT_TRUE(first->WaitForStderr(kRunning)) << first->Stderr();
  // The running line can appear before the listener has bound its port. An answered request proves
  // that the port is taken; without it the second server might win the port and the test would
  // fail at random.
  ASSERT_TRUE(request(listen.port, "GET", "/")) << "the first server listens";

  // A directory of its own leaves the port as the one thing the two servers compete for.
  TempDir other;
  auto second = startServer(other, concat({"--hosted"}, listen.Args()));
  const auto status = second->Wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 1);
  EXPECT_NE(second->Stderr().find("[FATAL] Server failed to start (error=listen tcp 127.0.0.1:" +
                                  std::to_string(listen.port) + ": bind: Address already in use)"),
            std::string::npos)
      << second->Stderr();

  const auto stillServing = request(listen.port, "GET", "/");
  ASSERT_TRUE(stillServing);
  // In hosted mode the root path redirects, where the single-site server of the test above answers
  // 200 with its version.
  EXPECT_EQ(stillServing->status, 302) << "the first server is untouched";
  first->Signal(SIGTERM);
  ASSERT_TRUE(first->Wait());
}

}  // namespace
}  // namespace zarvel

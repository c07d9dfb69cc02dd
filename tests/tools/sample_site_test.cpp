// The sample site (tools/sample-site), run as a real program: the server's own site client fetches
// its example builds, reports statuses and downloads the release keystore, which the real keytool
// then opens.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "models/json.h"
#include "site/zarvel_client.h"
#include "support/child_process.h"
#include "support/memory_sink.h"
#include "support/temp_dir.h"
#include "util/files.h"
#include "util/process.h"

namespace zarvel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::ChildProcess;
using testing::TempDir;

// Starts the site as a child process and talks to it over HTTP, through the server's own client
// where the answers must be usable by the server, and through a plain HTTP client where exact
// status codes matter. startSite launches the site and reads the port from the line it prints;
// siteClient then makes a client for that port, so a test checks for a nonzero port before its
// first request. Reports and keystores go to the test's temporary directory, where they are
// inspected. Examples that the site must refuse are tested by waiting for the process to exit
// instead.
constexpr const char* kKey = "sample-Key-9021";
// The start of the line that tells the site is ready. The port must follow directly, as startSite
// parses the digits right after this text.
constexpr const char* kListening = "Sample site listening on http://127.0.0.1:";

// Owns the child process object, so a test keeps this for as long as it sends requests. Port 0
// means that the site did not start.
struct RunningSite {
  std::unique_ptr<ChildProcess> child;
  int port = 0;
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port); }
};

// Port 0 on the command line asks the system for a free port, so that tests running side by side
// do not collide. The examples directory is a parameter because one test uses the repository's
// own.
RunningSite startSite(const TempDir& dir, const fs::path& examples) {
  RunningSite site;
  site.child = std::make_unique<ChildProcess>(
      std::vector<std::string>{SAMPLE_SITE_PATH, std::string("--key=") + kKey, "--port=0",
                               "--examples=" + examples.string(), "--reports=" + (dir / "reports").string(),
                               "--keystores=" + (dir / "keystores").string()},
      dir.Path());
  // A failed start is recorded here, but the function still returns, with port 0; each caller has
  // to stop on that itself.
  if (!site.child->WaitForStdout(kListening)) {
    ADD_FAILURE() << "the site did not start: " << site.child->Stdout() << site.child->Stderr();
    return site;
  }
  const std::string out = site.child->Stdout();
  // stoi stops at the first character that is not a digit, so whatever follows the port on the
  // output does no harm: ":40123" and a line break give 40123.
  site.port = std::stoi(out.substr(out.find(kListening) + std::string_view(kListening).size()));
  return site;
}

site::ZarvelClient siteClient(const RunningSite& site, const std::string& key = kKey) {
  config::Config config;
  config.SiteURL = site.URL();
  config.Key = key;
  // With no retries, a refused request comes back after a single attempt.
  config.SiteRetry = 0;
  return site::ZarvelClient(config, testing::CapturedLogger().logger);
}

// The site over the repository's own examples: one build per layout, a release build whose
// keystore keytool made, and one with every permission, Firebase and the uploaded images.
TEST(SampleSite, HandsOutTheRepositoryExamples) {
  TempDir dir;
  RunningSite site = startSite(dir, fs::path(ZARVEL_SOURCE_DIR) / "examples");
  ASSERT_NE(site.port, 0);
  const auto client = siteClient(site);

  auto builds = client.GetPendingBuilds();
  ASSERT_TRUE(builds) << builds.error().Message();
  std::vector<std::string> ids;
  std::set<std::string> layouts;
  for (const auto& build : *builds) {
    ids.push_back(build.ID);
    layouts.insert(build.Config.LayoutTemplate);
    EXPECT_EQ(build.Platform, "android-webview") << build.ID;
  }
  // The order counts as well as the names: the tests below take build 3 as "everything" and build
  // 4 as "release", so a new example that sorts before them moves those positions.
  EXPECT_EQ(ids, (std::vector<std::string>{"appbar", "blank", "drawer", "everything", "release", "tabs"}));
  // Six builds use four layouts, hence a set.
  EXPECT_EQ(layouts, (std::set<std::string>{"app_bar", "app_bar_drawer", "app_bar_tabs", "blank"}));

  const auto& everything = (*builds)[3];
  const auto& c = everything.Config;
  EXPECT_TRUE(c.PermissionLocation && c.PermissionCamera && c.PermissionStorage && c.PermissionRecordAudio &&
              c.PermissionReadContacts && c.PermissionVibrate && c.FirebaseEnabled);
  // This field is a JSON document carried as text inside the configuration, so it has to parse on
  // its own.
  EXPECT_TRUE(json::accept(c.GoogleServicesJSON));
  // The configuration holds paths relative to the storage root. The same path is appended to
  // /storage/ for the request and to examples/storage for the expected bytes.
  for (const std::string& upload : {c.IconZipURL, c.SplashLogo, c.DrawerBackgroundImage, c.DrawerLogoLight}) {
    httplib::Client http("127.0.0.1", site.port);
    const auto answer = http.Get("/storage/" + upload);
    ASSERT_TRUE(answer) << upload;
    EXPECT_EQ(answer->status, 200) << upload;
    EXPECT_EQ(answer->body, *util::ReadFile(fs::path(ZARVEL_SOURCE_DIR) / "examples/storage" / upload)) << upload;
  }

  // The release build carries the signing values the keystore was made with; they open it.
  const auto& release = (*builds)[4];
  EXPECT_EQ(release.BuildType, "release");
  ASSERT_FALSE(release.Config.KeystoreFile.empty());
  ASSERT_GE(release.Config.KeystorePassword.size(), 20u) << "a generated password";
  EXPECT_EQ(release.Config.KeyAlias, "upload");
  auto keystore = client.DownloadKeystore(release.Config.KeystoreFile);
  ASSERT_TRUE(keystore) << keystore.error().Message();
  // keytool is given the downloaded bytes, not the site's own file, so the check covers the
  // download too.
  ASSERT_TRUE(util::WriteFile(dir / "downloaded.jks", *keystore));
  // Only the owner may read or write the keystore, mode 0600. The mask drops bits outside the
  // ordinary permissions before comparing.
  EXPECT_EQ((fs::status(dir / "keystores" / release.Config.KeystoreFile).permissions() & fs::perms::all),
            fs::perms::owner_read | fs::perms::owner_write);
  util::SpawnOptions list;
  // The :env suffix makes keytool read the password from the named environment variable, which
  // keeps it off the command line, where other processes could see it.
  list.argv = {"keytool", "-list", "-keystore", (dir / "downloaded.jks").string(), "-storepass:env", "STORE_PASSWORD"};
  list.environment = util::EnvironmentWith({"STORE_PASSWORD=" + release.Config.KeystorePassword, "LC_ALL=C.UTF-8"});
  auto listed = util::RunCollect(list);
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->status.Success()) << listed->output;
  // keytool lists an entry as its alias followed by a comma, so this finds the alias the build
  // names.
  EXPECT_NE(listed->output.find("upload,"), std::string::npos) << listed->output;

  EXPECT_NE(site.child->Stdout().find("Made keystore sample-release.jks for build release"), std::string::npos);
  // An empty secret would be found at position 0 of any text, so these checks also fail if a
  // password is missing.
  for (const std::string& secret : {release.Config.KeystorePassword, release.Config.KeyPassword}) {
    EXPECT_EQ(site.child->Stdout().find(secret), std::string::npos) << "a password was printed";
    EXPECT_EQ(site.child->Stderr().find(secret), std::string::npos) << "a password was printed";
  }
}

// The smallest build these tests need. The id goes through the JSON library, so a test can also
// pass one that the site must refuse, such as "../a".
std::string smallBuild(const std::string& id) {
  return json{{"id", id},
              {"platform", "android-webview"},
              {"build_type", "debug"},
              {"created_at", "2026-12-01T09:00:00Z"},
              {"config", {{"app_name", "App " + id}, {"app_id", "com.example.app"}, {"layout_template", "blank"}}}}
      .dump();
}

// A report is printed as one line, kept verbatim as reports/<id>.json, and takes the build off the
// pending list.
TEST(SampleSite, PrintsAndKeepsStatusReports) {
  TempDir dir;
  dir.Write("examples/a.json", smallBuild("a"));
  dir.Write("examples/b.json", smallBuild("b"));
  RunningSite site = startSite(dir, dir / "examples");
  ASSERT_NE(site.port, 0);
  const auto client = siteClient(site);

  struct Case {
    std::string id;
    models::StatusUpdateRequest update;
    std::string line;
    std::vector<std::string> stillPending;
  };
  // The printed line pads the id and the status so that the seconds end in the same column in both
  // cases. It closes with the storage path for a completed build and with the error for a failed
  // one, cut at its first line break, so "with more detail" is kept in the file but not printed.
  const Case cases[] = {
      {"a",
       {"completed", "Build completed successfully", "storage/builds/a.apk", "", "BUILD SUCCESSFUL\n", 83},
       "[report] a            completed    83 s  storage/builds/a.apk\n",
       {"b"}},
      {"b",
       {"failed", "Build failed: x", "", "build failed: gradle exited\nwith more detail", "log", 0},
       "[report] b            failed        0 s  build failed: gradle exited\n",
       {}},
  };
  // The cases build on each other: nothing is pending after b only because a was reported before
  // it.
  for (const Case& c : cases) {
    ASSERT_TRUE(client.UpdateBuildStatus(c.id, c.update)) << c.id;
    // The line arrives through the child's output, separately from the HTTP answer, so it is
    // waited for and not just looked up.
    ASSERT_TRUE(site.child->WaitForStdout(c.line)) << site.child->Stdout();
    auto kept = util::ReadFile(dir / "reports" / (c.id + ".json"));
    ASSERT_TRUE(kept) << c.id;
    EXPECT_EQ(*kept, *models::EncodeStatusUpdateRequest(c.update) + "\n") << c.id;
    auto pending = client.GetPendingBuilds();
    ASSERT_TRUE(pending) << pending.error().Message();
    std::vector<std::string> ids;
    for (const auto& build : *pending) ids.push_back(build.ID);
    EXPECT_EQ(ids, c.stillPending) << c.id;
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir / "reports")) names.push_back(entry.path().filename());
  // A directory is listed in no particular order, so the names are sorted before comparing.
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"a.json", "b.json"})) << "no temporary file left behind";
}

TEST(SampleSite, RefusesWrongKeysAndUnknownNames) {
  TempDir dir;
  dir.Write("examples/a.json", smallBuild("a"));
  dir.Write("examples/storage/uploads/logo.png", "png");
  // The file lies beside examples, outside the storage root. From examples/storage two steps up
  // lead to it, and from examples/storage/uploads three, which is what the encoded dot-dot paths
  // below try.
  dir.Write("secret.txt", "secret");
  RunningSite site = startSite(dir, dir / "examples");
  ASSERT_NE(site.port, 0);
  httplib::Client http("127.0.0.1", site.port);
  const std::string key = kKey;
  // A report that would be accepted, so that in the cases using it only the key or the build id
  // can be the reason for refusal.
  const std::string status = R"({"status": "completed", "message": "ok"})";

  struct Case {
    const char* method;
    std::string path;
    std::string body;
    int want;
  };
  // any.jks does not exist, yet a wrong key gets 401 and the right key 404: the key is checked
  // before the name, so a caller without it learns nothing about which names exist. The right key
  // with one more letter is refused too, and files under /storage/ need no key.
  const Case cases[] = {
      {"GET", "/api/v1/builds/pending/" + key, "", 200},
      {"GET", "/api/v1/builds/pending/wrong-key", "", 401},
      {"GET", "/api/v1/builds/pending/" + key + "x", "", 401},
      {"GET", "/api/v1/builds/pending/", "", 401},
      {"POST", "/api/v1/builds/a/status/wrong-key", status, 401},
      {"GET", "/api/v1/keystores/any.jks/download/wrong-key", "", 401},
      {"POST", "/api/v1/builds/nope/status/" + key, status, 404},
      {"POST", "/api/v1/builds/a/status/" + key, "not json", 400},
      {"POST", "/api/v1/builds/a/status/" + key, R"({"status": "pending"})", 400},
      {"GET", "/api/v1/keystores/any.jks/download/" + key, "", 404},
      {"GET", "/api/v1/nothing/" + key, "", 404},
      {"GET", "/storage/uploads/logo.png", "", 200},
      {"GET", "/storage/uploads/missing.png", "", 404},
      {"GET", "/storage/%2e%2e/%2e%2e/secret.txt", "", 404},
      {"GET", "/storage/uploads/%2e%2e/%2e%2e/%2e%2e/secret.txt", "", 404},
  };
  for (const Case& c : cases) {
    const auto answer = std::string(c.method) == "GET" ? http.Get(c.path) : http.Post(c.path, c.body, "application/json");
    ASSERT_TRUE(answer) << c.method << " " << c.path;
    EXPECT_EQ(answer->status, c.want) << c.method << " " << c.path << ": " << answer->body;
    // Every refusal must carry a JSON body, including those for paths the site does not know.
    if (c.want != 200) {
      EXPECT_TRUE(json::accept(answer->body)) << c.path << ": " << answer->body;
    }
  }
  // Three posts for build a were refused, one for its key and two for their body.
  EXPECT_FALSE(fs::exists(dir / "reports/a.json")) << "no refused report was kept";

  // The server's client sees the refusal as a failed request and never shows the key.
  auto refused = siteClient(site, "wrong-key").GetPendingBuilds();
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().Message().find("HTTP 401"), std::string::npos) << refused.error().Message();
  // The key is part of the request path, so an error message that quoted the path would reveal it.
  EXPECT_EQ(refused.error().Message().find("wrong-key"), std::string::npos) << refused.error().Message();
}

// Examples the server could not decode stop the site at start, naming the file.
TEST(SampleSite, RefusesExamplesTheServerCouldNotRead) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::string error;
  };
  // The id becomes a file name, reports/<id>.json, so "../a" would leave that directory. When an
  // id occurs twice, the later file by name is blamed. A file that is not .json does not count as
  // an example, so notes.txt alone leaves none.
  const Case cases[] = {
      {"a number as text",
       {{"a.json", R"({"id": "a", "created_at": "2026-12-01T09:00:00Z", "config": {"version_code": "5"}})"}},
       "a.json: config.version_code"},
      {"an id that is no file name", {{"a.json", smallBuild("../a")}}, "a.json: id \"../a\" is not one plain file name"},
      {"one id twice", {{"a.json", smallBuild("x")}, {"b.json", smallBuild("x")}}, "b.json: id \"x\" is used twice"},
      {"no examples", {{"notes.txt", "x"}}, "no example builds"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    for (const auto& [name, text] : c.files) dir.Write("examples/" + name, text);
    ChildProcess child({SAMPLE_SITE_PATH, std::string("--key=") + kKey, "--port=0", "--examples=examples"}, dir.Path());
    // A refused start ends the process by itself, so this waits for the exit and not for the
    // listening line.
    const auto exit = child.Wait();
    ASSERT_TRUE(exit) << c.name;
    EXPECT_EQ(exit->code, 1) << c.name;
    EXPECT_NE(child.Stderr().find(c.error), std::string::npos) << c.name << ": " << child.Stderr();
  }
}

// Like smallBuild, with the signing fields added. The password parameter lets a test give two
// builds values that conflict.
std::string releaseBuild(const std::string& id, const std::string& keystore, const std::string& password = "") {
  return json{{"id", id},
              {"platform", "android-webview"},
              {"build_type", "release"},
              {"created_at", "2026-12-01T09:00:00Z"},
              {"config",
               {{"app_name", "App " + id}, {"app_id", "com.example.app"}, {"layout_template", "blank"},
                {"keystore_file", keystore}, {"key_alias", "upload"}, {"keystore_password", password}}}}
      .dump();
}

// Two builds of one app (an APK and a bundle, say) name the same upload keystore: both get the one
// keystore and the values that open it; a second keystore under the same name would leave the
// first build unable to sign.
TEST(SampleSite, BuildsNamingOneKeystoreShareIt) {
  TempDir dir;
  dir.Write("examples/a.json", releaseBuild("a", "shared.jks"));
  dir.Write("examples/b.json", releaseBuild("b", "shared.jks"));
  dir.Write("examples/c.json", releaseBuild("c", "own.jks"));
  RunningSite site = startSite(dir, dir / "examples");
  ASSERT_NE(site.port, 0);
  auto builds = siteClient(site).GetPendingBuilds();
  ASSERT_TRUE(builds) << builds.error().Message();
  // Stops here on any other count, since the three builds are then read by position.
  ASSERT_EQ(builds->size(), 3u);
  const auto& a = (*builds)[0].Config;
  const auto& b = (*builds)[1].Config;
  const auto& c = (*builds)[2].Config;
  EXPECT_EQ(b.KeystorePassword, a.KeystorePassword);
  EXPECT_EQ(b.KeyPassword, a.KeyPassword);
  EXPECT_EQ(b.KeyAlias, a.KeyAlias);
  EXPECT_NE(c.KeystorePassword, a.KeystorePassword) << "another keystore, other passwords";
  // One line is printed for each keystore made, naming the build it was made for. For the shared
  // one that is a, so a line naming b would mean that it was made a second time.
  const std::string out = site.child->Stdout();
  EXPECT_NE(out.find("Made keystore shared.jks for build a"), std::string::npos) << out;
  EXPECT_EQ(out.find("Made keystore shared.jks for build b"), std::string::npos) << out;

  // Values of its own that differ from the shared keystore's cannot open it: refused at start.
  TempDir conflicting;
  // Same keystore name, different passwords: a is taken first and sets the values, so the message
  // names b as the build that disagrees.
  conflicting.Write("examples/a.json", releaseBuild("a", "shared.jks", "first-password-1"));
  conflicting.Write("examples/b.json", releaseBuild("b", "shared.jks", "other-password-2"));
  ChildProcess child({SAMPLE_SITE_PATH, std::string("--key=") + kKey, "--port=0", "--examples=examples"},
                     conflicting.Path());
  const auto exit = child.Wait();
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->code, 1);
  EXPECT_NE(child.Stderr().find("b names keystore_file shared.jks as a does, with another keystore_password"),
            std::string::npos)
      << child.Stderr();
}

}  // namespace
}  // namespace zarvel

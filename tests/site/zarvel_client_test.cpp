// The site client against a fake site on 127.0.0.1: URLs, retries, messages and key masking.
#include "site/zarvel_client.h"

#include <gtest/gtest.h>

#include <mutex>

#include "models/json.h"
#include "support/fake_site.h"
#include "support/memory_sink.h"

namespace zarvel::site {
namespace {

using std::chrono::milliseconds;
using testing::FakeSite;
using testing::SiteAnswer;

// Runs ZarvelClient against a fake site and compares exact error texts, the requests the site
// counted, the pauses asked for and the log entries. The fixture owns the site, the pause recorder
// and the log sink, and newClient connects a client to them; a test registers answers, calls the
// client and then reads what was recorded. Build lists and status updates share a path with
// retries that reports its number of attempts, while keystore downloads are tried once. The key is
// part of the request path, so expected URLs come in two forms: with the key for the site, and
// masked for errors and logs.
constexpr const char* kKey = "K3y-S3cret-0042";

// Records the pauses the client asks for instead of sleeping.
class PauseLog {
 public:
  // The returned function keeps a plain pointer to this object, so the log must outlive the
  // client. The fixture ensures that by holding it as a member, while the clients are locals of
  // the tests.
  std::function<void(milliseconds)> Recorder() {
    return [this](milliseconds pause) {
      std::lock_guard lock(mu_);
      pauses_.push_back(pause);
    };
  }
  // Returns a copy made under the lock, so the caller can compare it while the recorder stays
  // usable.
  std::vector<milliseconds> Pauses() const {
    std::lock_guard lock(mu_);
    return pauses_;
  }

 private:
  // Mutable because Pauses() is const and still has to lock it.
  mutable std::mutex mu_;
  std::vector<milliseconds> pauses_;
};

class ZarvelClientTest : public ::testing::Test {
 protected:
  // An empty siteURL stands for the fixture's own site. The adjust callback runs after the other
  // fields are set, so a test can override any of them before the client is built.
  std::unique_ptr<ZarvelClient> newClient(int64_t retries, std::string siteURL = "",
                                          std::function<void(config::Config&)> adjust = nullptr) {
    config::Config config;
    config.SiteURL = siteURL.empty() ? site.URL() : siteURL;
    config.Key = kKey;
    config.SiteRetry = retries;
    if (adjust) adjust(config);
    ZarvelClientOptions options;
    // CheckPeer is left unset in these options, which leaves the decision about private peers to
    // AllowPrivateNetworks in the configuration.
    options.Pause = pauses.Recorder();
    options.Timeout = milliseconds(10000);
    return std::make_unique<ZarvelClient>(config, captured.logger, options);
  }

  std::string pendingPath() const { return std::string("/api/v1/builds/pending/") + kKey; }
  std::string maskedPendingURL() const { return site.URL() + "/api/v1/builds/pending/****"; }

  FakeSite site;
  PauseLog pauses;
  testing::CapturedLogger captured;
};

TEST_F(ZarvelClientTest, NotFoundIsRetriedWithLinearPauses) {
  // One answer is listed and four are served: when the list runs out, its last answer repeats.
  site.On("GET", pendingPath(), {SiteAnswer{404, "no such site", "text/plain"}});
  // The number counts repeats after the first attempt, so 3 allows four requests.
  auto client = newClient(3);
  auto builds = client->GetPendingBuilds();
  ASSERT_FALSE(builds);
  EXPECT_EQ(builds.error().Message(), "failed to get pending builds: request failed after 4 attempts: HTTP 404 from " +
                                          maskedPendingURL() + ": no such site");
  EXPECT_EQ(site.Count(pendingPath()), 4u);
  // The pause grows by 2 seconds with each failure. Four attempts have three gaps, and there is no
  // pause after the last one.
  EXPECT_EQ(pauses.Pauses(), (std::vector<milliseconds>{milliseconds(2000), milliseconds(4000), milliseconds(6000)}));
  // Every failed attempt leaves its own entry, including the last, whose failure is also returned
  // to the caller.
  const auto failures = captured.sink->WithMessage("Request failed");
  ASSERT_EQ(failures.size(), 4u);
  for (const auto& entry : failures) {
    EXPECT_EQ(entry.level, logging::Level::Error);
    EXPECT_EQ(entry.Find("method")->Text(), "GET");
    EXPECT_EQ(entry.Find("url")->Text(), maskedPendingURL());
    EXPECT_EQ(entry.Find("status_code")->Text(), "404");
  }
  EXPECT_EQ(captured.sink->Count("Received pending builds from Zarvel"), 0u);
}

TEST_F(ZarvelClientTest, NoRetriesMeansOneAttempt) {
  site.On("GET", pendingPath(), {SiteAnswer{500, "down"}});
  auto client = newClient(0);
  auto builds = client->GetPendingBuilds();
  ASSERT_FALSE(builds);
  EXPECT_EQ(builds.error().Message(), "failed to get pending builds: request failed after 1 attempts: HTTP 500 from " +
                                          maskedPendingURL() + ": down");
  EXPECT_EQ(site.Count(pendingPath()), 1u);
  // With no attempt to follow, no pause is asked for either.
  EXPECT_TRUE(pauses.Pauses().empty());
}

// What no later attempt can mend is tried once: a destination refused by the peer check, and an
// answer above site_max_response. A failed answer is quoted in errors up to its first KiB.
TEST_F(ZarvelClientTest, RefusalsAndOversizedAnswersAreFinal) {
  // The fake site is on loopback, so forbidding private networks is enough to have it refused. The
  // three retries are allowed on purpose, to show that they go unused.
  auto refusing = newClient(3, "", [](config::Config& c) { c.AllowPrivateNetworks = false; });
  auto builds = refusing->GetPendingBuilds();
  ASSERT_FALSE(builds);
  const std::string refused = "failed to get pending builds: request failed after 1 attempts: GET \"" +
                              maskedPendingURL() + "\": destination refused: 127.0.0.1 port " +
                              std::to_string(site.Port()) + " (loopback address)";
  EXPECT_EQ(builds.error().Message(), refused);
  EXPECT_EQ(site.Count(pendingPath()), 0u);
  EXPECT_TRUE(pauses.Pauses().empty());
  const auto warned = captured.sink->WithMessage("Site request refused");
  // A refusal is logged once as a warning under its own message, apart from the "Request failed"
  // errors of ordinary attempts.
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].level, logging::Level::Warn);
  EXPECT_EQ(warned[0].Find("url")->Text(), maskedPendingURL());
  // Status updates meet the same refusal. An empty request will do, as the point is that the error
  // text does not contain the key.
  EXPECT_EQ(refusing->UpdateBuildStatus("7", {}).error().Message().find(kKey), std::string::npos);

  SiteAnswer endless{200, "", "application/octet-stream"};
  endless.Pieces = testing::EndlessPieces();
  site.On("GET", pendingPath(), {endless});
  // Three retries are allowed again, yet one request is expected: a second attempt would just read
  // up to the same limit.
  auto limited = newClient(3, "", [](config::Config& c) { c.SiteMaxResponse = 100000; });
  builds = limited->GetPendingBuilds();
  ASSERT_FALSE(builds);
  EXPECT_EQ(builds.error().Message(), "failed to get pending builds: request failed after 1 attempts: answer larger "
                                      "than site_max_response: GET \"" + maskedPendingURL() +
                                      "\": answer body larger than 100000 bytes");
  // The refused client never reached the site, so this single request is the limited client's own.
  EXPECT_EQ(site.Count(pendingPath()), 1u);

  site.On("GET", "/api/v1/keystores/ks/download/" + std::string(kKey), {endless});
  // The same limit holds for keystores, but the wording differs: this path adds neither a number
  // of attempts nor a URL.
  EXPECT_EQ(limited->DownloadKeystore("ks").error().Message(),
            "failed to read keystore data: answer larger than site_max_response: answer body larger than 100000 bytes");

  // Registering the path again replaces the endless answer from above.
  site.On("GET", pendingPath(), {SiteAnswer{500, std::string(5000, 'e'), "text/plain"}});
  builds = newClient(0)->GetPendingBuilds();
  ASSERT_FALSE(builds);
  // Of the 5000 bytes in the answer the error quotes the first 1024, which keeps a large error
  // page out of messages.
  EXPECT_EQ(builds.error().Message(), "failed to get pending builds: request failed after 1 attempts: HTTP 500 from " +
                                          maskedPendingURL() + ": " + std::string(1024, 'e'));
}

TEST_F(ZarvelClientTest, PendingBuildAnswers) {
  // The 204 has no body, and parsing an empty string as JSON would fail. The client has to treat
  // this status as an empty list, or the first call would be retried.
  site.On("GET", pendingPath(),
          {SiteAnswer{204, ""}, SiteAnswer{200, R"({"builds": [{"id": "a", "build_type": "release"}, {"id": "b"}]})"}});
  auto client = newClient(3);

  auto none = client->GetPendingBuilds();
  ASSERT_TRUE(none) << none.error().Message();
  EXPECT_TRUE(none->empty());

  auto two = client->GetPendingBuilds();
  ASSERT_TRUE(two) << two.error().Message();
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ((*two)[0].ID, "a");
  EXPECT_EQ((*two)[0].BuildType, "release");
  // This build came without a build_type, so a missing field does not make the whole list fail.
  EXPECT_EQ((*two)[1].ID, "b");

  const auto requests = site.Requests(pendingPath());
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Method, "GET");
  EXPECT_EQ(requests[0].Header("Accept"), "application/json");
  // A GET carries no body, so there is no content type to announce.
  EXPECT_FALSE(requests[0].Header("Content-Type"));
  const auto received = captured.sink->WithMessage("Received pending builds from Zarvel");
  // The empty list is logged as well, which gives one entry per call; index 1 belongs to the call
  // that returned two builds.
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[1].Find("count")->Text(), "2");
  // The site_url field appears just in the dynamic form, where the site can differ from the
  // configured one.
  EXPECT_EQ(received[1].Find("site_url"), nullptr);
  const auto fetching = captured.sink->WithMessage("Fetching pending builds from Zarvel");
  ASSERT_EQ(fetching.size(), 2u);
  EXPECT_EQ(fetching[0].level, logging::Level::Debug);
  EXPECT_EQ(fetching[0].Find("url")->Text(), maskedPendingURL());
}

TEST_F(ZarvelClientTest, UndecodableAnswersAreRetried) {
  // Status 200 is not enough: a body that cannot be decoded counts as a failed attempt, and the
  // second answer then succeeds.
  site.On("GET", pendingPath(), {SiteAnswer{200, "{broken"}, SiteAnswer{200, R"({"builds": [{"id": "x"}]})"}});
  auto client = newClient(3);
  auto builds = client->GetPendingBuilds();
  ASSERT_TRUE(builds) << builds.error().Message();
  EXPECT_EQ(builds->size(), 1u);
  EXPECT_EQ(site.Count(pendingPath()), 2u);

  // The sole answer repeats, so all four attempts fail in the same way. The error gives the place
  // in the JSON, down to the list index.
  site.On("GET", pendingPath(), {SiteAnswer{200, R"({"builds": [{"created_at": ""}]})"}});
  builds = client->GetPendingBuilds();
  ASSERT_FALSE(builds);
  EXPECT_EQ(builds.error().Message(),
            "failed to get pending builds: request failed after 4 attempts: failed to parse response: "
            "builds[0].created_at: \"\" is not an RFC 3339 date-time");
}

TEST_F(ZarvelClientTest, DynamicFormsUseTheGivenSiteAndKey) {
  FakeSite other;
  other.On("GET", "/api/v1/builds/pending/other-key", {SiteAnswer{200, R"({"builds": [{"id": "d1"}]})"}});
  // An empty body is accepted for a status update, although the same body with a 200 would not
  // decode as a build list.
  other.On("POST", "/api/v1/builds/d1/status/other-key", {SiteAnswer{200, ""}});
  // The client is built with the fixture's site and key. Both must give way to the arguments of
  // each dynamic call.
  auto client = newClient(0);

  auto builds = client->GetPendingBuildsDynamic(other.URL(), "other-key");
  ASSERT_TRUE(builds) << builds.error().Message();
  ASSERT_EQ(builds->size(), 1u);
  EXPECT_EQ(captured.sink->Count("Fetching pending builds from Zarvel (dynamic)"), 1u);
  const auto received = captured.sink->WithMessage("Received pending builds from Zarvel");
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].Find("site_url")->Text(), other.URL());

  models::StatusUpdateRequest update{"completed", "Build completed successfully", "./storage/builds/x.apk", "", "", 5};
  ASSERT_TRUE(client->UpdateBuildStatusDynamic("d1", update, other.URL(), "other-key"));
  for (const char* message : {"Updating build status (dynamic)", "Build status updated successfully (dynamic)"}) {
    const auto entries = captured.sink->WithMessage(message);
    ASSERT_EQ(entries.size(), 1u) << message;
    EXPECT_EQ(entries[0].Find("build_id")->Text(), "d1");
    EXPECT_EQ(entries[0].Find("status")->Text(), "completed");
    EXPECT_EQ(entries[0].Find("site_url")->Text(), other.URL());
  }
  EXPECT_TRUE(site.Requests().empty()) << "the configured site is not asked";
}

TEST_F(ZarvelClientTest, StatusUpdates) {
  const std::string path = std::string("/api/v1/builds/42/status/") + kKey;
  // The first call takes the 200 and the second the 500. With no retries, the second failure is
  // final and its text can be compared exactly.
  site.On("POST", path, {SiteAnswer{200, "OK", "text/plain"}, SiteAnswer{500, "oops", "text/plain"}});
  auto client = newClient(0);
  const models::StatusUpdateRequest update{"failed", "Build failed: boom", "", "boom", "the log", 0};

  ASSERT_TRUE(client->UpdateBuildStatus("42", update)) << "a body that is not JSON is not read";
  const auto request = site.Requests(path).at(0);
  // Comparing with the encoder's own output ties the client to that format without repeating the
  // JSON here.
  EXPECT_EQ(request.Body, *models::EncodeStatusUpdateRequest(update));
  EXPECT_EQ(request.Header("Content-Type"), "application/json");
  EXPECT_EQ(request.Header("Accept"), "application/json");
  const auto updating = captured.sink->WithMessage("Updating build status");
  ASSERT_EQ(updating.size(), 1u);
  EXPECT_EQ(updating[0].Find("status")->Text(), "failed");
  EXPECT_EQ(captured.sink->Count("Build status updated successfully"), 1u);

  auto failed = client->UpdateBuildStatus("42", update);
  ASSERT_FALSE(failed);
  const std::string maskedURL = site.URL() + "/api/v1/builds/42/status/****";
  EXPECT_EQ(failed.error().Message(),
            "failed to update build status for 42: request failed after 1 attempts: HTTP 500 from " + maskedURL + ": oops");
  const auto logged = captured.sink->WithMessage("Failed to update build status");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].level, logging::Level::Error);
  EXPECT_EQ(logged[0].Find("build_id")->Text(), "42");
  // The logged error lacks the prefix "failed to update build status for 42", since the build is
  // already given in the build_id field.
  EXPECT_EQ(logged[0].Find("error")->Text(), "request failed after 1 attempts: HTTP 500 from " + maskedURL + ": oops");
}

TEST_F(ZarvelClientTest, KeystoreDownloads) {
  const std::string path = std::string("/api/v1/keystores/ks-1/download/") + kKey;
  // The length is passed because the data contains zero bytes, and the constructor that takes a
  // bare pointer would stop at the first: 8 bytes, a space and "binary" make 15. The space also
  // ends the last hex escape, which would otherwise take in the b as another digit.
  const std::string keystore("\xFE\xED\xFE\xED\x00\x00\x00\x02 binary", 15);
  // Three answers for three calls. A retry after the 201 would use up the 404 and upset the last
  // comparison.
  site.On("GET", path, {SiteAnswer{200, keystore, "application/octet-stream"}, SiteAnswer{201, "created"},
                        SiteAnswer{404, "gone"}});
  auto client = newClient(3);

  auto bytes = client->DownloadKeystore("ks-1");
  ASSERT_TRUE(bytes) << bytes.error().Message();
  EXPECT_EQ(*bytes, keystore);
  EXPECT_EQ(site.Requests(path).at(0).Header("Accept"), "application/octet-stream");

  // Only 200 counts as success for a keystore. Another 2xx status is reported as a failure with
  // the start of its body, so that text is not taken for key material.
  auto created = client->DownloadKeystore("ks-1");
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().Message(), "keystore download failed with status 201: created");

  auto gone = client->DownloadKeystore("ks-1");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().Message(), "keystore download failed with status 404: gone");
  EXPECT_EQ(site.Count(path), 3u) << "one attempt each, no retries";
  EXPECT_TRUE(pauses.Pauses().empty());
  EXPECT_TRUE(captured.sink->Entries().empty()) << "keystore downloads log nothing";
}

TEST_F(ZarvelClientTest, KeystoreBodyThatBreaksOff) {
  SiteAnswer cut{200, "part", "application/octet-stream"};
  cut.CutShortBy = 50;
  // The key is part of the path, so the configured key and the one given to the dynamic call need
  // a route each.
  site.On("GET", std::string("/api/v1/keystores/ks/download/") + kKey, {cut});
  site.On("GET", "/api/v1/keystores/ks/download/site-key", {cut});
  auto client = newClient(0);

  auto plain = client->DownloadKeystore("ks");
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().Message().rfind("failed to read keystore data: transfer closed", 0), 0u) << plain.error().Message();

  // The two forms word the same failure differently: the plain one puts "failed to read keystore
  // data" in front, the dynamic one returns the bare transfer error.
  auto dynamic = client->DownloadKeystoreDynamic("ks", site.URL(), "site-key");
  ASSERT_FALSE(dynamic);
  EXPECT_EQ(dynamic.error().Message().rfind("transfer closed", 0), 0u) << dynamic.error().Message();
}

TEST_F(ZarvelClientTest, TrailingSlashGivesADoubleSlash) {
  // A default answer is used because the path of the request is what is being tested. The same
  // JSON serves all three calls, as status updates and keystore downloads do not parse it.
  site.SetDefault([](const testing::SiteRequest&) { return SiteAnswer{200, R"({"builds": []})"}; });
  // The client joins base and path without trimming, so a base ending in a slash followed by /api
  // gives //api, and that is how it reaches the site.
  auto client = newClient(0, site.URL() + "/");
  ASSERT_TRUE(client->GetPendingBuilds());
  ASSERT_TRUE(client->UpdateBuildStatus("7", {"completed", "done", "", "", "", 0}));
  (void)client->DownloadKeystore("ks");
  std::vector<std::string> paths;
  for (const auto& request : site.Requests()) paths.push_back(request.Path);
  EXPECT_EQ(paths, (std::vector<std::string>{std::string("//api/v1/builds/pending/") + kKey,
                                             std::string("//api/v1/builds/7/status/") + kKey,
                                             std::string("//api/v1/keystores/ks/download/") + kKey}));
}

// Looks for the key in every error text and in the whole log, across six calls on three kinds of
// site.
TEST_F(ZarvelClientTest, TheKeyIsNeverShown) {
  // A site that echoes the request path in its error pages, and a site that is not there.
  site.SetDefault([](const testing::SiteRequest& request) {
    // The echoed path brings the key back in the answer's body, which the client quotes in its
    // errors. Masking just the URL would leave it readable there.
    return SiteAnswer{404, "no route for " + request.Path, "text/plain"};
  });
  const std::string closed = "http://127.0.0.1:" + std::to_string(testing::ClosedLoopbackPort());
  std::vector<std::string> errors;
  const models::StatusUpdateRequest update{"failed", "Build failed: x", "", "x", "", 0};
  // The bases fail at different stages: after an answer, while connecting, and before any
  // connection, because the last one does not parse.
  for (const std::string& base : {site.URL(), closed, std::string("http://[bad")}) {
    auto client = newClient(1, base);
    // Errors are collected in a fixed order, six per base, so indices 0 to 5 belong to the
    // answering site, 6 to 11 to the closed port and 12 to 17 to the invalid URL. The index checks
    // below rely on that order.
    if (auto r = client->GetPendingBuilds(); !r) errors.push_back(r.error().Message());
    if (auto r = client->UpdateBuildStatus("42", update); !r) errors.push_back(r.error().Message());
    if (auto r = client->DownloadKeystore("ks"); !r) errors.push_back(r.error().Message());
    if (auto r = client->GetPendingBuildsDynamic(base, kKey); !r) errors.push_back(r.error().Message());
    if (auto r = client->UpdateBuildStatusDynamic("42", update, base, kKey); !r) errors.push_back(r.error().Message());
    if (auto r = client->DownloadKeystoreDynamic("ks", base, kKey); !r) errors.push_back(r.error().Message());
  }
  // Three bases times six calls. If one call succeeded by surprise the later indices would shift,
  // so the test stops here before using them.
  ASSERT_EQ(errors.size(), 18u);
  for (const auto& error : errors) {
    EXPECT_EQ(error.find(kKey), std::string::npos) << error;
    // Requiring the mask shows that the key was replaced, and not that the text around it was
    // dropped.
    EXPECT_NE(error.find("****"), std::string::npos) << error;
  }
  EXPECT_NE(errors[6].find("Failed to connect to 127.0.0.1"), std::string::npos) << errors[6];
  EXPECT_NE(errors[12].find("invalid URL \"http://[bad/api/v1/builds/pending/****\""), std::string::npos) << errors[12];
  const std::string logged = captured.sink->Text();
  // An empty log would pass the search for the key, so this first makes sure that failures were
  // logged.
  EXPECT_NE(logged.find("Request failed"), std::string::npos);
  EXPECT_EQ(logged.find(kKey), std::string::npos) << logged;
}

}  // namespace
}  // namespace zarvel::site

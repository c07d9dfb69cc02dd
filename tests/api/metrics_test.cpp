// The metrics route over real HTTP: its key in each mode, the queue's counters at the scrape, and
// the API's own counts (requests by route template, keystore requests by outcome).
#include <gtest/gtest.h>

#include <optional>

#include "../keystore/fake_keytool.h"
#include "api/metrics_route.h"
#include "harness.h"
#include "support/metrics_text.h"

namespace zarvel::api {
namespace {

using testing::FakeProcessor;
using testing::Harness;
using testing::MultiSite;
using testing::SingleSite;

constexpr std::string_view kPrometheusText = "text/plain; version=0.0.4; charset=utf-8";
// The tests compare these bodies byte for byte, so the order of the JSON fields matters too.
const std::string kKeyRequired = R"({"data":false,"message":"Server key is required","status":401})";
const std::string kKeyInvalid = R"({"data":false,"message":"Invalid server key","status":401})";

httplib::Result get(const Harness& harness, const std::string& path) { return harness.Client().Get(path); }

// A series missing from the text reads as 0, so a counter that has not appeared by the first
// scrape can still be subtracted from the second.
double sample(const std::string& text, const std::string& series) {
  return ::zarvel::testing::SampleValue(text, series).value_or(0);
}

// Separates the two ways to be refused: 401 where the route exists but the key is missing or
// wrong, and 404 where no route matches. Hosted mode has the route only when a metrics key is
// configured, so without one even an empty key gives 404.
TEST(MetricsRoute, TheKeyOfEachMode) {
  config::Config hostedWithKey = MultiSite();
  hostedWithKey.MetricsKey = "m3trics-Key";
  struct Case {
    std::string name;
    config::Config config;
    std::string path;
    int status;
    std::string body;  // empty: the metrics
  };
  const Case cases[] = {
      {"single-site: the server's key", SingleSite("s3cret"), "/metrics/s3cret", 200, ""},
      {"single-site: another key", SingleSite("s3cret"), "/metrics/s3cre", 401, kKeyInvalid},
      {"single-site: no key", SingleSite("s3cret"), "/metrics/", 401, kKeyRequired},
      {"single-site: no key segment", SingleSite("s3cret"), "/metrics", 404, "404 page not found"},
      {"hosted: the metrics key", hostedWithKey, "/metrics/m3trics-Key", 200, ""},
      {"hosted: a site key does not open it", hostedWithKey, "/metrics/any-site-key", 401, kKeyInvalid},
      {"hosted: no key", hostedWithKey, "/metrics/", 401, kKeyRequired},
      {"hosted without a metrics key: no route", MultiSite(), "/metrics/any-site-key", 404, "404 page not found"},
      {"hosted without a metrics key: empty key", MultiSite(), "/metrics/", 404, "404 page not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own server, because the configuration is handed over when the server is
    // created.
    Harness harness(c.config);
    const auto result = get(harness, c.path);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.status) << result->body;
    if (c.body.empty()) {
      EXPECT_EQ(result->get_header_value("Content-Type"), kPrometheusText);
      EXPECT_NE(result->body.find("# TYPE zarvel_builds_queued gauge\n"), std::string::npos) << result->body;
    } else {
      EXPECT_EQ(result->body, c.body);
    }
  }
}

// Scrapes, sends a known set of requests, scrapes again and checks the differences, so whatever
// was counted before the first scrape does not matter. The gauges are read directly, since they
// show a current value and not a running total.
TEST(MetricsRoute, QueueCountersAndRequestsByRouteTemplate) {
  auto processor = std::make_shared<FakeProcessor>();
  processor->SetCounts(4, 1);
  config::Config config = MultiSite();
  config.MetricsKey = "m3trics-Key";
  config.BuildWorkers = 3;
  Harness harness(config, processor);
  const std::string metricsPath = "/metrics/m3trics-Key";
  const auto before = get(harness, metricsPath);
  ASSERT_TRUE(before && before->status == 200);

  // Seven requests follow. Together with the first scrape they make the eight request log lines
  // that the test waits for before it scrapes again.
  const std::string siteKey = "site-Key-0042";
  auto client = harness.Client();
  ASSERT_EQ(client.Get("/queue/" + siteKey)->status, 200);
  ASSERT_EQ(client.Get("/queue/" + siteKey)->status, 200);
  // The route matches although the build does not exist, so this 404 counts under /download and
  // not under "other".
  ASSERT_EQ(client.Get("/download/b1/" + siteKey)->status, 404);
  ASSERT_EQ(client.Post("/trigger/" + siteKey, R"({"site_url":"https://a.example"})", "application/json")->status, 200);
  // The trailing slash matches no route template, so the redirect is counted as "other".
  ASSERT_EQ(client.Get("/queue/" + siteKey + "/")->status, 301);
  ASSERT_EQ(client.Get("/no/such/" + siteKey)->status, 404);
  ASSERT_EQ(client.Get("/")->status, 302);
  // Each request is counted once its answer is out, just before its request log line.
  ASSERT_TRUE(harness.WaitForRequestLog(8));

  const auto after = get(harness, metricsPath);
  ASSERT_TRUE(after && after->status == 200);
  const auto delta = [&](const std::string& series) { return sample(after->body, series) - sample(before->body, series); };
  EXPECT_EQ(delta(R"(zarvel_http_requests_total{route="/queue",status="200"})"), 2);
  EXPECT_EQ(delta(R"(zarvel_http_requests_total{route="/download",status="404"})"), 1);
  EXPECT_EQ(delta(R"(zarvel_http_requests_total{route="/trigger",status="200"})"), 1);
  EXPECT_EQ(delta(R"(zarvel_http_requests_total{route="other",status="301"})"), 1);
  EXPECT_EQ(delta(R"(zarvel_http_requests_total{route="other",status="404"})"), 1);
  EXPECT_EQ(delta(R"(zarvel_http_requests_total{route="/",status="302"})"), 1);
  // The first scrape is counted only after its own text was written, so it shows up in the second.
  // The second does not contain itself, which leaves a difference of 1.
  EXPECT_EQ(delta(R"(zarvel_http_requests_total{route="/metrics",status="200"})"), 1);
  // Both queue requests must also have been timed, under the same route label.
  EXPECT_EQ(delta(R"(zarvel_http_request_duration_seconds_count{route="/queue"})"), 2);
  EXPECT_EQ(sample(after->body, "zarvel_builds_queued"), 4);
  EXPECT_EQ(sample(after->body, "zarvel_builds_running"), 1);
  EXPECT_EQ(sample(after->body, "zarvel_build_workers"), 3);
  EXPECT_EQ(sample(after->body, R"(zarvel_server_info{version="1.1.2",mode="hosted"})"), 1);
  // Labels come from route templates and not from request paths, so neither key may appear in the
  // text, nor the site named in the trigger's body.
  EXPECT_EQ(after->body.find(siteKey), std::string::npos);
  EXPECT_EQ(after->body.find("m3trics-Key"), std::string::npos);
  EXPECT_EQ(after->body.find("a.example"), std::string::npos);
}

// A label is the matching template cut before its first parameter:
// "/download/:build_id/:server_key" becomes "/download". Without a match for both method and path
// it is "other", which keeps the number of label values bounded whatever clients ask for.
TEST(MetricsRoute, RouteLabels) {
  Router router;
  const Handler none = [](Request&, Response&) {};
  router.GET("/", {}, none);
  router.GET("/download/:build_id/:server_key", {}, none);
  router.POST("/keystores/generate/:server_key", {}, none);
  EXPECT_EQ(RouteLabel(router, "GET", "/"), "/");
  EXPECT_EQ(RouteLabel(router, "GET", "/download/1/k"), "/download");
  EXPECT_EQ(RouteLabel(router, "POST", "/keystores/generate/k"), "/keystores/generate");
  EXPECT_EQ(RouteLabel(router, "GET", "/keystores/generate/k"), "other");
  // The same path as above plus a slash: the label follows the exact match and not the redirect a
  // client would get.
  EXPECT_EQ(RouteLabel(router, "GET", "/download/1/k/"), "other");
  EXPECT_EQ(RouteLabel(router, "HEAD", "/"), "other");
}

TEST(MetricsRoute, KeystoreRequestsByOutcome) {
  // Declared before the harness, so it is destroyed after the server that runs its program has
  // stopped.
  keystore::testing::FakeKeytool keytool;
  ServerOptions options;
  options.keystore.keytool = keytool.Program().string();
  Harness harness(SingleSite("s3cret"), std::make_shared<FakeProcessor>(), options);
  const std::string path = "/keystores/generate/s3cret";
  const std::string valid = R"({"alias": "upload", "store_password": "pa55word", "dn": {"cn": "Jane Doe"}})";
  const auto before = get(harness, "/metrics/s3cret");
  ASSERT_TRUE(before);

  auto client = harness.Client();
  // JSON that breaks off in the middle; the next request is well-formed JSON whose fields are not
  // acceptable. Both count as invalid_request.
  EXPECT_EQ(client.Post(path, "{\"alias\": ", "application/json")->status, 400);
  EXPECT_EQ(client.Post(path, R"({"alias": "9lives", "store_password": "pa55word", "dn": {"cn": "J"}})",
                        "application/json")->status,
            400);
  EXPECT_EQ(client.Post(path, valid, "application/json")->status, 200);
  // From here the key generation step fails. The body is the one that just succeeded, so the 500
  // comes from the tool and not from the request.
  keytool.Fail("genkeypair", "keytool error: something broke");
  EXPECT_EQ(client.Post(path, valid, "application/json")->status, 500);

  const auto after = get(harness, "/metrics/s3cret");
  ASSERT_TRUE(after);
  const auto delta = [&](const std::string& series) { return sample(after->body, series) - sample(before->body, series); };
  EXPECT_EQ(delta(R"(zarvel_keystore_generations_total{outcome="invalid_request"})"), 2);
  EXPECT_EQ(delta(R"(zarvel_keystore_generations_total{outcome="success"})"), 1);
  EXPECT_EQ(delta(R"(zarvel_keystore_generations_total{outcome="failure"})"), 1);
  // Two rejected requests, one success and one failure make 4: rejected requests are timed as
  // well.
  EXPECT_EQ(delta("zarvel_keystore_generation_duration_seconds_count"), 4);
  EXPECT_EQ(sample(after->body, R"(zarvel_server_info{version="1.1.2",mode="single"})"), 1);
}

}  // namespace
}  // namespace zarvel::api

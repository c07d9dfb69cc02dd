// The API over real HTTP on 127.0.0.1, against a scripted processor: routes, key check, answers,
// downloads, keystores, limits, recovery and the request log.
#include "api/server.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "../keystore/fake_keytool.h"
#include "harness.h"
#include "metrics/server_metrics.h"
#include "support/fake_site.h"
#include "util/files.h"
#include "util/process_groups.h"

namespace zarvel::api {
namespace {

using testing::FakeProcessor;
using testing::Harness;
using testing::MultiSite;
using testing::SingleSite;
namespace support = ::zarvel::testing;

// Mixed case on purpose: the key tests send it in capitals too and expect a refusal.
constexpr const char* kKey = "s3cret-Key";
constexpr std::string_view kJSON = "application/json; charset=utf-8";

// Sends one request through a client of its own, so several threads can call it at once. A body,
// even an empty one, brings a JSON content type; nullopt sends neither.
httplib::Result call(const Harness& harness, const std::string& method, const std::string& path,
                     std::optional<std::string> body = std::nullopt) {
  auto client = harness.Client();
  httplib::Request request;
  request.method = method;
  request.path = path;
  if (body) {
    request.body = *body;
    request.set_header("Content-Type", "application/json");
  }
  return client.send(request);
}

// Turns a result into text for failure messages. A Result without a response must not be
// dereferenced, so the transport error is reported in that case.
std::string describe(const httplib::Result& result) {
  if (!result) return "no answer: " + httplib::to_string(result.error());
  return std::to_string(result->status) + " " + result->body;
}

// Compares the whole body byte for byte, so the order of JSON members counts as well. The ASSERT
// leaves just this helper when there is no answer; the calling test goes on with its next
// statement.
void expectAnswer(const httplib::Result& result, int status, std::string_view body, std::string_view contentType = kJSON) {
  ASSERT_TRUE(result) << describe(result);
  EXPECT_EQ(result->status, status) << describe(result);
  EXPECT_EQ(result->body, body);
  EXPECT_EQ(result->get_header_value("Content-Type"), contentType);
}

// The plain-text 404 is the router's answer. Handlers answer a missing thing with a JSON 404, so
// the two tell a test whether a route was reached.
void expectNotFound(const httplib::Result& result) { expectAnswer(result, 404, "404 page not found", "text/plain"); }

// Expected bodies are written out in full, with members in alphabetical order as the server sends
// them. Tests with several routes share them, so a change of wording shows up in all of those.
const std::string kKeyRequired = R"({"data":false,"message":"Server key is required","status":401})";
const std::string kKeyInvalid = R"({"data":false,"message":"Invalid server key","status":401})";
const std::string kArtifactNotFound = R"({"data":false,"message":"Artifact not found","status":404})";
const std::string kSiteURLRequired = R"({"data":false,"message":"site_url is required in request body","status":400})";

// One request and its expected answer. A body of nullopt sends none, which differs from an empty
// string.
struct Case {
  std::string method;
  std::string path;
  std::optional<std::string> body;
  int status;
  std::string answer;
};

// With one configured key, an empty key segment and a wrong key are both 401 but with different
// messages, on each of the four routes that take a key here.
TEST(KeyCheck, SingleSiteNeedsTheConfiguredKey) {
  auto processor = std::make_shared<FakeProcessor>();
  Harness harness(SingleSite(kKey), processor);
  const std::string wrong = std::string(kKey) + "x";
  // The near misses are the key with one character more, the key with its last character missing,
  // and the key in capitals. The last row, with the exact key, shows that the same route does
  // answer.
  const std::vector<Case> cases = {
      {"GET", "/queue/", {}, 401, kKeyRequired},
      {"POST", "/trigger/", "{}", 401, kKeyRequired},
      {"GET", "/download/b1/", {}, 401, kKeyRequired},
      {"POST", "/keystores/generate/", "{}", 401, kKeyRequired},
      {"GET", "/queue/wrong", {}, 401, kKeyInvalid},
      {"GET", "/queue/" + wrong, {}, 401, kKeyInvalid},
      {"GET", "/queue/s3cret-Ke", {}, 401, kKeyInvalid},
      {"GET", "/queue/S3CRET-KEY", {}, 401, kKeyInvalid},
      {"POST", "/trigger/wrong", "{}", 401, kKeyInvalid},
      {"GET", "/download/b1/wrong", {}, 401, kKeyInvalid},
      {"POST", "/keystores/generate/wrong", "{}", 401, kKeyInvalid},
      {"GET", std::string("/queue/") + kKey, {}, 200, R"({"data":{"count":0,"processing":0},"message":"Queue status","status":200})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    expectAnswer(call(harness, c.method, c.path, c.body), c.status, c.answer);
  }
  // Two of the rows are triggers, one with an empty and one with a wrong key; neither may get as
  // far as the processor.
  EXPECT_EQ(processor->FetchCalls(), 0) << "a refused trigger fetches nothing";
}

// In multi-site mode there is no configured key to compare with, so a non-empty key passes the
// check. What follows shows that the handler ran: the download is a JSON 404 and the keystore
// request fails its validation.
TEST(KeyCheck, MultiSiteAcceptsAnyNonEmptyKeyOnEveryRoute) {
  auto processor = std::make_shared<FakeProcessor>();
  Harness harness(MultiSite(), processor);
  const std::vector<Case> cases = {
      {"GET", "/queue/", {}, 401, kKeyRequired},
      {"POST", "/trigger/", R"({"site_url":"https://a.example"})", 401, kKeyRequired},
      {"GET", "/download/b1/", {}, 401, kKeyRequired},
      {"POST", "/keystores/generate/", "{}", 401, kKeyRequired},
      {"GET", "/queue/any-site-key", {}, 200, R"({"data":{"count":0,"processing":0},"message":"Queue status","status":200})"},
      {"GET", "/queue/x", {}, 200, R"({"data":{"count":0,"processing":0},"message":"Queue status","status":200})"},
      {"POST", "/trigger/any-site-key", R"({"site_url":"https://a.example"})", 200,
       R"({"data":{"pending":0,"processing":0},"message":"Build processing triggered","status":200})"},
      {"GET", "/download/b1/any-site-key", {}, 404, kArtifactNotFound},
      {"POST", "/keystores/generate/any-site-key", "{}", 400,
       R"({"error":"alias is required","message":"Validation failed","status":400})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    expectAnswer(call(harness, c.method, c.path, c.body), c.status, c.answer);
  }
  // Of the two trigger rows, the one with an empty key stops at the check and the other makes the
  // one fetch.
  EXPECT_EQ(processor->DynamicCalls().size(), 1u);
}

// A known path with another method is answered 404, not 405, and with the same plain text as an
// unknown path. The key in these requests is right, so a 401 cannot hide a routing mistake.
TEST(Routes, UnknownPathsAndWrongMethodsAreNotFound) {
  auto processor = std::make_shared<FakeProcessor>();
  Harness harness(SingleSite(kKey), processor);
  const std::string key = kKey;
  for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
           {"POST", "/queue/" + key},
           {"PUT", "/queue/" + key},
           {"DELETE", "/queue/" + key},
           {"PATCH", "/trigger/" + key},
           {"GET", "/trigger/" + key},
           {"POST", "/download/b1/" + key},
           {"GET", "/keystores/generate/" + key},
           {"POST", "/"},
           {"GET", "/nope"},
           {"GET", "/queue"},
           {"GET", "/queue/" + key + "/extra"},
           {"GET", "/download/b1"},
           {"GET", "/Queue/" + key},
       }) {
    SCOPED_TRACE(method + " " + path);
    // Requests other than GET carry a small body, so the miss is also tested with a body to be
    // consumed.
    expectNotFound(call(harness, method, path, method == "GET" ? std::nullopt : std::optional<std::string>("{}")));
  }
  // Methods without routes of their own, sent as they are.
  for (const char* method : {"HEAD", "OPTIONS", "TRACE"}) {
    SCOPED_TRACE(method);
    // A GET route does not take HEAD by itself: the queue route answers 404 here, while the
    // download route does answer HEAD, as a later test shows. The raw exchange keeps the client
    // library from treating these methods specially.
    const std::string answer =
        harness.Raw(std::string(method) + " /queue/" + key + " HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << answer;
  }
  EXPECT_EQ(processor->FetchCalls(), 0);
}

// Checks over HTTP the redirects that the routing table yields, where the Location must also keep
// the query string and the percent-encoding of the request.
TEST(Routes, TrailingSlashRedirectsToTheRoute) {
  Harness harness(SingleSite(kKey), std::make_shared<FakeProcessor>());
  const std::string key = kKey;
  // The location is the full expected header value, a path with its query and no host.
  struct Redirect {
    std::string method, path;
    int status;
    std::string location;
  };
  // The slash is taken from the path, not from the end of the target: "/queue/KEY/?a=1&b=%20"
  // becomes "/queue/KEY?a=1&b=%20". In "a%20b" the space must stay encoded, since a decoded one
  // would break the header's URL. No key check is involved before the redirect of these paths.
  for (const auto& r : std::vector<Redirect>{
           {"GET", "/queue/" + key + "/", 301, "/queue/" + key},
           {"GET", "/queue/" + key + "/?a=1&b=%20", 301, "/queue/" + key + "?a=1&b=%20"},
           {"GET", "/download/b1/" + key + "/", 301, "/download/b1/" + key},
           {"POST", "/trigger/" + key + "/", 307, "/trigger/" + key},
           {"POST", "/keystores/generate/" + key + "/", 307, "/keystores/generate/" + key},
           {"GET", "/download/a%20b/" + key + "/", 301, "/download/a%20b/" + key},
       }) {
    SCOPED_TRACE(r.method + " " + r.path);
    // Sent raw because the test client decodes percent signs in header values, which would hide
    // how Location was written. The two bytes "{}" match the Content-Length of 2, so the POST
    // requests are complete.
    const std::string answer = harness.Raw(r.method + " " + r.path +
                                           " HTTP/1.1\r\nHost: t\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
    // Compares the status line alone, up to the first line break.
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), fmt::format("HTTP/1.1 {} {}", r.status,
                                                                 r.status == 301 ? "Moved Permanently" : "Temporary Redirect"));
    EXPECT_EQ(testing::RawHeader(answer, "Location"), r.location) << answer;
  }
  // The empty last segment is the key's: the key check answers, not a redirect.
  expectAnswer(call(harness, "GET", "/queue/"), 401, kKeyRequired);
  // A route of another method is no route: no redirect.
  expectNotFound(call(harness, "GET", "/trigger/" + key + "/"));
  // Taking one slash away leaves "/queue/KEY/", which is itself no exact route, so two slashes
  // miss instead of starting a chain of redirects.
  expectNotFound(call(harness, "GET", "/queue/" + key + "//"));
}

// The root path needs no key in either mode. Each block has its own server, which is gone before
// the next one starts.
TEST(Routes, RootAnswersTheVersionOrRedirectsToTheProductPage) {
  {
    Harness harness(SingleSite(kKey));
    expectAnswer(call(harness, "GET", "/"), 200, R"({"version":"1.1.2"})");
  }
  {
    Harness harness(MultiSite());
    const auto result = call(harness, "GET", "/");
    ASSERT_TRUE(result) << describe(result);
    // The client does not follow redirects unless told to, so the 302 itself can be checked here.
    EXPECT_EQ(result->status, 302);
    EXPECT_EQ(result->get_header_value("Location"), "https://product.example/zarvel");
  }
}

TEST(Queue, AnswersTheCounters) {
  auto processor = std::make_shared<FakeProcessor>();
  // The first number is the pending count and the second the running one. The queue route names
  // the first "count"; the trigger answer names the same number "pending".
  processor->SetCounts(7, 2);
  Harness harness(SingleSite(kKey), processor);
  expectAnswer(call(harness, "GET", std::string("/queue/") + kKey), 200,
               R"({"data":{"count":7,"processing":2},"message":"Queue status","status":200})");
}

// With a single site there is nothing to choose, so the trigger takes any body: broken JSON, a
// site URL that is ignored, or none at all.
TEST(Trigger, SingleSiteIgnoresTheBody) {
  auto processor = std::make_shared<FakeProcessor>();
  processor->SetCounts(3, 1);
  Harness harness(SingleSite(kKey), processor);
  const std::string path = std::string("/trigger/") + kKey;
  const std::string triggered = R"({"data":{"pending":3,"processing":1},"message":"Build processing triggered","status":200})";
  expectAnswer(call(harness, "POST", path, "not json at all {"), 200, triggered);
  expectAnswer(call(harness, "POST", path, R"({"site_url": "https://elsewhere.example"})"), 200, triggered);
  // Without Content-Length or chunked encoding an HTTP/1.1 request has no body, and the trigger
  // must not wait for one.
  const std::string raw =
      harness.Raw("POST " + path + " HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");  // no body at all
  EXPECT_EQ(raw.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << raw;
  EXPECT_NE(raw.find("\r\n\r\n" + triggered), std::string::npos) << raw;
  // All three triggers use the plain fetch, and none of them the one that takes a URL and a key,
  // not even the trigger that named a site.
  EXPECT_EQ(processor->FetchCalls(), 3);
  EXPECT_TRUE(processor->DynamicCalls().empty());
  EXPECT_EQ(harness.Log().Count("Received trigger request from Zarvel server"), 3u);
  const auto received = harness.Log().WithMessage("Received trigger request from Zarvel server")[0];
  // The logged endpoint is the route's fixed part, so the key in the path does not get into this
  // field.
  EXPECT_EQ(received.Find("endpoint")->Text(), "/trigger");
  EXPECT_EQ(received.Find("method")->Text(), "POST");
}

TEST(Trigger, MultiSiteNeedsASiteURL) {
  auto processor = std::make_shared<FakeProcessor>();
  Harness harness(MultiSite(), processor);
  const std::string path = "/trigger/site-key-1";
  // An empty body, a missing or empty member, broken JSON, a member of the wrong type and JSON
  // that is not an object all end in the same 400. The handler must check the type before it reads
  // the member, or "null" and "[]" would become failures of the server.
  for (const std::optional<std::string>& body : std::vector<std::optional<std::string>>{
           std::string(""), std::string("{}"), std::string(R"({"site_url": ""})"), std::string("{not json"),
           std::string(R"({"site_url": 42})"), std::string("null"), std::string("[]")}) {
    SCOPED_TRACE(*body);
    expectAnswer(call(harness, "POST", path, body), 400, kSiteURLRequired);
  }
  const std::string raw = harness.Raw("POST " + path + " HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(raw.rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << raw;
  EXPECT_NE(raw.find("\r\n\r\n" + kSiteURLRequired), std::string::npos) << raw;
  EXPECT_TRUE(processor->DynamicCalls().empty()) << "nothing is fetched";
  EXPECT_EQ(processor->FetchCalls(), 0);
  // Seven bodies from the loop and the raw request without a body make eight.
  EXPECT_EQ(harness.Log().Count("Invalid trigger request - site_url required"), 8u);
}

// Follows the two values that matter through the trigger: the URL from the body and the key from
// the path reach the processor unchanged, and members the handler does not know are ignored.
TEST(Trigger, MultiSiteFetchesFromTheNamedSiteWithThePathKey) {
  auto processor = std::make_shared<FakeProcessor>();
  processor->SetCounts(4, 0);
  Harness harness(MultiSite(), processor);
  expectAnswer(call(harness, "POST", "/trigger/site-key-1", R"({"site_url": "https://a.example/zarvel", "other": 1})"),
               200, R"({"data":{"pending":4,"processing":0},"message":"Build processing triggered","status":200})");
  const auto calls = processor->DynamicCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], std::make_pair(std::string("https://a.example/zarvel"), std::string("site-key-1")));
  const auto fetching = harness.Log().WithMessage("Fetching builds from Zarvel instance");
  ASSERT_EQ(fetching.size(), 1u);
  EXPECT_EQ(fetching[0].Find("site_url")->Text(), "https://a.example/zarvel");
  // In this mode the key in the path belongs to the site, so it may not show up anywhere in the
  // log text, while the URL does.
  EXPECT_EQ(harness.Log().Text().find("site-key-1"), std::string::npos) << harness.Log().Text();
}

// A site URL that no request could use is the trigger's mistake: 400 at once, nothing fetched.
TEST(Trigger, MultiSiteRefusesAMalformedSiteURL) {
  auto processor = std::make_shared<FakeProcessor>();
  Harness harness(MultiSite(), processor);
  // In turn: a bracket that is not closed, a scheme other than HTTP, no scheme, no host, and a
  // space in the host. These strings pass the check for a non-empty site_url, so they get a
  // message and a log line of their own.
  for (const char* url : {"http://[bad", "ftp://a.example", "a.example/zarvel", "https://", "http://a b.example"}) {
    SCOPED_TRACE(url);
    expectAnswer(call(harness, "POST", "/trigger/site-key-1", nlohmann::json{{"site_url", url}}.dump()), 400,
                 R"({"data":false,"message":"site_url is not a valid URL","status":400})");
  }
  EXPECT_TRUE(processor->DynamicCalls().empty()) << "nothing is fetched";
  EXPECT_EQ(harness.Log().Count("Invalid trigger request - site_url is not a valid URL"), 5u);
}

TEST(Trigger, FailedFetchIsA500WithoutTheError) {
  auto processor = std::make_shared<FakeProcessor>();
  // The processor is shared by both rounds and keeps this result, so the plain fetch and the fetch
  // from a named site both fail with it.
  processor->SetFetchResult(Fail("failed to fetch pending builds: site said no (detail 123)"));
  for (const bool hosted : {false, true}) {
    SCOPED_TRACE(hosted ? "multi-site" : "single-site");
    Harness harness(hosted ? MultiSite() : SingleSite(kKey), processor);
    // The body is sent in both modes; the single-site server ignores it.
    const auto result = call(harness, "POST", hosted ? "/trigger/k" : std::string("/trigger/") + kKey,
                             R"({"site_url":"https://a.example"})");
    expectAnswer(result, 500, R"({"data":false,"message":"Failed to fetch pending builds","status":500})");
    const auto failed = harness.Log().WithMessage("Failed to fetch pending builds");
    // Each round has its own server and log, so exactly one line is expected. The detail from the
    // site is kept in that line and left out of the answer the caller gets.
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].level, logging::Level::Error);
    EXPECT_EQ(failed[0].Find("error")->Text(), "failed to fetch pending builds: site said no (detail 123)");
  }
}

// While the server stops (shutdown_grace), a trigger fetches nothing and is answered 503; the
// queue route still answers.
TEST(Trigger, StoppingServerAnswers503) {
  // One processor serves both rounds, so the two checks at the end cover both modes together. It
  // refuses triggers but still has a count to report, which the queue route reads without regard
  // to the stop.
  auto processor = std::make_shared<FakeProcessor>();
  processor->SetTakingTriggers(false);
  processor->SetCounts(0, 1);
  for (const bool hosted : {false, true}) {
    SCOPED_TRACE(hosted ? "multi-site" : "single-site");
    Harness harness(hosted ? MultiSite() : SingleSite(kKey), processor);
    const std::string key = hosted ? "k" : kKey;
    expectAnswer(call(harness, "POST", "/trigger/" + key, R"({"site_url":"https://a.example"})"), 503,
                 R"({"data":false,"message":"Server is shutting down","status":503})");
    expectAnswer(call(harness, "GET", "/queue/" + key), 200,
                 R"({"data":{"count":0,"processing":1},"message":"Queue status","status":200})");
  }
  EXPECT_EQ(processor->FetchCalls(), 0);
  EXPECT_TRUE(processor->DynamicCalls().empty());
}

// Covers a plain download from end to end: which file is chosen, its headers, its exact bytes over
// many chunks, and the log lines written afterwards.
TEST(Download, SingleSiteStreamsTheAPKBeforeTheAAB) {
  // With chunks of 1000 bytes the 300000-byte file goes out in 300 pieces, so errors at the
  // borders between pieces have a chance to show.
  Harness harness(SingleSite(kKey), std::make_shared<FakeProcessor>(), ServerOptions{.streamChunkBytes = 1000});
  std::string apk;
  // The pattern passes through all 256 byte values and repeats after 256 bytes. A chunk of 1000 is
  // no multiple of that, so neighbouring chunks differ and a lost, repeated or swapped one changes
  // the body.
  for (int i = 0; i < 300000; ++i) apk.push_back(static_cast<char>(i * 7 % 256));
  ASSERT_TRUE(util::WriteFile(harness.BuildsDirectory() / "b-42.apk", apk));
  // b-42 has both formats and must be served as .apk; b-43 has just the bundle and falls back to
  // it. The NUL inside the bundle shows that the length comes from the file and not from the end
  // of a C string.
  ASSERT_TRUE(util::WriteFile(harness.BuildsDirectory() / "b-42.aab", "the bundle"));
  ASSERT_TRUE(util::WriteFile(harness.BuildsDirectory() / "b-43.aab", std::string("bundle\0only", 11)));

  // The second round downloads the same build again, which works only if the first one left the
  // file in place.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const auto result = call(harness, "GET", std::string("/download/b-42/") + kKey);
    ASSERT_TRUE(result) << describe(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->get_header_value("Content-Type"), "application/vnd.android.package-archive");
    EXPECT_EQ(result->get_header_value("Content-Disposition"), "attachment; filename=\"b-42.apk\"; filename*=UTF-8''b-42.apk");
    EXPECT_EQ(result->get_header_value("Content-Length"), std::to_string(apk.size()));
    // Compared inside EXPECT_TRUE so that a mismatch prints two sizes and not 300000 bytes of
    // binary data.
    EXPECT_TRUE(result->body == apk) << "the exact bytes, " << result->body.size() << " of " << apk.size();
  }
  EXPECT_TRUE(std::filesystem::exists(harness.BuildsDirectory() / "b-42.apk")) << "the artifact stays";

  const auto bundle = call(harness, "GET", std::string("/download/b-43/") + kKey);
  ASSERT_TRUE(bundle) << describe(bundle);
  EXPECT_EQ(bundle->status, 200);
  EXPECT_EQ(bundle->get_header_value("Content-Type"), "application/octet-stream");
  EXPECT_EQ(bundle->get_header_value("Content-Disposition"), "attachment; filename=\"b-43.aab\"; filename*=UTF-8''b-43.aab");
  EXPECT_EQ(bundle->get_header_value("Content-Length"), "11");
  EXPECT_EQ(bundle->body, std::string("bundle\0only", 11));

  const auto& log = harness.Log();
  // The last line of each stream.
  ASSERT_TRUE(log.WaitFor("Artifact kept for potential retries - cleanup handled separately", 3));
  // Logged once the answer has gone out, so in any order.
  std::map<std::string, std::vector<std::string>> streamed;  // build id -> "<size> <format>"
  // Grouping by build id makes the check independent of the order in which the three streams
  // finished.
  for (const auto& entry : log.WithMessage("Artifact streamed successfully")) {
    streamed[entry.Find("build_id")->Text()].push_back(entry.Find("artifact_size")->Text() + " " +
                                                       entry.Find("format")->Text());
  }
  const std::string apkLine = std::to_string(apk.size()) + " .apk";
  EXPECT_EQ(streamed["b-42"], (std::vector<std::string>{apkLine, apkLine}));
  EXPECT_EQ(streamed["b-43"], (std::vector<std::string>{"11 .aab"}));
  const auto received = log.WithMessage("Artifact download request received")[0];
  // With a single site the composite key is the bare build id, without a key in front of it.
  EXPECT_EQ(received.Find("composite_key")->Text(), "b-42");
  EXPECT_EQ(received.Find("endpoint")->Text(), "/download");
}

// Two sites may use the same build id, so a multi-site server looks for "<key>_<build id>". For
// site A and build b1 that is "siteA_b1.apk".
TEST(Download, MultiSiteLooksUpTheCompositeKey) {
  Harness harness(MultiSite());
  ASSERT_TRUE(util::WriteFile(harness.BuildsDirectory() / "siteA_b1.apk", "from site A"));
  ASSERT_TRUE(util::WriteFile(harness.BuildsDirectory() / "siteB_b1.apk", "from site B"));
  // A file named by the build id alone belongs to no site. If the lookup fell back to it, the
  // request of siteC below would get this file instead of a 404.
  ASSERT_TRUE(util::WriteFile(harness.BuildsDirectory() / "b1.apk", "single-site leftover"));

  for (const auto& [key, body] : std::vector<std::pair<std::string, std::string>>{{"siteA", "from site A"},
                                                                                   {"siteB", "from site B"}}) {
    const auto result = call(harness, "GET", "/download/b1/" + key);
    ASSERT_TRUE(result) << describe(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->body, body);
    EXPECT_EQ(result->get_header_value("Content-Disposition"), "attachment; filename=\"b1.apk\"; filename*=UTF-8''b1.apk") << "the build id only";
  }
  expectAnswer(call(harness, "GET", "/download/b1/siteC"), 404, kArtifactNotFound);

  const auto& log = harness.Log();
  const auto missing = log.WithMessage("Artifact not found (checked both .apk and .aab)");
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].level, logging::Level::Warn);
  // The composite key begins with the site's key, so the log masks that part: "siteC_b1" is
  // written as "****_b1".
  EXPECT_EQ(missing[0].Find("composite_key")->Text(), "****_b1");
  EXPECT_EQ(missing[0].Find("build_id")->Text(), "b1");
  // The text is read after both streams are logged; read earlier, it could miss a line that holds
  // a key.
  ASSERT_TRUE(log.WaitFor("Artifact streamed successfully", 2));
  const std::string text = log.Text();
  for (const char* key : {"siteA", "siteB", "siteC"}) EXPECT_EQ(text.find(key), std::string::npos) << text;
}

// The build id and, in multi-site mode, the key become part of a file name. Names with a NUL, a
// separator, or that are empty or just dots must end in a 404 before a file is opened.
TEST(Download, NamesThatAreNotOneFileNameAreNotFound) {
  for (const bool hosted : {false, true}) {
    SCOPED_TRACE(hosted ? "multi-site" : "single-site");
    Harness harness(hosted ? MultiSite() : SingleSite(kKey));
    const std::string key = hosted ? "site" : kKey;
    // What an unchecked name would reach: "abc\0.apk" opens "abc", "\0x_b1.apk" opens the
    // directory itself, ".." the directory above.
    ASSERT_TRUE(util::WriteFile(harness.BuildsDirectory() / "abc", "not an artifact"));
    ASSERT_TRUE(util::WriteFile(harness.BuildsDirectory() / "...apk", "dot dot"));
    // A file that does exist outside the builds directory, so that reaching it would give a 200
    // and not an accidental 404.
    ASSERT_TRUE(util::WriteFile(harness.BuildsDirectory().parent_path() / "secret.apk", "outside"));
    for (const std::string& path : {"/download/abc%00/" + key, "/download/%2e%2e/" + key, "/download/./" + key,
                                    "/download//" + key, "/download/%2E%2E%2Fsecret/" + key}) {
      SCOPED_TRACE(path);
      const auto result = call(harness, "GET", path);
      ASSERT_TRUE(result) << describe(result);
      EXPECT_EQ(result->status, 404);
      // The refusal may come from the router or from the handler, depending on how the path splits
      // into segments. Both are a 404 that gives nothing away about the files.
      EXPECT_TRUE(result->body == kArtifactNotFound || result->body == "404 page not found") << result->body;
    }
    // For this path the plain answer is required: it must fail to match the route, so the handler
    // does not see the name at all.
    expectNotFound(call(harness, "GET", "/download/..%2F..%2Fetc%2Fpasswd/" + key));
    // The key stands in front of the build id in the file name, so the same names are tried as
    // keys. A single-site server compares the key and would answer 401 before any lookup.
    if (hosted) {
      for (const std::string siteKey : {"%00x", "..", "."}) {
        SCOPED_TRACE(siteKey);
        expectAnswer(call(harness, "GET", "/download/b1/" + siteKey), 404, kArtifactNotFound);
      }
    }
    EXPECT_EQ(harness.Log().Count("Artifact streamed successfully"), 0u);
    // A 404 alone could also follow a failed open. No such line in the log shows that the names
    // were refused without trying.
    EXPECT_EQ(harness.Log().Count("Failed to open artifact file"), 0u);
  }
}

// Separates three outcomes for a file that is not ordinary: one that is there but cannot be opened
// is a 500, an empty one is a valid download, and a directory that cannot be searched is a 500 and
// not a 404.
TEST(Download, FilesThatCannotBeServed) {
  Harness harness(SingleSite(kKey));
  // A directory with an artifact's name passes the test for existence, so the failure comes at the
  // next step, on opening.
  std::filesystem::create_directories(harness.BuildsDirectory() / "dir.apk");
  expectAnswer(call(harness, "GET", std::string("/download/dir/") + kKey), 500,
               R"({"data":false,"message":"Failed to open artifact file","status":500})");
  ASSERT_TRUE(util::WriteFile(harness.BuildsDirectory() / "empty.apk", ""));
  const auto empty = call(harness, "GET", std::string("/download/empty/") + kKey);
  ASSERT_TRUE(empty) << describe(empty);
  EXPECT_EQ(empty->status, 200);
  EXPECT_EQ(empty->body, "");
  // An empty file still needs its Content-Length of 0, so that the client knows the body is
  // complete.
  EXPECT_EQ(empty->get_header_value("Content-Length"), "0");

  // A builds directory below a file: the name cannot be looked at.
  ServerOptions options;
  const support::TempDir other;
  ASSERT_TRUE(util::WriteFile(other / "file", "x"));
  // Looking below a regular file fails with "Not a directory", which differs from "no such file".
  // The handler must keep the two apart, or a broken setup would look like a missing build.
  options.buildsDirectory = other / "file" / "builds";
  Harness broken(SingleSite(kKey), std::make_shared<FakeProcessor>(), options);
  expectAnswer(call(broken, "GET", std::string("/download/b1/") + kKey), 500,
               R"({"data":false,"message":"Failed to stat artifact file","status":500})");
  const auto failed = broken.Log().WithMessage("Failed to stat artifact file");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_NE(failed[0].Find("error")->Text().find("Not a directory"), std::string::npos);
}

TEST(Download, ACutConnectionIsLoggedAsAFailedStream) {
  // Small chunks give the server many writes, and the failure is noticed at a write after the
  // client has gone.
  Harness harness(SingleSite(kKey), std::make_shared<FakeProcessor>(), ServerOptions{.streamChunkBytes = 4096});
  // 64 MiB is far more than the part the client takes, so much of the file should still be unsent
  // when it hangs up.
  ASSERT_TRUE(util::WriteFile(harness.BuildsDirectory() / "big.apk", std::string(64 << 20, 'x')));
  auto client = harness.Client();
  size_t received = 0;
  // Stop reading after the first part of the body.
  const auto result = client.Get(std::string("/download/big/") + kKey,
                                 [&](const char*, size_t length) {
                                   received += length;
                                   // Returning false makes the client give up and close the
                                   // connection, here once 1 MiB or more has arrived.
                                   return received < (1 << 20);
                                 });
  EXPECT_FALSE(result);
  // The server notices the cut at some point after the client has returned, so the test waits for
  // the line instead of looking for it at once.
  ASSERT_TRUE(harness.Log().WaitFor("Failed to stream artifact"));
  const auto failed = harness.Log().WithMessage("Failed to stream artifact")[0];
  EXPECT_EQ(failed.level, logging::Level::Error);
  EXPECT_EQ(failed.Find("build_id")->Text(), "big");
  // The total of 67108864 is 64 times 1048576; the message sets the bytes that went out against
  // it.
  EXPECT_NE(failed.Find("error")->Text().find("of 67108864 bytes"), std::string::npos) << failed.Find("error")->Text();
  EXPECT_EQ(harness.Log().Count("Artifact streamed successfully"), 0u);
}

// What download tools rely on: HEAD, one byte range (a resumed download), If-Range, and a file
// name that survives any build id.
TEST(Download, HeadRangesAndTheFileName) {
  Harness harness(SingleSite(kKey));
  std::string apk;
  // The byte at offset i is the letter i % 26, so a slice taken from the wrong place is noticed:
  // offset 990 holds "c", since 38 * 26 is 988.
  for (int i = 0; i < 1000; ++i) apk.push_back(static_cast<char>('a' + i % 26));
  ASSERT_TRUE(util::WriteFile(harness.BuildsDirectory() / "b-9.apk", apk));
  const std::string path = std::string("/download/b-9/") + kKey;

  // HEAD must give the headers of the full download without the body. It is read raw so that stray
  // bytes after the blank line would be seen.
  const std::string head = harness.Raw("HEAD " + path + " HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << head;
  EXPECT_EQ(testing::RawHeader(head, "Content-Length"), "1000");
  EXPECT_EQ(testing::RawHeader(head, "Accept-Ranges"), "bytes");
  EXPECT_TRUE(head.ends_with("\r\n\r\n")) << "no body: " << head;
  // Kept for the If-Range case below, which needs the file's own date exactly as the server writes
  // it.
  const std::string modified = testing::RawHeader(head, "Last-Modified");
  EXPECT_TRUE(modified.ends_with(" GMT")) << modified;

  // The expected body is the slice of the file given by offset and length. An empty contentRange
  // means that the header must be missing.
  struct RangeCase {
    std::string range;
    std::optional<std::string> ifRange;
    int status;
    size_t offset, length;
    std::string contentRange;
  };
  // The end of a range is cut to the file: "bytes=500-5000" gives 500 to 999, which is 500 bytes.
  // A suffix counts from the end, so "bytes=-10" starts at 990, and one longer than the file gives
  // the whole of it, still as a 206. A range without a single byte in the file is a 416. If-Range
  // with the file's date keeps the range; with another date the whole file is sent.
  for (const auto& c : std::vector<RangeCase>{
           {"bytes=0-99", {}, 206, 0, 100, "bytes 0-99/1000"},
           {"bytes=990-", {}, 206, 990, 10, "bytes 990-999/1000"},
           {"bytes=-10", {}, 206, 990, 10, "bytes 990-999/1000"},
           {"bytes=500-5000", {}, 206, 500, 500, "bytes 500-999/1000"},
           {"bytes=-5000", {}, 206, 0, 1000, "bytes 0-999/1000"},
           {"bytes=999-999", modified, 206, 999, 1, "bytes 999-999/1000"},
           {"bytes=1000-", {}, 416, 0, 0, "bytes */1000"},
           {"bytes=-0", {}, 416, 0, 0, "bytes */1000"},
           // Not one byte range this server serves, or for another version of the file: all of it.
           {"bytes=0-1,5-6", {}, 200, 0, 1000, ""},
           {"items=0-1", {}, 200, 0, 1000, ""},
           {"bytes=5-2", {}, 200, 0, 1000, ""},
           {"bytes=0-99", "Thu, 01 Jan 1970 00:00:00 GMT", 200, 0, 1000, ""},
       }) {
    SCOPED_TRACE(c.range);
    // The header is set by hand, because the client's own range helper could not produce the
    // malformed values.
    httplib::Headers headers{{"Range", c.range}};
    if (c.ifRange) headers.emplace("If-Range", *c.ifRange);
    const auto result = harness.Client().Get(path, headers);
    ASSERT_TRUE(result) << describe(result);
    EXPECT_EQ(result->status, c.status);
    EXPECT_EQ(result->get_header_value("Content-Range"), c.contentRange);
    EXPECT_EQ(result->get_header_value("Accept-Ranges"), "bytes");
    if (c.status == 416) {
      EXPECT_EQ(result->body, R"({"data":false,"message":"Requested range not satisfiable","status":416})");
    } else {
      EXPECT_TRUE(result->body == apk.substr(c.offset, c.length)) << result->body;
    }
  }
  // Six answers with 206 and four with 200 make ten streams; the two with 416 send no file. The
  // logged size is that of the part sent, 100 for "bytes=0-99", and not the 1000 of the file.
  ASSERT_TRUE(harness.Log().WaitFor("Artifact streamed successfully", 10));
  EXPECT_EQ(harness.Log().WithMessage("Artifact streamed successfully")[0].Find("artifact_size")->Text(), "100");

  // Quotes, spaces and bytes beyond ASCII: plain in filename*, replaced or escaped in filename.
  ASSERT_TRUE(util::WriteFile(harness.BuildsDirectory() / "a \"b\" \xC3\xA9;.apk", "x"));
  // Read raw: the test client would decode the percent signs of header values.
  const std::string named = harness.Raw("GET /download/a%20%22b%22%20%C3%A9%3B/" + std::string(kKey) +
                                        " HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(named.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << named;
  // In filename the quotes get a backslash and the two bytes of the accented letter become one
  // underscore each. In filename* the same bytes are percent-encoded, and so is the semicolon,
  // which may stay as it is between quotes.
  EXPECT_EQ(testing::RawHeader(named, "Content-Disposition"),
            "attachment; filename=\"a \\\"b\\\" __;.apk\"; filename*=UTF-8''a%20%22b%22%20%C3%A9%3B.apk");
}

const std::string kStatementNotFound = R"({"data":false,"message":"Statement not found","status":404})";

// The statement is a file next to the artifact, with the same name stem and, in multi-site mode,
// the same key in front. The server hands it out as it is stored and does not create one on
// request.
TEST(AssetLinks, ServesTheStatementOfASignedBuild) {
  for (const bool hosted : {false, true}) {
    SCOPED_TRACE(hosted ? "multi-site" : "single-site");
    Harness harness(hosted ? MultiSite() : SingleSite(kKey));
    const std::string key = hosted ? "siteA" : kKey;
    const std::string prefix = hosted ? "siteA_" : "";
    // The line break at the end is part of the stored file. It must come back too, which it would
    // not if the JSON were parsed and written again.
    const std::string statement = R"([{"relation": ["delegate_permission/common.handle_all_urls"]}])" "\n";
    ASSERT_TRUE(util::WriteFile(harness.BuildsDirectory() / (prefix + "b-7.apk"), "signed"));
    ASSERT_TRUE(util::WriteFile(harness.BuildsDirectory() / (prefix + "b-7.assetlinks.json"), statement));
    expectAnswer(call(harness, "GET", "/assetlinks/b-7/" + key), 200, statement);
    // An unsigned build has its artifact and no statement; an unknown build has neither.
    ASSERT_TRUE(util::WriteFile(harness.BuildsDirectory() / (prefix + "b-8.apk"), "unsigned"));
    expectAnswer(call(harness, "GET", "/assetlinks/b-8/" + key), 404, kStatementNotFound);
    expectAnswer(call(harness, "GET", "/assetlinks/b-9/" + key), 404, kStatementNotFound);
    // Another site's key leads to a different file name, so the build of siteA is not found with
    // it.
    if (hosted) expectAnswer(call(harness, "GET", "/assetlinks/b-7/siteB"), 404, kStatementNotFound);
    const std::string text = harness.Log().Text();
    EXPECT_EQ(text.find("siteA"), std::string::npos) << text;
    // b-8 and b-9 are missing in both modes, and the request with siteB adds a third in multi-site
    // mode.
    EXPECT_EQ(harness.Log().Count("Statement not found"), hosted ? 3u : 2u);
  }
}

// The statement route builds file names from the path as the download route does, so it gets the
// same checks: the key first, then the name.
TEST(AssetLinks, KeyAndNamesAreCheckedAsForDownloads) {
  Harness harness(SingleSite(kKey));
  ASSERT_TRUE(util::WriteFile(harness.BuildsDirectory() / "abc", "not a statement"));
  // Exists one level above the builds directory and carries the right ending, so a path that
  // climbed out would find it.
  ASSERT_TRUE(util::WriteFile(harness.BuildsDirectory().parent_path() / "secret.assetlinks.json", "outside"));
  expectAnswer(call(harness, "GET", "/assetlinks/b1/"), 401, kKeyRequired);
  expectAnswer(call(harness, "GET", "/assetlinks/b1/wrong"), 401, kKeyInvalid);
  for (const std::string& path : {"/assetlinks/abc%00/" + std::string(kKey), "/assetlinks/%2e%2e/" + std::string(kKey),
                                  "/assetlinks/./" + std::string(kKey), "/assetlinks/%2E%2E%2Fsecret/" + std::string(kKey)}) {
    SCOPED_TRACE(path);
    const auto result = call(harness, "GET", path);
    ASSERT_TRUE(result) << describe(result);
    EXPECT_EQ(result->status, 404);
    EXPECT_TRUE(result->body == kStatementNotFound || result->body == "404 page not found") << result->body;
  }
  // Something under the name that is no statement file is a failure, not a statement.
  std::filesystem::create_directories(harness.BuildsDirectory() / "dir.assetlinks.json");
  // A directory with the statement's name does exist, so the answer is a 500 and not the 404 for a
  // missing statement.
  expectAnswer(call(harness, "GET", std::string("/assetlinks/dir/") + kKey), 500,
               R"({"data":false,"message":"Failed to read statement file","status":500})");
  // At 65 KiB the file is more than the reader accepts. It is refused as a whole, and no shortened
  // statement is sent.
  ASSERT_TRUE(util::WriteFile(harness.BuildsDirectory() / "big.assetlinks.json", std::string(65 * 1024, ' ')));
  expectAnswer(call(harness, "GET", std::string("/assetlinks/big/") + kKey), 500,
               R"({"data":false,"message":"Failed to read statement file","status":500})");
  const auto failed = harness.Log().WithMessage("Failed to read statement file");
  ASSERT_EQ(failed.size(), 2u);
  EXPECT_NE(failed[0].Find("error")->Text().find("not a regular file"), std::string::npos);
}

// Walks through the ways a generation request can fail, in the order the server meets them: JSON
// that cannot be parsed, fields that break a rule, and a keytool run that ends with an error.
TEST(Keystore, AnswersForBadRequestsAndFailures) {
  keystore::testing::FakeKeytool keytool;
  ServerOptions options;
  options.keystore.keytool = keytool.Program().string();
  Harness harness(SingleSite(kKey), std::make_shared<FakeProcessor>(), options);
  const std::string path = std::string("/keystores/generate/") + kKey;
  const std::string valid =
      R"({"alias": "upload", "store_password": "pa55word", "dn": {"cn": "Jane Doe", "c": "us"}})";

  // The JSON ends after a colon, so parsing fails. Just the "json: " at the start of the error is
  // checked, which leaves the wording of the parser open.
  const auto invalid = call(harness, "POST", path, "{\"alias\": ");
  ASSERT_TRUE(invalid) << describe(invalid);
  EXPECT_EQ(invalid->status, 400);
  const auto invalidBody = nlohmann::json::parse(invalid->body);
  EXPECT_EQ(invalidBody["message"], "Invalid request body");
  EXPECT_EQ(invalidBody["status"], 400);
  EXPECT_EQ(invalidBody["error"].get<std::string>().rfind("json: ", 0), 0u) << invalid->body;
  // Keystore errors carry "error" and no "data", unlike the answers of the key check and the other
  // routes.
  EXPECT_FALSE(invalidBody.contains("data"));

  expectAnswer(call(harness, "POST", path, R"({"alias": "9lives", "store_password": "pa55word", "dn": {"cn": "J"}})"),
               400,
               R"({"error":"alias must start with a letter and contain only letters, numbers, underscores, and hyphens",)"
               R"("message":"Validation failed","status":400})");
  // Five characters, one below the limit the message names.
  expectAnswer(call(harness, "POST", path, R"({"alias": "a", "store_password": "12345", "dn": {"cn": "J"}})"), 400,
               R"({"error":"store_password must be at least 6 characters","message":"Validation failed","status":400})");
  // Validation comes before the program is started, so after three bad requests no key pair run
  // has happened.
  EXPECT_FALSE(keytool.Called("genkeypair"));

  // From here on the run fails. Its output and exit status both go into the answer.
  keytool.Fail("genkeypair", "keytool error: something broke");
  expectAnswer(call(harness, "POST", path, valid), 500,
               R"({"error":"keytool failed: keytool error: something broke - exit status 2",)"
               R"("message":"Keystore generation failed","status":500})");

  const auto& log = harness.Log();
  // One body that is no JSON, two that fail validation and one failed run make four requests, each
  // logged on arrival.
  EXPECT_EQ(log.Count("Keystore generation request received"), 4u);
  EXPECT_EQ(log.Count("Invalid keystore generation request"), 1u);
  EXPECT_EQ(log.Count("Keystore generation validation failed"), 2u);
  EXPECT_EQ(log.Count("Keystore generation failed"), 1u);
  EXPECT_EQ(log.Text().find("pa55word"), std::string::npos) << "passwords are never logged";
}

// Keystore generation with a stand-in keytool that reports each start to a fake site, which holds
// it there until the test lets it go.
struct HeldKeytool {
  HeldKeytool() {
    keytool.ReportTo(site.URL());
    // The answer has to be set up along with the hold: once released, the waiting keytool receives
    // it and goes on.
    site.On("GET", "/keytool/genkeypair", {support::SiteAnswer{200, "go", "text/plain"}});
    site.Hold("GET", "/keytool/genkeypair");
  }
  // The options share the slots with this struct, so a test can watch how many requests wait
  // inside the server.
  ServerOptions Options() const {
    ServerOptions options;
    options.keystore.keytool = keytool.Program().string();
    options.keystoreSlots = slots;
    return options;
  }
  // The process id of the n-th keytool run that started.
  pid_t Pid(size_t n) const { return std::stoi(site.Requests("/keytool/genkeypair").at(n).Query.substr(4)); }

  keystore::testing::FakeKeytool keytool;
  support::FakeSite site;
  // Shared between the server's options and the test, so it stays alive as long as either uses it.
  std::shared_ptr<keystore::GenerationSlots> slots = std::make_shared<keystore::GenerationSlots>();
};

const std::string kGenerate = R"({"alias": "upload", "store_password": "pa55word", "dn": {"cn": "Jane Doe"}})";

// Whether no process has the id any more (it was reaped) or it is a zombie.
bool gone(pid_t pid) {
  auto stat = util::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  // The program name stands in parentheses and may itself hold spaces or brackets, so the search
  // starts from the end. In "12 (sh) Z 1" the state letter is two places after the last bracket.
  const size_t close = stat->rfind(')');
  return close != std::string::npos && close + 2 < stat->size() && (*stat)[close + 2] == 'Z';
}

TEST(Keystore, TwoGenerationsAtOnceTheOthersWaitTheirTurn) {
  HeldKeytool held;
  Harness harness(SingleSite(kKey), std::make_shared<FakeProcessor>(), held.Options());
  const std::string path = std::string("/keystores/generate/") + kKey;
  std::vector<std::thread> requests;
  // Sized before the threads start, so each thread writes to an element of its own and the vector
  // does not move.
  std::vector<int> statuses(3, 0);
  for (int i = 0; i < 3; ++i) {
    requests.emplace_back([&, i] {
      const auto result = call(harness, "POST", path, kGenerate);
      statuses[static_cast<size_t>(i)] = result ? result->status : -1;
    });
  }
  // Both slots have to be taken before the waiting request is looked for. The order of these steps
  // proves that the third one is held back by the slots and is not just late in arriving.
  ASSERT_TRUE(held.site.WaitForRequests("/keytool/genkeypair", 2));
  ASSERT_TRUE(held.slots->WaitForWaiting(1, std::chrono::seconds(20))) << "the third request waits for a slot";
  EXPECT_EQ(held.site.Count("/keytool/genkeypair"), 2u) << "two keytool runs at once";
  // Lets the held runs finish, which frees the slots for the third. From then on a run is no
  // longer held, so all three end with 200.
  held.site.Release("GET", "/keytool/genkeypair");
  for (auto& request : requests) request.join();
  EXPECT_EQ(statuses, (std::vector<int>{200, 200, 200}));
  EXPECT_EQ(held.site.Count("/keytool/genkeypair"), 3u);
}

TEST(Keystore, BusyAfterTheWaitAndTimeLimitedRuns) {
  HeldKeytool held;
  ServerOptions options = held.Options();
  // Short enough for the third request to give up while the first two are still held. The run
  // limit is long, so those two are not killed in the meantime.
  options.keystoreWait = std::chrono::milliseconds(50);
  options.keystore.runTimeout = std::chrono::seconds(30);
  Harness harness(MultiSite(), std::make_shared<FakeProcessor>(), options);
  std::vector<std::thread> requests;
  std::vector<int> statuses(2, 0);
  for (int i = 0; i < 2; ++i) {
    requests.emplace_back([&, i] {
      const auto result = call(harness, "POST", "/keystores/generate/site-" + std::to_string(i), kGenerate);
      statuses[static_cast<size_t>(i)] = result ? result->status : -1;
    });
  }
  // The request that should find no slot may be sent once both runs have started; sent earlier, it
  // could take a slot itself.
  ASSERT_TRUE(held.site.WaitForRequests("/keytool/genkeypair", 2));
  expectAnswer(call(harness, "POST", "/keystores/generate/site-3", kGenerate), 503,
               R"({"error":"too many keystore generations at once, try again later",)"
               R"("message":"Keystore generation busy","status":503})");
  EXPECT_EQ(harness.Log().Count("Keystore generation busy"), 1u);
  // The refusal did not disturb the two running generations: released now, they finish normally.
  held.site.Release("GET", "/keytool/genkeypair");
  for (auto& request : requests) request.join();
  EXPECT_EQ(statuses, (std::vector<int>{200, 200}));

  // A run past its limit is killed with its process group (the shell and the curl it waits on).
  HeldKeytool slow;
  ServerOptions limited = slow.Options();
  limited.keystore.runTimeout = std::chrono::milliseconds(300);
  Harness timed(MultiSite(), std::make_shared<FakeProcessor>(), limited);
  const auto result = call(timed, "POST", "/keystores/generate/site-4", kGenerate);
  ASSERT_TRUE(result) << describe(result);
  EXPECT_EQ(result->status, 500);
  // The two spaces before the dash surround the program's output, which is empty because it was
  // killed while waiting.
  EXPECT_EQ(nlohmann::json::parse(result->body)["error"], "keytool failed:  - timed out after 300 milliseconds");
  ASSERT_EQ(slow.site.Count("/keytool/genkeypair"), 1u);
  EXPECT_TRUE(gone(slow.Pid(0))) << "the keytool run was killed";
}

TEST(Keystore, ShutdownKillsTheRunningKeytool) {
  HeldKeytool held;
  // Declared before the server that gets a pointer to it, so it is destroyed after the server.
  util::ProcessGroups groups;
  ServerOptions options = held.Options();
  options.keystore.processes = &groups;
  Harness harness(MultiSite(), std::make_shared<FakeProcessor>(), options);
  // Empty until the thread stores the answer. It may be read after the join, not before.
  std::optional<httplib::Result> result;
  std::thread request([&] { result = call(harness, "POST", "/keystores/generate/site", kGenerate); });
  // The run has to be started and registered before KillAll, or there would be nothing to kill and
  // the request would stay held.
  ASSERT_TRUE(held.site.WaitForRequests("/keytool/genkeypair", 1));
  EXPECT_EQ(groups.KillAll(SIGKILL), 1u);
  request.join();
  ASSERT_TRUE(result && *result) << "an answer";
  EXPECT_EQ((*result)->status, 500);
  // The killed run is reported as a shutdown and not as a keytool error, and the caller still gets
  // an answer.
  EXPECT_NE((*result)->body.find("server is shutting down"), std::string::npos) << (*result)->body;
  EXPECT_TRUE(gone(held.Pid(0)));
}

TEST(Keystore, GeneratesWithTheRealKeytool) {
  Harness harness(MultiSite());
  const auto result = call(harness, "POST", "/keystores/generate/any-site",
                           R"({"alias": "release-key", "store_password": "st0re-pass", "key_password": "k3y-pass!",
                               "validity_days": 30, "dn": {"cn": "Smith, John", "o": "A+B", "c": "ph"}})");
  ASSERT_TRUE(result) << describe(result);
  ASSERT_EQ(result->status, 200) << result->body;
  EXPECT_EQ(result->get_header_value("Content-Type"), kJSON);
  const auto body = nlohmann::json::parse(result->body);
  EXPECT_EQ(body["message"], "Keystore generated successfully");
  EXPECT_EQ(body["status"], 200);
  const auto& data = body["data"];
  ASSERT_TRUE(data.is_object());
  // Members in alphabetical order, on the wire too.
  EXPECT_LT(result->body.find("\"fingerprint_sha1\""), result->body.find("\"fingerprint_sha256\""));
  EXPECT_LT(result->body.find("\"fingerprint_sha256\""), result->body.find("\"keystore_base64\""));
  // FE ED FE ED 00 00 00 02: a JKS keystore, version 2.
  EXPECT_TRUE(data["keystore_base64"].get<std::string>().starts_with("/u3+7QAAAAI")) << data["keystore_base64"];
  // Two hex digits per byte with colons between them: SHA-1 has 20 bytes, 40 digits and 19 colons,
  // which makes 59; SHA-256 has 32 bytes, 64 digits and 31 colons, which makes 95.
  EXPECT_EQ(data["fingerprint_sha1"].get<std::string>().size(), 59u);
  EXPECT_EQ(data["fingerprint_sha256"].get<std::string>().size(), 95u);

  const auto generated = harness.Log().WithMessage("Keystore generated successfully");
  ASSERT_EQ(generated.size(), 1u);
  EXPECT_EQ(generated[0].Find("alias")->Text(), "release-key");
  EXPECT_EQ(generated[0].Find("sha1")->Text(), data["fingerprint_sha1"].get<std::string>());
  // The logged length is that of the base64 text, not of the decoded keystore.
  EXPECT_EQ(generated[0].Find("keystore_len")->Text(), std::to_string(data["keystore_base64"].get<std::string>().size()));
  const auto generating = harness.Log().WithMessage("Generating keystore");
  ASSERT_EQ(generating.size(), 1u);
  EXPECT_EQ(generating[0].Find("cn")->Text(), "Smith, John");
  const std::string text = harness.Log().Text();
  // The real run uses two passwords, one for the store and one for the key, and neither may be in
  // the log.
  EXPECT_EQ(text.find("st0re-pass"), std::string::npos);
  EXPECT_EQ(text.find("k3y-pass!"), std::string::npos);
}

TEST(Limits, BodiesAboveOneMebibyteAre413) {
  auto processor = std::make_shared<FakeProcessor>();
  Harness harness(SingleSite(kKey), processor);
  const std::string trigger = std::string("/trigger/") + kKey;
  // Exactly the limit passes.
  const auto atLimit = call(harness, "POST", trigger, std::string(1 << 20, ' '));
  ASSERT_TRUE(atLimit) << describe(atLimit);
  EXPECT_EQ(atLimit->status, 200);

  // One byte over the limit, announced through Content-Length.
  const auto declared = call(harness, "POST", trigger, std::string((1 << 20) + 1, ' '));
  ASSERT_TRUE(declared) << describe(declared);
  EXPECT_EQ(declared->status, 413);

  // Chunks are counted too, and read to their end, so the next request on the connection is
  // understood.
  std::string chunked = "POST " + trigger + " HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string piece(64 * 1024, 'x');
  // Forty chunks of 64 KiB are 2.5 MiB in all. No single chunk is over the limit and no length is
  // announced, so the server has to add them up.
  for (int i = 0; i < 40; ++i) chunked += fmt::format("{:x}\r\n{}\r\n", piece.size(), piece);
  chunked += "0\r\n\r\n";
  // Both requests go over one connection. If the rest of the refused body were left unread, its
  // bytes would be taken for the start of the second request.
  const auto answers = harness.Exchange({chunked, "GET / HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n"});
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].rfind("HTTP/1.1 413 Payload Too Large\r\n", 0), 0u) << answers[0].substr(0, 200);
  EXPECT_EQ(answers[1].rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answers[1];
  EXPECT_TRUE(answers[1].ends_with(R"({"version":"1.1.2"})")) << answers[1];
  // The single fetch comes from the body of exactly 1 MiB; both refused bodies stopped before the
  // handler.
  EXPECT_EQ(processor->FetchCalls(), 1) << "only the body within the limit reached the trigger";
}

// The key is checked before the body is read: a wrong key is 401 whatever the body's size, and the
// body it came with is consumed unread, so the connection goes on.
TEST(Limits, AWrongKeyIs401WhateverTheBody) {
  auto processor = std::make_shared<FakeProcessor>();
  Harness harness(SingleSite(kKey), processor);
  // The body alone would be a 413, so the 401 shows which check comes first. The same holds for
  // the empty key with 3 MiB below.
  expectAnswer(call(harness, "POST", "/trigger/wrong-key", std::string((1 << 20) + 1, ' ')), 401, kKeyInvalid);
  expectAnswer(call(harness, "POST", "/keystores/generate/", std::string(3 << 20, '{')), 401, kKeyRequired);

  std::string chunked = "POST /trigger/wrong-key HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string piece(64 * 1024, 'x');
  for (int i = 0; i < 40; ++i) chunked += fmt::format("{:x}\r\n{}\r\n", piece.size(), piece);
  chunked += "0\r\n\r\n";
  // Three requests on one connection: a refused key with a chunked body, an unknown route with a
  // five-byte body, and a plain request. The last is understood only if both bodies before it were
  // consumed.
  const auto answers = harness.Exchange({chunked, "POST /nowhere HTTP/1.1\r\nHost: t\r\nContent-Length: 5\r\n\r\nbody!",
                                         "GET / HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n"});
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0].rfind("HTTP/1.1 401 Unauthorized\r\n", 0), 0u) << answers[0].substr(0, 200);
  EXPECT_EQ(answers[1].rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << answers[1].substr(0, 200);
  EXPECT_EQ(answers[2].rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answers[2];
  EXPECT_EQ(processor->FetchCalls(), 0);
}

// Header lines, the header and its fields are bounded: the answer says which, and the connection
// ends.
TEST(Limits, LongLinesLargeHeadersAndTooManyFields) {
  Harness harness(SingleSite(kKey));
  std::string manyFields;
  // A hundred fields, numbered 0 to 99; with Host the request has 101.
  for (int i = 0; i < 100; ++i) manyFields += fmt::format("X-Field-{}: {}\r\n", i, i);
  std::string largeHeader;
  // Each line stays below the limit for a line, and ten fields are few, so it is the total of over
  // 70000 bytes that gets refused.
  for (int i = 0; i < 10; ++i) largeHeader += fmt::format("X-Big-{}: {}\r\n", i, std::string(7000, 'v'));
  const std::string queue = std::string("/queue/") + kKey;
  // Each row breaks one bound and keeps the others. In the row just within, the cut drops
  // X-Field-0 and X-Field-1; the other 98 with Connection and Host make 100 fields. "X-Long: " has
  // 8 characters, so 8192 - 8 more give a line of exactly 8192. For 431 just the number is
  // compared, not the words after it.
  for (const auto& [request, status] : std::vector<std::pair<std::string, std::string>>{
           {"GET /" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: t\r\n\r\n", "414 URI Too Long"},
           {"GET / HTTP/1.1\r\nHost: t\r\nX-Long: " + std::string(9000, 'b') + "\r\n\r\n", "431 "},
           {"GET / HTTP/1.1\r\nHost: t\r\n" + manyFields + "\r\n", "431 "},
           {"GET / HTTP/1.1\r\n" + largeHeader + "\r\n", "431 "},
           // Just within: 99 fields and Host, a line of 8 KiB.
           {"GET " + queue + " HTTP/1.1\r\nHost: t\r\nConnection: close\r\n" + manyFields.substr(manyFields.find("X-Field-2:")) +
                "\r\n",
            "200 OK"},
           {"GET " + queue + " HTTP/1.1\r\nConnection: close\r\nX-Long: " + std::string(8192 - 8, 'c') + "\r\n\r\n",
            "200 OK"},
           {"GARBAGE\r\n\r\n", "400 Bad Request"},
       }) {
    SCOPED_TRACE(request.substr(0, 40));
    const std::string answer = harness.Raw(request);
    EXPECT_EQ(answer.rfind("HTTP/1.1 " + status, 0), 0u) << answer.substr(0, 200);
    // After such an error the server cannot tell where the next request begins, so it must
    // announce that it closes. The rows with 200 ask for the close themselves.
    if (!status.starts_with("200")) {
      EXPECT_EQ(testing::RawHeader(answer, "Connection"), "close");
    }
  }
}

// Headers that never end, bodies that stall and connections left idle are closed after their time
// limits (here a second each); connections beyond the cap are answered 503 and closed.
TEST(Limits, SlowIdleAndSurplusConnectionsAreClosed) {
  // Limits of one second keep the test short. The cap of four matches the four connections opened
  // below, which leaves no room for a fifth.
  config::Config config = SingleSite(kKey);
  config.HttpHeaderTimeout = 1;
  config.HttpBodyTimeout = 1;
  config.HttpIdleTimeout = 1;
  config.HttpMaxConnections = 4;
  auto processor = std::make_shared<FakeProcessor>();
  Harness harness(config, processor);
  const auto connect = [&] {
    const int fd = support::ConnectLoopback(harness.Port(), 30);
    EXPECT_GE(fd, 0);
    return fd;
  };
  const auto send = [](int fd, std::string_view data) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; without it the signal would
    // end the whole test program.
    EXPECT_EQ(::send(fd, data.data(), data.size(), MSG_NOSIGNAL), static_cast<ssize_t>(data.size()));
  };
  // Everything until the server closes the connection.
  const auto readAll = [](int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) text.append(buffer, static_cast<size_t>(n));
    // recv returns 0 when the other side has closed in order, and -1 for an error or a timeout on
    // this end.
    EXPECT_EQ(n, 0) << "closed by the server, not timed out here";
    ::close(fd);
    return text;
  };
  // The server's own count of what it cut, by reason.
  const auto dropped = [](std::string_view reason) {
    const std::string text = metrics::Exposition({});
    const std::string series = fmt::format("zarvel_http_connections_dropped_total{{reason=\"{}\"}} ", reason);
    // The number follows the series name and a space, and stod stops at the line's end. A missing
    // series gives -1 and fails the check above instead of reading from a wrong place.
    const size_t at = text.find(series);
    EXPECT_NE(at, std::string::npos) << series;
    return at == std::string::npos ? -1.0 : std::stod(text.substr(at + series.size()));
  };
  const std::vector<std::string> reasons = {"refused", "header_timeout", "body_timeout", "idle_timeout"};
  std::map<std::string, double> before;
  // The counters belong to the process and not to this server, so other tests may have raised
  // them. The check at the end uses the difference.
  for (const auto& reason : reasons) before[reason] = dropped(reason);

  const int header = connect();
  // The blank line that ends a header is missing, so the server keeps waiting for more.
  send(header, "GET / HTTP/1.1\r\nHost: t\r\n");
  const int body = connect();
  // Half of the ten announced bytes. The header is complete, so it is the body's time limit that
  // applies.
  send(body, "POST /trigger/" + std::string(kKey) + " HTTP/1.1\r\nHost: t\r\nContent-Length: 10\r\n\r\n12345");
  const int idle = connect();
  // A complete request that does not ask for a close, so the connection stays open after the
  // answer and goes idle.
  send(idle, "GET / HTTP/1.1\r\nHost: t\r\n\r\n");
  // Sends nothing at all, but still takes one of the four places.
  const int silent = connect();
  // The fifth connection is one too many.
  const std::string surplus = harness.Raw("GET / HTTP/1.1\r\nHost: t\r\n\r\n");
  // The refusal counts on the four others being open, so the extra connection has to come before
  // their second has passed.
  EXPECT_EQ(surplus.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << surplus;
  EXPECT_NE(surplus.find(R"({"data":false,"message":"Too many connections","status":503})"), std::string::npos);

  EXPECT_EQ(readAll(header), "") << "no answer to half a header";
  EXPECT_EQ(readAll(body), "");
  // Reads the answer and then the close in one go: the request was served, and the time limit
  // ended the connection afterwards.
  const std::string answered = readAll(idle);
  EXPECT_EQ(answered.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answered;
  EXPECT_TRUE(answered.ends_with(R"({"version":"1.1.2"})")) << answered;
  EXPECT_EQ(readAll(silent), "");
  EXPECT_EQ(processor->FetchCalls(), 0) << "half a body reaches no handler";
  // The connection with half a header and the silent one both count as header timeouts, which is
  // why that reason rises by two.
  const std::map<std::string, double> expected = {
      {"refused", 1}, {"header_timeout", 2}, {"body_timeout", 1}, {"idle_timeout", 1}};
  for (const auto& reason : reasons) EXPECT_EQ(dropped(reason) - before[reason], expected.at(reason)) << reason;
}

TEST(Recovery, AFailingHandlerGetsAnEmpty500AndTheServerGoesOn) {
  auto processor = std::make_shared<FakeProcessor>();
  // Both routes below read the counters for their answer, so both fail inside their handlers with
  // this text.
  processor->ThrowFromCounts("counter exploded: internal detail 77");
  Harness harness(SingleSite(kKey), processor);
  for (const std::string& path : {std::string("/queue/") + kKey, std::string("/trigger/") + kKey}) {
    SCOPED_TRACE(path);
    const auto result = call(harness, path.starts_with("/queue") ? "GET" : "POST", path,
                             path.starts_with("/queue") ? std::nullopt : std::optional<std::string>(""));
    ASSERT_TRUE(result) << describe(result);
    EXPECT_EQ(result->status, 500);
    // The body is empty, since the handler's text is internal. The headers are checked as well
    // because the HTTP library can report an exception in a header of its own.
    EXPECT_EQ(result->body, "");
    for (const auto& [name, value] : result->headers) {
      EXPECT_EQ(value.find("exploded"), std::string::npos) << name;
      EXPECT_EQ(name.find("EXCEPTION"), std::string::npos) << name;
    }
  }
  const auto recovered = harness.Log().WithMessage("Recovered from a failure in a request handler");
  ASSERT_EQ(recovered.size(), 2u);
  EXPECT_EQ(recovered[0].level, logging::Level::Error);
  // The cause is kept in the log, and the path next to it is masked, although the key was right.
  EXPECT_EQ(recovered[0].Find("error")->Text(), "counter exploded: internal detail 77");
  EXPECT_EQ(recovered[0].Find("path")->Text(), "/queue/****");
  // The same server still answers after two failures.
  expectAnswer(call(harness, "GET", "/"), 200, R"({"version":"1.1.2"})");
}

// Five requests with different outcomes each leave one line, and neither the right key nor text
// that contains it may be found there.
TEST(RequestLog, OneLinePerRequestWithTheKeyMasked) {
  Harness harness(SingleSite(kKey));
  ASSERT_TRUE(util::WriteFile(harness.BuildsDirectory() / "b7.apk", "apk"));
  const std::string key = kKey;
  call(harness, "GET", "/queue/" + key);
  // The query string is left out of the logged path: the line expected below ends with the masked
  // segment.
  call(harness, "GET", "/download/b7/" + key + "?token=1");
  call(harness, "GET", "/queue/" + key + "/");
  call(harness, "GET", "/queue/wrong-" + key);
  call(harness, "POST", "/queue/" + key, "{}");
  // A line may be written after its answer has reached the client, so the test waits for all five.
  ASSERT_TRUE(harness.WaitForRequestLog(5));
  auto lines = harness.RequestLog();
  ASSERT_EQ(lines.size(), 5u);
  for (const auto& line : lines) {
    SCOPED_TRACE(line);
    EXPECT_EQ(line.rfind("[HTTP] ", 0), 0u);
    EXPECT_NE(line.find("|       127.0.0.1 |"), std::string::npos);
    // The refused key "wrong-" plus the real one contains the real one, so this also covers keys
    // that did not match.
    EXPECT_EQ(line.find(key), std::string::npos);
  }
  // Each request's line, whatever their order.
  for (const auto& [status, tail] : std::vector<std::pair<std::string, std::string>>{
           {"| 200 |", "| GET     \"/queue/****\"\n"},
           {"| 200 |", "| GET     \"/download/b7/****\"\n"},
           {"| 301 |", "| GET     \"/queue/****/\"\n"},
           {"| 401 |", "| GET     \"/queue/****\"\n"},
           {"| 404 |", "| POST    \"/queue/****\"\n"},
       }) {
    const auto found = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find(status) != std::string::npos && line.ends_with(tail);
    });
    ASSERT_NE(found, lines.end()) << status << " " << tail;
    // A line that has been matched is removed, so two expected rows cannot be met by the same
    // line.
    lines.erase(found);
  }
  EXPECT_EQ(harness.Log().Text().find(key), std::string::npos);
}

TEST(Start, LogsTheAddressAndReportsListenFailures) {
  support::CapturedLogger log;
  // Meant for addresses that fail: Start then returns its error at once. With a working address it
  // would serve and not come back, since nothing here stops it.
  const auto start = [&](std::string host, int64_t port) {
    config::Config config = SingleSite(kKey);
    config.Host = std::move(host);
    config.Port = port;
    auto server = NewServer(config, std::make_shared<FakeProcessor>(), log.logger, "1.1.2");
    return server->Start();
  };

  // A port that another socket holds.
  const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(holder, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port in the address is still zero, so the system picks a free one; getsockname then tells
  // which. The socket keeps listening until the first start has failed.
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const int taken = ntohs(address.sin_port);

  const auto inUse = start("127.0.0.1", taken);
  ASSERT_FALSE(inUse);
  EXPECT_EQ(inUse.error().Message(), fmt::format("listen tcp 127.0.0.1:{}: bind: Address already in use", taken));
  ::close(holder);

  const auto unbracketed = start("::1", 8080);
  ASSERT_FALSE(unbracketed);
  // Just the beginning is compared, up to the reason. Without brackets the colons of the host
  // cannot be told from the one before the port.
  EXPECT_EQ(unbracketed.error().Message().rfind("listen tcp ::1:8080: too many colons in address", 0), 0u)
      << unbracketed.error().Message();
  const auto unclosed = start("[::1", 8080);
  ASSERT_FALSE(unclosed);
  EXPECT_EQ(unclosed.error().Message(), "listen tcp [::1:8080: missing ']' in address");

  const auto starting = log.sink->WithMessage("HTTP server starting");
  // The line is written before the address is examined or bound, so all three failed starts have
  // logged it, with the address as it was configured.
  ASSERT_EQ(starting.size(), 3u);
  EXPECT_EQ(starting[0].Find("address")->Text(), fmt::format("127.0.0.1:{}", taken));
  EXPECT_EQ(starting[1].Find("address")->Text(), "::1:8080");
}

TEST(Start, ServesOnABracketedIPv6Host) {
  support::CapturedLogger log;
  config::Config config = SingleSite(kKey);
  config.Host = "[::1]";
  // Port 0 lets the system choose; Bind returns the port it got, which the client needs.
  config.Port = 0;
  std::vector<std::string> requestLog;
  ServerOptions options;
  // Called from the server's side while requests run, so the vector is read after the server has
  // stopped and its thread is joined.
  options.requestLog = [&](std::string_view line) { requestLog.emplace_back(line); };
  auto server = NewServer(config, std::make_shared<FakeProcessor>(), log.logger, "1.1.2", options);
  const auto port = server->Bind();
  if (!port) GTEST_SKIP() << "no IPv6 loopback here: " << port.error().Message();
  // Bind has already opened the socket, so the client can connect even if this thread is slow to
  // begin serving.
  std::thread serving([&] { EXPECT_TRUE(server->Start()); });
  httplib::Client client("::1", *port);
  client.set_address_family(AF_INET6);
  const auto result = client.Get("/");
  server->Stop();
  // Stop and join come before the first ASSERT. A failed one leaves the test early, and destroying
  // a thread that is still joinable would end the program.
  serving.join();
  ASSERT_TRUE(result) << describe(result);
  EXPECT_EQ(result->body, R"({"version":"1.1.2"})");
  // The brackets are kept in the log, and the port is the configured 0, not the one that was
  // chosen.
  EXPECT_EQ(log.sink->WithMessage("HTTP server starting")[0].Find("address")->Text(), "[::1]:0");
  ASSERT_EQ(requestLog.size(), 1u);
  // The client address is written without brackets and is padded to the same 15 characters as an
  // IPv4 address.
  EXPECT_NE(requestLog[0].find("|             ::1 | GET "), std::string::npos) << requestLog[0];
}

}  // namespace
}  // namespace zarvel::api

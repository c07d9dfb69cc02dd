// The routing table, the request log's masking and line, and the key comparison, without HTTP.
#include "api/router.h"

#include <gtest/gtest.h>

#include "api/middleware.h"
#include "api/request_log.h"

namespace zarvel::api {
namespace {

// Builds a table of five routes for Resolve to search. The handler does nothing because the tests
// look at which route is chosen and never run it; the second argument stays empty throughout.
Router apiRoutes() {
  Router router;
  const Handler none = [](Request&, Response&) {};
  router.GET("/", {}, none);
  router.POST("/trigger/:server_key", {}, none);
  router.GET("/queue/:server_key", {}, none);
  router.GET("/download/:build_id/:server_key", {}, none);
  router.POST("/keystores/generate/:server_key", {}, none);
  return router;
}

TEST(Router, ResolvesRoutesRedirectsAndMisses) {
  const Router router = apiRoutes();
  using Kind = Router::Resolution::Kind;
  // One expected resolution. The fields after kind have defaults, so a NotFound row can stop
  // there; the loop below reads pattern and params for Found, and location and status for
  // Redirect.
  struct Case {
    std::string method, path;
    Kind kind;
    std::string pattern{};  // Found
    std::vector<std::pair<std::string, std::string>> params{};
    std::string location{};  // Redirect
    int status = 0;
  };
  // A parameter may match an empty segment, so "/queue/" is found with an empty key, while
  // "/queue" lacks the segment and misses. One surplus trailing slash redirects if the path
  // without it is a route of the same method: "/queue/k/" goes to "/queue/k", but "/queue/k//"
  // misses. GET gets 301 and POST 307, which makes the client repeat the method and body.
  const std::vector<Case> cases = {
      {"GET", "/", Kind::Found, "/", {}, "", 0},
      {"GET", "/queue/k", Kind::Found, "/queue/:server_key", {{"server_key", "k"}}, "", 0},
      {"GET", "/queue/", Kind::Found, "/queue/:server_key", {{"server_key", ""}}, "", 0},
      {"GET", "/download/42/k", Kind::Found, "/download/:build_id/:server_key", {{"build_id", "42"}, {"server_key", "k"}}},
      {"GET", "/download//k", Kind::Found, "/download/:build_id/:server_key", {{"build_id", ""}, {"server_key", "k"}}},
      {"GET", "/download/42/", Kind::Found, "/download/:build_id/:server_key", {{"build_id", "42"}, {"server_key", ""}}},
      {"POST", "/trigger/a b", Kind::Found, "/trigger/:server_key", {{"server_key", "a b"}}},
      {"POST", "/keystores/generate/k", Kind::Found, "/keystores/generate/:server_key", {{"server_key", "k"}}},
      {"GET", "/queue/k/", Kind::Redirect, "", {}, "/queue/k", 301},
      {"POST", "/trigger/k/", Kind::Redirect, "", {}, "/trigger/k", 307},
      {"GET", "/download/42/k/", Kind::Redirect, "", {}, "/download/42/k", 301},
      {"GET", "//", Kind::Redirect, "", {}, "/", 301},
      {"GET", "/queue/k//", Kind::NotFound},
      {"GET", "/queue", Kind::NotFound},
      {"GET", "/queue/k/x", Kind::NotFound},
      {"POST", "/queue/k", Kind::NotFound},
      {"GET", "/trigger/k", Kind::NotFound},
      {"GET", "/trigger/k/", Kind::NotFound},
      {"GET", "/Queue/k", Kind::NotFound},
      {"GET", "", Kind::NotFound},
      {"GET", "queue/k", Kind::NotFound},
      {"GET", "*", Kind::NotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    const auto resolution = router.Resolve(c.method, c.path);
    // Stops at a wrong kind, because the checks below dereference the route.
    ASSERT_EQ(resolution.kind, c.kind);
    if (c.kind == Kind::Found) {
      EXPECT_EQ(resolution.route->pattern, c.pattern);
      EXPECT_EQ(resolution.params, c.params);
    }
    if (c.kind == Kind::Redirect) {
      EXPECT_EQ(resolution.location, c.location);
      EXPECT_EQ(resolution.status, c.status);
    }
  }
}

TEST(RequestLog, MasksTheKeySegment) {
  // Masking goes by position and needs no routing table: the last non-empty segment is hidden once
  // another comes before it. So "/download/42/" hides the build id, and "/queue/" has nothing to
  // hide. An encoded slash (%2F) does not split a segment.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/queue/k3y", "/queue/****"},
      {"/download/42/k3y", "/download/42/****"},
      {"/trigger/k3y/", "/trigger/****/"},
      {"/keystores/generate/k3y", "/keystores/generate/****"},
      {"/download/..%2F..%2Fetc/k3y", "/download/..%2F..%2Fetc/****"},
      {"/download/42/", "/download/****/"},
      {"/queue/", "/queue/"},
      {"/queue", "/queue"},
      {"/", "/"},
      {"/favicon.ico", "/favicon.ico"},
      {"", ""},
  };
  for (const auto& [path, masked] : cases) EXPECT_EQ(MaskRequestPath(path), masked) << path;
}

TEST(RequestLog, LineHoldsTimeStatusLatencyClientMethodAndQuotedPath) {
  RequestLogEntry entry;
  entry.time = std::chrono::system_clock::now();
  entry.status = 404;
  entry.latency = std::chrono::microseconds(1500);
  entry.clientAddress = "127.0.0.1";
  entry.method = "POST";
  // The line break sits in the last segment, so the mask swallows it. Escaping is tested
  // separately below with a one-segment path, which is left unmasked.
  entry.path = "/queue/se\ncret";
  const std::string line = FormatRequestLogLine(entry);
  EXPECT_EQ(line.rfind("[HTTP] ", 0), 0u);
  // The columns are padded: latency right-aligned to 13 characters, the address to 15, the method
  // left-aligned to 7.
  EXPECT_NE(line.find(" | 404 |         1.5ms |       127.0.0.1 | POST    \"/queue/****\"\n"), std::string::npos) << line;
  entry.path = "/x\x01\n";
  EXPECT_TRUE(FormatRequestLogLine(entry).ends_with("\"/x\\x01\\n\"\n")) << "control bytes cannot break the line";
}

TEST(KeyCheck, ConstantTimeEquality) {
  EXPECT_TRUE(ConstantTimeEquals("", ""));
  EXPECT_TRUE(ConstantTimeEquals("abc", "abc"));
  EXPECT_FALSE(ConstantTimeEquals("abc", "abd"));
  EXPECT_FALSE(ConstantTimeEquals("abc", "abcabc"));
  EXPECT_FALSE(ConstantTimeEquals("abcabc", "abc"));
  EXPECT_FALSE(ConstantTimeEquals("", "abc"));
  EXPECT_FALSE(ConstantTimeEquals("abc", ""));
  // The explicit length 3 keeps the bytes after the NUL; a comparison that stopped at the NUL
  // would call the two equal.
  EXPECT_FALSE(ConstantTimeEquals(std::string("a\0b", 3), "a"));
}

}  // namespace
}  // namespace zarvel::api

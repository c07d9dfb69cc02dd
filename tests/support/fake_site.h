// FakeSite: a real HTTP server on 127.0.0.1, on a port of its own, that stands in for a Zarvel
// site (or any other HTTP peer) in tests.
//
// Each test scripts the routes it needs, by method and exact path (percent-decoded, as the server
// sees it):
//
//   testing::FakeSite site;
//   site.On("GET", "/api/v1/builds/pending/key", {{404, "not here"}, {200, R"({"builds": []})"}});
//   site.On("POST", "/api/v1/builds/42/status/key", [](const testing::SiteRequest& request) {
//     return testing::SiteAnswer{200, "OK"};
//   });
//   ... run the code under test against site.URL() ...
//   ASSERT_TRUE(site.WaitForRequests("/api/v1/builds/42/status/key", 1));
//   EXPECT_EQ(site.Requests("/api/v1/builds/42/status/key")[0].Body, "...");
//
// A route answers with its scripted answers in turn, repeating the last one; a handler route calls
// its handler for every request. Requests to a route nobody scripted get the default handler
// (SetDefault), or 404 with an empty body. Every request is recorded as it arrives, before it is
// answered, so a test can wait for the N-th request on a path without sleeping. Hold makes a
// route's requests wait (after being recorded) until Release, for tests of slow sites. An answer
// can also be cut short: the server announces the whole body but closes the connection after
// sending part of it; or be made of pieces that a function hands out for as long as the client
// reads (an endless answer). A site may listen on [::1] instead of 127.0.0.1.
//
// Thread safety: every operation may be called from any thread, also while requests are served.
// The destructor releases held requests and stops the server.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zarvel::testing {

struct SiteAnswer {
  SiteAnswer() = default;
  SiteAnswer(int status, std::string body = "", std::string contentType = "application/json",
             std::vector<std::pair<std::string, std::string>> headers = {})
      : Status(status), Body(std::move(body)), ContentType(std::move(contentType)), Headers(std::move(headers)) {}

  int Status = 200;
  std::string Body;
  std::string ContentType = "application/json";
  std::vector<std::pair<std::string, std::string>> Headers;
  // When set, the server announces Body plus this many more bytes, sends Body and closes the
  // connection: the client sees a body that breaks off.
  std::optional<size_t> CutShortBy;
  // When set, the body is sent in chunks, each the next text this returns, until it returns an
  // empty one or the client stops reading; Body and CutShortBy are then ignored. The function is
  // called from the server's thread and must not wait for the test.
  std::function<std::string()> Pieces;
};

struct SiteRequest {
  std::string Method;
  std::string Path;  // percent-decoded
  std::string Query;  // the query parameters as name=value pairs joined by "&", decoded
  std::string Body;
  std::vector<std::pair<std::string, std::string>> Headers;

  // The first header of that name (case-insensitive), or nothing.
  std::optional<std::string> Header(std::string_view name) const;
};

using SiteHandler = std::function<SiteAnswer(const SiteRequest&)>;

class FakeSite {
 public:
  // Listens on `host`: "127.0.0.1" or "::1". Throws when the address cannot be bound.
  explicit FakeSite(std::string host = "127.0.0.1");
  ~FakeSite();
  FakeSite(const FakeSite&) = delete;
  FakeSite& operator=(const FakeSite&) = delete;

  // "http://127.0.0.1:<port>" (or "http://[::1]:<port>"), without a trailing slash.
  std::string URL() const;
  int Port() const;

  // Scripts a route; a later call for the same method and path replaces the script.
  void On(std::string method, std::string path, std::vector<SiteAnswer> answers);
  void On(std::string method, std::string path, SiteHandler handler);
  // Answers requests that match no route.
  void SetDefault(SiteHandler handler);

  // Requests to the route wait until Release. Release lets every waiting and later request pass.
  void Hold(std::string method, std::string path);
  void Release(std::string method, std::string path);

  // Every request so far, in order of arrival; or those to one path (any method).
  std::vector<SiteRequest> Requests() const;
  std::vector<SiteRequest> Requests(std::string_view path) const;
  size_t Count(std::string_view path) const { return Requests(path).size(); }
  // Waits until `count` requests to the path have arrived; false on time-out.
  bool WaitForRequests(std::string_view path, size_t count,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// An endless piece source of SiteAnswer::Pieces: 64 KiB of "x" each time.
std::function<std::string()> EndlessPieces();
// The pieces of an endless gzip stream (to send with "Content-Encoding: gzip"): each piece is a
// few hundred bytes on the wire and 64 MiB of zero bytes once decoded.
std::function<std::string()> EndlessGzipPieces();

// A port on 127.0.0.1 that nothing listens on (it was free a moment ago), for tests of a site that
// refuses connections.
int ClosedLoopbackPort();

// A TCP connection to `port` on 127.0.0.1 (close-on-exec, reads that give up after
// `receiveTimeoutSeconds` when it is not 0), or -1 when it cannot be made.
int ConnectLoopback(int port, int receiveTimeoutSeconds = 0);

}  // namespace zarvel::testing

// A small HTTP client over libcurl, shared by the site client and the asset downloader.
//
// Every request gets an easy handle of its own, follows redirects (at most 10), takes proxies from
// the environment (http_proxy, https_proxy, no_proxy), speaks only HTTP and HTTPS, and is bounded
// by one time-out that covers the whole request: connecting, sending, redirects and reading the
// answer. The answer's body is either collected in memory (Do), handed over piece by piece as it
// arrives (Stream), or written into a file (DownloadToFile).
//
// Bytes that can never stand in a URL (controls, space, and bytes outside ASCII) are sent
// percent-encoded in the path and query, so a key or build id with a space reaches the server
// as "%20"; everything else of the URL is sent as given.
//
// Limits (ClientLimits) bound what outside peers can make the server do. A peer check is made on
// every address the client is about to connect to, before the connection is opened (so a refused
// address gets no packet), and again on the peer of the connection a request actually goes out
// on, before its first byte: whatever DNS answers and wherever redirects lead (each hop is
// checked), a refused peer gets no request. With a peer check, proxies from the environment are
// not used, since the peer would then be the proxy. A body limit counts the answer's body as it
// arrives, after content decoding, so a compressed answer is held to its decoded size. libcurl
// itself refuses an answer whose head passes 300 KiB ("Too large response headers"), and a
// request follows at most 10 redirects.
//
// Errors are libcurl's own texts ("Failed to connect to 127.0.0.1 port 1 after 0 ms: Couldn't
// connect to server"), the peer check's ("destination refused: ..."), or "answer body larger than
// N bytes". They do not add the URL, but a text of libcurl's may quote parts of it:
// callers whose URLs carry secrets mask the text (util/mask.h).
//
// Thread safety: an HttpClient holds only its settings; any number of threads may call Do and
// Stream on one client at once.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "site/destination.h"
#include "util/error.h"

namespace zarvel::site {

// Why a request failed, as far as it tells whether another attempt could do better.
enum class FailureKind {
  Transport,  // connecting, sending or reading failed, or the time ran out: worth another try
  Refused,    // the peer check refused every address the request could use
  TooLarge,   // the answer's body passed its limit
};

struct ClientLimits {
  // The most bytes of one answer's body, counted after content decoding; 0: no limit.
  uint64_t MaxBodyBytes = 0;
  // Decides on every peer before connecting and before sending; unset: any peer.
  PeerCheck CheckPeer;
};

struct HttpRequest {
  std::string Method = "GET";
  std::string URL;
  std::vector<std::pair<std::string, std::string>> Headers;
  std::optional<std::string> Body;  // sent as is; none: no body
};

// The status line and headers of the final answer (after redirects).
struct ResponseHead {
  int StatusCode = 0;
  std::string Reason;  // "Not Found"; the standard text when the server sent none
  std::vector<std::pair<std::string, std::string>> Headers;

  // "404 Not Found".
  std::string StatusText() const;
  // The first header of that name (case-insensitive), or nothing.
  std::optional<std::string> Header(std::string_view name) const;
};

struct HttpResponse {
  ResponseHead Head;
  std::string Body;
  // Set when the answer's head arrived but reading its body failed (connection lost, time-out);
  // Body then holds what was read.
  std::optional<Error> BodyError;
};

// What Stream calls as the answer arrives. An error from either stops the transfer and is what
// Stream returns.
struct BodyHandler {
  // Once, when the final answer's head is in, before any body byte (also for an empty body).
  std::function<Status(const ResponseHead& head)> OnHead;
  // For each piece of the body, in order.
  std::function<Status(std::string_view piece)> OnData;
};

class HttpClient {
 public:
  // `timeout` bounds each whole request; zero or less means no time-out.
  explicit HttpClient(std::chrono::milliseconds timeout, ClientLimits limits = {});

  std::chrono::milliseconds Timeout() const { return timeout_; }
  const ClientLimits& Limits() const { return limits_; }

  // Each operation sets `*failure` (when given) to the kind of its error; it is left alone on
  // success.

  // Sends the request and reads the whole answer. An error means no answer arrived (bad URL,
  // transport failure, time-out before the head, a refused peer); a failure while reading the
  // body, the body limit included, comes back as the answer's BodyError.
  Result<HttpResponse> Do(const HttpRequest& request, FailureKind* failure = nullptr) const;

  // Sends the request and hands the answer to `handler` as it arrives. Returns the head, or the
  // first error: the transport's, the limits', or the handler's (a Transport failure).
  Result<ResponseHead> Stream(const HttpRequest& request, const BodyHandler& handler,
                              FailureKind* failure = nullptr) const;

  // Streams the answer's body into `destination`, created or truncated with `mode` (before the
  // umask) once `checkHead` has accepted the head; a refused head leaves the file untouched.
  // Errors: the transport's, the limits', checkHead's, or the file's ("open <path>: <reason>"). A
  // body that breaks off or passes the limit leaves the part written.
  Result<ResponseHead> DownloadToFile(const HttpRequest& request, const std::filesystem::path& destination,
                                      const std::function<Status(const ResponseHead& head)>& checkHead,
                                      mode_t mode = 0666, FailureKind* failure = nullptr) const;

 private:
  std::chrono::milliseconds timeout_;
  ClientLimits limits_;
};

// The URL with every byte that cannot stand in a URL (below 0x21, 0x7F and above) written as
// %XX, from the path on; scheme and authority are left as they are.
std::string EncodeUnsafeURLBytes(std::string_view url);

// Whether the URL can be sent at all (after EncodeUnsafeURLBytes): a scheme, a host, a valid port.
// The error is libcurl's text without the URL ("Port number was not a decimal number between 0
// and 65535").
Status CheckURL(std::string_view url);

// The standard reason phrase of a status code ("Not Found"), or empty.
std::string_view StandardReason(int statusCode);

}  // namespace zarvel::site

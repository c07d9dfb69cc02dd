// The API's routes: requests and answers as the handlers see them, and the table that maps a
// method and a path to its middleware and handler.
//
// A route's pattern is a path of segments; a segment ":name" is a parameter that takes exactly
// one segment of the request path (which the HTTP layer has percent-decoded), the empty one
// included: "/queue/" reaches the queue route with an empty key, which the key check answers. A
// path that matches no route of its method but would match one without its trailing slash is
// redirected there, with 301 for GET and 307 for the other methods (so that the body is sent
// again). HEAD reaches only the GET routes marked to answer it. Anything else is not found; a route with another method counts as no route at all.
//
// Thread safety: routes are added before the server starts; Resolve may then be called from any
// number of threads at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/error.h"
#include "util/files.h"

namespace zarvel::api {

struct Request {
  std::string method;
  std::string path;  // percent-decoded
  std::string body;
  // The path parameters of the matched route, by name.
  std::vector<std::pair<std::string, std::string>> params;
  // "site_key": the per-site key, set by the key check in multi-site mode; empty otherwise.
  std::string siteKey;
  // The request's header fields as sent, in order.
  std::vector<std::pair<std::string, std::string>> headers;

  // The parameter's value; empty when the route has no such parameter.
  std::string Param(std::string_view name) const;
  // The value of the first header field of that name (any case); unset when there is none.
  std::optional<std::string> Header(std::string_view name) const;
};

// A body streamed from an open file, which it owns and closes.
struct FileBody {
  FileBody(util::UniqueFd fd, uint64_t size) : fd(std::move(fd)), size(size) {}

  const util::UniqueFd fd;
  const uint64_t size;
  // The part of the file to send (a byte range): from `offset`, `length` bytes; the whole file
  // unless a handler narrows it.
  uint64_t offset = 0;
  uint64_t length = size;
  // Called once when the answer is done: the bytes sent and, when the body could not be sent
  // whole, why.
  std::function<void(uint64_t sent, const std::optional<Error>& failure)> done;
};

struct Response {
  int status = 200;
  std::string contentType;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // When set, the body is the file, not `body`.
  std::shared_ptr<FileBody> file;
};

using Handler = std::function<void(Request&, Response&)>;
// A step before the handler. It returns false after answering the request itself, which then
// goes no further.
using Middleware = std::function<bool(Request&, Response&)>;

struct Route {
  std::string method;
  std::string pattern;
  std::vector<std::string> segments;
  std::vector<Middleware> middleware;
  Handler handler;
  // HEAD reaches this GET route too; the answer then goes without its body.
  bool answersHead = false;
  // The handler may wait long (on a site, on a program): it runs off the I/O threads.
  bool mayWait = false;
};

class Router {
 public:
  void Handle(std::string method, std::string pattern, std::vector<Middleware> middleware, Handler handler);
  void GET(std::string pattern, std::vector<Middleware> middleware, Handler handler) {
    Handle("GET", std::move(pattern), std::move(middleware), std::move(handler));
  }
  void POST(std::string pattern, std::vector<Middleware> middleware, Handler handler) {
    Handle("POST", std::move(pattern), std::move(middleware), std::move(handler));
  }

  // Marks the route of `method` and `pattern` (added before).
  void AnswerHead(std::string_view pattern);
  void MayWait(std::string_view method, std::string_view pattern);

  struct Resolution {
    enum class Kind { Found, Redirect, NotFound };
    Kind kind = Kind::NotFound;
    const Route* route = nullptr;                                  // Found
    std::vector<std::pair<std::string, std::string>> params;      // Found
    std::string location;                                          // Redirect: the path without its slash
    int status = 0;                                                // Redirect: 301 or 307
  };
  Resolution Resolve(std::string_view method, std::string_view path) const;

 private:
  std::vector<Route> routes_;
};

}  // namespace zarvel::api

/*
 * Keeps routes in the order they were added and finds the one for a method and path by comparing
 * segments. Handle splits each pattern once; Resolve splits the request path the same way, takes
 * the first route that fits, and otherwise tries again without a trailing slash. The marking calls
 * change only routes already in the list, so they must come after Handle.
 */
#include "api/router.h"

#include <unistd.h>

#include "util/strings.h"

namespace zarvel::api {
namespace {

// "/a/b/" -> {"a", "b", ""}; "/" -> {""}. A path that does not begin with "/" has no segments.
std::vector<std::string_view> splitPath(std::string_view path) {
  // The segments are views into `path`, valid only while its characters are.
  std::vector<std::string_view> segments;
  if (path.empty() || path.front() != '/') return segments;
  path.remove_prefix(1);
  while (true) {
    const size_t slash = path.find('/');
    segments.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return segments;
}

// Whether the route serves requests of `method`: its own, and HEAD for a GET route that answers it.
bool serves(const Route& route, std::string_view method) {
  return route.method == method || (method == "HEAD" && route.answersHead);
}

bool match(const Route& route, const std::vector<std::string_view>& segments,
           std::vector<std::pair<std::string, std::string>>* params) {
  // No segments means no leading slash; without this test such a path would match a pattern that
  // lacks one too.
  if (segments.empty() || route.segments.size() != segments.size()) return false;
  for (size_t i = 0; i < segments.size(); ++i) {
    const std::string& expected = route.segments[i];
    if (!expected.empty() && expected.front() == ':') continue;
    if (expected != segments[i]) return false;
  }
  // Filled only once every segment has matched, so a failed try leaves `params` alone.
  // "/metrics/abc" against "/metrics/:server_key" gives "server_key" the value "abc".
  if (params != nullptr) {
    params->clear();
    for (size_t i = 0; i < segments.size(); ++i) {
      const std::string& expected = route.segments[i];
      if (!expected.empty() && expected.front() == ':') params->emplace_back(expected.substr(1), segments[i]);
    }
  }
  return true;
}

}  // namespace

std::string Request::Param(std::string_view name) const {
  for (const auto& [key, value] : params) {
    if (key == name) return value;
  }
  return {};
}

std::optional<std::string> Request::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (util::EqualFoldASCII(key, name)) return value;
  }
  return std::nullopt;
}

void Router::AnswerHead(std::string_view pattern) {
  for (Route& route : routes_) {
    if (route.method == "GET" && route.pattern == pattern) route.answersHead = true;
  }
}

void Router::MayWait(std::string_view method, std::string_view pattern) {
  for (Route& route : routes_) {
    if (route.method == method && route.pattern == pattern) route.mayWait = true;
  }
}

void Router::Handle(std::string method, std::string pattern, std::vector<Middleware> middleware, Handler handler) {
  Route route{std::move(method), std::move(pattern), {}, std::move(middleware), std::move(handler)};
  // The segments are copied into owned strings, since views into the pattern could dangle once the
  // route is moved into the list.
  for (const auto segment : splitPath(route.pattern)) route.segments.emplace_back(segment);
  routes_.push_back(std::move(route));
}

Router::Resolution Router::Resolve(std::string_view method, std::string_view path) const {
  Resolution resolution;
  const auto segments = splitPath(path);
  for (const Route& route : routes_) {
    if (serves(route, method) && match(route, segments, &resolution.params)) {
      resolution.kind = Resolution::Kind::Found;
      // Points into the route list, so adding a route afterwards may invalidate it.
      resolution.route = &route;
      return resolution;
    }
  }
  resolution.params.clear();
  // The size test keeps "/" from being trimmed to nothing. With "/metrics/:server_key", a GET of
  // "/metrics/" was already found above with an empty key, while "/metrics/abc/" has one segment
  // too many and is redirected to "/metrics/abc".
  if (path.size() > 1 && path.back() == '/') {
    const std::string_view trimmed = path.substr(0, path.size() - 1);
    const auto trimmedSegments = splitPath(trimmed);
    for (const Route& route : routes_) {
      if (serves(route, method) && match(route, trimmedSegments, nullptr)) {
        resolution.kind = Resolution::Kind::Redirect;
        resolution.location = std::string(trimmed);
        resolution.status = method == "GET" || method == "HEAD" ? 301 : 307;
        return resolution;
      }
    }
  }
  return resolution;
}

}  // namespace zarvel::api

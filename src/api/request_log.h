// The request log: one line per request on standard output, written when the answer is done.
//
//   [HTTP] 2024/05/01 - 14:03:27 | 200 |      1.2345ms |       127.0.0.1 | GET     "/queue/****"
//
// The fields are the local time the answer ended, the status code, the latency (from the end of
// the request's header to the end of the answer), the client's address (the connection's peer;
// forwarding headers are not trusted), the method and the path as the client sent it, without its
// query, quoted with backslash escapes so that no byte of it can break the line.
//
// Keys travel as the last segment of every keyed route, so the path's last segment that carries
// text is masked: "/download/42/k3y" -> "/download/42/****", "/queue/k3y/" -> "/queue/****/".
// The first segment names the route and is kept: "/queue/", "/" and "/favicon.ico" stay whole.
//
// Thread safety: pure functions.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace zarvel::api {

std::string MaskRequestPath(std::string_view path);

struct RequestLogEntry {
  std::chrono::system_clock::time_point time;
  int status = 0;
  std::chrono::nanoseconds latency{0};
  std::string clientAddress;
  std::string method;
  std::string path;  // as sent, without the query; masked here
};

// The line, ending in a line feed.
std::string FormatRequestLogLine(const RequestLogEntry& entry);

}  // namespace zarvel::api

// Server: the HTTP API that the Zarvel site calls.
//
//   GET  /                                 the version (single-site) or a redirect to the product
//                                          page (multi-site); no key
//   POST /trigger/:server_key              fetch the site's pending builds and queue the new ones
//                                          (503 once the server is stopping)
//   GET  /queue/:server_key                the pending and processing counts
//   GET  /download/:build_id/:server_key   the build's artifact, streamed from ./storage/builds
//   GET  /assetlinks/:build_id/:server_key the Digital Asset Links statement of a signed release
//                                          build, from ./storage/builds (android/signing.h)
//   POST /keystores/generate/:server_key   a new signing keystore (keystore/keystore.h)
//   GET  /metrics/:server_key              the server's metrics (metrics_route.h)
//
// Every keyed route runs the key check first (middleware.h). Answers are JSON objects
// (answers.h); a path or method that matches no route gets 404 "404 page not found" in plain
// text, and a path that differs from a route by a trailing slash is redirected (router.h). A
// failure that escapes a handler is logged and answered 500 with an empty body; nothing of it
// reaches the client, and the server goes on serving. Each request is logged on standard output
// with its key masked (request_log.h).
//
// Keystore generation runs for at most two requests at once; others wait their turn, and one that
// has waited 30 s gets 503 "Keystore generation busy".
//
// The HTTP layer is event-driven (Boost.Beast's parser over Asio): a few I/O threads
// (`http_io_threads`) serve every connection, so an idle or slow connection costs memory, never a
// thread. Handlers that may wait (a trigger waits on the site for minutes, a keystore on keytool)
// run on a thread pool that grows as needed (thread_pool.h), so that they hold up no other
// request; the quick ones (queue, root, download, statement, metrics) run on the I/O thread.
//
// Limits, each answered and then the connection closed:
// - the request line and each header line hold at most 8 KiB (414 for the request line, 431 for a
//   header line), all of the header at most 64 KiB and 100 fields (431);
// - the header must be complete within `http_header_timeout` seconds of its first byte (of the
//   connection's start for its first request), a body read stalls at most `http_body_timeout`
//   seconds, as does a write of the answer; a connection waits at most `http_idle_timeout` seconds
//   for its next request;
// - at most `http_max_connections` connections at once: one beyond is answered 503 and closed.
// A request body is read only once the route and its key check have taken the request (a wrong
// key gets 401 whatever the body). It may hold 1 MiB: a declared length above it is answered 413
// without reading the body and the connection closed; a chunked body is cut at the limit (413).
// A body that is not used (a refused request, the rest of one cut at the limit, a body sent to a
// route that takes none) is read and dropped so that the connection stays in step, up to
// `discardBytes` over the connection's life; a body that would take more is not read, and the
// connection is closed after the answer.
//
// Downloads answer HEAD as GET without the body, honour one byte range (206 with Content-Range,
// 416 when it lies outside the file, Accept-Ranges: bytes; If-Range against Last-Modified), name the
// file as RFC 6266 says (filename="..." and filename*=UTF-8''...), and are sent from the file with
// sendfile(2), never read into memory.
//
// Thread safety: handlers run on many threads at once and share only the processor (which locks
// itself), the read-only configuration and the logger. Start is called once, on a thread of its
// own; Bind and Stop are for tests and may be called from another thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "api/middleware.h"
#include "api/processor.h"
#include "api/router.h"
#include "api/thread_pool.h"
#include "config/config.h"
#include "keystore/generation_slots.h"
#include "keystore/keystore.h"
#include "logging/logger.h"
#include "util/error.h"

namespace zarvel::api {

// Where the server reads and writes; the defaults are the production ones.
struct ServerOptions {
  // Where finished artifacts and their statements are looked for.
  std::filesystem::path buildsDirectory = "./storage/builds";
  // How keystores are made (the keytool program, the temporary directory, keytool's time limit).
  keystore::GenerateOptions keystore{};
  // How many keystore generations may run at once; unset: a set of two slots of the server's own.
  std::shared_ptr<keystore::GenerationSlots> keystoreSlots{};
  // How long a keystore request waits for a slot, from its arrival, before 503 "Keystore
  // generation busy".
  std::chrono::milliseconds keystoreWait = std::chrono::seconds(30);
  // Receives each request log line, line feed included; unset: standard output.
  std::function<void(std::string_view line)> requestLog{};
  ThreadPoolOptions threads{};
  // The largest request body accepted.
  size_t maxBodyBytes = 1 << 20;
  // The most of an artifact handed to the kernel at once while streaming it (sendfile(2): none of
  // it passes through the server's memory).
  size_t streamChunkBytes = 1 << 20;
  // The longest request line or header line, the largest header, the most header fields.
  size_t maxLineBytes = 8 * 1024;
  size_t maxHeaderBytes = 64 * 1024;
  size_t maxHeaderFields = 100;
  // The most of unused request bodies one connection may have the server read and drop.
  uint64_t discardBytes = 4 << 20;
};

class Server {
 public:
  Server(config::Config config, std::shared_ptr<Processor> processor, std::shared_ptr<logging::Logger> logger,
         std::string version, ServerOptions options = {});
  // Stops serving, when Start still runs.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds (Bind) unless that was done, listens and serves until
  // Stop (in production: until the process ends). Returns only when listening fails, with the
  // error ("listen tcp <address>: bind: Address already in use"), or after Stop. An IPv6 host is
  // written in brackets ("[::1]"); an empty host means every IPv4 address.
  Status Start();

  // Logs "HTTP server starting" with the address "<host>:<port>" and binds the listening socket
  // there, ahead of Start; port 0 in the configuration takes a free port. Returns the port; a
  // second call returns it again. Start binds by itself when this was not called.
  Result<int> Bind();
  // Ends Start: stops accepting, then waits for the requests in progress.
  void Stop();

 private:
  struct Engine;
  friend class Connection;

  void setupRoutes();
  void handleRoot(Request& request, Response& response);
  void handleTrigger(Request& request, Response& response);
  void handleQueue(Request& request, Response& response);
  void handleDownload(Request& request, Response& response);
  void handleAssetLinks(Request& request, Response& response);
  void handleGenerateKeystore(Request& request, Response& response);

  const config::Config config_;
  const std::shared_ptr<Processor> processor_;
  const std::shared_ptr<logging::Logger> logger_;
  const std::string version_;
  const ServerOptions options_;
  const AuthMiddleware auth_;
  const std::shared_ptr<keystore::GenerationSlots> keystoreSlots_;
  Router router_;
  std::unique_ptr<Engine> engine_;
  std::atomic<bool> serving_ = false;
  std::atomic<bool> stopping_ = false;
};

// The server with its routes installed.
std::unique_ptr<Server> NewServer(config::Config config, std::shared_ptr<Processor> processor,
                                  std::shared_ptr<logging::Logger> logger, std::string version,
                                  ServerOptions options = {});

}  // namespace zarvel::api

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
// Limits: a request body is read only once the route and its key check have taken the request
// (a wrong key gets 401 whatever the body; the body of a refused request is consumed unkept, so
// that the connection stays in step); it may hold 1 MiB (more is answered 413 and read no
// further than needed to keep the connection in step); each connection is served by a thread of a pool that grows
// as needed (thread_pool.h), so that triggers waiting minutes on a slow site never hold up
// other requests. A download is sent in chunks straight from the file, never read whole.
//
// Thread safety: handlers run on many threads at once and share only the processor (which locks
// itself), the read-only configuration and the logger. Start is called once, on a thread of its
// own; Bind and Stop are for tests and may be called from another thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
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
  // The most of an artifact read into memory at once while streaming it.
  size_t streamChunkBytes = 64 * 1024;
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

// The HTTP engine under the API: cpp-httplib, with the routing, the body limit, the request log,
// the recovery from failing handlers and the listening socket set up the way the API needs them.
#include "api/server.h"

#include <fmt/format.h>
#include <httplib.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>
#include <utility>

#include "api/metrics_route.h"
#include "api/request_log.h"
#include "util/files.h"
#include "util/strings.h"

namespace zarvel::api {
namespace {

constexpr std::string_view kNotFoundText = "404 page not found";
constexpr std::string_view kTooLargeText = "413 request body too large";
constexpr std::string_view kBadRequestText = "400 bad request";

// When the request on this thread began: set before routing, read by the request log. A request
// that the library refuses before routing (a malformed request line) has no start.
thread_local std::optional<std::chrono::steady_clock::time_point> requestStart;

class PoolTaskQueue final : public httplib::TaskQueue {
 public:
  explicit PoolTaskQueue(ThreadPoolOptions options) : pool_(options) {}
  void enqueue(std::function<void()> task) override { pool_.Enqueue(std::move(task)); }
  void shutdown() override { pool_.Shutdown(); }

 private:
  ThreadPool pool_;
};

void writeText(httplib::Response& out, int status, std::string_view text) {
  out.status = status;
  out.set_content(std::string(text), "text/plain");
}

// Forgets whatever a failed handler left in the answer: 500 and nothing else.
void resetToServerError(httplib::Response& out) {
  if (out.content_provider_resource_releaser_) {
    auto releaser = std::move(out.content_provider_resource_releaser_);
    out.content_provider_resource_releaser_ = nullptr;
    releaser(false);
  }
  out.content_provider_ = nullptr;
  out.content_length_ = 0;
  out.is_chunked_content_provider_ = false;
  out.headers.clear();
  out.body.clear();
  out.location.clear();
  out.status = 500;
}

// The path of a redirect as a URL path: bytes outside the unreserved and path characters are
// percent-encoded, so that a decoded "%2F" or a control byte cannot change what the URL says.
std::string encodePath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    const bool keep = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                      std::string_view("-._~!$&'()*+,;=:@/").find(c) != std::string_view::npos;
    if (keep) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    }
  }
  return out;
}

// The query of the request target as sent, with any byte that may not stand in a header
// value encoded; empty when there is none.
std::string rawQuery(std::string_view target) {
  const size_t question = target.find('?');
  if (question == std::string_view::npos) return {};
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : target.substr(question)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string_view rawPath(std::string_view target) { return target.substr(0, target.find('?')); }

// The host to bind, from the configured host: an IPv6 literal comes in brackets, since the
// listen address is host, colon, port; an empty host is every IPv4 address.
Result<std::string> bindHost(const std::string& host) {
  if (host.empty()) return std::string("0.0.0.0");
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return Fail("missing ']' in address");
    return host.substr(1, host.size() - 2);
  }
  if (host.find(':') != std::string::npos) return Fail("too many colons in address; write an IPv6 host in brackets");
  return host;
}

// The listening socket gets SO_REUSEADDR, so that a restart binds while old connections linger,
// but not the library's default SO_REUSEPORT: a second server on a taken port must fail to start
// rather than share the port. Nagle's algorithm is off (accepted sockets inherit it), since an
// answer goes out as a header write and a body write.
void listeningSocketOptions(socket_t sock) {
  const int yes = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

}  // namespace

struct Server::Engine : public httplib::Server {
  explicit Engine(api::Server& owner) : owner(owner) {}

  // The library listens with a backlog of 5; a burst of connections (a site triggering while
  // downloads run) would then wait for SYN retries. Raise it on the bound socket.
  void raiseBacklog() {
    const socket_t sock = svr_sock_;
    if (sock != INVALID_SOCKET) ::listen(sock, SOMAXCONN);
  }

  // Closes a socket that was bound but never served.
  void closeListeningSocket() {
    const socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
    if (sock != INVALID_SOCKET) ::close(sock);
  }

  void serve(const httplib::Request& raw, httplib::Response& out, const httplib::ContentReader* reader);
  // Reads the body into `body`, at most maxBodyBytes of it; false when an answer was written
  // instead (413 when the body is too large, 400 when it cannot be read).
  bool readBody(const httplib::Request& raw, httplib::Response& out, const httplib::ContentReader& reader,
                std::string& body);
  // Consumes whatever body the request has without keeping any of it.
  void dropBody(const httplib::Request& raw, const httplib::ContentReader& reader);
  void send(Response& response, httplib::Response& out);
  void recover(const httplib::Request& raw, httplib::Response& out, std::string_view failure);
  void logRequest(const httplib::Request& raw, const httplib::Response& out);

  api::Server& owner;
  bool bound = false;
  int port = 0;
};

void Server::Engine::serve(const httplib::Request& raw, httplib::Response& out, const httplib::ContentReader* reader) {
  try {
    Request request;
    request.method = raw.method;
    request.path = raw.path;

    // The body is read only for a route that takes the request, after its key check; any other
    // answer drops the body unread (but consumed, so that the connection stays in step).
    auto resolution = owner.router_.Resolve(request.method, request.path);
    if (resolution.kind == Router::Resolution::Kind::NotFound) {
      if (reader != nullptr) dropBody(raw, *reader);
      writeText(out, 404, kNotFoundText);
      return;
    }
    if (resolution.kind == Router::Resolution::Kind::Redirect) {
      if (reader != nullptr) dropBody(raw, *reader);
      out.status = resolution.status;
      out.set_header("Location", encodePath(resolution.location) + rawQuery(raw.target));
      return;
    }
    request.params = std::move(resolution.params);
    Response response;
    bool pass = true;
    for (const auto& step : resolution.route->middleware) {
      if (!step(request, response)) {
        pass = false;
        break;
      }
    }
    if (!pass) {
      if (reader != nullptr) dropBody(raw, *reader);
    } else if (reader != nullptr && !readBody(raw, out, *reader, request.body)) {
      return;
    }
    if (pass) resolution.route->handler(request, response);
    send(response, out);
  } catch (const std::exception& failure) {
    recover(raw, out, failure.what());
  } catch (...) {
    recover(raw, out, "unknown exception");
  }
}

bool Server::Engine::readBody(const httplib::Request& raw, httplib::Response& out,
                              const httplib::ContentReader& reader, std::string& body) {
  // A request without a length and without chunks has no body: reading would wait for the
  // client to close the connection.
  const bool chunked = raw.has_header("Transfer-Encoding");
  if (!chunked && !raw.has_header("Content-Length")) return true;
  if (chunked && !util::EqualFoldASCII(raw.get_header_value("Transfer-Encoding"), "chunked")) {
    writeText(out, 400, kBadRequestText);
    return false;
  }
  // The library refuses a declared length above the limit itself (413, skipping the body);
  // chunks are counted here. Past the limit they are read and dropped, so that the connection
  // stays in step for its next request.
  const size_t limit = owner.options_.maxBodyBytes;
  bool tooLarge = false;
  const bool complete = reader([&](const char* data, size_t length) {
    if (tooLarge || body.size() + length > limit) {
      tooLarge = true;
      body.clear();
      return true;
    }
    body.append(data, length);
    return true;
  });
  if (tooLarge || (!complete && out.status == 413)) {
    writeText(out, 413, kTooLargeText);
    return false;
  }
  if (!complete) {
    writeText(out, 400, kBadRequestText);
    return false;
  }
  return true;
}

void Server::Engine::dropBody(const httplib::Request& raw, const httplib::ContentReader& reader) {
  const bool chunked = raw.has_header("Transfer-Encoding");
  if (!chunked && !raw.has_header("Content-Length")) return;
  // A body of another transfer coding has no end to read to.
  if (chunked && !util::EqualFoldASCII(raw.get_header_value("Transfer-Encoding"), "chunked")) return;
  (void)reader([](const char*, size_t) { return true; });
}

void Server::Engine::send(Response& response, httplib::Response& out) {
  out.status = response.status;
  for (const auto& [name, value] : response.headers) out.set_header(name, value);
  if (!response.file) {
    if (!response.body.empty() || !response.contentType.empty()) out.set_content(response.body, response.contentType);
    return;
  }

  std::shared_ptr<FileBody> file = std::move(response.file);
  if (file->size == 0) {
    out.set_content("", response.contentType);
    if (file->done) file->done(0, std::nullopt);
    return;
  }
  struct Progress {
    std::vector<char> buffer;
    uint64_t sent = 0;
    std::optional<Error> failure;
  };
  auto progress = std::make_shared<Progress>();
  const size_t chunk = std::max<size_t>(owner.options_.streamChunkBytes, 1);
  out.set_content_provider(
      static_cast<size_t>(file->size), response.contentType,
      [file, progress, chunk](size_t offset, size_t length, httplib::DataSink& sink) {
        try {
          if (progress->buffer.empty()) progress->buffer.resize(chunk);
          const size_t want = std::min(length, chunk);
          ssize_t got;
          do {
            got = ::pread(file->fd.Get(), progress->buffer.data(), want, static_cast<off_t>(offset));
          } while (got < 0 && errno == EINTR);
          if (got < 0) {
            progress->failure = Error("read: " + util::ErrnoText(errno));
            return false;
          }
          if (got == 0) {
            progress->failure = Error(fmt::format("the file ended after {} of {} bytes", offset, file->size));
            return false;
          }
          if (!sink.write(progress->buffer.data(), static_cast<size_t>(got))) {
            progress->failure = Error(fmt::format("connection lost after {} of {} bytes", offset, file->size));
            return false;
          }
          progress->sent = offset + static_cast<uint64_t>(got);
          return true;
        } catch (const std::exception& failure) {
          progress->failure = Error(failure.what());
          return false;
        }
      },
      [file, progress](bool success) {
        std::optional<Error> failure;
        if (!success) {
          failure = progress->failure ? *progress->failure
                                      : Error(fmt::format("connection lost after {} of {} bytes", progress->sent,
                                                          file->size));
        }
        if (file->done) file->done(success ? file->size : progress->sent, failure);
      });
}

void Server::Engine::recover(const httplib::Request& raw, httplib::Response& out, std::string_view failure) {
  owner.logger_->Error("Recovered from a failure in a request handler",
                       {{"error", Error(std::string(failure))},
                        {"method", raw.method},
                        {"path", MaskRequestPath(rawPath(raw.target))}});
  resetToServerError(out);
}

void Server::Engine::logRequest(const httplib::Request& raw, const httplib::Response& out) {
  RequestLogEntry entry;
  entry.time = std::chrono::system_clock::now();
  entry.status = out.status;
  if (requestStart) entry.latency = std::chrono::steady_clock::now() - *requestStart;
  requestStart.reset();
  entry.clientAddress = raw.remote_addr;
  entry.method = raw.method;
  entry.path = std::string(rawPath(raw.target));
  ObserveRequest(owner.router_, raw.method, raw.path, entry.status, entry.latency);
  const std::string line = FormatRequestLogLine(entry);
  if (owner.options_.requestLog) {
    owner.options_.requestLog(line);
  } else {
    (void)util::WriteAll(STDOUT_FILENO, line, "output");
  }
}

Server::Server(config::Config config, std::shared_ptr<Processor> processor, std::shared_ptr<logging::Logger> logger,
               std::string version, ServerOptions options)
    : config_(std::move(config)),
      processor_(std::move(processor)),
      logger_(std::move(logger)),
      version_(std::move(version)),
      options_(std::move(options)),
      auth_(config_),
      keystoreSlots_(options_.keystoreSlots ? options_.keystoreSlots : std::make_shared<keystore::GenerationSlots>()),
      engine_(std::make_unique<Engine>(*this)) {
  Engine& http = *engine_;
  http.new_task_queue = [threads = options_.threads] { return new PoolTaskQueue(threads); };
  http.set_socket_options(listeningSocketOptions);
  http.set_payload_max_length(options_.maxBodyBytes);
  http.set_keep_alive_max_count(100);

  http.set_pre_routing_handler([](const httplib::Request& raw, httplib::Response& out) {
    requestStart = std::chrono::steady_clock::now();
    // Every answer is whole: a Range header is not honoured. The request object is the
    // library's own mutable one, handed over as const.
    const_cast<httplib::Request&>(raw).ranges.clear();
    // HEAD, OPTIONS, CONNECT and TRACE match no route.
    if (raw.method != "GET" && raw.method != "POST" && raw.method != "PUT" && raw.method != "PATCH" &&
        raw.method != "DELETE") {
      writeText(out, 404, kNotFoundText);
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  http.set_logger([&http](const httplib::Request& raw, const httplib::Response& out) { http.logRequest(raw, out); });
  // Failures inside handlers are caught where they run (Engine::serve); this catches whatever
  // escapes the library's own routing.
  http.set_exception_handler([&http](const httplib::Request& raw, httplib::Response& out, std::exception_ptr error) {
    std::string failure = "unknown exception";
    try {
      if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
    }
    http.recover(raw, out, failure);
  });
  // The library's own 404, should it answer one, gets the same text as ours.
  http.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& out) {
    if (out.status == 404 && out.body.empty() && !out.content_provider_) {
      writeText(out, 404, kNotFoundText);
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  }));

  // Every method and path goes through the API's router; the methods that carry a body read it
  // through a content reader, which enforces the body limit on chunked bodies too.
  http.Get(".*", [&http](const httplib::Request& raw, httplib::Response& out) { http.serve(raw, out, nullptr); });
  const auto withBody = [&http](const httplib::Request& raw, httplib::Response& out,
                                const httplib::ContentReader& reader) { http.serve(raw, out, &reader); };
  http.Post(".*", withBody);
  http.Put(".*", withBody);
  http.Patch(".*", withBody);
  http.Delete(".*", withBody);

  setupRoutes();
}

Server::~Server() {
  Stop();
  engine_->closeListeningSocket();
}

void Server::setupRoutes() {
  const Middleware keyCheck = auth_.ValidateServerKey();
  router_.GET("/", {}, [this](Request& request, Response& response) { handleRoot(request, response); });
  router_.POST("/trigger/:server_key", {keyCheck},
               [this](Request& request, Response& response) { handleTrigger(request, response); });
  router_.GET("/queue/:server_key", {keyCheck},
              [this](Request& request, Response& response) { handleQueue(request, response); });
  router_.GET("/download/:build_id/:server_key", {keyCheck},
              [this](Request& request, Response& response) { handleDownload(request, response); });
  router_.GET("/assetlinks/:build_id/:server_key", {keyCheck},
              [this](Request& request, Response& response) { handleAssetLinks(request, response); });
  router_.POST("/keystores/generate/:server_key", {keyCheck},
               [this](Request& request, Response& response) { handleGenerateKeystore(request, response); });
  AddMetricsRoute(router_, config_, processor_, version_);
}

Result<int> Server::Bind() {
  Engine& http = *engine_;
  if (http.bound) return http.port;
  const std::string address = fmt::format("{}:{}", config_.Host, config_.Port);
  logger_->Info("HTTP server starting", {{"address", address}});
  const auto host = bindHost(config_.Host);
  if (!host) return Fail(fmt::format("listen tcp {}: {}", address, host.error().Message()));

  // Resolve first, for an error that says what is wrong with the address.
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(config_.Port);
  if (const int error = ::getaddrinfo(host->c_str(), service.c_str(), &hints, &found); error != 0) {
    return Fail(fmt::format("listen tcp {}: lookup {}: {}", address, *host, ::gai_strerror(error)));
  }
  ::freeaddrinfo(found);

  errno = 0;
  int port = static_cast<int>(config_.Port);
  bool bound = false;
  if (port == 0) {
    port = http.bind_to_any_port(*host);
    bound = port > 0;
  } else {
    bound = http.bind_to_port(*host, port);
  }
  if (!bound) {
    // The library closes the socket after a failed bind; close(2) leaves errno as bind set it.
    const int error = errno;
    return Fail(fmt::format("listen tcp {}: bind: {}", address,
                            error != 0 ? util::ErrnoText(error) : std::string("cannot bind the address")));
  }
  http.raiseBacklog();
  http.bound = true;
  http.port = port;
  return port;
}

Status Server::Start() {
  if (auto bound = Bind(); !bound) return Fail(bound.error());
  const std::string address = fmt::format("{}:{}", config_.Host, config_.Port);

  serving_ = true;
  Status result = Ok();
  if (!stopping_) {
    errno = 0;
    if (!engine_->listen_after_bind() && !stopping_) {
      const int error = errno;
      result = Fail(fmt::format("listen tcp {}: accept: {}", address,
                                error != 0 ? util::ErrnoText(error) : std::string("the listener stopped")));
    }
  }
  serving_ = false;
  serving_.notify_all();
  return result;
}

void Server::Stop() {
  stopping_ = true;
  // The library's stop reaches only a running accept loop: wait for Start to get there.
  while (serving_ && !engine_->is_running()) std::this_thread::yield();
  engine_->stop();
  serving_.wait(true);
}

std::unique_ptr<Server> NewServer(config::Config config, std::shared_ptr<Processor> processor,
                                  std::shared_ptr<logging::Logger> logger, std::string version,
                                  ServerOptions options) {
  return std::make_unique<Server>(std::move(config), std::move(processor), std::move(logger), std::move(version),
                                  std::move(options));
}

}  // namespace zarvel::api

// The HTTP engine under the API: Boost.Beast's request parser over Asio, with the routing, the
// limits on input and time, the request log, the recovery from failing handlers and the listening
// socket set up the way the API needs them.
//
// Each I/O thread runs an io_context of its own; an accepted connection is handed to the next one
// in turn and lives there as a coroutine, so a connection's state is only ever touched by one
// thread. Header bytes are scanned here line by line before Beast parses them, which puts the
// bounds on lines and fields; bodies go through the parser piece by piece into a small buffer.
// A time limit is a deadline per connection, checked by one timer (arming it is a store unless
// the deadline moves closer); a connection past its deadline is closed.
#include "api/server.h"

#include <fmt/format.h>
#include <netdb.h>
#include <pthread.h>
#include <signal.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/status.hpp>
#include <cerrno>
#include <chrono>
#include <limits>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "api/metrics_route.h"
#include "api/request_log.h"
#include "metrics/server_metrics.h"
#include "util/files.h"
#include "util/strings.h"

// GCC 12 takes Asio's recycling allocator for coroutine frames (a sized operator new and delete
// of the frame class) for a mismatch: a false alarm on every coroutine here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zarvel::api {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using ErrorCode = boost::system::error_code;
using Parser = http::request_parser<http::buffer_body>;

constexpr std::string_view kNotFoundText = "404 page not found";
constexpr std::string_view kTooLargeText = "413 request body too large";
constexpr std::string_view kBadRequestText = "400 bad request";
constexpr std::string_view kURITooLongText = "414 request line too long";
constexpr std::string_view kHeaderTooLargeText = "431 request header too large";

// Bytes asked of the socket per read.
constexpr size_t kReadBytes = 16 * 1024;
// The most read and dropped after an answer that closes the connection while the client may still
// be sending, so that the client reads the answer instead of a reset.
constexpr uint64_t kLingerBytes = 64 * 1024;
// A download gives the other connections of its thread a turn after this many bytes.
constexpr uint64_t kTurnBytes = 4 << 20;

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

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path with each "%XX" decoded to its byte; a "%" without two hex digits stays as it is.
std::string decodePath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 2 < path.size()) {
      const int high = hexValue(path[i + 1]);
      const int low = hexValue(path[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(path[i]);
  }
  return out;
}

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

std::string_view reasonOf(int status) {
  const auto reason = http::obsolete_reason(static_cast<http::status>(status));
  if (reason == "<unknown-status>") return "Unknown";
  return {reason.data(), reason.size()};
}

bool isBodyMethod(std::string_view method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

// Each connection needs a descriptor: the soft limit goes as high as the hard one allows.
void raiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    (void)::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

class Connection;

struct Server::Engine {
  explicit Engine(api::Server& owner);

  // Ends accepting, closes the connections that wait for a request, and lets the I/O threads end
  // once the requests in progress are answered.
  void stop();
  void connectionEnded(size_t context);
  void finishIfDone();
  asio::awaitable<void> acceptLoop();
  void logRequest(const std::string& method, std::string_view target, const std::string& path,
                  const std::string& peer, int status, std::chrono::nanoseconds latency);
  void recover(const std::string& method, std::string_view target, std::string_view failure, Response& response);

  api::Server& owner;
  const std::chrono::seconds headerTimeout;
  const std::chrono::seconds bodyTimeout;
  const std::chrono::seconds idleTimeout;
  const size_t maxConnections;
  std::vector<std::unique_ptr<asio::io_context>> contexts;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
  // The connections of each context, touched only on that context's thread.
  std::vector<std::list<Connection*>> live;
  std::optional<tcp::acceptor> acceptor;
  ThreadPool pool;
  std::atomic<size_t> open = 0;
  std::atomic<bool> stopping = false;
  std::mutex finishMutex;
  bool finished = false;
  size_t next = 0;
  bool bound = false;
  int port = 0;
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Server::Engine& engine, size_t context, tcp::socket socket)
      : engine_(engine), context_(context), socket_(std::move(socket)), timer_(socket_.get_executor()) {
    timer_.expires_at(Clock::time_point::max());
  }

  static asio::awaitable<void> Serve(std::shared_ptr<Connection> self) {
    auto& list = self->engine_.live[self->context_];
    self->place_ = list.insert(list.end(), self.get());
    try {
      co_await self->run();
    } catch (...) {
    }
    list.erase(self->place_);
    self->end();
    self->engine_.connectionEnded(self->context_);
  }

  // Closes the connection when it waits for a request (on its own thread).
  void CloseIfIdle() {
    if (!busy_) close();
  }

 private:
  enum class BodyEnd { Done, Stopped, Bad, Lost };
  enum class HeaderEnd { Done, Lost, LineTooLong, TooLarge };

  asio::awaitable<void> run();
  asio::awaitable<HeaderEnd> readHeader(size_t& headerEnd);
  asio::awaitable<bool> serveOne(size_t headerEnd);
  asio::awaitable<size_t> readSome();
  asio::awaitable<BodyEnd> pump(Parser& parser, const std::function<bool(const char*, size_t)>& piece);
  asio::awaitable<bool> write(std::string head, std::string_view body);
  asio::awaitable<std::optional<Error>> sendFile(const FileBody& file, uint64_t& sent);
  asio::awaitable<void> linger(uint64_t budget = kLingerBytes);
  asio::awaitable<void> runOffLoop(const std::function<void()>& work);
  std::string header(int status, const Response& response, uint64_t contentLength, bool close) const;

  void setDeadline(Clock::duration limit, metrics::DroppedConnection reason) {
    deadline_ = Clock::now() + limit;
    waitingFor_ = reason;
    if (timer_.expiry() > deadline_) {
      timer_.expires_at(deadline_);
      watch();
    }
  }
  void clearDeadline() { deadline_ = Clock::time_point::max(); }
  void watch() {
    timer_.async_wait([self = shared_from_this()](const ErrorCode& error) {
      if (error == asio::error::operation_aborted || !self->socket_.is_open()) return;
      if (self->deadline_ <= Clock::now()) {
        metrics::HTTPConnectionDropped(self->waitingFor_);
        self->close();
        return;
      }
      self->timer_.expires_at(self->deadline_);
      if (self->deadline_ != Clock::time_point::max()) self->watch();
    });
  }
  void close() {
    ErrorCode ignored;
    socket_.close(ignored);
  }
  void end() {
    close();
    timer_.cancel();
  }

  Server::Engine& engine_;
  const size_t context_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  Clock::time_point deadline_ = Clock::time_point::max();
  metrics::DroppedConnection waitingFor_ = metrics::DroppedConnection::HeaderTimeout;
  boost::beast::flat_buffer in_;
  std::list<Connection*>::iterator place_;
  std::string peer_;
  // Bytes of unused bodies read and dropped so far.
  uint64_t discarded_ = 0;
  bool busy_ = false;
};

asio::awaitable<size_t> Connection::readSome() {
  ErrorCode error;
  const auto space = in_.prepare(kReadBytes);
  const size_t n = co_await socket_.async_read_some(space, asio::redirect_error(asio::use_awaitable, error));
  if (error) co_return 0;
  in_.commit(n);
  co_return n;
}

asio::awaitable<void> Connection::run() {
  ErrorCode error;
  const auto remote = socket_.remote_endpoint(error);
  if (error) co_return;
  peer_ = remote.address().to_string();
  socket_.set_option(tcp::no_delay(true), error);

  bool first = true;
  while (!engine_.stopping) {
    busy_ = false;
    if (in_.size() == 0) {
      // Waiting costs no buffer: 10,000 idle connections hold no memory of their own for input.
      in_.shrink_to_fit();
      if (first) {
        setDeadline(engine_.headerTimeout, metrics::DroppedConnection::HeaderTimeout);
      } else {
        setDeadline(engine_.idleTimeout, metrics::DroppedConnection::IdleTimeout);
      }
      co_await socket_.async_wait(tcp::socket::wait_read, asio::redirect_error(asio::use_awaitable, error));
      if (error) co_return;
      if (!first) setDeadline(engine_.headerTimeout, metrics::DroppedConnection::HeaderTimeout);
      if (co_await readSome() == 0) co_return;
    } else {
      setDeadline(engine_.headerTimeout, metrics::DroppedConnection::HeaderTimeout);
    }
    first = false;

    size_t headerEnd = 0;
    const HeaderEnd scan = co_await readHeader(headerEnd);
    if (scan == HeaderEnd::Lost) co_return;
    busy_ = true;
    if (scan != HeaderEnd::Done) {
      const bool line = scan == HeaderEnd::LineTooLong;
      Response response;
      response.contentType = "text/plain";
      response.body = std::string(line ? kURITooLongText : kHeaderTooLargeText);
      const int status = line ? 414 : 431;
      const auto started = Clock::now();
      co_await write(header(status, response, response.body.size(), true), response.body);
      engine_.logRequest("", "", "", peer_, status, Clock::now() - started);
      co_await linger();
      co_return;
    }
    if (!co_await serveOne(headerEnd)) co_return;
  }
}

asio::awaitable<Connection::HeaderEnd> Connection::readHeader(size_t& headerEnd) {
  const auto& options = engine_.owner.options_;
  size_t lineStart = 0;
  size_t scanned = 0;
  size_t fields = 0;
  bool requestLine = true;
  while (true) {
    const std::string_view seen(static_cast<const char*>(in_.data().data()), in_.size());
    const size_t newline = seen.find('\n', scanned);
    if (newline == std::string_view::npos) {
      if (seen.size() - lineStart > options.maxLineBytes) {
        co_return requestLine ? HeaderEnd::LineTooLong : HeaderEnd::TooLarge;
      }
      if (seen.size() > options.maxHeaderBytes) co_return HeaderEnd::TooLarge;
      scanned = seen.size();
      if (co_await readSome() == 0) co_return HeaderEnd::Lost;
      continue;
    }
    size_t lineEnd = newline;
    if (lineEnd > lineStart && seen[lineEnd - 1] == '\r') --lineEnd;
    if (lineEnd - lineStart > options.maxLineBytes) {
      co_return requestLine ? HeaderEnd::LineTooLong : HeaderEnd::TooLarge;
    }
    if (newline + 1 > options.maxHeaderBytes) co_return HeaderEnd::TooLarge;
    const bool empty = lineEnd == lineStart;
    if (requestLine && empty) {
      // Empty lines before a request line are passed over.
      in_.consume(newline + 1);
      lineStart = scanned = 0;
      continue;
    }
    if (empty) {
      headerEnd = newline + 1;
      co_return HeaderEnd::Done;
    }
    if (!requestLine && ++fields > options.maxHeaderFields) co_return HeaderEnd::TooLarge;
    requestLine = false;
    lineStart = scanned = newline + 1;
  }
}

asio::awaitable<Connection::BodyEnd> Connection::pump(Parser& parser,
                                                       const std::function<bool(const char*, size_t)>& piece) {
  std::array<char, 16 * 1024> scratch;
  while (!parser.is_done()) {
    if (in_.size() == 0) {
      setDeadline(engine_.bodyTimeout, metrics::DroppedConnection::BodyTimeout);
      if (co_await readSome() == 0) co_return BodyEnd::Lost;
    }
    parser.get().body().data = scratch.data();
    parser.get().body().size = scratch.size();
    ErrorCode error;
    const size_t used = parser.put(in_.data(), error);
    in_.consume(used);
    const size_t got = scratch.size() - parser.get().body().size;
    if (got > 0 && !piece(scratch.data(), got)) co_return BodyEnd::Stopped;
    if (error == http::error::need_buffer) continue;
    if (error == http::error::need_more) {
      setDeadline(engine_.bodyTimeout, metrics::DroppedConnection::BodyTimeout);
      if (co_await readSome() == 0) co_return BodyEnd::Lost;
      continue;
    }
    if (error) co_return BodyEnd::Bad;
  }
  co_return BodyEnd::Done;
}

asio::awaitable<bool> Connection::write(std::string head, std::string_view body) {
  setDeadline(engine_.bodyTimeout, metrics::DroppedConnection::SendTimeout);
  ErrorCode error;
  const std::array<asio::const_buffer, 2> buffers = {asio::buffer(head), asio::buffer(body.data(), body.size())};
  co_await asio::async_write(socket_, buffers, asio::redirect_error(asio::use_awaitable, error));
  co_return !error;
}

asio::awaitable<std::optional<Error>> Connection::sendFile(const FileBody& file, uint64_t& sent) {
  const size_t chunk = std::max<size_t>(engine_.owner.options_.streamChunkBytes, 1);
  ErrorCode error;
  socket_.native_non_blocking(true, error);
  auto position = static_cast<off_t>(file.offset);
  uint64_t sinceTurn = 0;
  while (sent < file.length) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(file.length - sent, chunk));
    const ssize_t n = ::sendfile(socket_.native_handle(), file.fd.Get(), &position, want);
    if (n > 0) {
      sent += static_cast<uint64_t>(n);
      sinceTurn += static_cast<uint64_t>(n);
      if (sinceTurn >= kTurnBytes) {
        sinceTurn = 0;
        co_await asio::post(socket_.get_executor(), asio::use_awaitable);
      }
      continue;
    }
    if (n == 0) co_return Error(fmt::format("the file ended after {} of {} bytes", sent, file.length));
    if (errno == EINTR) continue;
    if (errno == EAGAIN) {
      setDeadline(engine_.bodyTimeout, metrics::DroppedConnection::SendTimeout);
      co_await socket_.async_wait(tcp::socket::wait_write, asio::redirect_error(asio::use_awaitable, error));
      if (!error) continue;
      co_return Error(fmt::format("connection lost after {} of {} bytes", sent, file.length));
    }
    if (errno == EPIPE || errno == ECONNRESET || errno == EBADF || errno == ENOTCONN) {
      co_return Error(fmt::format("connection lost after {} of {} bytes", sent, file.length));
    }
    co_return Error("read: " + util::ErrnoText(errno));
  }
  co_return std::nullopt;
}

asio::awaitable<void> Connection::linger(uint64_t wanted) {
  ErrorCode error;
  socket_.shutdown(tcp::socket::shutdown_send, error);
  if (error) co_return;
  const uint64_t budget = std::min(wanted, engine_.owner.options_.discardBytes);
  uint64_t dropped = 0;
  while (dropped < budget) {
    in_.consume(in_.size());
    setDeadline(engine_.bodyTimeout, metrics::DroppedConnection::BodyTimeout);
    const size_t n = co_await readSome();
    if (n == 0) break;
    dropped += n;
  }
}

asio::awaitable<void> Connection::runOffLoop(const std::function<void()>& work) {
  const auto executor = socket_.get_executor();
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
      [this, &work, executor](auto handler) {
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        engine_.pool.Enqueue([shared, &work, executor] {
          work();
          asio::post(executor, [shared] { (*shared)(); });
        });
      },
      asio::use_awaitable);
}

std::string Connection::header(int status, const Response& response, uint64_t contentLength, bool close) const {
  std::string out = fmt::format("HTTP/1.1 {} {}\r\n", status, reasonOf(status));
  for (const auto& [name, value] : response.headers) {
    out.append(name).append(": ").append(value).append("\r\n");
  }
  if (!response.contentType.empty()) out.append("Content-Type: ").append(response.contentType).append("\r\n");
  out.append("Content-Length: ").append(std::to_string(contentLength)).append("\r\n");
  if (close) out.append("Connection: close\r\n");
  out.append("\r\n");
  return out;
}

asio::awaitable<bool> Connection::serveOne(size_t headerEnd) {
  Server& owner = engine_.owner;
  Parser parser;
  parser.header_limit(static_cast<std::uint32_t>(owner.options_.maxHeaderBytes + 2));
  // No limit in the parser (its "none" counts as zero in this version): the limit is the route's, counted here.
  parser.body_limit(std::numeric_limits<std::uint64_t>::max());
  {
    ErrorCode error;
    const size_t used = parser.put(asio::buffer(in_.data().data(), headerEnd), error);
    // The header alone: the parser may ask for more, meaning the body.
    if ((error && error != http::error::need_more) || !parser.is_header_done()) {
      Response response;
      response.contentType = "text/plain";
      response.body = std::string(kBadRequestText);
      const auto started = Clock::now();
      co_await write(header(400, response, response.body.size(), true), response.body);
      engine_.logRequest("", "", "", peer_, 400, Clock::now() - started);
      co_await linger();
      co_return false;
    }
    in_.consume(used);
  }
  parser.eager(true);
  const auto started = Clock::now();
  const auto& message = parser.get();

  Request request;
  request.method = std::string(message.method_string());
  const std::string target(message.target());
  request.path = decodePath(rawPath(target));
  for (const auto& field : message) request.headers.emplace_back(field.name_string(), field.value());
  const bool head = request.method == "HEAD";
  const bool chunked = parser.chunked();
  const auto declared = parser.content_length();
  const bool hasBody = chunked || (declared && *declared > 0);
  bool expectsContinue = false;
  if (const auto expect = request.Header("Expect"); expect && util::EqualFoldASCII(*expect, "100-continue")) {
    expectsContinue = message.version() >= 11;
  }
  bool close = !parser.keep_alive();
  uint64_t bodyRead = 0;
  const uint64_t maxBody = owner.options_.maxBodyBytes;

  Response response;
  bool raw = false;  // an answer of the HTTP layer itself, not of a handler
  const auto answerText = [&](int status, std::string_view text) {
    response = Response{};
    response.status = status;
    response.contentType = "text/plain";
    response.body = std::string(text);
    raw = true;
  };
  const auto fail = [&](std::string_view failure) { engine_.recover(request.method, target, failure, response); };

  const bool known = request.method == "GET" || head || isBodyMethod(request.method);
  auto resolution = known ? owner.router_.Resolve(request.method, request.path) : Router::Resolution{};
  if (resolution.kind == Router::Resolution::Kind::NotFound) {
    answerText(404, kNotFoundText);
  } else if (resolution.kind == Router::Resolution::Kind::Redirect) {
    response.status = resolution.status;
    response.headers.emplace_back("Location", encodePath(resolution.location) + rawQuery(target));
    raw = true;
  } else {
    request.params = std::move(resolution.params);
    const Route& route = *resolution.route;
    bool pass = true;
    try {
      for (const auto& step : route.middleware) {
        if (!step(request, response)) {
          pass = false;
          break;
        }
      }
    } catch (const std::exception& failure) {
      pass = false;
      fail(failure.what());
    } catch (...) {
      pass = false;
      fail("unknown exception");
    }
    // The body is read only for a route that takes it, after its key check.
    if (pass && route.method != "GET" && hasBody) {
      if (declared && *declared > maxBody) {
        // Refused from its declared length: the body is not read.
        answerText(413, kTooLargeText);
        close = true;
        pass = false;
      } else {
        if (expectsContinue) {
          co_await write("HTTP/1.1 100 Continue\r\n\r\n", {});
          expectsContinue = false;
        }
        bool tooLarge = false;
        const BodyEnd end = co_await pump(parser, [&](const char* data, size_t length) {
          bodyRead += length;
          if (request.body.size() + length > maxBody) {
            tooLarge = true;
            discarded_ += length;
            return false;
          }
          request.body.append(data, length);
          return true;
        });
        if (end == BodyEnd::Lost) co_return false;
        if (tooLarge) {
          request.body.clear();
          answerText(413, kTooLargeText);
          pass = false;
        } else if (end == BodyEnd::Bad) {
          answerText(400, kBadRequestText);
          close = true;
          pass = false;
        }
      }
    }
    if (pass) {
      std::optional<std::string> failure;
      const std::function<void()> work = [&] {
        try {
          route.handler(request, response);
        } catch (const std::exception& error) {
          failure = error.what();
        } catch (...) {
          failure = "unknown exception";
        }
      };
      if (route.mayWait) {
        clearDeadline();
        co_await runOffLoop(work);
      } else {
        work();
      }
      if (failure) fail(*failure);
    }
  }

  // A client that waits for "100 Continue" it did not get may never send its body: it cannot be
  // read to its end.
  if (!parser.is_done() && expectsContinue) close = true;
  // Whatever of the body was not read: when it fits the connection's allowance it is read after
  // the answer; beyond it the connection ends.
  if (!parser.is_done() && !close && declared) {
    const uint64_t left = *declared - std::min(*declared, bodyRead);
    if (discarded_ + left > owner.options_.discardBytes) close = true;
  }
  if (engine_.stopping) close = true;

  const int status = response.status;
  bool written = false;
  uint64_t sent = 0;
  std::optional<Error> streamFailure;
  std::shared_ptr<FileBody> file = raw ? nullptr : std::move(response.file);
  if (file) {
    written = co_await write(header(status, response, file->length, close), {});
    if (written && !head && file->length > 0) {
      streamFailure = co_await sendFile(*file, sent);
      written = !streamFailure;
    } else if (!written) {
      streamFailure = Error(fmt::format("connection lost after 0 of {} bytes", file->length));
    }
  } else {
    const std::string_view body = head ? std::string_view() : std::string_view(response.body);
    written = co_await write(header(status, response, response.body.size(), close), body);
  }
  const auto latency = Clock::now() - started;
  engine_.logRequest(request.method, target, request.path, peer_, status, latency);
  if (file && file->done && !head) file->done(sent, streamFailure);
  if (!written) co_return false;

  if (!parser.is_done()) {
    if (close) {
      // A declared body that fits what the connection may still drop is read to its end, so that
      // a client that sends its whole body before reading gets the answer instead of a reset;
      // anything larger is cut off after the usual few KiB.
      uint64_t budget = kLingerBytes;
      if (declared) {
        const uint64_t left = *declared - std::min(*declared, bodyRead);
        if (discarded_ + left <= owner.options_.discardBytes) budget = std::max(budget, left);
      }
      co_await linger(budget);
      co_return false;
    }
    const uint64_t allowance = owner.options_.discardBytes;
    const BodyEnd end = co_await pump(parser, [&](const char*, size_t length) {
      discarded_ += length;
      return discarded_ <= allowance;
    });
    if (end != BodyEnd::Done) co_return false;
  }
  co_return !close;
}

Server::Engine::Engine(api::Server& owner)
    : owner(owner),
      headerTimeout(std::max<int64_t>(owner.config_.HttpHeaderTimeout, 1)),
      bodyTimeout(std::max<int64_t>(owner.config_.HttpBodyTimeout, 1)),
      idleTimeout(std::max<int64_t>(owner.config_.HttpIdleTimeout, 1)),
      maxConnections(static_cast<size_t>(std::max<int64_t>(owner.config_.HttpMaxConnections, 1))),
      pool(owner.options_.threads) {
  const size_t threads = static_cast<size_t>(std::max<int64_t>(owner.config_.HttpIoThreads, 1));
  for (size_t i = 0; i < threads; ++i) {
    contexts.push_back(std::make_unique<asio::io_context>(1));
    guards.push_back(asio::make_work_guard(*contexts.back()));
  }
  live.resize(threads);
}

void Server::Engine::stop() {
  stopping = true;
  asio::post(*contexts[0], [this] {
    ErrorCode ignored;
    if (acceptor) acceptor->close(ignored);
  });
  for (size_t i = 0; i < contexts.size(); ++i) {
    asio::post(*contexts[i], [this, i] {
      // Copied: closing lets a connection end and leave the list.
      const std::vector<Connection*> connections(live[i].begin(), live[i].end());
      for (Connection* connection : connections) connection->CloseIfIdle();
    });
  }
  finishIfDone();
}

void Server::Engine::connectionEnded(size_t) {
  open.fetch_sub(1);
  metrics::HTTPConnectionEnded();
  if (stopping) finishIfDone();
}

void Server::Engine::finishIfDone() {
  if (open.load() != 0) return;
  std::lock_guard lock(finishMutex);
  if (finished) return;
  finished = true;
  for (auto& guard : guards) guard.reset();
}

asio::awaitable<void> Server::Engine::acceptLoop() {
  asio::steady_timer pause(*contexts[0]);
  while (!stopping && acceptor && acceptor->is_open()) {
    const size_t index = next++ % contexts.size();
    tcp::socket socket(*contexts[index]);
    ErrorCode error;
    co_await acceptor->async_accept(socket, asio::redirect_error(asio::use_awaitable, error));
    if (stopping) break;
    if (error) {
      if (error == asio::error::operation_aborted || !acceptor->is_open()) break;
      // Out of descriptors or memory: the connections wait in the backlog for a moment.
      if (error == asio::error::no_descriptors || error == asio::error::no_buffer_space ||
          error == asio::error::no_memory || error.value() == ENFILE) {
        pause.expires_after(std::chrono::milliseconds(50));
        co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, error));
      }
      continue;
    }
    if (open.load() >= maxConnections) {
      // Beyond the cap: told so at once, with what fits in the socket's buffer, and closed.
      static const std::string kBusy = [] {
        const std::string body = R"({"data":false,"message":"Too many connections","status":503})";
        return fmt::format(
            "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json; charset=utf-8\r\n"
            "Content-Length: {}\r\nConnection: close\r\n\r\n{}",
            body.size(), body);
      }();
      (void)::send(socket.native_handle(), kBusy.data(), kBusy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      metrics::HTTPConnectionDropped(metrics::DroppedConnection::Refused);
      socket.close(error);
      continue;
    }
    open.fetch_add(1);
    metrics::HTTPConnectionOpened();
    auto connection = std::make_shared<Connection>(*this, index, std::move(socket));
    asio::co_spawn(*contexts[index], Connection::Serve(std::move(connection)), asio::detached);
  }
  finishIfDone();
}

void Server::Engine::recover(const std::string& method, std::string_view target, std::string_view failure,
                             Response& response) {
  owner.logger_->Error("Recovered from a failure in a request handler",
                       {{"error", Error(std::string(failure))},
                        {"method", method},
                        {"path", MaskRequestPath(rawPath(target))}});
  response = Response{};
  response.status = 500;
}

void Server::Engine::logRequest(const std::string& method, std::string_view target, const std::string& path,
                                const std::string& peer, int status, std::chrono::nanoseconds latency) {
  RequestLogEntry entry;
  entry.time = std::chrono::system_clock::now();
  entry.status = status;
  entry.latency = latency;
  entry.clientAddress = peer;
  entry.method = method;
  entry.path = std::string(rawPath(target));
  ObserveRequest(owner.router_, method, path, status, latency);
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
  setupRoutes();
}

Server::~Server() {
  Stop();
  engine_.reset();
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
  router_.AnswerHead("/download/:build_id/:server_key");
  // A trigger waits on the site, a keystore on keytool and on its turn.
  router_.MayWait("POST", "/trigger/:server_key");
  router_.MayWait("POST", "/keystores/generate/:server_key");
}

Result<int> Server::Bind() {
  Engine& http = *engine_;
  if (http.bound) return http.port;
  const std::string address = fmt::format("{}:{}", config_.Host, config_.Port);
  logger_->Info("HTTP server starting", {{"address", address}});
  const auto host = bindHost(config_.Host);
  if (!host) return Fail(fmt::format("listen tcp {}: {}", address, host.error().Message()));

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(config_.Port);
  if (const int error = ::getaddrinfo(host->c_str(), service.c_str(), &hints, &found); error != 0) {
    return Fail(fmt::format("listen tcp {}: lookup {}: {}", address, *host, ::gai_strerror(error)));
  }
  int sock = -1;
  int failure = 0;
  int family = AF_INET;
  for (addrinfo* candidate = found; candidate != nullptr; candidate = candidate->ai_next) {
    sock = ::socket(candidate->ai_family, candidate->ai_socktype | SOCK_CLOEXEC, candidate->ai_protocol);
    if (sock < 0) {
      failure = errno;
      continue;
    }
    // SO_REUSEADDR, so that a restart binds while old connections linger, but not SO_REUSEPORT:
    // a second server on a taken port must fail to start rather than share the port.
    const int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(sock, candidate->ai_addr, candidate->ai_addrlen) == 0 && ::listen(sock, SOMAXCONN) == 0) {
      family = candidate->ai_family;
      break;
    }
    failure = errno;
    ::close(sock);
    sock = -1;
  }
  ::freeaddrinfo(found);
  if (sock < 0) {
    return Fail(fmt::format("listen tcp {}: bind: {}", address,
                            failure != 0 ? util::ErrnoText(failure) : std::string("cannot bind the address")));
  }
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  ::getsockname(sock, reinterpret_cast<sockaddr*>(&local), &length);
  const int port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&local)->sin6_port
                                            : reinterpret_cast<sockaddr_in*>(&local)->sin_port);
  ErrorCode error;
  http.acceptor.emplace(*http.contexts[0]);
  http.acceptor->assign(family == AF_INET6 ? tcp::v6() : tcp::v4(), sock, error);
  if (error) {
    ::close(sock);
    http.acceptor.reset();
    return Fail(fmt::format("listen tcp {}: {}", address, error.message()));
  }
  raiseDescriptorLimit();
  http.bound = true;
  http.port = port;
  return port;
}

Status Server::Start() {
  if (auto bound = Bind(); !bound) return Fail(bound.error());
  serving_ = true;
  if (!stopping_) {
    Engine& http = *engine_;
    asio::co_spawn(*http.contexts[0], http.acceptLoop(), asio::detached);
    // sendfile(2) to a connection the client closed raises SIGPIPE, which the I/O threads keep
    // blocked (whatever the process does with it): the call fails with EPIPE instead.
    std::vector<std::thread> threads;
    for (const auto& context : http.contexts) {
      threads.emplace_back([context = context.get()] {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        context->run();
      });
    }
    for (auto& thread : threads) thread.join();
    http.pool.Shutdown();
  }
  serving_ = false;
  serving_.notify_all();
  return Ok();
}

void Server::Stop() {
  stopping_ = true;
  if (engine_) engine_->stop();
  serving_.wait(true);
}

std::unique_ptr<Server> NewServer(config::Config config, std::shared_ptr<Processor> processor,
                                  std::shared_ptr<logging::Logger> logger, std::string version,
                                  ServerOptions options) {
  return std::make_unique<Server>(std::move(config), std::move(processor), std::move(logger), std::move(version),
                                  std::move(options));
}

}  // namespace zarvel::api

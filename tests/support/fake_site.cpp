#include "support/fake_site.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace zarvel::testing {
namespace {

bool equalFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

struct Route {
  std::vector<SiteAnswer> answers;
  size_t next = 0;
  SiteHandler handler;
  bool held = false;
};

}  // namespace

struct FakeSite::State {
  httplib::Server server;
  std::thread listener;
  std::string host;
  int port = 0;

  mutable std::mutex mu;
  mutable std::condition_variable changed;
  std::map<std::pair<std::string, std::string>, Route> routes;
  SiteHandler fallback;
  std::vector<SiteRequest> requests;
  bool stopping = false;

  SiteAnswer answer(const SiteRequest& request) {
    const auto routeKey = std::make_pair(request.Method, request.Path);
    std::unique_lock lock(mu);
    requests.push_back(request);
    changed.notify_all();
    changed.wait(lock, [&] {
      auto it = routes.find(routeKey);
      return stopping || it == routes.end() || !it->second.held;
    });
    auto it = routes.find(routeKey);
    if (it == routes.end()) {
      SiteHandler handler = fallback;
      lock.unlock();
      if (handler) return handler(request);
      return SiteAnswer{404, "", "text/plain"};
    }
    Route& route = it->second;
    if (route.handler) {
      SiteHandler handler = route.handler;
      lock.unlock();
      return handler(request);
    }
    if (route.answers.empty()) return SiteAnswer{404, "", "text/plain"};
    const SiteAnswer& scripted = route.answers[std::min(route.next, route.answers.size() - 1)];
    ++route.next;
    return scripted;
  }
};

std::optional<std::string> SiteRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : Headers) {
    if (equalFold(key, name)) return value;
  }
  return std::nullopt;
}

FakeSite::FakeSite(std::string host) : state_(std::make_shared<State>()) {
  State& state = *state_;
  state.host = std::move(host);
  // Held requests occupy a thread each: keep plenty.
  state.server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  // One request per connection, so that stopping never waits on an idle keep-alive connection.
  state.server.set_keep_alive_max_count(1);
  // One handler for every method and path, so that the body has been read when it runs.
  const auto handle = [&state](const httplib::Request& req, httplib::Response& res) {
    SiteRequest request;
    request.Method = req.method;
    request.Path = req.path;
    request.Body = req.body;
    for (const auto& [name, value] : req.params) {
      if (!request.Query.empty()) request.Query += "&";
      request.Query += name + "=" + value;
    }
    for (const auto& [name, value] : req.headers) request.Headers.emplace_back(name, value);

    SiteAnswer answer = state.answer(request);
    res.status = answer.Status;
    for (const auto& [name, value] : answer.Headers) res.set_header(name, value);
    if (answer.Pieces) {
      res.set_chunked_content_provider(answer.ContentType, [pieces = answer.Pieces](size_t, httplib::DataSink& sink) {
        const std::string piece = pieces();
        if (piece.empty()) {
          sink.done();
          return true;
        }
        return sink.write(piece.data(), piece.size());
      });
    } else if (answer.CutShortBy) {
      auto body = std::make_shared<std::string>(answer.Body);
      res.set_content_provider(body->size() + *answer.CutShortBy, answer.ContentType,
                               [body](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset < body->size()) {
                                   sink.write(body->data() + offset, body->size() - offset);
                                   return true;
                                 }
                                 return false;  // breaks the connection
                               });
    } else if (!answer.Body.empty()) {
      res.set_content(answer.Body, answer.ContentType);
    }
  };
  state.server.Get(".*", handle);
  state.server.Post(".*", handle);
  state.server.Put(".*", handle);
  state.server.Patch(".*", handle);
  state.server.Delete(".*", handle);
  state.server.Options(".*", handle);
  state.port = state.server.bind_to_any_port(state.host);
  if (state.port <= 0) throw std::runtime_error("fake site: cannot bind to " + state.host);
  state.listener = std::thread([&state] { state.server.listen_after_bind(); });
  // The socket already listens; wait only until the accept loop runs, so that stop() reaches it.
  while (!state.server.is_running()) std::this_thread::yield();
}

FakeSite::~FakeSite() {
  {
    std::lock_guard lock(state_->mu);
    state_->stopping = true;
    state_->changed.notify_all();
  }
  state_->server.stop();
  if (state_->listener.joinable()) state_->listener.join();
}

std::string FakeSite::URL() const {
  const bool v6 = state_->host.find(':') != std::string::npos;
  return "http://" + (v6 ? "[" + state_->host + "]" : state_->host) + ":" + std::to_string(state_->port);
}

int FakeSite::Port() const { return state_->port; }

void FakeSite::On(std::string method, std::string path, std::vector<SiteAnswer> answers) {
  std::lock_guard lock(state_->mu);
  Route& route = state_->routes[{std::move(method), std::move(path)}];
  const bool held = route.held;
  route = Route{std::move(answers), 0, nullptr, held};
}

void FakeSite::On(std::string method, std::string path, SiteHandler handler) {
  std::lock_guard lock(state_->mu);
  Route& route = state_->routes[{std::move(method), std::move(path)}];
  const bool held = route.held;
  route = Route{{}, 0, std::move(handler), held};
}

void FakeSite::SetDefault(SiteHandler handler) {
  std::lock_guard lock(state_->mu);
  state_->fallback = std::move(handler);
}

void FakeSite::Hold(std::string method, std::string path) {
  std::lock_guard lock(state_->mu);
  Route& route = state_->routes[{std::move(method), std::move(path)}];
  if (route.answers.empty() && !route.handler) route.answers.push_back(SiteAnswer{404, "", "text/plain"});
  route.held = true;
}

void FakeSite::Release(std::string method, std::string path) {
  std::lock_guard lock(state_->mu);
  if (auto it = state_->routes.find({std::move(method), std::move(path)}); it != state_->routes.end()) {
    it->second.held = false;
  }
  state_->changed.notify_all();
}

std::vector<SiteRequest> FakeSite::Requests() const {
  std::lock_guard lock(state_->mu);
  return state_->requests;
}

std::vector<SiteRequest> FakeSite::Requests(std::string_view path) const {
  std::lock_guard lock(state_->mu);
  std::vector<SiteRequest> matching;
  for (const auto& request : state_->requests) {
    if (request.Path == path) matching.push_back(request);
  }
  return matching;
}

bool FakeSite::WaitForRequests(std::string_view path, size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mu);
  return state_->changed.wait_for(lock, timeout, [&] {
    size_t seen = 0;
    for (const auto& request : state_->requests) seen += request.Path == path ? 1 : 0;
    return seen >= count;
  });
}

std::function<std::string()> EndlessPieces() {
  return [] { return std::string(64 * 1024, 'x'); };
}

std::function<std::string()> EndlessGzipPieces() {
  struct Deflater {
    z_stream stream{};
    std::string zeros = std::string(1 << 20, '\0');
    Deflater() {
      if (deflateInit2(&stream, 9, Z_DEFLATED, 16 + 15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
      }
    }
    ~Deflater() { deflateEnd(&stream); }
    std::string next() {
      std::string out;
      char buffer[64 * 1024];
      for (int round = 0; round < 64; ++round) {
        stream.next_in = reinterpret_cast<Bytef*>(zeros.data());
        stream.avail_in = static_cast<uInt>(zeros.size());
        // Every round flushes, so that each piece decodes on its own as it arrives.
        do {
          stream.next_out = reinterpret_cast<Bytef*>(buffer);
          stream.avail_out = sizeof buffer;
          deflate(&stream, round == 63 ? Z_SYNC_FLUSH : Z_NO_FLUSH);
          out.append(buffer, sizeof buffer - stream.avail_out);
        } while (stream.avail_in > 0 || stream.avail_out == 0);
      }
      return out;
    }
  };
  auto deflater = std::make_shared<Deflater>();
  return [deflater] { return deflater->next(); };
}

int ClosedLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("bind failed");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

int ConnectLoopback(int port, int receiveTimeoutSeconds) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (receiveTimeoutSeconds > 0) {
    timeval timeout{receiveTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace zarvel::testing

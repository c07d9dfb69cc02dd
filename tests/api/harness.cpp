/*
 * Runs a real API server on loopback for tests and implements the scripted processor that can
 * stand behind it. The constructor binds before it starts the serving thread, so the port is known
 * by the time a test can connect, and the destructor stops the server and then joins that thread.
 * Tests reach the server through an httplib client or through raw sockets that send their bytes
 * unchanged. Server threads record calls and log lines while the test thread reads them, so both
 * are kept under mutexes and handed out as copies.
 */
#include "harness.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <stdexcept>
#include <string>

#include "support/fake_site.h"

namespace zarvel::api::testing {

Status FakeProcessor::FetchAndQueueBuilds() {
  std::lock_guard lock(mutex_);
  ++fetchCalls_;
  return result_;
}

Status FakeProcessor::FetchAndQueueBuildsDynamic(const std::string& siteURL, const std::string& siteKey) {
  std::lock_guard lock(mutex_);
  dynamicCalls_.emplace_back(siteURL, siteKey);
  return result_;
}

int64_t FakeProcessor::PendingCount() const {
  std::lock_guard lock(mutex_);
  // An empty text means no failure is scripted. Only this counter throws; ProcessingCount keeps
  // answering.
  if (!throwWhat_.empty()) throw std::runtime_error(throwWhat_);
  return pending_;
}

int64_t FakeProcessor::ProcessingCount() const {
  std::lock_guard lock(mutex_);
  return processing_;
}

void FakeProcessor::SetFetchResult(Status result) {
  std::lock_guard lock(mutex_);
  result_ = std::move(result);
}

void FakeProcessor::SetCounts(int64_t pending, int64_t processing) {
  std::lock_guard lock(mutex_);
  pending_ = pending;
  processing_ = processing;
}

void FakeProcessor::ThrowFromCounts(std::string what) {
  std::lock_guard lock(mutex_);
  throwWhat_ = std::move(what);
}

int FakeProcessor::FetchCalls() const {
  std::lock_guard lock(mutex_);
  return fetchCalls_;
}

std::vector<std::pair<std::string, std::string>> FakeProcessor::DynamicCalls() const {
  std::lock_guard lock(mutex_);
  return dynamicCalls_;
}

Harness::Harness(config::Config config, std::shared_ptr<Processor> processor, ServerOptions options) {
  // The server may answer and close before a client has sent the whole body (a wrong key, a
  // declared length over the limit): the client's next write must fail with EPIPE, as in any
  // client program, not end the test process.
  std::signal(SIGPIPE, SIG_IGN);
  config.Host = "127.0.0.1";
  // Port 0 lets the system choose a free port; Bind returns the one it got.
  config.Port = 0;
  // A directory equal to the default counts as not named by the caller, and is replaced by one
  // below the temporary directory.
  if (options.buildsDirectory == ServerOptions{}.buildsDirectory) {
    options.buildsDirectory = dir_ / "storage/builds";
    std::filesystem::create_directories(options.buildsDirectory);
  }
  buildsDirectory_ = options.buildsDirectory;
  // The callback holds its own shared pointer to the lines, so they live as long as the callback
  // does.
  options.requestLog = [lines = lines_](std::string_view line) {
    std::lock_guard lock(lines->mutex);
    lines->lines.emplace_back(line);
    lines->changed.notify_all();
  };
  server_ = NewServer(std::move(config), std::move(processor), log_.logger, "1.1.2", std::move(options));
  auto port = server_->Bind();
  // Throwing here is still possible without cleanup of the thread, which has not been started yet.
  if (!port) throw std::runtime_error(port.error().Message());
  port_ = *port;
  thread_ = std::thread([this] {
    const auto status = server_->Start();
    // The streamed part is evaluated only when the expectation fails, so error() is not called on
    // a success.
    EXPECT_TRUE(status.has_value()) << status.error().Message();
  });
}

Harness::~Harness() {
  // Stop lets Start return on the other thread; without it the join would wait forever.
  server_->Stop();
  thread_.join();
}

httplib::Client Harness::Client() const {
  httplib::Client client("127.0.0.1", port_);
  // Paths go out as the test wrote them, so a test can send its own escapes.
  client.set_url_encode(false);
  client.set_keep_alive(false);
  client.set_follow_location(false);
  client.set_read_timeout(std::chrono::seconds(60));
  return client;
}

namespace {

int connectTo(int port) {
  const int fd = ::zarvel::testing::ConnectLoopback(port, 60);
  if (fd < 0) throw std::runtime_error("connect to port " + std::to_string(port) + " failed");
  return fd;
}

// Loops because send may take only part of the data. A failure ends it silently: the server may
// have answered and closed early, and the caller still reads that answer.
void sendAll(int fd, std::string_view data) {
  for (size_t sent = 0; sent < data.size();) {
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

}  // namespace

std::string RawHeader(std::string_view answer, std::string_view name) {
  const size_t end = answer.find("\r\n\r\n");
  size_t line = answer.find("\r\n");
  // The last header's line break is the start of the blank-line marker, so the loop stops there.
  // In "HTTP/1.1 200 OK\r\nA: 1\r\n\r\n" the first break is at 15 and the end at 21: "A: 1" is
  // read, then 21 < 21 fails. Names are compared with their case.
  while (line != std::string_view::npos && line < end) {
    const size_t start = line + 2;
    line = answer.find("\r\n", start);
    const std::string_view header = answer.substr(start, line - start);
    const size_t colon = header.find(':');
    if (colon != std::string_view::npos && header.substr(0, colon) == name) {
      std::string_view value = header.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      return std::string(value);
    }
  }
  return {};
}

std::vector<std::string> Harness::Exchange(const std::vector<std::string>& requests) const {
  const int fd = connectTo(port_);
  std::vector<std::string> answers;
  std::string pending;
  char buffer[65536];
  for (const auto& request : requests) {
    sendAll(fd, request);
    // Bytes that arrived behind the previous answer are the beginning of this one.
    std::string answer = std::move(pending);
    pending.clear();
    size_t whole = std::string::npos;
    while (true) {
      const size_t headerEnd = answer.find("\r\n\r\n");
      if (headerEnd != std::string::npos) {
        const std::string length = RawHeader(answer, "Content-Length");
        // With the blank line at 60 and a length of 20, the answer is whole at 60 + 4 + 20 = 84
        // bytes. Without a Content-Length the body counts as empty.
        whole = headerEnd + 4 + (length.empty() ? 0 : std::stoul(length));
        if (answer.size() >= whole) break;
      }
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      // On a close or an error the answer is returned as far as it came.
      if (n <= 0) break;
      answer.append(buffer, static_cast<size_t>(n));
    }
    if (whole != std::string::npos && answer.size() > whole) {
      pending = answer.substr(whole);
      answer.resize(whole);
    }
    answers.push_back(std::move(answer));
  }
  ::close(fd);
  return answers;
}

std::string Harness::Raw(std::string_view request) const {
  const int fd = connectTo(port_);
  sendAll(fd, request);
  std::string answer;
  char buffer[65536];
  // Ends only when the server closes or the read fails, so the request should be one after which
  // the server closes the connection.
  while (true) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    answer.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return answer;
}

std::vector<std::string> Harness::RequestLog() const {
  std::lock_guard lock(lines_->mutex);
  return lines_->lines;
}

bool Harness::WaitForRequestLog(size_t count) const {
  std::unique_lock lock(lines_->mutex);
  return lines_->changed.wait_for(lock, std::chrono::seconds(20), [&] { return lines_->lines.size() >= count; });
}

config::Config SingleSite(std::string key) {
  config::Config config;
  config.Key = std::move(key);
  return config;
}

config::Config MultiSite() {
  config::Config config;
  config.Hosted = true;
  config.ProductURL = "https://product.example/zarvel";
  return config;
}

}  // namespace zarvel::api::testing

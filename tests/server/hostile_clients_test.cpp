// The real server program against clients that try to tie it up: lines and bodies that never
// end, slow connections by the thousand and ten thousand idle ones. Each is cut off by the server
// after a bounded number of bytes and within its time limits (set to a second or two here), the
// queue and a download answer all the while, and the server's peak memory stays low.
//
// The time limits are the server's; the test waits for the server to act with a generous
// deadline of its own, which only a server that never cuts the client reaches.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <httplib.h>
#include <string>
#include <thread>
#include <vector>

#include "server/server_harness.h"
#include "support/child_process.h"
#include "support/fake_site.h"
#include "support/temp_dir.h"
#include "util/files.h"

namespace zarvel {
namespace {

using testing::ChildProcess;
using testing::FakeSite;
using testing::SiteAnswer;
using testing::TempDir;
using testing::server::kKey;
using testing::server::kRunning;

using Clock = std::chrono::steady_clock;

// The size of the artifact downloaded while the hostile clients run.
constexpr size_t kArtifactBytes = 64 << 20;

// The descriptors this process may open: raised to the hard limit (the server inherits it).
size_t raiseDescriptorLimit() {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
  ::getrlimit(RLIMIT_NOFILE, &limit);
  return static_cast<size_t>(limit.rlim_cur);
}

struct Program {
  Program(const TempDir& dir, const FakeSite& site, int idleSeconds) : port(testing::ClosedLoopbackPort()) {
    child = std::make_unique<ChildProcess>(
        std::vector<std::string>{ZARVEL_BUILDER_PATH, std::string("--key=") + kKey, "--site-url=" + site.URL(),
                                 "--host=127.0.0.1", "--port=" + std::to_string(port)},
        dir.Path(),
        std::vector<std::string>{"NO_COLOR=1", "BUILDSERVER_SITE_RETRY=0", "BUILDSERVER_GRADLE_WARMUP=false", "BUILDSERVER_HTTP_HEADER_TIMEOUT=1",
                                 "BUILDSERVER_HTTP_BODY_TIMEOUT=1",
                                 "BUILDSERVER_HTTP_IDLE_TIMEOUT=" + std::to_string(idleSeconds),
                                 "BUILDSERVER_HTTP_MAX_CONNECTIONS=12000"});
  }
  ~Program() {
    child->Signal(SIGTERM);
    (void)child->Wait();
  }
  long PeakResidentKiB() const {
    std::ifstream status("/proc/" + std::to_string(child->Pid()) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    }
    return -1;
  }
  // The queue and the whole artifact, on fresh connections.
  void ExpectServing() const {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(std::chrono::seconds(60));
    const auto queue = client.Get(std::string("/queue/") + kKey);
    ASSERT_TRUE(queue) << httplib::to_string(queue.error());
    EXPECT_EQ(queue->status, 200);
    size_t received = 0;
    const auto download = client.Get(std::string("/download/big/") + kKey, [&](const char*, size_t length) {
      received += length;
      return true;
    });
    ASSERT_TRUE(download) << httplib::to_string(download.error());
    EXPECT_EQ(download->status, 200);
    EXPECT_EQ(received, kArtifactBytes);
  }

  int port;
  std::unique_ptr<ChildProcess> child;
};

// One client that sends `start` and then `more()` for as long as the server takes it.
struct Flood {
  std::string name;
  std::string start;
  std::function<std::string()> more;
  // The most the server may take before it cuts the client; the answer it gives first, if any.
  size_t bound;
  std::string answer;
};

struct FloodResult {
  bool cut = false;
  size_t sent = 0;
  std::string received;
};

// Sends until the server closes or resets the connection, or until `giveUp` bytes or the deadline.
FloodResult flood(int port, const Flood& f, size_t giveUp) {
  FloodResult result;
  const int fd = testing::ConnectLoopback(port);
  if (fd < 0) return result;
  // A small send buffer: what the client counts as sent is close to what reached the server.
  const int small = 64 * 1024;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  ::fcntl(fd, F_SETFL, O_NONBLOCK);
  std::string pending = f.start;
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  char buffer[4096];
  while (result.sent < giveUp && Clock::now() < deadline) {
    if (pending.empty()) pending = f.more();
    pollfd p{fd, POLLIN | POLLOUT, 0};
    if (::poll(&p, 1, 1000) <= 0) continue;
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n > 0) {
        result.received.append(buffer, static_cast<size_t>(n));
        continue;
      }
      if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        result.cut = true;
        break;
      }
    }
    if (p.revents & POLLOUT) {
      const ssize_t n = ::send(fd, pending.data(), pending.size(), MSG_NOSIGNAL);
      if (n > 0) {
        result.sent += static_cast<size_t>(n);
        pending.erase(0, static_cast<size_t>(n));
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        result.cut = true;
        break;
      }
    }
  }
  ::close(fd);
  return result;
}

// Many connections watched with epoll: how many the server has closed.
class Crowd {
 public:
  Crowd() : epoll_(::epoll_create1(EPOLL_CLOEXEC)) {}
  ~Crowd() {
    for (const int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
    ::close(epoll_);
  }
  bool Add(int port) {
    const int fd = testing::ConnectLoopback(port);
    if (fd < 0) return false;
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.u64 = fds_.size();
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
    fds_.push_back(fd);
    received_.emplace_back();
    return true;
  }
  size_t Size() const { return fds_.size(); }
  int Fd(size_t i) const { return fds_[i]; }
  const std::string& Received(size_t i) const { return received_[i]; }
  size_t Closed() const { return closed_; }
  // Reads whatever arrives until `done` holds or the deadline passes; a connection the server
  // closed counts as closed.
  bool Pump(const std::function<bool()>& done, std::chrono::seconds limit,
            const std::function<void()>& onTick = {}) {
    const auto deadline = Clock::now() + limit;
    epoll_event events[256];
    char buffer[4096];
    while (!done()) {
      if (Clock::now() >= deadline) return false;
      const int n = ::epoll_wait(epoll_, events, 256, 200);
      if (n == 0 && onTick) onTick();
      for (int i = 0; i < n; ++i) {
        const size_t index = events[i].data.u64;
        const int fd = fds_[index];
        if (fd < 0) continue;
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0) {
          received_[index].append(buffer, static_cast<size_t>(got));
          continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
        ::close(fd);
        fds_[index] = -1;
        ++closed_;
      }
    }
    return true;
  }
  // Sends `data` on every connection still open.
  void SendAll(std::string_view data) {
    for (const int fd : fds_) {
      if (fd >= 0) (void)::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
  }

 private:
  int epoll_;
  std::vector<int> fds_;
  std::vector<std::string> received_;
  size_t closed_ = 0;
};

class HostileClients : public ::testing::Test {
 protected:
  void SetUp() override {
    descriptors_ = raiseDescriptorLimit();
    site_.On("GET", std::string("/api/v1/builds/pending/") + kKey, {SiteAnswer{200, R"({"builds": []})"}});
    std::filesystem::create_directories(dir_ / "storage/builds");
    // Sparse: the download costs no disk.
    const auto big = dir_ / "storage/builds/big.apk";
    ASSERT_TRUE(util::WriteFile(big, ""));
    ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(kArtifactBytes)), 0);
  }
  // The server, with connections idle for `idleSeconds` closed.
  void Start(int idleSeconds = 2) {
    program_ = std::make_unique<Program>(dir_, site_, idleSeconds);
    ASSERT_TRUE(program_->child->WaitForStderr(kRunning)) << program_->child->Stderr();
  }
  void TearDown() override {
    if (!program_) return;
    const long peak = program_->PeakResidentKiB();
    ::testing::Test::RecordProperty("peak_resident_kib", std::to_string(peak));
    std::printf("server peak resident memory: %ld KiB\n", peak);
    EXPECT_GT(peak, 0);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers' shadow memory and quarantine: the bound is for the plain build.
#else
    EXPECT_LT(peak * 1024, 100'000'000) << "bytes";
#endif
  }

  TempDir dir_;
  FakeSite site_;
  std::unique_ptr<Program> program_;
  size_t descriptors_ = 0;
};

TEST_F(HostileClients, EndlessInputIsCutAfterBoundedBytes) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const std::string wrong = "/trigger/wrong-key";
  const std::string chunk = fmt::format("1000\r\n{}\r\n", std::string(0x1000, 'x'));
  const std::vector<Flood> floods = {
      {"endless request line", "GET /", [] { return std::string(4096, 'a'); }, 4 << 20, "HTTP/1.1 414 "},
      {"endless header line", "GET /queue/" + std::string(kKey) + " HTTP/1.1\r\nHost: t\r\nX-Endless: ",
       [] { return std::string(4096, 'b'); }, 4 << 20, "HTTP/1.1 431 "},
      {"endless header of short lines", "GET / HTTP/1.1\r\n",
       [] { return std::string("X-A: b\r\n"); }, 4 << 20, "HTTP/1.1 431 "},
      {"huge Content-Length, wrong key",
       "POST " + wrong + " HTTP/1.1\r\nHost: t\r\nContent-Length: 100000000000\r\n\r\n",
       [] { return std::string(4096, '{'); }, 4 << 20, "HTTP/1.1 401 "},
      {"endless chunked body, wrong key", "POST " + wrong + " HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n",
       [chunk] { return chunk; }, 12 << 20, "HTTP/1.1 401 "},
      {"huge Content-Length, right key",
       "POST /trigger/" + std::string(kKey) + " HTTP/1.1\r\nHost: t\r\nContent-Length: 100000000000\r\n\r\n",
       [] { return std::string(4096, '{'); }, 4 << 20, "HTTP/1.1 413 "},
      {"endless chunked body, right key",
       "POST /trigger/" + std::string(kKey) + " HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n",
       [chunk] { return chunk; }, 12 << 20, "HTTP/1.1 413 "},
  };
  // Without limits each would go on to this.
  constexpr size_t kGiveUp = 256 << 20;
  std::vector<FloodResult> results(floods.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < floods.size(); ++i) {
    threads.emplace_back([&, i] { results[i] = flood(program_->port, floods[i], kGiveUp); });
  }
  program_->ExpectServing();
  for (auto& thread : threads) thread.join();
  for (size_t i = 0; i < floods.size(); ++i) {
    SCOPED_TRACE(floods[i].name);
    std::printf("%-35s cut after %zu bytes sent\n", floods[i].name.c_str(), results[i].sent);
    EXPECT_TRUE(results[i].cut);
    EXPECT_LT(results[i].sent, floods[i].bound);
    // The answer comes first when the client reads it before the server's reset.
    if (!results[i].received.empty()) {
      EXPECT_EQ(results[i].received.rfind(floods[i].answer, 0), 0u) << results[i].received.substr(0, 200);
    }
  }
  program_->ExpectServing();
}

TEST_F(HostileClients, SlowConnectionsAreClosedAtTheHeaderTimeLimit) {
  ASSERT_NO_FATAL_FAILURE(Start());
  constexpr size_t kSlow = 2000;
  Crowd crowd;
  for (size_t i = 0; i < kSlow; ++i) ASSERT_TRUE(crowd.Add(program_->port)) << i;
  crowd.SendAll("GET /queue/" + std::string(kKey) + " HTTP/1.1\r\n");
  program_->ExpectServing();
  // A header byte on every connection still open, five times a second, as a slow client would.
  ASSERT_TRUE(crowd.Pump([&] { return crowd.Closed() == crowd.Size(); }, std::chrono::seconds(60),
                         [&] { crowd.SendAll("X"); }))
      << crowd.Closed() << " of " << crowd.Size() << " closed";
  for (size_t i = 0; i < crowd.Size(); ++i) ASSERT_EQ(crowd.Received(i), "") << "no answer to half a header";
  program_->ExpectServing();
}

TEST_F(HostileClients, TenThousandIdleConnectionsAreHeldThenClosed) {
  // The server and this process each need a descriptor per connection, and a few more.
  const size_t idle = std::min<size_t>(10000, descriptors_ > 400 ? descriptors_ - 400 : 0);
  if (idle < 10000) {
    std::printf("descriptor limit %zu: %zu idle connections instead of 10000\n", descriptors_, idle);
    ::testing::Test::RecordProperty("idle_connections", std::to_string(idle));
  }
  ASSERT_GT(idle, 0u);
  // Long enough to open them all before the first is closed.
  ASSERT_NO_FATAL_FAILURE(Start(10));
  Crowd crowd;
  // One request each as it opens, kept alive.
  const std::string request = "GET /queue/" + std::string(kKey) + " HTTP/1.1\r\nHost: t\r\n\r\n";
  for (size_t i = 0; i < idle; ++i) {
    ASSERT_TRUE(crowd.Add(program_->port)) << i;
    ASSERT_EQ(::send(crowd.Fd(i), request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  }
  const std::string_view ok = "HTTP/1.1 200 OK\r\n";
  const auto answered = [&] {
    for (size_t i = 0; i < crowd.Size(); ++i) {
      if (!crowd.Received(i).ends_with("\"status\":200}")) return false;
    }
    return true;
  };
  ASSERT_TRUE(crowd.Pump(answered, std::chrono::seconds(120)));
  for (size_t i = 0; i < crowd.Size(); ++i) ASSERT_EQ(crowd.Received(i).rfind(ok, 0), 0u) << crowd.Received(i);
  EXPECT_EQ(crowd.Closed(), 0u) << "all held";
  program_->ExpectServing();
  const long held = program_->PeakResidentKiB();
  std::printf("server peak resident memory with %zu idle connections: %ld KiB\n", idle, held);
  ::testing::Test::RecordProperty("idle_peak_resident_kib", std::to_string(held));
  // Past the idle limit the server closes them all.
  ASSERT_TRUE(crowd.Pump([&] { return crowd.Closed() == crowd.Size(); }, std::chrono::seconds(120)))
      << crowd.Closed() << " of " << crowd.Size() << " closed";
  program_->ExpectServing();
}

}  // namespace
}  // namespace zarvel

#include "util/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>

#include "util/files.h"
#include "util/process_groups.h"

extern char** environ;

namespace zarvel::util {
namespace {

const char* signalName(int signal) {
  switch (signal) {
    case SIGKILL: return "killed";
    case SIGTERM: return "terminated";
    case SIGINT: return "interrupt";
    case SIGSEGV: return "segmentation fault";
    case SIGABRT: return "aborted";
    case SIGPIPE: return "broken pipe";
    case SIGHUP: return "hangup";
    default: return nullptr;
  }
}

ExitStatus decodeWaitStatus(int raw) {
  ExitStatus status;
  if (WIFEXITED(raw)) {
    status.code = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    status.signal = WTERMSIG(raw);
  }
  return status;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

std::string ExitStatus::Describe() const {
  if (signal != 0) {
    const char* name = signalName(signal);
    return name != nullptr ? std::string("signal: ") + name : "signal: " + std::to_string(signal);
  }
  return "exit status " + std::to_string(code);
}

namespace {

std::mutex& secretsMutex() {
  static std::mutex* const mutex = new std::mutex();
  return *mutex;
}

std::vector<std::string>& secretValues() {
  static auto* const values = new std::vector<std::string>();
  return *values;
}

}  // namespace

void HideFromChildren(std::vector<std::string> secrets) {
  std::erase_if(secrets, [](const std::string& secret) { return secret.empty(); });
  std::lock_guard lock(secretsMutex());
  secretValues() = std::move(secrets);
}

std::vector<std::string> ChildEnvironment() {
  std::vector<std::string> secrets;
  {
    std::lock_guard lock(secretsMutex());
    secrets = secretValues();
  }
  std::vector<std::string> out;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    if (text.starts_with("BUILDSERVER_")) continue;
    const size_t equals = text.find('=');
    const std::string_view value = equals == std::string_view::npos ? std::string_view() : text.substr(equals + 1);
    if (std::find(secrets.begin(), secrets.end(), value) != secrets.end()) continue;
    out.emplace_back(text);
  }
  return out;
}

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides) {
  std::vector<std::string> out;
  const auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  for (std::string& text : ChildEnvironment()) {
    bool replaced = false;
    for (const auto& override : overrides) replaced = replaced || nameOf(override) == nameOf(text);
    if (!replaced) out.push_back(std::move(text));
  }
  out.insert(out.end(), overrides.begin(), overrides.end());
  return out;
}

Result<Process> Process::Spawn(const SpawnOptions& options) {
  if (options.argv.empty()) return Fail("no program to run");
  // A NUL byte would silently cut the text short; the entry itself may hold a secret, so it is not
  // repeated.
  const std::string program = options.argv[0].c_str();
  for (size_t i = 0; i < options.argv.size(); ++i) {
    if (options.argv[i].find('\0') != std::string::npos) {
      return Fail("failed to start " + program + ": argument " + std::to_string(i) + " contains a NUL byte");
    }
  }
  if (options.environment) {
    for (const auto& entry : *options.environment) {
      if (entry.find('\0') != std::string::npos) {
        return Fail("failed to start " + program + ": an environment entry contains a NUL byte");
      }
    }
  }

  // Every set-up call is checked: a child started without its redirections or its process group
  // could write where it must not or escape the shutdown's kill.
  const auto setupFailed = [&](const char* call, int error) {
    return Fail("failed to start " + program + ": " + call + ": " + ErrnoText(error));
  };
  posix_spawn_file_actions_t actions;
  if (const int error = posix_spawn_file_actions_init(&actions); error != 0) {
    return setupFailed("posix_spawn_file_actions_init", error);
  }
  posix_spawnattr_t attributes;
  if (const int error = posix_spawnattr_init(&attributes); error != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return setupFailed("posix_spawnattr_init", error);
  }
  struct Cleanup {
    posix_spawn_file_actions_t* actions;
    posix_spawnattr_t* attributes;
    ~Cleanup() {
      posix_spawn_file_actions_destroy(actions);
      posix_spawnattr_destroy(attributes);
    }
  } cleanup{&actions, &attributes};

  // The server blocks its termination signals in every thread; the child starts with none blocked
  // and with default dispositions.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGPIPE);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.newProcessGroup) flags |= POSIX_SPAWN_SETPGROUP;

  struct Step {
    const char* call;
    int result;
  };
  const Step steps[] = {
      {"posix_spawn_file_actions_addopen", posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0)},
      {"posix_spawn_file_actions_adddup2", options.stdoutDescriptor >= 0
                                               ? posix_spawn_file_actions_adddup2(&actions, options.stdoutDescriptor, 1)
                                               : 0},
      {"posix_spawn_file_actions_adddup2", options.stderrDescriptor >= 0
                                               ? posix_spawn_file_actions_adddup2(&actions, options.stderrDescriptor, 2)
                                               : 0},
      {"posix_spawn_file_actions_addclosefrom_np", posix_spawn_file_actions_addclosefrom_np(&actions, 3)},
      {"posix_spawn_file_actions_addchdir_np",
       options.workingDirectory.empty()
           ? 0
           : posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str())},
      {"posix_spawnattr_setsigmask", posix_spawnattr_setsigmask(&attributes, &none)},
      {"posix_spawnattr_setsigdefault", posix_spawnattr_setsigdefault(&attributes, &defaults)},
      {"posix_spawnattr_setpgroup", options.newProcessGroup ? posix_spawnattr_setpgroup(&attributes, 0) : 0},
      {"posix_spawnattr_setflags", posix_spawnattr_setflags(&attributes, flags)},
  };
  for (const Step& step : steps) {
    if (step.result != 0) return setupFailed(step.call, step.result);
  }

  std::vector<std::string> argv = options.argv;
  std::vector<std::string> environment = options.environment ? *options.environment : ChildEnvironment();
  std::vector<char*> environmentPointers = pointers(environment);
  std::vector<char*> argvPointers = pointers(argv);

  pid_t pid = -1;
  const int error = posix_spawnp(&pid, argv[0].c_str(), &actions, &attributes, argvPointers.data(),
                                 environmentPointers.data());
  if (error != 0) return Fail("failed to start " + argv[0] + ": " + ErrnoText(error));

  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
  return Process(pid, pidfd, options.newProcessGroup);
}

Process::Process(Process&& other) noexcept { *this = std::move(other); }

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    close();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::exchange(other.pidfd_, -1);
    ownGroup_ = other.ownGroup_;
    reaped_ = std::exchange(other.reaped_, true);
    status_ = other.status_;
  }
  return *this;
}

Process::~Process() { close(); }

void Process::close() {
  if (pid_ > 0 && !reaped_) {
    int raw = 0;
    if (::waitpid(pid_, &raw, WNOHANG) == 0) {
      // Still running: it goes with its owner. Its id stays reserved until the wait below, so the
      // kill cannot reach another process.
      ::kill(ownGroup_ ? -pid_ : pid_, SIGKILL);
      while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
      }
    }
    reaped_ = true;
  }
  if (pidfd_ >= 0) ::close(pidfd_);
  pidfd_ = -1;
}

Result<ExitStatus> Process::Wait() {
  if (status_) return *status_;
  int raw = 0;
  while (::waitpid(pid_, &raw, 0) < 0) {
    if (errno != EINTR) return Fail("wait: " + ErrnoText(errno));
  }
  reaped_ = true;
  status_ = decodeWaitStatus(raw);
  return *status_;
}

Result<std::optional<ExitStatus>> Process::WaitFor(std::chrono::milliseconds timeout) {
  if (status_) return std::optional<ExitStatus>(*status_);
  auto ended = WaitForEnd(timeout);
  if (!ended) return Fail(ended.error());
  if (!*ended) return std::optional<ExitStatus>();
  auto status = Wait();
  if (!status) return Fail(status.error());
  return std::optional<ExitStatus>(*status);
}

Result<bool> Process::WaitForEnd(std::chrono::milliseconds timeout) {
  if (status_) return true;
  if (pidfd_ >= 0) {
    pollfd entry{pidfd_, POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      const int ready = ::poll(&entry, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
      if (ready > 0) return true;
      if (ready == 0) return false;
      if (errno != EINTR) return Fail("poll: " + ErrnoText(errno));
    }
  }
  // Without a pidfd (kernels before 5.3) the wait cannot time out.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) return Fail("wait: " + ErrnoText(errno));
  }
  return true;
}

Status Process::Signal(int signal) {
  if (reaped_ || pid_ <= 0) return Ok();
  const int result = ownGroup_ ? ::kill(-pid_, signal) : ::kill(pid_, signal);
  if (result != 0 && errno != ESRCH) return Fail("kill: " + ErrnoText(errno));
  return Ok();
}

Status Process::SignalProcess(int signal) {
  if (reaped_ || pid_ <= 0) return Ok();
  if (::kill(pid_, signal) != 0 && errno != ESRCH) return Fail("kill: " + ErrnoText(errno));
  return Ok();
}

namespace {

// How long a killed run may take to end before it is left to a background reaper.
constexpr std::chrono::seconds kKilledRunGrace{10};

std::chrono::milliseconds leftUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return std::max(left, std::chrono::milliseconds(0));
}

int pollMilliseconds(std::chrono::steady_clock::time_point deadline) {
  return static_cast<int>(std::min<int64_t>(leftUntil(deadline).count(), INT32_MAX));
}

void keep(CommandOutput& result, const char* data, size_t size, size_t max) {
  const size_t room = max - std::min(result.output.size(), max);
  if (size > room) result.outputCut = true;
  result.output.append(data, std::min(size, room));
}

// Reads what is waiting in the pipe without blocking; false once it is closed.
bool drain(int fd, CommandOutput& result, size_t max) {
  char buffer[16384];
  while (true) {
    pollfd entry{fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return true;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    keep(result, buffer, static_cast<size_t>(n), max);
  }
}

// Collects the child's output until the child has ended or the deadline passes; true when it has
// ended. A process that keeps the pipe open after the child's end (one it started) does not hold
// the run up: what is in the pipe then is read, and the rest is left.
Result<bool> collectUntilEnd(int fd, Process& process, std::chrono::steady_clock::time_point deadline,
                             CommandOutput& result, size_t max) {
  char buffer[16384];
  bool pipeOpen = true;
  while (pipeOpen) {
    pollfd entries[2] = {{fd, POLLIN, 0}, {process.EndDescriptor(), POLLIN, 0}};
    const nfds_t count = process.EndDescriptor() >= 0 ? 2 : 1;
    const int ready = ::poll(entries, count, pollMilliseconds(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return Fail("poll: " + ErrnoText(errno));
    if (ready == 0) return false;
    if (count == 2 && entries[1].revents != 0) {
      (void)drain(fd, result, max);
      return true;
    }
    if (entries[0].revents == 0) continue;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail("read: " + ErrnoText(errno));
    if (n == 0) pipeOpen = false;
    keep(result, buffer, static_cast<size_t>(std::max<ssize_t>(n, 0)), max);
  }
  return process.WaitForEnd(leftUntil(deadline));
}

}  // namespace

Result<CommandOutput> RunCollect(const SpawnOptions& options, const RunLimits& limits) {
  ProcessGroups& groups = limits.groups != nullptr ? *limits.groups : ChildProcessGroups();
  const bool collect = options.stdoutDescriptor < 0 && options.stderrDescriptor < 0;
  UniqueFd readEnd, writeEnd;
  SpawnOptions spawn = options;
  if (collect) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return Fail("pipe: " + ErrnoText(errno));
    readEnd = UniqueFd(fds[0]);
    writeEnd = UniqueFd(fds[1]);
    spawn.stdoutDescriptor = writeEnd.Get();
    spawn.stderrDescriptor = writeEnd.Get();
  }
  const auto now = std::chrono::steady_clock::now();
  const auto deadline = limits.timeout >= std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::time_point::max() - now)
                            ? std::chrono::steady_clock::time_point::max()
                            : now + limits.timeout;
  auto started = groups.Spawn(spawn);
  (void)writeEnd.Close("pipe");
  if (!started) return Fail(started.error());
  Process& process = started->process;

  CommandOutput result;
  auto ended = collect ? collectUntilEnd(readEnd.Get(), process, deadline, result, limits.maxOutput)
                       : process.WaitForEnd(leftUntil(deadline));
  if (!ended || !*ended) {
    // Out of time, or unable to wait: every process of the group goes.
    result.timedOut = ended.has_value();
    (void)process.Signal(SIGKILL);
    auto gone = process.WaitForEnd(kKilledRunGrace);
    if (!gone || !*gone) {
      // Not ended even by the kill (a process stuck in the kernel): reaped once it ends.
      groups.Remove(started->ticket);
      std::thread([child = std::move(process)]() mutable { (void)child.Wait(); }).detach();
      if (!ended) return Fail(ended.error());
      result.status.signal = SIGKILL;
      return result;
    }
  }
  // Forgotten before it is reaped, so the shutdown's kill can never reach a reused group id.
  groups.Remove(started->ticket);
  result.shutDown = groups.Closed();
  auto status = process.Wait();
  if (!status) return Fail(status.error());
  if (!ended) return Fail(ended.error());
  result.status = *status;
  return result;
}

}  // namespace zarvel::util

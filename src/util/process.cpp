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

#include "util/files.h"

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

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides) {
  std::vector<std::string> out;
  const auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string text(*entry);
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

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  struct Cleanup {
    posix_spawn_file_actions_t* actions;
    posix_spawnattr_t* attributes;
    ~Cleanup() {
      posix_spawn_file_actions_destroy(actions);
      posix_spawnattr_destroy(attributes);
    }
  } cleanup{&actions, &attributes};

  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (options.stdoutDescriptor >= 0) posix_spawn_file_actions_adddup2(&actions, options.stdoutDescriptor, 1);
  if (options.stderrDescriptor >= 0) posix_spawn_file_actions_adddup2(&actions, options.stderrDescriptor, 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!options.workingDirectory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
  }

  // The server blocks its termination signals in every thread; the child starts with none blocked
  // and with default dispositions.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.newProcessGroup) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  posix_spawnattr_setflags(&attributes, flags);

  std::vector<std::string> argv = options.argv;
  std::vector<std::string> environment;
  std::vector<char*> environmentPointers;
  char** envp = environ;
  if (options.environment) {
    environment = *options.environment;
    environmentPointers = pointers(environment);
    envp = environmentPointers.data();
  }
  std::vector<char*> argvPointers = pointers(argv);

  pid_t pid = -1;
  const int error = posix_spawnp(&pid, argv[0].c_str(), &actions, &attributes, argvPointers.data(), envp);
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
    if (::waitpid(pid_, &raw, WNOHANG) == pid_) reaped_ = true;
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

Result<CommandOutput> RunCollect(const SpawnOptions& options) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Fail("pipe: " + ErrnoText(errno));
  SpawnOptions withPipe = options;
  withPipe.stdoutDescriptor = fds[1];
  withPipe.stderrDescriptor = fds[1];
  auto process = Process::Spawn(withPipe);
  ::close(fds[1]);
  if (!process) {
    ::close(fds[0]);
    return Fail(process.error());
  }
  CommandOutput result;
  char buffer[16384];
  while (true) {
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n > 0) {
      result.output.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fds[0]);
  auto status = process->Wait();
  if (!status) return Fail(status.error());
  result.status = *status;
  return result;
}

}  // namespace zarvel::util

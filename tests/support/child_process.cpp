/*
 * Runs a program for a test and collects its output while it runs. Two reader threads, one per
 * pipe, append to the two streams under a shared mutex and signal a condition variable, on which
 * the waiting calls sleep until their text arrives or the stream closes. A separate watch follows
 * a process by pid, through a pidfd.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>

namespace zarvel::testing {

ChildProcess::ChildProcess(std::vector<std::string> argv, const std::filesystem::path& directory,
                           const std::vector<std::string>& environment) {
  int outPipe[2], errPipe[2];
  // Close-on-exec keeps stray copies of the pipe ends out of spawned programs; a write end left
  // open there would hold back end of file.
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  util::SpawnOptions options;
  options.argv = std::move(argv);
  options.workingDirectory = directory;
  options.environment = util::EnvironmentWith(environment);
  options.stdoutDescriptor = outPipe[1];
  options.stderrDescriptor = errPipe[1];
  // The parent's write ends are closed right after this, on success or failure, or the readers
  // would never see end of file.
  auto process = util::Process::Spawn(options);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (!process) {
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    throw std::runtime_error(process.error().Message());
  }
  process_.emplace(std::move(*process));
  outReader_ = std::thread([this, fd = outPipe[0]] { read(fd, out_); });
  errReader_ = std::thread([this, fd = errPipe[0]] { read(fd, err_); });
}

ChildProcess::~ChildProcess() {
  // No status yet means the child was not reaped. It has to die before the joins, which wait for
  // its output to end.
  if (!status_) {
    (void)process_->Signal(SIGKILL);
    (void)process_->Wait();
  }
  outReader_.join();
  errReader_.join();
}

void ChildProcess::read(int fd, Stream& stream) {
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    std::lock_guard lock(mutex_);
    // A read error closes the stream just as end of file does, so waiters are not left hanging.
    if (n <= 0) {
      stream.closed = true;
      changed_.notify_all();
      break;
    }
    stream.text.append(buffer, static_cast<size_t>(n));
    changed_.notify_all();
  }
  ::close(fd);
}

bool ChildProcess::waitFor(const Stream& stream, std::string_view text, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return stream.text.find(text) != std::string::npos || stream.closed; });
  return stream.text.find(text) != std::string::npos;
}

bool ChildProcess::WaitForStdout(std::string_view text, std::chrono::milliseconds timeout) {
  return waitFor(out_, text, timeout);
}

bool ChildProcess::WaitForStderr(std::string_view text, std::chrono::milliseconds timeout) {
  return waitFor(err_, text, timeout);
}

void ChildProcess::Signal(int signal) { (void)process_->Signal(signal); }

std::optional<util::ExitStatus> ChildProcess::Wait(std::chrono::milliseconds timeout) {
  if (!status_) {
    auto result = process_->WaitFor(timeout);
    // A timeout leaves status_ empty, so Wait can be called again.
    if (!result || !*result) return std::nullopt;
    status_ = **result;
  }
  // Output may still be in the pipes after the exit. This second wait has the full timeout again,
  // and the status is returned even if it runs out.
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return out_.closed && err_.closed; });
  return status_;
}

std::string ChildProcess::Stdout() const {
  std::lock_guard lock(mutex_);
  return out_.text;
}

std::string ChildProcess::Stderr() const {
  std::lock_guard lock(mutex_);
  return err_.text;
}

ProcessWatch::ProcessWatch(pid_t pid) : fd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {
  // ESRCH means the process was already gone; other failures do not count as ended.
  endedBefore_ = !fd_.Valid() && errno == ESRCH;
}

bool ProcessWatch::EndsWithin(std::chrono::milliseconds timeout) const {
  if (!fd_.Valid()) return endedBefore_;
  pollfd entry{fd_.Get(), POLLIN, 0};
  return ::poll(&entry, 1, static_cast<int>(timeout.count())) > 0;
}

}  // namespace zarvel::testing

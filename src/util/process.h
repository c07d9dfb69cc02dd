// Child processes without a shell: posix_spawn, a pidfd to wait on with a time-out, and kill.
//
// A child gets /dev/null as standard input, its standard output and standard error either
// inherited or written to descriptors of the caller's (files, pipes; RunCollect collects them), and
// no other descriptor of the server: every descriptor from 3 up is closed in the child.
//
// Thread safety: Spawn and RunCollect may be called from any number of threads at once. One
// Process object belongs to one thread at a time, except Signal, which may be called from another
// thread while the owner waits.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "util/error.h"

namespace zarvel::util {

struct ExitStatus {
  int code = -1;   // exit code when the child exited
  int signal = 0;  // the signal that ended it, else 0

  bool Success() const { return signal == 0 && code == 0; }
  // "exit status 1" or "signal: killed".
  std::string Describe() const;
};

struct SpawnOptions {
  // argv[0] is the program; without a "/" it is looked up on PATH. An argument or environment
  // entry with a NUL byte in it is refused rather than cut short.
  std::vector<std::string> argv;
  // Empty: the server's own working directory.
  std::filesystem::path workingDirectory;
  // "NAME=value" entries; unset: the server's own environment.
  std::optional<std::vector<std::string>> environment;

  // The descriptors the child gets as standard output and standard error (the same one for
  // both is fine); -1 keeps the server's own.
  int stdoutDescriptor = -1;
  int stderrDescriptor = -1;

  // Start the child in a process group of its own, so that a kill of the group reaches the
  // processes it starts.
  bool newProcessGroup = false;
};

// The server's environment as "NAME=value" entries, with `overrides` replacing or adding entries.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides);

class Process {
 public:
  static Result<Process> Spawn(const SpawnOptions& options);

  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  // Reaps the child if it has ended; a child still running is left running.
  ~Process();

  pid_t Pid() const { return pid_; }

  // Blocks until the child ends.
  Result<ExitStatus> Wait();
  // Blocks up to `timeout`; nothing when the child is still running then.
  Result<std::optional<ExitStatus>> WaitFor(std::chrono::milliseconds timeout);
  // Blocks up to `timeout` until the child has ended, without reaping it: until Wait, its
  // process id and process group id stay reserved, so a signal sent to either cannot reach an
  // unrelated process. True when the child has ended.
  Result<bool> WaitForEnd(std::chrono::milliseconds timeout);
  // Sends `signal` to the child (or to its process group when it has one of its own). A child
  // that has already been reaped is not signalled.
  Status Signal(int signal);
  // Sends `signal` to the child alone, also when it leads a process group of its own.
  Status SignalProcess(int signal);

 private:
  Process(pid_t pid, int pidfd, bool ownGroup) : pid_(pid), pidfd_(pidfd), ownGroup_(ownGroup) {}
  void close();

  pid_t pid_ = -1;
  int pidfd_ = -1;
  bool ownGroup_ = false;
  bool reaped_ = false;
  std::optional<ExitStatus> status_;
};

struct CommandOutput {
  std::string output;  // standard output and standard error together, in the order written
  ExitStatus status;
};

// Runs the command to its end, collecting both output streams together. `options.output` is
// replaced. Fails only when the program cannot be started or waited for.
Result<CommandOutput> RunCollect(const SpawnOptions& options);

}  // namespace zarvel::util

// Child processes without a shell: posix_spawn, a pidfd to wait on with a time-out, and kill.
//
// A child gets /dev/null as standard input, its standard output and standard error either
// inherited or written to descriptors of the caller's (files, pipes; RunCollect collects them), and
// no other descriptor of the server: every descriptor from 3 up is closed in the child.
//
// RunCollect is the one way the server runs a program: with a deadline, in a process group of its
// own that the server's shutdown kills (ProcessGroups, util/process_groups.h), with a cap on what
// is kept of its output, and reaped before it returns.
//
// No value from outside (a site, a request) may become an argument that begins with "-": programs
// such as the JDK's launcher read any "-J..." argument as an option wherever it stands. Such values
// are checked against a strict rule before they are passed, or passed through the environment.
//
// Children never see the server's own settings: ChildEnvironment leaves out every BUILDSERVER_*
// variable and every variable whose value is one of the secrets named with HideFromChildren.
//
// Thread safety: Spawn and RunCollect may be called from any number of threads at once;
// HideFromChildren once at start-up, before any child starts. One Process object belongs to one
// thread at a time, except Signal, which may be called from another thread while the owner
// waits.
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

class ProcessGroups;
// The process-wide set of children that the server's shutdown kills (util/process_groups.h).
ProcessGroups& ChildProcessGroups();

// The server's environment as "NAME=value" entries, without the server's own settings (see
// ChildEnvironment), with `overrides` replacing or adding entries. The overrides are taken as
// they are.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides);

// The environment a child gets when SpawnOptions::environment is unset: the server's own, less
// every BUILDSERVER_* variable and every variable whose value is a secret named with
// HideFromChildren.
std::vector<std::string> ChildEnvironment();

// Secrets (the server's keys) that no child's inherited environment may carry. Empty texts are
// ignored; each call replaces the earlier list.
void HideFromChildren(std::vector<std::string> secrets);

class Process {
 public:
  static Result<Process> Spawn(const SpawnOptions& options);

  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  // A child still running is killed (its process group when it has one of its own) and reaped:
  // no child outlives its owner, none is left a zombie.
  ~Process();

  pid_t Pid() const { return pid_; }
  // A descriptor that polls readable once the child has ended; -1 on kernels without pidfds.
  int EndDescriptor() const { return pidfd_; }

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

// The bounds of one RunCollect.
struct RunLimits {
  // How long the child may run; then its whole process group gets SIGKILL.
  std::chrono::milliseconds timeout = std::chrono::minutes(10);
  // The most of the collected output that is kept; the rest is read and dropped.
  size_t maxOutput = 1 << 20;
  // Where the child's group is kept while it runs; null: ChildProcessGroups().
  ProcessGroups* groups = nullptr;
};

struct CommandOutput {
  // Standard output and standard error together, in the order written, at most
  // RunLimits::maxOutput bytes; empty when the options name descriptors of their own.
  std::string output;
  bool outputCut = false;  // more was written than was kept
  ExitStatus status;
  bool timedOut = false;  // the deadline passed and the run was killed
  bool shutDown = false;  // the server's shutdown ended the run (the group set was closed)
};

// Runs the command to its end, or until the deadline, in a process group of its own kept in
// `limits.groups` while it runs. Standard output and standard error are collected together through
// a pipe unless `options` names descriptors for them. At the deadline every process of the group
// is killed; the child is reaped before this returns (should it not end within seconds of the
// kill, it is reaped in the background). Fails only when the program cannot be started (also
// "server is shutting down" once the group set is closed) or waited for.
Result<CommandOutput> RunCollect(const SpawnOptions& options, const RunLimits& limits = {});

}  // namespace zarvel::util

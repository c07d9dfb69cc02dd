// ProcessGroups: the children that must not outlive the server.
//
// A child started through Spawn runs in a process group of its own, and the group is kept here
// until its owner calls Remove. When the server ends, KillAll sends every kept group a signal
// (SIGKILL on shutdown) and closes the set: a later Spawn is refused, so no child can slip in
// between the kill and the end of the process. Spawn holds the set's lock only while starting the
// child (posix_spawn returns as soon as the child exists), never while anything waits on a child.
//
// An owner removes its child's group before it reaps the child (Process::WaitForEnd, then Remove,
// then Wait), so that a kill never reaches a process group id the system has given to another
// process since. An owner whose child ends after KillAll (Closed) must take that end for the
// server's, not for its child's outcome.
//
// ChildProcessGroups() is the process-wide set that the server's shutdown path kills
// (startup::EndChildProcesses); the Gradle runs of the Android builder start there.
//
// Thread safety: every operation may be called from any number of threads at once.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <mutex>

#include "util/error.h"
#include "util/process.h"

namespace zarvel::util {

class ProcessGroups {
 public:
  struct Started {
    Process process;
    uint64_t ticket;  // for Remove
  };

  ProcessGroups() = default;
  ProcessGroups(const ProcessGroups&) = delete;
  ProcessGroups& operator=(const ProcessGroups&) = delete;

  // Starts the child in a new process group (whatever options.newProcessGroup says) and keeps the
  // group. Fails with "server is shutting down" after KillAll.
  Result<Started> Spawn(SpawnOptions options);
  // Forgets the group of that ticket; an unknown ticket is ignored.
  void Remove(uint64_t ticket);
  // Sends `signal` to every kept group, forgets them and refuses later spawns. Returns the number
  // of groups signalled.
  size_t KillAll(int signal);
  // The number of groups kept.
  size_t Size() const;
  // Whether KillAll has run.
  bool Closed() const;

 private:
  mutable std::mutex mutex_;
  std::map<uint64_t, pid_t> groups_;
  uint64_t nextTicket_ = 1;
  bool closed_ = false;
};

// The process-wide set killed on shutdown.
ProcessGroups& ChildProcessGroups();

}  // namespace zarvel::util

#include "util/process_groups.h"

#include <csignal>

namespace zarvel::util {

Result<ProcessGroups::Started> ProcessGroups::Spawn(SpawnOptions options) {
  options.newProcessGroup = true;
  std::lock_guard lock(mutex_);
  if (closed_) return Fail("server is shutting down");
  auto process = Process::Spawn(options);
  if (!process) return Fail(process.error());
  const uint64_t ticket = nextTicket_++;
  groups_.emplace(ticket, process->Pid());
  return Started{std::move(*process), ticket};
}

void ProcessGroups::Remove(uint64_t ticket) {
  std::lock_guard lock(mutex_);
  groups_.erase(ticket);
}

size_t ProcessGroups::KillAll(int signal) {
  std::lock_guard lock(mutex_);
  closed_ = true;
  const size_t count = groups_.size();
  // Every kept group's leader is unreaped (owners remove before they reap), so each id still
  // names that group.
  for (const auto& [ticket, group] : groups_) ::kill(-group, signal);
  groups_.clear();
  return count;
}

size_t ProcessGroups::Size() const {
  std::lock_guard lock(mutex_);
  return groups_.size();
}

bool ProcessGroups::Closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

ProcessGroups& ChildProcessGroups() {
  // Never destroyed: the server ends with _Exit while workers may still use it.
  static ProcessGroups* const groups = new ProcessGroups();
  return *groups;
}

}  // namespace zarvel::util

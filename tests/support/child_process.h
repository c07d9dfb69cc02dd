// A real child program for end-to-end tests: its standard output and standard error are read
// into memory as they arrive, and a test can wait for a text to appear or for the child to end.
//
// Thread safety: one test thread drives it; the reader threads are internal.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "util/files.h"
#include "util/process.h"

namespace zarvel::testing {

class ChildProcess {
 public:
  // Starts argv[0] with the arguments in `directory`; `environment` entries ("NAME=value") replace
  // or add to the test's own environment.
  ChildProcess(std::vector<std::string> argv, const std::filesystem::path& directory,
               const std::vector<std::string>& environment = {});
  // Kills the child if it still runs.
  ~ChildProcess();

  // Waits until the output holds `text`; false on time-out or when the stream ended without it.
  bool WaitForStdout(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(30));
  bool WaitForStderr(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(30));

  void Signal(int signal);
  // Waits for the end of the child and of its output; nothing on time-out.
  std::optional<util::ExitStatus> Wait(std::chrono::milliseconds timeout = std::chrono::seconds(30));

  std::string Stdout() const;
  std::string Stderr() const;
  pid_t Pid() const { return process_ ? process_->Pid() : -1; }

 private:
  struct Stream {
    std::string text;
    bool closed = false;
  };
  void read(int fd, Stream& stream);
  bool waitFor(const Stream& stream, std::string_view text, std::chrono::milliseconds timeout);

  std::optional<util::Process> process_;
  std::optional<util::ExitStatus> status_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Stream out_, err_;
  std::thread outReader_, errReader_;
};

// A handle on a process that is not our child (its pidfd), taken while the process runs, so that its
// end can be awaited without taking a later process of the same id for it.
class ProcessWatch {
 public:
  explicit ProcessWatch(pid_t pid);
  // Whether the process was there when the watch began.
  bool Watching() const { return fd_.Valid(); }
  // Whether it ends within `timeout`, or had already ended when the watch began.
  bool EndsWithin(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  util::UniqueFd fd_;
  bool endedBefore_ = false;
};

}  // namespace zarvel::testing

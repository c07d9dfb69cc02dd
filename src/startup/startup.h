// The pieces of start-up and shutdown that the entry point strings together: the console logger,
// the storage directories, the banners and the termination signals.
//
// Shutdown: a SignalWatcher waits for SIGINT and SIGTERM on a thread of its own from the moment
// the configuration is loaded, so a signal ends the server at any point of its start-up, the
// start-up fetch included. It logs "Shutting down gracefully...", kills the running builds' process
// groups and ends the process with status 0, at once, unless the server is serving, the signal is
// SIGTERM and shutdown_grace is above 0: then it stops taking builds (triggers are answered 503;
// downloads, /queue and keystores are still served), logs "Letting running builds finish", waits until
// the builds in hand have finished and reported, or until the grace is over, and then ends the
// same way. Builds still queued are left unreported (the site still has them pending). A second
// signal during the grace ends the server at once.
//
// Thread safety: BlockTerminationSignals must run before any other thread starts, so that every
// thread inherits the blocked set and only the SignalWatcher receives the signals. The rest is
// called from the main thread only, except SignalWatcher::Serving, which may be called from any.
#pragma once

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "config/config.h"
#include "logging/logger.h"

namespace zarvel::startup {

inline constexpr std::string_view kVersion = "1.1.2";

// The root of everything the server writes, and the storage directories made at start-up, in
// order.
inline constexpr std::string_view kStorageRoot = "./storage";
const std::vector<std::string>& StorageDirectories();

// A logger that writes to standard error in the console format, at info level. Colours are on
// unless NO_COLOR is set in the environment. `format` "json" writes one JSON object per line
// instead (logging/json_formatter.h).
std::shared_ptr<logging::Logger> NewConsoleLogger(std::string_view format = "pretty");

// Creates each storage directory with its parents (0700), logging each at debug, and makes each of
// them and the storage root private to the server's user (0700) if they were not; the first
// failure ends the work and is returned.
Status createDirectories(logging::Logger& logger);

// The configuration error banner, as printed to standard output.
std::string ErrorBanner(std::string_view message);

// The start banner: version, port, the site URL in single-site mode, and the number of workers.
std::string StartBanner(const config::Config& config, std::string_view version);

// Writes the text to standard output at once.
void PrintToStdout(std::string_view text);

// Blocks SIGINT and SIGTERM in the calling thread (and in every thread it starts afterwards), and
// ignores SIGPIPE, so that writes to closed sockets fail with an error instead of ending the
// process. Returns the set to wait for.
sigset_t BlockTerminationSignals();

// Waits until SIGINT or SIGTERM arrives; returns the signal.
int WaitForTerminationSignal(const sigset_t& signals);

// What a graceful stop does, in the server: the processor's StopTakingBuilds and WaitUntilIdle.
struct GracefulStop {
  std::chrono::seconds Grace{0};
  std::function<void()> StopTakingBuilds;
  // True when every build in hand has finished and reported before the deadline.
  std::function<bool(std::chrono::steady_clock::time_point deadline)> WaitUntilIdle;
};

class SignalWatcher {
 public:
  // Starts waiting for the signals (blocked by BlockTerminationSignals) at once.
  SignalWatcher(sigset_t signals, std::shared_ptr<logging::Logger> logger);
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

  // Start-up is over: from now on SIGTERM stops as `stop` says when its grace is above 0.
  void Serving(GracefulStop stop);
  // Blocks the calling thread until the process ends.
  [[noreturn]] void Wait();

 private:
  void run();
  [[noreturn]] void endNow();

  const sigset_t signals_;
  const std::shared_ptr<logging::Logger> logger_;
  std::mutex mu_;
  std::optional<GracefulStop> graceful_;
  std::thread thread_;
};

// Kills the process groups of the children that must not outlive the server (the running Gradle
// builds, util::ChildProcessGroups) and refuses new ones; logs how many at debug level.
void EndChildProcesses(logging::Logger& logger);

// Ends the process at once with `code` after flushing standard output, without running the
// destructors of objects that worker threads still use.
[[noreturn]] void ExitNow(int code);

}  // namespace zarvel::startup

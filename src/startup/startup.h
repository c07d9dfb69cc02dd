// The pieces of start-up and shutdown that the entry point strings together: the console logger,
// the storage directories, the banners and the wait for a termination signal.
//
// Thread safety: BlockTerminationSignals must run before any other thread starts, so that every
// thread inherits the blocked set and only WaitForTerminationSignal receives the signals. The rest
// is called from the main thread only.
#pragma once

#include <csignal>
#include <memory>
#include <string>
#include <string_view>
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

// Kills the process groups of the children that must not outlive the server (the running Gradle
// builds, util::ChildProcessGroups) and refuses new ones; logs how many at debug level.
void EndChildProcesses(logging::Logger& logger);

// Ends the process at once with `code` after flushing standard output, without running the
// destructors of objects that worker threads still use.
[[noreturn]] void ExitNow(int code);

}  // namespace zarvel::startup

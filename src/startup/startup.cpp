/*
 * Prepares the process around the server: private storage folders, a console logger, banners, and
 * an orderly end on SIGINT or SIGTERM. BlockTerminationSignals must run before other threads
 * start, because they inherit its signal mask; the thread of SignalWatcher then collects the
 * signals with sigwait. Until Serving hands over a GracefulStop, a signal ends the process at
 * once; afterwards SIGTERM first gives running builds their grace period. Both ways end in endNow,
 * which kills the child processes and exits.
 */
#include "startup/startup.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "logging/json_formatter.h"
#include "logging/pretty_formatter.h"
#include "util/files.h"
#include "util/process_groups.h"

namespace zarvel::startup {

const std::vector<std::string>& StorageDirectories() {
  static const std::vector<std::string> directories = {"./storage/workspaces", "./storage/builds", "./storage/logs"};
  return directories;
}

std::shared_ptr<logging::Logger> NewConsoleLogger(std::string_view format) {
  // The match is exact: any other value, "JSON" included, selects the pretty format.
  if (format == "json") {
    auto sink = std::make_shared<logging::WriterSink>(STDERR_FILENO, std::make_unique<logging::JSONFormatter>());
    return std::make_shared<logging::Logger>(std::move(sink), logging::Level::Info);
  }
  auto formatter = std::make_unique<logging::PrettyFormatter>();
  formatter->TimestampFormat = "%H:%M:%S.%L";
  const char* noColor = std::getenv("NO_COLOR");
  // NO_COLOR has to be non-empty to count: set to an empty value, it leaves the colours on.
  formatter->DisableColors = noColor != nullptr && *noColor != '\0';
  auto sink = std::make_shared<logging::WriterSink>(STDERR_FILENO, std::move(formatter));
  return std::make_shared<logging::Logger>(std::move(sink), logging::Level::Info);
}

Status createDirectories(logging::Logger& logger) {
  // Names below storage/ carry site keys (artifacts) or come from them (workspaces, the cache):
  // storage/ and the directories made here are the server's user's alone, also when an earlier
  // version made them open to others.
  const auto makePrivate = [](const std::string& directory) -> Status {
    // chmod sets the mode exactly, whatever the umask, and also reaches a directory that already
    // existed.
    if (::chmod(directory.c_str(), 0700) != 0) {
      return Fail(fmt::format("failed to make {} private: chmod: {}", directory, util::ErrnoText(errno)));
    }
    return Ok();
  };
  for (const auto& directory : StorageDirectories()) {
    if (auto status = util::MakeDirs(directory, 0700); !status) {
      return Fail(Wrap("failed to create directory " + directory, status.error()));
    }
    if (auto status = makePrivate(directory); !status) return status;
    logger.Debug("Created storage directory", {{"path", directory}});
  }
  // The root is not in the list above; by now it exists as the parent of the directories just
  // made.
  return makePrivate(std::string(kStorageRoot));
}

std::string ErrorBanner(std::string_view message) {
  return fmt::format("\n❌ ERROR: {}\n\nRun with --help to see usage information\n", message);
}

std::string StartBanner(const config::Config& config, std::string_view version) {
  std::string text = "\n🏗️  ZARVEL BUILD SERVER\n";
  text += fmt::format("📦 Version:  {}\n", version);
  text += fmt::format("🔌 Port:     {}\n", config.Port);
  if (!config.Hosted) text += fmt::format("🔗 Site URL: {}\n", config.SiteURL);
  text += fmt::format("👷 Workers:  {}\n", config.BuildWorkers);
  text += "\n";
  return text;
}

void PrintToStdout(std::string_view text) {
  // This text goes straight to the descriptor. Anything still in stdio's buffer must go out first,
  // or it would appear after it.
  std::fflush(stdout);
  (void)util::WriteAll(STDOUT_FILENO, text, "output");
}

sigset_t BlockTerminationSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // A blocked signal stays pending instead of ending the process by its default action, which is
  // what sigwait needs to collect it.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // Writing to a closed pipe or connection now fails with EPIPE instead of killing the server.
  std::signal(SIGPIPE, SIG_IGN);
  return signals;
}

int WaitForTerminationSignal(const sigset_t& signals) {
  int signal = 0;
  // sigwait returns an error number, and `signal` is set when that is 0, so other results are
  // tried again.
  while (sigwait(&signals, &signal) != 0) {
  }
  return signal;
}

SignalWatcher::SignalWatcher(sigset_t signals, std::shared_ptr<logging::Logger> logger)
    : signals_(signals), logger_(std::move(logger)) {
  // Started in the body, when all members have been constructed, since run() uses the mutex and
  // graceful_ from the new thread.
  thread_ = std::thread([this] { run(); });
}

void SignalWatcher::Serving(GracefulStop stop) {
  std::lock_guard lock(mu_);
  graceful_ = std::move(stop);
}

void SignalWatcher::Wait() {
  thread_.join();  // never returns: the watcher ends the process
  ExitNow(0);
}

void SignalWatcher::run() {
  const int signal = WaitForTerminationSignal(signals_);
  logger_->Info("Shutting down gracefully...");
  std::optional<GracefulStop> stop;
  {
    std::lock_guard lock(mu_);
    // Copied under the lock so that its callbacks run without holding mu_. SIGINT, a grace of 0
    // and a server not yet serving leave `stop` empty and end at once.
    if (signal == SIGTERM && graceful_ && graceful_->Grace.count() > 0) stop = graceful_;
  }
  if (!stop) endNow();

  // Triggers are refused from here on, before the log line says so.
  stop->StopTakingBuilds();
  logger_->Info("Letting running builds finish", {{"grace", stop->Grace}});
  // Waits on a second thread so that this one can go back to listening for signals. With a grace
  // of 30 s it ends the process after 30 s, or sooner once the builds are idle. It is detached
  // because the process ends without a join.
  std::thread([this, stop = std::move(*stop)] {
    if (!stop.WaitUntilIdle(std::chrono::steady_clock::now() + stop.Grace)) {
      logger_->Warn("Grace period over, ending the builds still running", {{"grace", stop.Grace}});
    }
    endNow();
  }).detach();
  (void)WaitForTerminationSignal(signals_);
  logger_->Info("Second signal, ending at once");
  endNow();
}

void SignalWatcher::endNow() {
  // The grace's thread and a second signal may both get here; the process ends once.
  static std::once_flag once;
  // A second caller blocks here while the first is still killing children, and the process exits
  // inside the call.
  std::call_once(once, [this] {
    // Must come before the exit: child processes do not end by themselves when their parent does.
    EndChildProcesses(*logger_);
    ExitNow(0);
  });
  while (true) std::this_thread::sleep_for(std::chrono::hours(1));
}

void EndChildProcesses(logging::Logger& logger) {
  const size_t killed = util::ChildProcessGroups().KillAll(SIGKILL);
  if (killed > 0) logger.Debug("Killed running build processes", {{"count", killed}});
}

void ExitNow(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  // _Exit runs no destructors or atexit handlers, so threads still running do not meet destroyed
  // globals. It need not flush stdio either, hence the two calls above.
  std::_Exit(code);
}

}  // namespace zarvel::startup

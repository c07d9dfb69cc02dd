// The Gradle run of a build and the collection of its artifact.
//
// buildArtifact runs the project's own wrapper with one task,
//
//   format "aab":  "bundleRelease" for build type "release", else "bundleDebug"
//   otherwise:     "assembleRelease" / "assembleDebug"
//
// (both compared exactly), in the project's base directory, with the environment described below. All its output goes to a log
// file of its own, storage/logs/build_<YYYYMMDD_HHMMSS>_<build id>.log (local time at the start;
// the build id with every byte other than ASCII letters, digits, ".", "_" and "-" written "_", at
// most 64 bytes). The file is created exclusively: should the name exist already (another build
// with that id in the same second), "_2", "_3", ... is added before ".log". Logs stay until the
// retention sweep (retention_days, startup/housekeeping.h) removes them.
//
// Gradle runs through util::RunCollect: in a process group of its own, kept in a ProcessGroups set
// (util/process_groups.h) while it runs, so that the server's shutdown kills it; a run so ended
// yields no result (the worker waits for the process's end, so no failure is reported for an
// abandoned build). When the time-out passes first, the run's whole process group gets SIGKILL
// (the wrapper and every process it started there; Gradle's daemon detaches into a session of its
// own and is left to its own idle time-out) and the build fails.
//
// The run's environment is the server's without its own settings (util::ChildEnvironment: no
// BUILDSERVER_* variable, no variable holding the server's key or metrics key), plus
// ANDROID_HOME and the build's own entries. The wrapper's one argument is the task, one of the
// four fixed names above.
//
// findArtifact looks for app/build/outputs/apk/{release,debug}/app-{release,debug}.apk (the bundle
// directory and ".aab" for "aab"), and otherwise takes the first file with that extension in a
// depth-first walk in name order. copyArtifact copies it to storage/builds/<composite key>.apk or
// .aab (mode 0666 before the umask), replacing an earlier one: it writes a temporary file
// ".<key>.apk.<pid>.<n>.tmp" in storage/builds, flushes it and renames it into place, so a
// download gets the old artifact or the new one, whole.
//
// Errors of buildArtifact: "failed to get absolute path for gradlew: ...", "failed
// to make gradlew executable: ...", "failed to create log file: ..." (no log path returned in
// these cases); "gradle build failed (see <log>): exit status 1" (or the start error), "build
// timeout after <n> seconds", "artifact not found after build: no .apk file found in <dir>" (with
// the log path). The artifact's destination is named by the composite key, which log fields show
// masked; error texts name paths as they are (the builder masks them).
//
// Thread safety: functions only; concurrent runs use different workspaces and log files.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "android/workspace.h"
#include "logging/logger.h"
#include "models/build_identity.h"
#include "util/error.h"
#include "util/process_groups.h"

namespace zarvel::android {

struct GradleSettings {
  // How long one run may take: build_timeout seconds in the server. A time-out that is not a whole
  // number of seconds (tests) is reported in milliseconds.
  std::chrono::milliseconds Timeout{std::chrono::seconds(600)};
  // Where runs start (never null): util::ChildProcessGroups() in the server.
  util::ProcessGroups* Processes = &util::ChildProcessGroups();
  // The time that names the log file; unset: the system clock.
  std::function<std::chrono::system_clock::time_point()> Now;
  // Called when the server's shutdown has ended the run, or refuses to start it (Processes is
  // closed): such an end is the server's, not the build's, and must not be reported as the build's
  // outcome. Unset: the calling worker waits for the process to end, which follows at once.
  std::function<void()> OnShutdown;
};

struct GradleRun {
  Workspace Project;
  std::string BuildType;
  std::string Format;  // "aab", or anything else for an APK
  // Entries ("NAME=value") that this run's environment gets besides the server's own.
  std::vector<std::string> Environment;
};

struct ArtifactResult {
  Result<std::string> ArtifactPath;
  std::string LogPath;  // empty when the run failed before the log file existed
};

std::string_view gradleTask(std::string_view format, std::string_view buildType);

ArtifactResult buildArtifact(const GradleRun& run, const models::BuildIdentity& identity,
                             const GradleSettings& settings, logging::Logger& logger);

Result<std::string> findArtifact(const std::filesystem::path& baseDir, std::string_view buildType,
                                 std::string_view format);

// The destination path ("storage/builds/<key>.apk").
Result<std::string> copyArtifact(const std::filesystem::path& artifact, const models::BuildIdentity& identity,
                                 std::string_view format, logging::Logger& logger);

// The log file's name for a run started at `start` ("build_20250314_093005_42.log"); `attempt` 2
// and on add "_2", ... before ".log".
std::string logFileName(std::chrono::system_clock::time_point start, std::string_view buildID, int attempt = 1);

}  // namespace zarvel::android

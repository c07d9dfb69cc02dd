/*
 * Runs a project's Gradle wrapper and gathers what it built. buildArtifact prepares the wrapper,
 * environment and log file, waits for the run, sorts out how it ended, and on success has
 * findArtifact look for the package. copyArtifact is a separate step for the caller, which passes
 * it the path found and the same format. Task choice, lookup and destination extension each test
 * the format against "aab" on their own, so a new format has to be added to all of them.
 */
#include "android/gradle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "util/files.h"
#include "util/process.h"

namespace zarvel::android {
namespace {

namespace fs = std::filesystem;

// Both directories are relative, so they follow the server's working directory at the time of each
// call.
const fs::path kLogDir = "./storage/logs";
const fs::path kBuildsDir = "./storage/builds";
constexpr size_t kMaxBuildIDInName = 64;
constexpr int kMaxLogNameAttempts = 1000;

// Where a package is looked for: first at `expected`, then anywhere below `searchDir` by
// `extension`, which includes the dot.
struct ArtifactLocation {
  fs::path searchDir;
  fs::path expected;
  std::string_view extension;
};

// Falls back as gradleTask does, so lookup and task agree: any format but "aab" means APK, any
// build type but "release" means debug. "aab" with "debug" gives
// app/build/outputs/bundle/debug/app-debug.aab.
ArtifactLocation artifactLocation(const fs::path& baseDir, std::string_view buildType, std::string_view format) {
  const bool release = buildType == "release";
  if (format == "aab") {
    const fs::path dir = baseDir / "app/build/outputs/bundle";
    return {dir, dir / (release ? "release/app-release.aab" : "debug/app-debug.aab"), ".aab"};
  }
  const fs::path dir = baseDir / "app/build/outputs/apk";
  return {dir, dir / (release ? "release/app-release.apk" : "debug/app-debug.apk"), ".apk"};
}

// The last path element from its last ".", or empty.
std::string_view extensionOf(std::string_view name) {
  // Only the last dot counts: "app-release.apk" gives ".apk", but "app-release.apk.idsig" gives
  // ".idsig" and so is not taken for a package.
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

// Depth-first in name order, a directory entered where it stands. Any error ends the walk without
// a result.
std::optional<fs::path> walkFor(const fs::path& path, std::string_view extension) {
  struct stat info {};
  // lstat does not follow links, so a link to a directory is judged by its name like a file and
  // cannot lead the walk in a circle.
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  if (!S_ISDIR(info.st_mode)) {
    if (extensionOf(path.filename().native()) == extension) return path;
    return std::nullopt;
  }
  std::error_code error;
  std::vector<fs::path> entries;
  // On an error, increment makes the iterator equal to the end. The loop's end alone therefore
  // does not prove a full listing, and `error` is checked again below.
  for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
    entries.push_back(it->path());
  }
  if (error) return std::nullopt;
  std::sort(entries.begin(), entries.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
  for (const fs::path& entry : entries) {
    // An unreadable entry gives the same empty result as one without a match, so the search moves
    // on to the next sibling.
    if (auto found = walkFor(entry, extension)) return found;
  }
  return std::nullopt;
}

// 600000 ms reads "600 seconds"; 1500 ms would lose its fraction and reads "1500 milliseconds".
std::string timeoutError(std::chrono::milliseconds timeout) {
  if (timeout.count() % 1000 == 0) return fmt::format("build timeout after {} seconds", timeout.count() / 1000);
  return fmt::format("build timeout after {} milliseconds", timeout.count());
}

// Creates the run's log file exclusively; the path is returned in its joined form.
Result<std::pair<int, std::string>> createLogFile(std::chrono::system_clock::time_point start, std::string_view buildID) {
  for (int attempt = 1; attempt <= kMaxLogNameAttempts; ++attempt) {
    const std::string path = (kLogDir / logFileName(start, buildID, attempt)).lexically_normal().string();
    // O_EXCL makes the existence check and the creation one step, so two builds starting in the
    // same second cannot share a file.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // The descriptor is returned bare: the caller must take ownership of it.
    if (fd >= 0) return std::pair<int, std::string>(fd, path);
    // Only a taken name is worth another attempt. Any other error, such as a missing log
    // directory, would repeat for each name and ends the loop.
    if (errno != EEXIST) return Fail(fmt::format("open {}: {}", path, util::ErrnoText(errno)));
  }
  return Fail(fmt::format("no free log file name for build {} in {}", buildID, kLogDir.lexically_normal().string()));
}

}  // namespace

std::string_view gradleTask(std::string_view format, std::string_view buildType) {
  const bool release = buildType == "release";
  if (format == "aab") return release ? "bundleRelease" : "bundleDebug";
  return release ? "assembleRelease" : "assembleDebug";
}

std::string logFileName(std::chrono::system_clock::time_point start, std::string_view buildID, int attempt) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(start);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  // The stamp, such as "20250314_093005", needs 15 characters and the terminator.
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);

  // Works on bytes. If the cut splits a multi-byte character, the bytes left over become "_" as
  // well. "a/b" turns into "a_b", so the id cannot add a directory to the path.
  std::string id(buildID.substr(0, kMaxBuildIDInName));
  for (char& c : id) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '_' || c == '-';
    if (!plain) c = '_';
  }
  std::string name = fmt::format("build_{}_{}", stamp, id);
  if (attempt > 1) name += fmt::format("_{}", attempt);
  return name + ".log";
}

ArtifactResult buildArtifact(const GradleRun& run, const models::BuildIdentity& identity,
                             const GradleSettings& settings, logging::Logger& logger) {
  const fs::path& baseDir = run.Project.BaseDir;
  const std::string_view task = gradleTask(run.Format, run.BuildType);

  std::error_code pathError;
  // The run starts in baseDir. A relative "storage/workspaces/42/gradlew" could be resolved from
  // there and not be found.
  const fs::path gradlew = fs::absolute(baseDir / "gradlew", pathError);
  if (pathError) return {Fail(Wrap("failed to get absolute path for gradlew", Error(pathError.message()))), ""};
  // copyFile carries over the template's permission bits, which may lack the execute bit.
  if (::chmod(gradlew.c_str(), 0755) != 0) {
    const Error error(fmt::format("chmod {}: {}", gradlew.string(), util::ErrnoText(errno)));
    return {Fail(Wrap("failed to make gradlew executable", error)), ""};
  }

  std::vector<std::string> overrides;
  // An ANDROID_HOME that is set but empty is treated as unset.
  if (const char* androidHome = std::getenv("ANDROID_HOME"); androidHome != nullptr && *androidHome != '\0') {
    overrides.push_back(fmt::format("ANDROID_HOME={}", androidHome));
  }
  overrides.insert(overrides.end(), run.Environment.begin(), run.Environment.end());

  // A failure to create the directory shows up when the file is created.
  (void)util::MakeDirs(kLogDir, 0755);
  const auto start = settings.Now ? settings.Now() : std::chrono::system_clock::now();
  auto created = createLogFile(start, identity.BuildID());
  if (!created) return {Fail(Wrap("failed to create log file", created.error())), ""};
  // Owns the descriptor from here. It must outlive the run, because the spawn options hold only
  // its number.
  const util::UniqueFd log(created->first);
  const std::string logPath = created->second;

  util::SpawnOptions options;
  options.argv = {gradlew.string(), std::string(task)};
  options.workingDirectory = baseDir;
  options.environment = util::EnvironmentWith(overrides);
  // Both streams share one open file and so one write position: neither overwrites the other, and
  // their lines stay in the order written.
  options.stdoutDescriptor = log.Get();
  options.stderrDescriptor = log.Get();

  logger.Debug("Executing Gradle build", {{"command", options.argv[0] + " " + options.argv[1]},
                                          {"dir", baseDir.string()}});

  const auto failed = [&](const Error& error) {
    return ArtifactResult{Fail(Wrap(fmt::format("gradle build failed (see {})", logPath), error)), logPath};
  };
  const auto shuttingDown = [&] {
    if (settings.OnShutdown) return settings.OnShutdown();
    // The process ends right after it has killed the runs: nothing of this build goes out.
    while (true) std::this_thread::sleep_for(std::chrono::hours(1));
  };
  // Bounded by the time-out; the output goes to the log file, nothing of it is held in memory.
  auto ran = util::RunCollect(options, util::RunLimits{settings.Timeout, 0, settings.Processes});
  // No run took place. If the process set is closed, the shutdown is the cause, so that is checked
  // before the error is taken as the build's.
  if (!ran) {
    if (settings.Processes->Closed()) shuttingDown();
    return failed(ran.error());
  }
  // Tested before the time-out and the exit status, since a run killed by the shutdown also ends
  // without success and would otherwise pass for a failed build.
  if (ran->shutDown) shuttingDown();
  // The whole process group of the run has been killed; Gradle's daemon detaches into a session of
  // its own and is left to its own idle time-out.
  if (ran->timedOut) return {Fail(timeoutError(settings.Timeout)), logPath};
  // Comes after the time-out test for the same reason: a killed run has no successful status, and
  // the time-out message says more.
  if (!ran->status.Success()) return failed(Error(ran->status.Describe()));

  // A successful exit does not prove that a package was written, so its absence is an error of its
  // own.
  auto artifact = findArtifact(baseDir, run.BuildType, run.Format);
  if (!artifact) return {Fail(Wrap("artifact not found after build", artifact.error())), logPath};
  logger.Debug("Artifact generated", {{"path", *artifact}, {"format", run.Format}});
  return {std::move(*artifact), logPath};
}

Result<std::string> findArtifact(const fs::path& baseDir, std::string_view buildType, std::string_view format) {
  const ArtifactLocation location = artifactLocation(baseDir, buildType, format);
  struct stat info {};
  if (::stat(location.expected.c_str(), &info) == 0) return location.expected.string();
  // Reached when the package has another name or place, as with product flavors:
  // apk/free/release/app-free-release.apk is found by its extension.
  if (auto found = walkFor(location.searchDir, location.extension)) return found->string();
  return Fail(fmt::format("no {} file found in {}", location.extension, location.searchDir.string()));
}

Result<std::string> copyArtifact(const fs::path& artifact, const models::BuildIdentity& identity,
                                 std::string_view format, logging::Logger& logger) {
  if (auto status = util::MakeDirs(kBuildsDir, 0755); !status) return Fail(status.error());
  const std::string& key = identity.CompositeKey();
  // The key becomes part of a file name, so it is checked before it is joined to the directory.
  // Key "42" gives "storage/builds/42.apk".
  if (!util::IsSafePathComponent(key)) return Fail("invalid composite key: not usable as a file name");
  const std::string_view extension = format == "aab" ? ".aab" : ".apk";
  const fs::path destination = (kBuildsDir / (key + std::string(extension))).lexically_normal();

  // Opened before the replacement starts, so a missing or unreadable artifact leaves an earlier
  // copy as it was.
  const util::UniqueFd in(::open(artifact.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.Valid()) return Fail(fmt::format("open {}: {}", artifact.string(), util::ErrnoText(errno)));
  // Written beside the destination and renamed over it once whole and flushed: a download running
  // meanwhile gets the old file or the new one, never a part.
  if (auto status = util::ReplaceFile(destination, 0666,
                                      [&](int out, const fs::path& temporary) {
                                        return util::CopyContents(in.Get(), artifact, out, temporary);
                                      });
      !status) {
    return Fail(status.error());
  }

  logger.Debug("Artifact copied successfully",
               {{"source", artifact.string()}, {"dest", identity.Hide(destination)}, {"format", std::string(format)}});
  // Unlike the log field above, the returned path carries the composite key unmasked; callers that
  // log it have to mask it themselves.
  return destination.string();
}

}  // namespace zarvel::android

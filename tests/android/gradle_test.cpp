// The Gradle run and artifact collection, with script Gradle wrappers.
#include "android/gradle.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

#include "android/fixtures.h"
#include "support/child_process.h"
#include "support/memory_sink.h"
#include "support/temp_dir.h"
#include "util/files.h"
#include "util/process.h"
#include "util/strings.h"

namespace zarvel::android {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::CapturedLogger;
using testing::ModeOf;
using testing::ScopedWorkingDirectory;
using testing::TempDir;

// A failed read becomes visible text, so a content comparison fails with a message instead of an
// exception.
std::string read(const fs::path& path) { return util::ReadFile(path).value_or("<unreadable>"); }

// One build environment in a temporary directory. It must stay where it was constructed, because
// settings holds a pointer to groups and a callback that captures this.
struct Fixture {
  TempDir dir;
  // Needs dir, so it is declared after it; members are destroyed in reverse, which ends the change
  // of working directory before dir goes.
  ScopedWorkingDirectory cwd{dir.Path()};
  CapturedLogger log;
  util::ProcessGroups groups;
  GradleSettings settings;
  // Relative on purpose: it resolves against the temporary working directory, and the tests check
  // where results stay relative and where they turn absolute.
  const fs::path workspace = "storage/workspaces/42";
  const models::BuildIdentity identity{"42"};

  // A plain int, although a run on another thread may raise it; tests read it only after joining
  // that thread.
  int shutdowns = 0;

  Fixture() {
    settings.Processes = &groups;
    settings.Timeout = 20s;
    settings.OnShutdown = [this] { ++shutdowns; };
  }
  void project(std::string_view gradlew) { testing::WriteMinimalProject(workspace, gradlew); }
  ArtifactResult run(std::string buildType = "debug", std::string format = "apk", std::vector<std::string> env = {}) {
    // Both parts of the workspace get the same relative path.
    return buildArtifact(GradleRun{Workspace{workspace, workspace}, std::move(buildType), std::move(format), std::move(env)},
                         identity, settings, *log.logger);
  }
};

// Runs a whole build for each pair of format and build type, checking the task, the artifact path,
// the file modes, the log content and the log entries.
TEST(Gradle, TaskByFormatAndBuildType) {
  struct Case {
    std::string format, buildType, task, artifact;
  };
  // Matching is exact. "AAB" is not "aab" and falls back to an apk, "Release" is not "release" and
  // falls back to debug, and two empty strings give assembleDebug.
  const Case cases[] = {
      {"aab", "release", "bundleRelease", "app/build/outputs/bundle/release/app-release.aab"},
      {"aab", "debug", "bundleDebug", "app/build/outputs/bundle/debug/app-debug.aab"},
      {"apk", "release", "assembleRelease", "app/build/outputs/apk/release/app-release.apk"},
      {"apk", "debug", "assembleDebug", "app/build/outputs/apk/debug/app-debug.apk"},
      {"AAB", "release", "assembleRelease", "app/build/outputs/apk/release/app-release.apk"},
      {"apk", "Release", "assembleDebug", "app/build/outputs/apk/debug/app-debug.apk"},
      {"", "", "assembleDebug", "app/build/outputs/apk/debug/app-debug.apk"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gradleTask(c.format, c.buildType), c.task);
    Fixture f;
    f.project(testing::ArtifactWritingGradlew());
    // Takes away the execute bits the project writer set, so the 0755 checked below can only come
    // from the run.
    fs::permissions(f.workspace / "gradlew", fs::perms(0644));
    const ArtifactResult result = f.run(c.buildType, c.format);
    ASSERT_TRUE(result.ArtifactPath) << result.ArtifactPath.error().Message();
    EXPECT_EQ(*result.ArtifactPath, (f.workspace / c.artifact).string());
    EXPECT_EQ(ModeOf(f.workspace / "gradlew"), 0755u);

    ASSERT_TRUE(result.LogPath.starts_with("storage/logs/build_")) << result.LogPath;
    EXPECT_TRUE(result.LogPath.ends_with("_42.log")) << result.LogPath;
    EXPECT_EQ(ModeOf(result.LogPath), 0644u);
    // The whole log is compared, so the line with $PWD also proves that the wrapper started inside
    // the workspace.
    EXPECT_EQ(read(result.LogPath), "Gradle task: " + c.task + "\nWorking directory: " +
                                        (f.dir.Path() / f.workspace).string() + "\nBUILD SUCCESSFUL\n");

    const auto executing = f.log.sink->WithMessage("Executing Gradle build");
    ASSERT_EQ(executing.size(), 1u);
    // The command is logged with an absolute path, while dir keeps the relative form it was given.
    EXPECT_EQ(executing[0].Find("command")->Text(), (f.dir.Path() / f.workspace / "gradlew").string() + " " + c.task);
    EXPECT_EQ(executing[0].Find("dir")->Text(), f.workspace.string());
    EXPECT_EQ(f.log.sink->Count("Artifact generated"), 1u);
    // A finished run must take its process group out of the set, or a later shutdown would still
    // try to kill it.
    EXPECT_EQ(f.groups.Size(), 0u);
  }
}

TEST(Gradle, EnvironmentOfTheRun) {
  Fixture f;
  // ${ZARVEL_KEY_ALIAS-unset} prints "unset" only when the variable is absent, and ${HOME:+set}
  // prints "set" only when HOME is non-empty, which keeps the real home path out of the log.
  f.project(testing::ArtifactWritingGradlew(
      "echo \"sdk=$ANDROID_HOME alias=${ZARVEL_KEY_ALIAS-unset} home=${HOME:+set}\""));
  const char* previous = std::getenv("ANDROID_HOME");
  // Copied because the setenv call below may invalidate the pointer that getenv returned.
  const std::string saved = previous != nullptr ? previous : "";
  ::setenv("ANDROID_HOME", "/opt/android-sdk", 1);
  const ArtifactResult signedRun = f.run("release", "apk", {"ZARVEL_KEY_ALIAS=upload"});
  const ArtifactResult plainRun = f.run("debug", "apk");
  // Restored before the assertions, since a failing ASSERT leaves the test at once and would leak
  // the changed variable into later tests.
  if (previous != nullptr) {
    ::setenv("ANDROID_HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("ANDROID_HOME");
  }
  ASSERT_TRUE(signedRun.ArtifactPath);
  EXPECT_NE(read(signedRun.LogPath).find("sdk=/opt/android-sdk alias=upload home=set\n"), std::string::npos)
      << read(signedRun.LogPath);
  ASSERT_TRUE(plainRun.ArtifactPath);
  EXPECT_NE(read(plainRun.LogPath).find("alias=unset"), std::string::npos) << "only the signed run gets the variables";
}

// Gradle, its daemons and the plugins they load run third-party code: they get none of the
// server's settings and none of its keys, whatever variable holds them, but the build's own
// entries.
TEST(Gradle, TheRunGetsNoneOfTheServersSettings) {
  Fixture f;
  // The env command prints the child's complete environment into the build log, where the checks
  // below search it.
  f.project(testing::ArtifactWritingGradlew("env"));
  ::setenv("BUILDSERVER_KEY", "server-key-1", 1);
  ::setenv("BUILDSERVER_METRICS_KEY", "metrics-key-2", 1);
  ::setenv("ZARVEL_TEST_KEY_COPY", "server-key-1", 1);
  // Two of the variables hold the same key under different names, so the run has to drop entries
  // by value as well as by name.
  util::HideFromChildren({"server-key-1", "metrics-key-2"});
  const ArtifactResult result = f.run("release", "apk", {"ZARVEL_KEY_ALIAS=upload"});
  // Cleared again before the assertions, so that the list doesn't outlast this test.
  util::HideFromChildren({});
  for (const char* name : {"BUILDSERVER_KEY", "BUILDSERVER_METRICS_KEY", "ZARVEL_TEST_KEY_COPY"}) ::unsetenv(name);
  ASSERT_TRUE(result.ArtifactPath) << result.ArtifactPath.error().Message();
  const std::string log = read(result.LogPath);
  EXPECT_EQ(log.find("BUILDSERVER_"), std::string::npos) << log;
  EXPECT_EQ(log.find("server-key-1"), std::string::npos) << log;
  EXPECT_EQ(log.find("metrics-key-2"), std::string::npos) << log;
  // The newlines on both sides match a whole entry, not part of another value. The script's own
  // output comes first, so even the first entry has a newline before it.
  EXPECT_NE(log.find("\nZARVEL_KEY_ALIAS=upload\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\nPATH="), std::string::npos) << log;
}

// Each case breaks the run at a different stage and checks the exact message, whether a log path
// is returned, what the log holds and whether OnShutdown was called.
TEST(Gradle, Failures) {
  struct Case {
    std::string name;
    std::function<void(Fixture&)> prepare;
    std::string want;  // <log> and <cwd> are filled in
    // False for the cases that end before a log file is open; these must return an empty LogPath.
    bool logPath;
    std::string logContent;
  };
  // The exit status case writes to stderr, so its log shows that both streams are captured. In the
  // "cannot start" case the message names gradlew although it is the interpreter that doesn't
  // exist, because exec reports both with the same error. The shutdown case kills the still empty
  // set first, after which the set refuses to start the wrapper.
  const std::vector<Case> cases = {
      {"no gradlew", [](Fixture& f) { f.project(""); fs::remove(f.workspace / "gradlew"); },
       "failed to make gradlew executable: chmod <cwd>/storage/workspaces/42/gradlew: No such file or directory", false, ""},
      {"log directory", [](Fixture& f) { f.project("#!/bin/sh\n"); f.dir.Write("storage/logs", "a file"); },
       "failed to create log file: open <log>: Not a directory", false, ""},
      {"exit status", [](Fixture& f) { f.project("#!/bin/sh\necho 'FAILURE: Build failed' >&2\nexit 3\n"); },
       "gradle build failed (see <log>): exit status 3", true, "FAILURE: Build failed\n"},
      {"cannot start", [](Fixture& f) { f.project("#!/nonexistent/interpreter\n"); },
       "gradle build failed (see <log>): failed to start <cwd>/storage/workspaces/42/gradlew: No such file or directory",
       true, ""},
      {"shutting down", [](Fixture& f) { f.project("#!/bin/sh\n"); f.groups.KillAll(SIGKILL); },
       "gradle build failed (see <log>): server is shutting down", true, ""},
      {"no artifact", [](Fixture& f) { f.project("#!/bin/sh\necho done\n"); },
       "artifact not found after build: no .apk file found in storage/workspaces/42/app/build/outputs/apk", true,
       "done\n"},
  };
  for (const Case& c : cases) {
    Fixture f;
    c.prepare(f);
    const ArtifactResult result = f.run();
    ASSERT_FALSE(result.ArtifactPath) << c.name;
    // Without a returned path the name is rebuilt from the current time; among the exact
    // comparisons, no such case has <log> in its text.
    const std::string logPath = c.logPath ? result.LogPath : "storage/logs/" + logFileName(std::chrono::system_clock::now(), "42");
    std::string want = util::ReplaceAll(c.want, "<log>", logPath);
    want = util::ReplaceAll(want, "<cwd>", f.dir.Path().string());
    if (c.name == "log directory") {
      // The time in the name may have moved on by a second.
      EXPECT_TRUE(result.ArtifactPath.error().Message().starts_with("failed to create log file: open storage/logs/build_"))
          << result.ArtifactPath.error().Message();
      EXPECT_TRUE(result.ArtifactPath.error().Message().ends_with("_42.log: Not a directory"));
    } else {
      EXPECT_EQ(result.ArtifactPath.error().Message(), want) << c.name;
    }
    EXPECT_EQ(result.LogPath.empty(), !c.logPath) << c.name;
    if (c.logPath) {
      EXPECT_EQ(read(result.LogPath), c.logContent) << c.name;
    }
    // Only a run ended by the shutdown reports to OnShutdown; ordinary failures must not.
    EXPECT_EQ(f.shutdowns, c.name == "shutting down" ? 1 : 0) << c.name;
  }
}

// The time-out ends every process of the run's group, not only the wrapper; a process that has
// left the group for a session of its own (as Gradle's daemon does) is left to itself.
TEST(Gradle, TimeOutKillsTheRunsProcessesAndKeepsTheLog) {
  struct Case {
    std::chrono::milliseconds timeout;
    std::string want;
  };
  // Whole seconds are reported as seconds, anything finer as milliseconds: 1000ms gives "1
  // seconds", 300ms gives "300 milliseconds".
  const Case cases[] = {{1000ms, "build timeout after 1 seconds"}, {300ms, "build timeout after 300 milliseconds"}};
  for (const Case& c : cases) {
    Fixture f;
    f.settings.Timeout = c.timeout;
    // The stand-in daemon: setsid(1) makes the background sleep a session leader of its own.
    f.project("#!/bin/sh\necho $$ > gradle.pid\nsleep 60 & echo $! > child.pid\n"
              "setsid sleep 60 & echo $! > daemon.pid\necho compiling\nexec sleep 60\n");
    const ArtifactResult result = f.run();
    ASSERT_FALSE(result.ArtifactPath);
    EXPECT_EQ(result.ArtifactPath.error().Message(), c.want);
    ASSERT_FALSE(result.LogPath.empty());
    // The script sends the process ids to files, so this line is all it prints, and it must
    // survive the kill.
    EXPECT_EQ(read(result.LogPath), "compiling\n");
    EXPECT_EQ(f.groups.Size(), 0u);
    // The script's final exec replaces the shell with sleep under the same process id, so $$ still
    // names the wrapper.
    const pid_t wrapper = std::stoi(read(f.workspace / "gradle.pid"));
    const pid_t child = std::stoi(read(f.workspace / "child.pid"));
    // A background job of a non-interactive shell isn't a group leader, so setsid needs no fork
    // and $! is the id of the sleep itself.
    const pid_t daemon = std::stoi(read(f.workspace / "daemon.pid"));
    // A killed process takes a moment to go, so its end is waited for rather than checked once.
    EXPECT_TRUE(testing::ProcessWatch(wrapper).EndsWithin()) << "the wrapper still runs after the time-out";
    EXPECT_TRUE(testing::ProcessWatch(child).EndsWithin()) << "a process the wrapper started still runs after the time-out";
    // Signal 0 delivers nothing and only tests that the process exists. The SIGKILL after it keeps
    // the sleep from outliving the test.
    EXPECT_EQ(::kill(daemon, 0), 0) << "the process in a session of its own was killed";
    ::kill(daemon, SIGKILL);
  }
}

// While Gradle runs, its process group is in the set that shutdown kills; afterwards it is not.
// A run that the shutdown kills gives no ordinary result.
TEST(Gradle, RunningWrapperIsKeptForShutdown) {
  Fixture f;
  // The cat blocks on the pipe until a writer has opened and closed it, which lets the test hold
  // the wrapper at a known point.
  f.project(testing::ArtifactWritingGradlew("cat gate > /dev/null"));
  // The pipe must exist before the run starts; otherwise cat would fail at once and the script
  // would go on without waiting.
  ASSERT_EQ(::mkfifo((f.workspace / "gate").c_str(), 0600), 0);
  // Starts as a failure, so a run that assigned nothing can't pass for a success.
  ArtifactResult result{Fail("not run"), ""};
  std::thread build([&] { result = f.run(); });
  // Opening the gate for writing waits until the wrapper opens it for reading: it runs.
  const int gate = ::open((f.workspace / "gate").c_str(), O_WRONLY | O_CLOEXEC);
  // O_CLOEXEC keeps this write end out of child processes; an inherited copy would keep cat from
  // seeing the end of the pipe.
  ASSERT_GE(gate, 0);
  EXPECT_EQ(f.groups.Size(), 1u);
  ::close(gate);
  // Closing the gate gave cat its end of file, so the wrapper writes its artifact and the run can
  // end. The result belongs to the build thread until this join.
  build.join();
  ASSERT_TRUE(result.ArtifactPath) << result.ArtifactPath.error().Message();
  EXPECT_EQ(f.groups.Size(), 0u);
  EXPECT_EQ(f.shutdowns, 0);

  // The server's shutdown kills the run: its end is handed to OnShutdown (in the server, the
  // worker never returns from it).
  std::thread killed([&] { result = f.run(); });
  const int again = ::open((f.workspace / "gate").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(again, 0);
  // Exactly one group is killed. This has to be the last run on the fixture, since the set starts
  // nothing after a KillAll.
  EXPECT_EQ(f.groups.KillAll(SIGKILL), 1u);
  // The gate stays open until the thread is joined, so the wrapper can't finish by itself and only
  // the signal ends the run.
  killed.join();
  ::close(again);
  EXPECT_EQ(f.shutdowns, 1);
  ASSERT_FALSE(result.ArtifactPath);
  // Only the end is compared, because the front of the message holds a log path that depends on
  // the time.
  EXPECT_TRUE(result.ArtifactPath.error().Message().ends_with("signal: killed")) << result.ArtifactPath.error().Message();
}

TEST(Gradle, LogFileNamesNeverCollide) {
  std::tm local{};
  // tm_year counts from 1900 and tm_mon from 0, so month 2 is March. The -1 in tm_isdst lets
  // mktime work out daylight saving time.
  local.tm_year = 2025 - 1900;
  local.tm_mon = 2;
  local.tm_mday = 14;
  local.tm_hour = 9;
  local.tm_min = 30;
  local.tm_sec = 5;
  local.tm_isdst = -1;
  // mktime reads the fields as local time, so the expected names hold in whatever time zone the
  // test runs.
  const auto start = std::chrono::system_clock::from_time_t(std::mktime(&local));
  EXPECT_EQ(logFileName(start, "42"), "build_20250314_093005_42.log");
  EXPECT_EQ(logFileName(start, "42", 3), "build_20250314_093005_42_3.log");
  // Dots, hyphens and underscores stay and other characters turn into underscores byte by byte.
  // After the b come three: one for the slash and two for the UTF-8 bytes of ü.
  EXPECT_EQ(logFileName(start, "../a b/ü.x-y_z"), "build_20250314_093005_.._a_b___.x-y_z.log");
  // The id part is cut to 64 characters, which bounds the length of the file name.
  EXPECT_EQ(logFileName(start, std::string(100, 'x')), "build_20250314_093005_" + std::string(64, 'x') + ".log");

  // Two builds with the same id (from two sites) in the same second.
  Fixture f;
  // A frozen clock makes both runs ask for the same name, so the second has to move on to the
  // suffix _2.
  f.settings.Now = [start] { return start; };
  f.project(testing::ArtifactWritingGradlew("echo \"run $$\""));
  const ArtifactResult first = f.run();
  const ArtifactResult second = f.run("release");
  ASSERT_TRUE(first.ArtifactPath);
  ASSERT_TRUE(second.ArtifactPath);
  EXPECT_EQ(first.LogPath, "storage/logs/build_20250314_093005_42.log");
  EXPECT_EQ(second.LogPath, "storage/logs/build_20250314_093005_42_2.log");
  // Each log must hold its own task, which shows that the second run didn't write into the first
  // one's file.
  EXPECT_NE(read(first.LogPath).find("assembleDebug"), std::string::npos);
  EXPECT_NE(read(second.LogPath).find("assembleRelease"), std::string::npos);

  // A run that prints nothing leaves an empty log.
  Fixture quiet;
  // The redirected ":" creates an empty apk without printing anything; an empty file still counts
  // as an artifact.
  quiet.project("#!/bin/sh\nmkdir -p app/build/outputs/apk/debug && : > app/build/outputs/apk/debug/app-debug.apk\n");
  const ArtifactResult silent = quiet.run();
  ASSERT_TRUE(silent.ArtifactPath);
  EXPECT_EQ(read(silent.LogPath), "");
}

TEST(Gradle, FindArtifactWalksInNameOrder) {
  struct Case {
    std::string name;
    std::vector<std::string> files;  // below app/build/outputs
    std::string buildType, format;
    std::string want;  // below app/build/outputs, or the error
    bool ok;
  };
  // In the first case a.apk sorts before app-release.apk, yet the expected name wins; the walk is
  // only the fallback. It orders the entries of each directory by name, so directory a comes
  // before a.apk and its content is found first, while b.apk comes before directory c. The
  // extension is matched with its case, and the format limits the search to the apk or bundle
  // directory.
  const Case cases[] = {
      {"expected", {"apk/release/a.apk", "apk/release/app-release.apk"}, "release", "apk", "apk/release/app-release.apk", true},
      {"unsigned", {"apk/release/app-release-unsigned.apk"}, "release", "apk", "apk/release/app-release-unsigned.apk", true},
      {"lexical", {"apk/z.apk", "apk/b/x.apk", "apk/a/y.apk"}, "release", "apk", "apk/a/y.apk", true},
      {"file first", {"apk/b.apk", "apk/c/z.apk"}, "debug", "apk", "apk/b.apk", true},
      {"directory first", {"apk/a.apk", "apk/a/z.apk"}, "debug", "apk", "apk/a/z.apk", true},
      {"case", {"apk/release/app.APK"}, "release", "apk", "no .apk file found in <base>/app/build/outputs/apk", false},
      {"bundle", {"apk/debug/app-debug.apk", "bundle/x/y.aab"}, "debug", "aab", "bundle/x/y.aab", true},
      {"missing", {}, "debug", "aab", "no .aab file found in <base>/app/build/outputs/bundle", false},
      {"dot name", {"apk/.apk"}, "debug", "apk", "apk/.apk", true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    for (const std::string& file : c.files) dir.Write("app/build/outputs/" + file, "x");
    auto found = findArtifact(dir.Path(), c.buildType, c.format);
    // Stops here on a mismatch, because the lines below read either the value or the error.
    ASSERT_EQ(found.has_value(), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(*found, (dir / "app/build/outputs" / c.want).string()) << c.name;
    } else {
      EXPECT_EQ(found.error().Message(), util::ReplaceAll(c.want, "<base>", dir.Path().string())) << c.name;
    }
  }
}

TEST(Gradle, CopyArtifactToStorage) {
  Fixture f;
  const fs::path apk = f.dir.Write("out/app.apk", std::string(300000, 'a'));
  // Differs from the 0644 expected of the copy, so the copy can't simply have inherited the mode
  // of its source.
  fs::permissions(apk, fs::perms(0600));
  auto copied = copyArtifact(apk, f.identity, "apk", *f.log.logger);
  ASSERT_TRUE(copied) << copied.error().Message();
  EXPECT_EQ(*copied, "storage/builds/42.apk");
  EXPECT_EQ(read(*copied), std::string(300000, 'a'));
  EXPECT_EQ(ModeOf(*copied), 0644u);
  EXPECT_EQ(ModeOf("storage/builds"), 0755u);

  // A later build overwrites it.
  util::WriteFile(apk, "short").value();
  // The upper-case format still leads to 42.apk, as the next line shows.
  ASSERT_TRUE(copyArtifact(apk, f.identity, "APK", *f.log.logger));
  // Five characters in place of 300000: nothing of the longer file may remain behind them.
  EXPECT_EQ(read("storage/builds/42.apk"), "short");

  const models::BuildIdentity hosted("https://site.example", "site-key", "42");
  auto bundle = copyArtifact(apk, hosted, "aab", *f.log.logger);
  ASSERT_TRUE(bundle);
  // The site key is part of the name, which keeps equal build ids from different sites apart.
  EXPECT_EQ(*bundle, "storage/builds/site-key_42.aab");
  const auto entries = f.log.sink->WithMessage("Artifact copied successfully");
  ASSERT_EQ(entries.size(), 3u);
  // The log entry masks the site key that the real file name contains.
  EXPECT_EQ(entries[2].Find("dest")->Text(), "storage/builds/****_42.aab");
  EXPECT_EQ(entries[2].Find("format")->Text(), "aab");

  // The relative source path appears in the message just as it was passed.
  auto missing = copyArtifact("out/none.apk", f.identity, "apk", *f.log.logger);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "open out/none.apk: No such file or directory");
}

// A download reading the artifact while a rebuild of the same build replaces it gets the old file
// or the new one, whole: the copy is written beside it and renamed into place.
TEST(Gradle, CopyArtifactIsWholeForEveryReader) {
  Fixture f;
  // 2 MiB of one letter and 1 MiB of another: a mixed or shortened read equals neither.
  const std::string large(2 << 20, 'a'), small(1 << 20, 'b');
  const fs::path first = f.dir.Write("out/first.apk", large);
  const fs::path second = f.dir.Write("out/second.apk", small);
  // The first copy is made before the reader starts, so from then on a missing file is an error
  // too.
  ASSERT_TRUE(copyArtifact(first, f.identity, "apk", *f.log.logger));

  std::atomic<bool> done = false;
  std::atomic<int> reads = 0, torn = 0;
  std::thread reader([&] {
    while (!done) {
      auto content = util::ReadFile("storage/builds/42.apk");
      if (!content) {
        ++torn;  // the name always names a file
        continue;
      }
      if (*content != large && *content != small) ++torn;
      ++reads;
    }
  });
  // Even rounds copy the small file and odd rounds the large one, so round 59, the last, leaves
  // the large one in place.
  for (int i = 0; i < 60; ++i) {
    ASSERT_TRUE(copyArtifact(i % 2 == 0 ? second : first, f.identity, "apk", *f.log.logger));
  }
  // Must be set before the join, as it is what ends the reader's loop.
  done = true;
  reader.join();
  // Without at least one completed read, a count of zero torn reads would prove nothing.
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(torn.load(), 0) << "of " << reads.load() << " reads";
  EXPECT_EQ(read("storage/builds/42.apk"), large);
  for (const auto& entry : fs::directory_iterator("storage/builds")) {
    EXPECT_EQ(entry.path().filename(), "42.apk") << "no temporary file stays";
  }
}

}  // namespace
}  // namespace zarvel::android

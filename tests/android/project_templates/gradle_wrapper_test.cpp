// The templates' Gradle wrapper (gradlew) against a distribution served from 127.0.0.1: download,
// checksum, unpacking, reuse, concurrent first runs, and what reaches Gradle. The distribution is a
// zip made here whose bin/gradle records its process id, working directory and arguments.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "util/files.h"
#include "util/process.h"

namespace zarvel {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::TempDir;

// The tests copy the blank template's script into a throwaway project and never run it in place.
const fs::path kWrapper = fs::path(ZARVEL_SOURCE_DIR) / "templates/android-webview/blank/gradlew";
// HashDir() and the path checks below spell this name without ".zip" as the directory under
// wrapper/dists, so change them together.
constexpr const char* kZipName = "gradle-fake-bin.zip";

// Serves files under /distributions/ and counts the requests.
class DistributionServer {
 public:
  // The port is bound before the thread starts, so port_ is final by the time a URL is built from
  // it. The handler runs on the server's threads, which is why files_ is locked and requests_ is
  // atomic.
  DistributionServer() {
    server_.Get(R"(/distributions/([^/]+))", [this](const httplib::Request& request, httplib::Response& response) {
      // Counted before the lookup, so a request answered with 404 counts as well.
      ++requests_;
      std::lock_guard lock(mutex_);
      const auto file = files_.find(request.matches[1].str());
      if (file == files_.end()) {
        response.status = 404;
        return;
      }
      response.set_content(file->second, "application/zip");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  // stop() makes listen_after_bind() return so that the join can end; destroying a std::thread
  // that is still joinable would terminate the test program.
  ~DistributionServer() {
    server_.stop();
    thread_.join();
  }

  void Serve(const std::string& name, std::string bytes) {
    std::lock_guard lock(mutex_);
    files_[name] = std::move(bytes);
  }
  // The URL as the properties file writes it, with the colon escaped.
  std::string PropertiesUrl(const std::string& name) const {
    return "http\\://127.0.0.1:" + std::to_string(port_) + "/distributions/" + name;
  }
  std::string Url(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/distributions/" + name;
  }
  int Requests() const { return requests_; }

 private:
  httplib::Server server_;
  int port_ = 0;
  // Started in the constructor body, when every member is initialised, and joined in the
  // destructor body, before any is destroyed, because the handler uses the members below.
  std::thread thread_;
  std::atomic<int> requests_{0};
  std::mutex mutex_;
  std::map<std::string, std::string> files_;
};

// An unreadable file gives the same "" as an empty one; checks that compare with real content
// still fail on it.
std::string read(const fs::path& path) {
  auto text = util::ReadFile(path);
  return text ? *text : "";
}

// Returns the output exactly as the command wrote it, final newline included, so callers trim it.
// Throws both when the command could not be run and when it ended unsuccessfully; the message then
// carries the error or the command's own output.
std::string runOrFail(std::vector<std::string> argv, const fs::path& directory) {
  util::SpawnOptions options;
  options.argv = std::move(argv);
  options.workingDirectory = directory;
  auto result = util::RunCollect(options);
  if (!result || !result->status.Success()) {
    throw std::runtime_error("command failed: " + (result ? result->output : result.error().Message()));
  }
  return result->output;
}

// The zip of a fake distribution, made once for the test program.
struct FakeDistribution {
  std::string bytes;
  std::string sha256;
};

// The static is initialised on first use and shared by every test. The zip is kept in memory, so
// the directory it was built in is needed only inside the lambda.
const FakeDistribution& fakeDistribution() {
  static const FakeDistribution distribution = [] {
    TempDir dir;
    // The script writes "pid=<n>", then the physical working directory, then one line per
    // argument. Called with "two words" and "", it writes four lines, the last one empty. It exits
    // with FAKE_GRADLE_STATUS, or 0 when that is unset or empty.
    const auto script = dir.Write("gradle-fake/bin/gradle",
                                  "#!/bin/sh\n"
                                  "{ echo \"pid=$$\"; pwd -P; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; }"
                                  " > \"$FAKE_GRADLE_RECORD\"\n"
                                  "exit \"${FAKE_GRADLE_STATUS:-0}\"\n");
    // Mode 0755. zip records Unix permission bits, so the archived script is marked executable.
    fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    dir.Write("gradle-fake/lib/gradle-launcher.jar", "not really a jar\n");
    // Run inside the directory so that entry names are relative and all start with gradle-fake/,
    // the archive's single top directory.
    runOrFail({"zip", "-q", "-r", kZipName, "gradle-fake"}, dir.Path());
    FakeDistribution made;
    made.bytes = read(dir / kZipName);
    // sha256sum prints the digest first and the file name after it; 256 bits are 64 hex digits, so
    // the first 64 characters are the digest.
    made.sha256 = runOrFail({"sha256sum", (dir / kZipName).string()}, dir.Path()).substr(0, 64);
    return made;
  }();
  return distribution;
}

// What one run of the fake bin/gradle recorded.
struct Record {
  // Keeps the "pid=" prefix as recorded, so comparisons must add it.
  std::string pid;
  std::string directory;
  std::vector<std::string> arguments;
};

class GradleWrapperTest : public ::testing::Test {
 protected:
  // googletest builds a new fixture for each test, so each one starts with an empty user home, a
  // request count of 0 and a properties file with the right checksum. create_directories also
  // makes project_ itself and so has to come before the copy.
  GradleWrapperTest() {
    server_.Serve(kZipName, fakeDistribution().bytes);
    fs::create_directories(project_ / "gradle/wrapper");
    fs::copy_file(kWrapper, project_ / "gradlew");
    WriteProperties(fakeDistribution().sha256);
  }

  // Overwrites the whole file, so a test can switch settings between runs. An empty `sha256`
  // leaves the checksum line out altogether, and `extra` goes at the end. A failed ASSERT returns
  // from this function only; the calling test carries on.
  void WriteProperties(const std::string& sha256, const std::string& zipName = kZipName,
                       const std::string& extra = "") {
    std::string text = "distributionBase=GRADLE_USER_HOME\n"
                       "distributionPath=wrapper/dists\n"
                       "distributionUrl=" + server_.PropertiesUrl(zipName) + "\n" +
                       (sha256.empty() ? "" : "distributionSha256Sum=" + sha256 + "\n") +
                       "zipStoreBase=GRADLE_USER_HOME\n"
                       "zipStorePath=wrapper/dists\n" + extra;
    ASSERT_TRUE(util::WriteFile(project_ / "gradle/wrapper/gradle-wrapper.properties", text));
  }

  // Starts the wrapper from another working directory, as the build server does.
  // `environment` entries come last and win.
  std::unique_ptr<ChildProcess> Start(std::vector<std::string> arguments, const fs::path& record, int status = 0,
                                      const std::vector<std::string>& environment = {}) {
    arguments.insert(arguments.begin(), (project_ / "gradlew").string());
    // The user home is a temporary directory, which keeps the tests out of the real one. The proxy
    // exceptions, in both spellings, keep requests to the loopback server from going through a
    // configured proxy.
    std::vector<std::string> env = {"GRADLE_USER_HOME=" + userHome_.Path().string(),
                                    "FAKE_GRADLE_RECORD=" + record.string(),
                                    "FAKE_GRADLE_STATUS=" + std::to_string(status),
                                    "no_proxy=127.0.0.1,localhost", "NO_PROXY=127.0.0.1,localhost"};
    for (const auto& entry : environment) {
      // The name keeps its "=", so "PATH=/x" removes only entries that start with "PATH=". An
      // entry must contain "=": without one, npos + 1 wraps to 0, the name is empty and every
      // default is erased.
      const auto name = entry.substr(0, entry.find('=') + 1);
      std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
      env.push_back(entry);
    }
    return std::make_unique<ChildProcess>(std::move(arguments), elsewhere_.Path(), env);
  }

  struct Outcome {
    // Stays -1 when the process did not end in time to give an exit.
    int code = -1;
    std::string stdoutText, stderrText;
    std::optional<Record> record;
    pid_t pid = -1;
  };

  // All calls share one record file, so they must not overlap. The old record is removed first;
  // otherwise a run that never reached Gradle would appear to have recorded something.
  Outcome Run(std::vector<std::string> arguments, int status = 0) {
    const auto record = elsewhere_ / "record";
    fs::remove(record);
    auto child = Start(std::move(arguments), record, status);
    Outcome outcome;
    const auto exit = child->Wait();
    EXPECT_TRUE(exit) << "gradlew did not end";
    // Death by a signal is reported the way shells do it: signal 9 becomes 137.
    if (exit) outcome.code = exit->signal == 0 ? exit->code : 128 + exit->signal;
    outcome.stdoutText = child->Stdout();
    outcome.stderrText = child->Stderr();
    // Read only after Wait(), since the record is written by the process being waited for.
    outcome.record = Read(record);
    outcome.pid = child->Pid();
    return outcome;
  }

  // No value means that Gradle did not run or wrote fewer than two full lines. Only text ended by
  // a newline counts as a line, so "pid=7\n/p\n\n" gives three lines, the third being an empty
  // argument. An argument with a line break inside would come back as two.
  static std::optional<Record> Read(const fs::path& path) {
    if (!fs::exists(path)) return std::nullopt;
    std::vector<std::string> lines;
    std::string text = read(path), line;
    for (char c : text) {
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    if (lines.size() < 2) return std::nullopt;
    return Record{lines[0], lines[1], {lines.begin() + 2, lines.end()}};
  }

  // The place the default properties lead to: distributionPath below the user home, the zip name
  // without its extension, then the checksum.
  fs::path HashDir() const {
    return userHome_.Path() / "wrapper/dists/gradle-fake-bin" / fakeDistribution().sha256;
  }
  // Canonical because the fake Gradle records `pwd -P`; a temporary directory reached through a
  // symlink would otherwise compare unequal.
  std::string ProjectDir() const { return fs::canonical(project_).string(); }
  // Even an empty directory left behind by the wrapper makes this false.
  bool UserHomeIsEmpty() const { return fs::is_empty(userHome_.Path()); }

  DistributionServer server_;
  TempDir projectRoot_, userHome_, elsewhere_;
  // Initialised from projectRoot_, so it must be declared after it. The space in the name makes
  // every run check that the wrapper quotes its paths.
  fs::path project_ = projectRoot_ / "my project";
};

TEST_F(GradleWrapperTest, FirstRunInstallsTheDistributionAndLaterRunsReuseIt) {
  const auto first = Run({"assembleDebug"});
  ASSERT_EQ(first.code, 0) << first.stderrText;
  EXPECT_NE(first.stdoutText.find("Downloading " + server_.Url(kZipName)), std::string::npos) << first.stdoutText;
  ASSERT_TRUE(first.record);
  // The process id survives an exec but not a child process, so equality shows that the script did
  // not start Gradle beside itself.
  EXPECT_EQ(first.record->pid, "pid=" + std::to_string(first.pid)) << "gradlew replaces itself with Gradle";
  EXPECT_EQ(first.record->directory, ProjectDir());
  EXPECT_EQ(first.record->arguments, std::vector<std::string>{"assembleDebug"});
  EXPECT_EQ(server_.Requests(), 1);
  EXPECT_TRUE(fs::is_symlink(HashDir() / "current"));
  EXPECT_EQ(read(HashDir() / kZipName), fakeDistribution().bytes) << "the verified zip is kept";

  const auto second = Run({"bundleRelease"});
  ASSERT_EQ(second.code, 0) << second.stderrText;
  // The fake Gradle sends its output to the record, so anything on stdout here would be the
  // wrapper's own.
  EXPECT_EQ(second.stdoutText, "");
  ASSERT_TRUE(second.record);
  EXPECT_EQ(second.record->arguments, std::vector<std::string>{"bundleRelease"});
  EXPECT_EQ(server_.Requests(), 1);

  // An unpacked copy that went missing is unpacked again from the kept zip, not downloaded.
  fs::remove_all(fs::canonical(HashDir() / "current"));
  // canonical() resolved the link before the removal, so "current" still exists but dangles;
  // finding the link alone is not enough for the wrapper to count the distribution as installed.
  const auto third = Run({"assembleRelease"});
  ASSERT_EQ(third.code, 0) << third.stderrText;
  ASSERT_TRUE(third.record);
  EXPECT_EQ(third.record->arguments, std::vector<std::string>{"assembleRelease"});
  EXPECT_EQ(server_.Requests(), 1);
}

TEST_F(GradleWrapperTest, ArgumentsAndExitStatusPassThrough) {
  // Words with spaces, shell metacharacters and an empty string would be split, expanded or
  // dropped by an unquoted expansion; the last case has no arguments at all. The statuses include
  // two different failures, so a wrapper that turned every failure into 1 would be noticed.
  const struct {
    std::vector<std::string> arguments;
    int status;
  } cases[] = {
      {{"assembleRelease"}, 0},
      {{"bundleDebug", "--stacktrace", "two words", "$HOME;*", ""}, 3},
      {{}, 1},
  };
  for (const auto& c : cases) {
    const auto outcome = Run(c.arguments, c.status);
    EXPECT_EQ(outcome.code, c.status) << outcome.stderrText;
    ASSERT_TRUE(outcome.record);
    EXPECT_EQ(outcome.record->arguments, c.arguments);
    EXPECT_EQ(outcome.record->directory, ProjectDir());
  }
  // The cases share one user home, so only the first of them downloads.
  EXPECT_EQ(server_.Requests(), 1);
}

TEST_F(GradleWrapperTest, ChecksumMismatchFailsAndLeavesNothingBehind) {
  // Well formed but wrong: 64 hex digits get past the format check, so the run reaches the
  // download and fails on the comparison.
  const std::string wrong(64, 'a');
  WriteProperties(wrong);
  const auto outcome = Run({"assembleDebug"});
  EXPECT_EQ(outcome.code, 1);
  EXPECT_NE(outcome.stderrText.find("gradlew: checksum mismatch for " + server_.Url(kZipName)), std::string::npos)
      << outcome.stderrText;
  EXPECT_NE(outcome.stderrText.find("expected SHA-256 " + wrong), std::string::npos) << outcome.stderrText;
  EXPECT_NE(outcome.stderrText.find("got " + fakeDistribution().sha256), std::string::npos) << outcome.stderrText;
  EXPECT_FALSE(outcome.record) << "Gradle must not run";
  EXPECT_EQ(server_.Requests(), 1);
  EXPECT_TRUE(UserHomeIsEmpty()) << "no partial zip, no unpacked directory";

  // The same project and user home must work once the checksum is right, so the failed run may not
  // leave anything that blocks a later one.
  WriteProperties(fakeDistribution().sha256);
  const auto fixed = Run({"assembleDebug"});
  EXPECT_EQ(fixed.code, 0) << fixed.stderrText;
  EXPECT_TRUE(fixed.record);
}

TEST_F(GradleWrapperTest, RefusesADistributionWithoutAUsableChecksum) {
  // The empty string drops the line from the file, the second is not hexadecimal, and 63 and 65
  // digits lie on either side of the valid length of 64.
  for (const std::string& sum : std::vector<std::string>{"", "not-a-checksum", std::string(63, 'a'), std::string(65, 'a')}) {
    WriteProperties(sum);
    const auto outcome = Run({"assembleDebug"});
    EXPECT_EQ(outcome.code, 1) << sum;
    EXPECT_NE(outcome.stderrText.find("gradlew: distributionSha256Sum"), std::string::npos) << outcome.stderrText;
    EXPECT_FALSE(outcome.record);
  }
  // The refusal comes before any network traffic.
  EXPECT_EQ(server_.Requests(), 0);
  EXPECT_TRUE(UserHomeIsEmpty());
}

TEST_F(GradleWrapperTest, FailedDownloadLeavesNothingBehind) {
  // The checksum is valid and only the name is unknown to the server, so the 404 is the one thing
  // that can fail.
  WriteProperties(fakeDistribution().sha256, "gradle-missing-bin.zip");
  const auto outcome = Run({"assembleDebug"});
  EXPECT_EQ(outcome.code, 1);
  EXPECT_NE(outcome.stderrText.find("gradlew: download of " + server_.Url("gradle-missing-bin.zip") + " failed"),
            std::string::npos)
      << outcome.stderrText;
  EXPECT_FALSE(outcome.record);
  EXPECT_TRUE(UserHomeIsEmpty());
}

// Three first runs at once. With flock(1) the others wait for the first download; without it
// each downloads, and still exactly one unpacked copy is published and used.
TEST_F(GradleWrapperTest, ConcurrentFirstRunsInstallOneCopy) {
  for (const bool withFlock : {true, false}) {
    SCOPED_TRACE(withFlock ? "with flock" : "without flock");
    TempDir userHome, bin;
    // Each pass has its own user home, replacing the fixture's; with a shared one the second pass
    // would find the distribution already installed.
    std::vector<std::string> environment = {"GRADLE_USER_HOME=" + userHome.Path().string()};
    if (!withFlock) {
      // Only the tools the wrapper needs, flock left out.
      for (const char* tool : {"sed", "tail", "tr", "curl", "sha256sum", "unzip", "mkdir", "rm", "rmdir", "mv",
                               "ln", "chmod"}) {
        // `command -v` prints the path and a newline, which the next line cuts off. A tool that is
        // not installed makes runOrFail throw.
        const auto found = runOrFail({"sh", "-c", std::string("command -v ") + tool}, bin.Path());
        fs::create_symlink(found.substr(0, found.size() - 1), bin / tool);
      }
      // PATH names this directory alone, so flock cannot be found. The fake Gradle still starts,
      // as its first line names /bin/sh by absolute path.
      environment.push_back("PATH=" + bin.Path().string());
    }
    // The server's count runs on across both passes, so each pass looks at the difference.
    const int before = server_.Requests();
    std::vector<std::unique_ptr<ChildProcess>> runs;
    for (int i = 0; i < 3; ++i) {
      // All three are started before the first is waited for, and each has its own record because
      // they overlap.
      runs.push_back(Start({"task" + std::to_string(i)}, elsewhere_ / ("record" + std::to_string(i)), 0, environment));
    }
    for (int i = 0; i < 3; ++i) {
      const auto exit = runs[i]->Wait();
      ASSERT_TRUE(exit);
      EXPECT_TRUE(exit->Success()) << runs[i]->Stderr();
      const auto record = Read(elsewhere_ / ("record" + std::to_string(i)));
      ASSERT_TRUE(record);
      EXPECT_EQ(record->arguments, std::vector<std::string>{"task" + std::to_string(i)});
    }
    // Without flock the count depends on timing, since a late run may find the copy already
    // published, so it is not checked.
    if (withFlock) {
      EXPECT_EQ(server_.Requests() - before, 1) << "the others wait for the first download";
    }
    const auto hashDir = userHome / "wrapper/dists/gradle-fake-bin" / fakeDistribution().sha256;
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(hashDir)) entries.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, and the checks below go by position.
    std::sort(entries.begin(), entries.end());
    ASSERT_EQ(entries.size(), 3u) << ::testing::PrintToString(entries);
    EXPECT_EQ(entries[0], "current");
    // The link holds a bare directory name, relative to its own location. The checks also rely on
    // that name sorting between "current" and the zip.
    EXPECT_EQ(entries[1], fs::read_symlink(hashDir / "current").string()) << "only the published copy stays";
    EXPECT_EQ(entries[2], kZipName);
  }
}

TEST_F(GradleWrapperTest, ProjectBaseKeepsTheDistributionInTheProject) {
  WriteProperties(fakeDistribution().sha256, kZipName, "");
  std::string text = read(project_ / "gradle/wrapper/gradle-wrapper.properties");
  // Each value is swapped in place: "distributionBase=" is kept and "PROJECT" follows it. Both
  // keys must be present, as replace() throws when given npos.
  for (const char* key : {"distributionBase=GRADLE_USER_HOME", "zipStoreBase=GRADLE_USER_HOME"}) {
    text.replace(text.find(key), std::string_view(key).size(),
                 std::string(key).substr(0, std::string_view(key).find('=') + 1) + "PROJECT");
  }
  // The earlier wrapper/dists lines stay in the file, so this also requires that the last of two
  // equal keys wins.
  text += "distributionPath=.gradle/dists\nzipStorePath=.gradle/dists\n";
  ASSERT_TRUE(util::WriteFile(project_ / "gradle/wrapper/gradle-wrapper.properties", text));

  const auto outcome = Run({"assembleDebug"});
  EXPECT_EQ(outcome.code, 0) << outcome.stderrText;
  EXPECT_TRUE(fs::is_symlink(project_ / ".gradle/dists/gradle-fake-bin" / fakeDistribution().sha256 / "current"));
  EXPECT_TRUE(UserHomeIsEmpty());
}

}  // namespace
}  // namespace zarvel

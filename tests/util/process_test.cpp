#include "util/process.h"

#include "util/process_groups.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "util/files.h"

namespace zarvel::util {
namespace {

using namespace std::chrono_literals;

SpawnOptions shell(const std::string& script) {
  SpawnOptions options;
  options.argv = {"/bin/sh", "-c", script};
  return options;
}

TEST(Process, CollectsBothStreamsAndTheStatus) {
  const auto result = RunCollect(shell("echo out; echo err >&2; exit 3"));
  ASSERT_TRUE(result) << result.error().Message();
  EXPECT_EQ(result->output, "out\nerr\n");
  EXPECT_EQ(result->status.code, 3);
  EXPECT_FALSE(result->status.Success());
  EXPECT_EQ(result->status.Describe(), "exit status 3");
}

TEST(Process, ArgumentsReachTheProgramUnchanged) {
  SpawnOptions options;
  options.argv = {"/usr/bin/printf", "%s|", "a b", "$HOME", "'; rm -rf /'", ""};
  const auto result = RunCollect(options);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->output, "a b|$HOME|'; rm -rf /'||");
  EXPECT_TRUE(result->status.Success());
}

TEST(Process, RefusesNulBytesInsteadOfCuttingTextShort) {
  SpawnOptions options;
  options.argv = {"/usr/bin/printf", "%s|", std::string("secret\0tail", 11)};
  const auto argument = RunCollect(options);
  ASSERT_FALSE(argument);
  EXPECT_EQ(argument.error().Message(), "failed to start /usr/bin/printf: argument 2 contains a NUL byte");

  options.argv = {"/usr/bin/printf", "%s|", "fine"};
  options.environment = std::vector<std::string>{std::string("PASSWORD=secret\0tail", 20)};
  const auto environment = RunCollect(options);
  ASSERT_FALSE(environment);
  EXPECT_EQ(environment.error().Message(), "failed to start /usr/bin/printf: an environment entry contains a NUL byte");
}

TEST(Process, FindsProgramsOnThePathAndReportsMissingOnes) {
  SpawnOptions options;
  options.argv = {"true"};
  const auto found = RunCollect(options);
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->status.Success());
  options.argv = {"no-such-program-zarvel"};
  const auto missing = RunCollect(options);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "failed to start no-such-program-zarvel: No such file or directory");
}

TEST(Process, WorkingDirectoryAndEnvironment) {
  testing::TempDir dir;
  auto options = shell("pwd; echo \"$ZARVEL_TEST_VALUE\"; echo \"${HOME:-unset}\"");
  options.workingDirectory = dir.Path();
  options.environment = std::vector<std::string>{"ZARVEL_TEST_VALUE=42"};
  const auto result = RunCollect(options);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->output, std::filesystem::canonical(dir.Path()).string() + "\n42\nunset\n");

  const auto merged = EnvironmentWith({"ZARVEL_TEST_VALUE=7", "PATH=/nowhere"});
  int paths = 0;
  for (const auto& entry : merged) paths += entry.rfind("PATH=", 0) == 0 ? 1 : 0;
  EXPECT_EQ(paths, 1);
  EXPECT_NE(std::find(merged.begin(), merged.end(), "PATH=/nowhere"), merged.end());
}

// The server's own settings stay with the server: no BUILDSERVER_* variable and no variable that
// holds one of its keys reaches a child, whatever the variable's name; entries a caller adds on
// purpose do.
TEST(Process, ChildrenDoNotInheritTheServersSettings) {
  ::setenv("BUILDSERVER_KEY", "server-key-1", 1);
  ::setenv("BUILDSERVER_SITE_URL", "https://site.example", 1);
  ::setenv("ZARVEL_TEST_COPY", "metrics-key-2", 1);
  ::setenv("ZARVEL_TEST_PLAIN", "plain value", 1);
  HideFromChildren({"server-key-1", "metrics-key-2", ""});
  SpawnOptions inherited = shell("env");
  SpawnOptions added = shell("env");
  added.environment = EnvironmentWith({"BUILDSERVER_PORT=9000"});
  const auto plain = RunCollect(inherited);
  const auto withEntry = RunCollect(added);
  HideFromChildren({});
  for (const char* name : {"BUILDSERVER_KEY", "BUILDSERVER_SITE_URL", "ZARVEL_TEST_COPY", "ZARVEL_TEST_PLAIN"}) {
    ::unsetenv(name);
  }
  for (const auto* run : {&plain, &withEntry}) {
    ASSERT_TRUE(*run) << (*run).error().Message();
    const std::string& env = (*run)->output;
    EXPECT_EQ(env.find("server-key-1"), std::string::npos) << env;
    EXPECT_EQ(env.find("metrics-key-2"), std::string::npos) << env;
    EXPECT_EQ(env.find("BUILDSERVER_KEY"), std::string::npos) << env;
    EXPECT_EQ(env.find("BUILDSERVER_SITE_URL"), std::string::npos) << env;
    EXPECT_NE(env.find("ZARVEL_TEST_PLAIN=plain value\n"), std::string::npos) << env;
  }
  EXPECT_EQ(plain->output.find("BUILDSERVER_PORT"), std::string::npos);
  EXPECT_NE(withEntry->output.find("BUILDSERVER_PORT=9000\n"), std::string::npos) << withEntry->output;
}

// Every run is bounded: in time (the whole group goes at the deadline), in the output kept, and
// by the child's own end (a process it leaves behind holding the pipe does not hold the run up).
TEST(RunCollect, BoundsEveryRun) {
  testing::TempDir dir;
  ProcessGroups groups;

  const auto late = RunCollect(shell("echo started; sleep 30 & echo $! > " + (dir / "grandchild").string() + "; wait"),
                               RunLimits{3s, 1024, &groups});
  ASSERT_TRUE(late) << late.error().Message();
  EXPECT_TRUE(late->timedOut);
  EXPECT_EQ(late->status.signal, SIGKILL);
  EXPECT_EQ(late->output, "started\n");
  EXPECT_EQ(groups.Size(), 0u);
  const pid_t grandchild = std::stoi(ReadFile(dir / "grandchild").value());
  EXPECT_TRUE(testing::ProcessWatch(grandchild).EndsWithin()) << "killed with its group";

  const auto chatty = RunCollect(shell("head -c 1000000 /dev/zero; echo done"), RunLimits{60s, 1000, &groups});
  ASSERT_TRUE(chatty) << chatty.error().Message();
  EXPECT_TRUE(chatty->status.Success());
  EXPECT_FALSE(chatty->timedOut);
  EXPECT_EQ(chatty->output, std::string(1000, '\0'));
  EXPECT_TRUE(chatty->outputCut);

  const auto leaving = RunCollect(shell("sleep 30 & echo $!"), RunLimits{20s, 1024, &groups});
  ASSERT_TRUE(leaving) << leaving.error().Message();
  EXPECT_FALSE(leaving->timedOut) << "the run ended with the child, not at the deadline";
  EXPECT_TRUE(leaving->status.Success());
  ::kill(std::stoi(leaving->output), SIGKILL);

  groups.KillAll(SIGKILL);
  const auto refused = RunCollect(shell("true"), RunLimits{20s, 1024, &groups});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "server is shutting down");
}

TEST(Process, SetUpFailuresAreReportedNotIgnored) {
  SpawnOptions options = shell("echo where");
  options.stdoutDescriptor = 1 << 30;
  const auto started = Process::Spawn(options);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().Message(), "failed to start /bin/sh: posix_spawn_file_actions_adddup2: Bad file descriptor");
}

// A Process that goes while its child runs takes the child with it: no orphan, no zombie.
TEST(Process, DestructionEndsAndReapsARunningChild) {
  pid_t pid = -1;
  {
    auto process = Process::Spawn(shell("exec sleep 30"));
    ASSERT_TRUE(process) << process.error().Message();
    pid = process->Pid();
  }
  int raw = 0;
  EXPECT_EQ(::waitpid(pid, &raw, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD) << "reaped already";
}

TEST(Process, OutputToAFileAndNoLeakedDescriptors) {
  testing::TempDir dir;
  const int log = ::open((dir / "log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(log, 0);
  // A descriptor without close-on-exec must not reach the child either.
  const int leaky = ::open("/dev/null", O_RDONLY);
  auto options = shell("echo to-log; echo err-to-log >&2; ls /proc/self/fd");
  options.stdoutDescriptor = log;
  options.stderrDescriptor = log;
  auto process = Process::Spawn(options);
  ASSERT_TRUE(process);
  const auto status = process->Wait();
  ::close(log);
  ::close(leaky);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->Success());
  const auto text = ReadFile(dir / "log");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->substr(0, 21), "to-log\nerr-to-log\n0\n1");
  // ls itself opens one descriptor (3) for the directory; nothing beyond it.
  EXPECT_EQ(text->find("\n4\n"), std::string::npos) << *text;
}

TEST(Process, WaitForTimesOutThenKillEndsTheChild) {
  auto process = Process::Spawn(shell("exec sleep 30"));
  ASSERT_TRUE(process);
  const auto early = process->WaitFor(20ms);
  ASSERT_TRUE(early);
  EXPECT_FALSE(early->has_value());
  ASSERT_TRUE(process->Signal(SIGKILL));
  const auto ended = process->WaitFor(10s);
  ASSERT_TRUE(ended);
  ASSERT_TRUE(ended->has_value());
  EXPECT_EQ((*ended)->signal, SIGKILL);
  EXPECT_EQ((*ended)->Describe(), "signal: killed");
  EXPECT_TRUE(process->Signal(SIGKILL)) << "signalling a reaped child is harmless";
}

TEST(Process, GroupKillReachesGrandchildren) {
  // Child and grandchild both hold the pipe's write end: the reader sees its end only when both
  // are gone.
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  auto options = shell("sleep 30 & echo started; wait");
  options.newProcessGroup = true;
  options.stdoutDescriptor = fds[1];
  auto process = Process::Spawn(options);
  ::close(fds[1]);
  ASSERT_TRUE(process);
  char buffer[64];
  ASSERT_EQ(::read(fds[0], buffer, 8), 8);  // "started\n": the grandchild runs
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(process->Signal(SIGKILL));
  ASSERT_TRUE(process->Wait());
  EXPECT_EQ(::read(fds[0], buffer, sizeof buffer), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s) << "the grandchild outlived the kill";
  ::close(fds[0]);
}


// The process state letter from /proc (R, S, Z, ...), or 0 when the process is gone.
char processState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t end = text.rfind(')');
  return end == std::string::npos || end + 2 >= text.size() ? 0 : text[end + 2];
}

TEST(Process, WaitForEndLeavesTheChildUnreapedUntilWait) {
  auto process = Process::Spawn(shell("read line"));  // ends at once: its standard input is /dev/null
  ASSERT_TRUE(process);
  const auto ended = process->WaitForEnd(10s);
  ASSERT_TRUE(ended);
  EXPECT_TRUE(*ended);
  EXPECT_EQ(processState(process->Pid()), 'Z') << "ended but not reaped: the pid stays reserved";
  const auto status = process->Wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 1);
  EXPECT_EQ(processState(process->Pid()), 0);

  auto sleeper = Process::Spawn(shell("exec sleep 30"));
  ASSERT_TRUE(sleeper);
  const auto running = sleeper->WaitForEnd(20ms);
  ASSERT_TRUE(running);
  EXPECT_FALSE(*running);
  ASSERT_TRUE(sleeper->Signal(SIGKILL));
  ASSERT_TRUE(sleeper->Wait());
}

TEST(Process, SignalProcessSparesTheRestOfTheGroup) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  auto options = shell("sleep 30 & echo $!; wait");
  options.newProcessGroup = true;
  options.stdoutDescriptor = fds[1];
  auto process = Process::Spawn(options);
  ::close(fds[1]);
  ASSERT_TRUE(process);
  char buffer[32] = {};
  ASSERT_GT(::read(fds[0], buffer, sizeof buffer - 1), 0);
  const pid_t grandchild = std::stoi(buffer);
  ASSERT_TRUE(process->SignalProcess(SIGKILL));
  const auto status = process->Wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, SIGKILL);
  EXPECT_EQ(::kill(grandchild, 0), 0) << "the rest of the group runs on";
  ::kill(-process->Pid(), SIGKILL);
  ::close(fds[0]);
}

TEST(ProcessGroups, KillAllEndsEveryKeptGroupAndRefusesLaterChildren) {
  ProcessGroups groups;
  std::vector<ProcessGroups::Started> children;
  for (int i = 0; i < 3; ++i) {
    auto started = groups.Spawn(shell("sleep 30 & wait"));
    ASSERT_TRUE(started) << started.error().Message();
    children.push_back(std::move(*started));
  }
  groups.Remove(children[2].ticket);
  groups.Remove(12345);  // unknown: ignored
  EXPECT_EQ(groups.Size(), 2u);

  EXPECT_FALSE(groups.Closed());
  EXPECT_EQ(groups.KillAll(SIGKILL), 2u);
  EXPECT_TRUE(groups.Closed());
  EXPECT_EQ(groups.Size(), 0u);
  for (int i = 0; i < 2; ++i) {
    const auto status = children[i].process.Wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->signal, SIGKILL);
  }
  const auto removed = children[2].process.WaitFor(20ms);
  ASSERT_TRUE(removed);
  EXPECT_FALSE(removed->has_value()) << "a removed group is not killed";
  ASSERT_TRUE(children[2].process.Signal(SIGKILL));
  ASSERT_TRUE(children[2].process.Wait());

  const auto late = groups.Spawn(shell("true"));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().Message(), "server is shutting down");
}

TEST(ProcessGroups, ConcurrentSpawnsAndKillAllLeaveNoChildBehind) {
  ProcessGroups groups;
  std::mutex mutex;
  std::vector<ProcessGroups::Started> started;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i) {
        auto child = groups.Spawn(shell("exec sleep 30"));
        if (!child) return;  // closed
        std::lock_guard lock(mutex);
        started.push_back(std::move(*child));
      }
    });
  }
  groups.KillAll(SIGKILL);
  for (auto& thread : threads) thread.join();
  for (auto& child : started) {
    const auto status = child.process.WaitFor(10s);
    ASSERT_TRUE(status);
    ASSERT_TRUE(status->has_value()) << "a child started before the kill outlived it";
    EXPECT_EQ((*status)->signal, SIGKILL);
  }
}

}  // namespace
}  // namespace zarvel::util

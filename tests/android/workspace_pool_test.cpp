// Reused Gradle workspaces: synchronising a project into a slot, and which slot a build gets.
#include "android/workspace_pool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "android/fixtures.h"
#include "support/temp_dir.h"
#include "util/files.h"

namespace zarvel::android {
namespace {

namespace fs = std::filesystem;
using testing::FilesBelow;
using testing::ModeOf;
using testing::TempDir;

bool pathExists(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// Each case: what the slot held before (from an earlier build), what the new project holds, and
// what the slot must hold after; Gradle's own state (build/, .gradle/, local.properties) stays.
TEST(SyncTree, MakesTheSlotHoldTheProjectAndKeepsGradleState) {
  using Files = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* name;
    Files before;
    Files project;
    Files after;
  };
  const Case cases[] = {
      {"into an empty slot", {}, {{"a.txt", "A"}, {"app/src/Main.kt", "main"}},
       {{"a.txt", "A"}, {"app/src/Main.kt", "main"}}},
      {"changed, removed and new files",
       {{"same.txt", "same"}, {"changed.txt", "old"}, {"gone.txt", "x"}, {"app/src/com/old/Main.kt", "old"}},
       {{"same.txt", "same"}, {"changed.txt", "new, longer"}, {"app/src/com/new/Main.kt", "new"}},
       {{"app/src/com/new/Main.kt", "new"}, {"changed.txt", "new, longer"}, {"same.txt", "same"}}},
      {"a file becomes a directory and a directory a file", {{"x", "file"}, {"y/inner.txt", "dir"}},
       {{"x/inner.txt", "now a dir"}, {"y", "now a file"}}, {{"x/inner.txt", "now a dir"}, {"y", "now a file"}}},
      {"Gradle's state and hidden files stay, at every depth",
       {{"build/out.bin", "1"}, {".gradle/state", "2"}, {"app/build/intermediates/x", "3"}, {"local.properties", "4"},
        {"app/.kotlin/y", "5"}, {"app/src/Old.kt", "old"}},
       {{"app/src/New.kt", "new"}},
       {{".gradle/state", "2"}, {"app/.kotlin/y", "5"}, {"app/build/intermediates/x", "3"}, {"app/src/New.kt", "new"},
        {"build/out.bin", "1"}, {"local.properties", "4"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const auto& [path, content] : c.before) dir.Write("slot/" + path, content);
    for (const auto& [path, content] : c.project) dir.Write("project/" + path, content);
    ASSERT_TRUE(util::MakeDirs(dir.Path() / "slot"));
    ASSERT_TRUE(SyncTree(dir.Path() / "project", dir.Path() / "slot"));
    EXPECT_EQ(FilesBelow(dir.Path() / "slot"), c.after);
  }
}

TEST(SyncTree, LeavesUnchangedFilesAloneAndCopiesModes) {
  TempDir dir;
  dir.Write("project/gradlew", "#!/bin/sh\n");
  ASSERT_EQ(::chmod((dir.Path() / "project/gradlew").c_str(), 0755), 0);
  dir.Write("project/same.txt", "same");
  dir.Write("slot/same.txt", "same");
  const fs::path same = dir.Path() / "slot/same.txt";
  // An old time stamp shows whether the file was written again.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
  fs::last_write_time(same, old);
  ASSERT_TRUE(SyncTree(dir.Path() / "project", dir.Path() / "slot"));
  EXPECT_EQ(fs::last_write_time(same), old);
  EXPECT_EQ(ModeOf(dir.Path() / "slot/gradlew"), 0755u);

  // A mode change alone is carried over too.
  ASSERT_EQ(::chmod((dir.Path() / "project/gradlew").c_str(), 0700), 0);
  ASSERT_TRUE(SyncTree(dir.Path() / "project", dir.Path() / "slot"));
  EXPECT_EQ(ModeOf(dir.Path() / "slot/gradlew"), 0700u);
}

TEST(SyncTree, MissingProjectIsAnError) {
  TempDir dir;
  EXPECT_FALSE(SyncTree(dir.Path() / "none", dir.Path() / "slot"));
}

TEST(WorkspacePool, ReusesOnlySlotsWhoseBuildEndedWell) {
  TempDir dir;
  WorkspacePool pool(dir.Path() / "slots", 1);
  fs::path slot;
  {
    auto lease = pool.Acquire("tabs");
    ASSERT_TRUE(lease);
    EXPECT_TRUE(lease->Fresh());
    EXPECT_EQ(ModeOf(lease->Dir()), 0700u);
    slot = lease->Dir();
    dir.Write(fs::relative(slot / "app/build/state", dir.Path()).string(), "incremental");
    lease->Keep("tabs");
  }
  {
    // The state of a good build is there for the next one.
    auto lease = pool.Acquire("drawer");
    ASSERT_TRUE(lease);
    EXPECT_FALSE(lease->Fresh());
    EXPECT_TRUE(pathExists(slot / "app/build/state"));
    // Not kept: the build failed, timed out or the server died.
  }
  auto lease = pool.Acquire("drawer");
  ASSERT_TRUE(lease);
  EXPECT_TRUE(lease->Fresh());
  EXPECT_FALSE(pathExists(slot / "app/build/state"));
}

TEST(WorkspacePool, PrefersAFreeSlotOfTheSameLayout) {
  TempDir dir;
  WorkspacePool pool(dir.Path() / "slots", 3);
  std::vector<WorkspacePool::Lease> leases;
  for (const char* layout : {"blank", "tabs", "drawer"}) {
    auto lease = pool.Acquire(layout);
    ASSERT_TRUE(lease);
    lease->Keep(layout);
    leases.push_back(std::move(*lease));
  }
  const fs::path tabs = leases[1].Dir();
  leases.clear();
  auto lease = pool.Acquire("tabs");
  ASSERT_TRUE(lease);
  EXPECT_EQ(lease->Dir(), tabs);
  EXPECT_FALSE(lease->Fresh());
  // A layout no slot has built takes a good slot rather than an empty one.
  auto other = pool.Acquire("appbar");
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->Fresh());
}

TEST(WorkspacePool, WaitsWhileEverySlotIsLeased) {
  TempDir dir;
  WorkspacePool pool(dir.Path() / "slots", 1);
  auto first = std::make_unique<WorkspacePool::Lease>(std::move(*pool.Acquire("blank")));
  std::atomic<bool> got{false};
  std::jthread waiter([&] {
    auto second = pool.Acquire("blank");
    got = second.has_value();
  });
  // The waiter cannot have a slot while the first lease lives; releasing it lets the waiter on.
  EXPECT_FALSE(got.load());
  first.reset();
  waiter.join();
  EXPECT_TRUE(got.load());
}

}  // namespace
}  // namespace zarvel::android

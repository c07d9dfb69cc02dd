// Housekeeping of the storage folder, on real files whose modification times the tests set.
#include "startup/housekeeping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "config/config.h"
#include "support/memory_sink.h"
#include "support/temp_dir.h"

namespace zarvel::startup {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every file and folder below the directory, relative to it, in name order.
std::vector<std::string> below(const fs::path& directory) {
  // Folders are listed as well as files, so an emptied folder left behind shows in a comparison.
  // The iterator promises no order, hence the sort.
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(directory)) {
    names.push_back(fs::relative(entry.path(), directory).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Moves the modification time back from the file clock's present. On a folder the new time holds
// only until an entry in it is created or removed, so write first and age afterwards.
void age(const fs::path& path, std::chrono::hours by) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - by);
}

// Runs the same five files through both modes. The plain run removes the two workspace folders and
// the half-written .tmp, 3 in all; the debug run keeps the workspaces and removes the .tmp alone.
// The finished b-1.apk and the outbox survive both.
TEST(Housekeeping, LeftoversOfAnEarlierRun) {
  for (const bool debug : {false, true}) {
    SCOPED_TRACE(debug ? "debug" : "plain");
    testing::TempDir dir;
    testing::CapturedLogger log;
    dir.Write("storage/workspaces/b-1/app/build.gradle.kts", "left by a killed server");
    dir.Write("storage/workspaces/0123456789abcdef_b-2/gradlew", "");
    dir.Write("storage/builds/b-1.apk", "whole");
    dir.Write("storage/builds/.b-1.apk.4242.0.tmp", "half");
    dir.Write("storage/outbox/b-3.json", "{}");
    const size_t removed = RemoveLeftovers(dir / "storage", debug, *log.logger);
    if (debug) {
      EXPECT_EQ(removed, 1u);
      EXPECT_TRUE(fs::exists(dir / "storage/workspaces/b-1/app/build.gradle.kts")) << "kept for inspection";
    } else {
      EXPECT_EQ(removed, 3u);
      EXPECT_TRUE(fs::is_empty(dir / "storage/workspaces"));
      // This count covers the two workspace folders and leaves out the .tmp, which the return
      // value of 3 includes.
      EXPECT_EQ(log.sink->WithMessage("Removed workspaces left by an earlier run")[0].Find("count")->Text(), "2");
    }
    EXPECT_EQ(below(dir / "storage/builds"), std::vector<std::string>{"b-1.apk"});
    EXPECT_TRUE(fs::exists(dir / "storage/outbox/b-3.json"));
  }
  // Nothing to clean is no error.
  testing::TempDir empty;
  testing::CapturedLogger log;
  // The storage folder was not created under this directory, so a missing folder has to give 0 as
  // well.
  EXPECT_EQ(RemoveLeftovers(empty / "storage", false, *log.logger), 0u);
}

// Artifacts, Gradle logs and cached assets older than the retention go; everything else stays.
TEST(Housekeeping, RetentionRemovesWhatIsOlder) {
  const auto layout = [](const testing::TempDir& dir) {
    for (const char* path : {"builds/old.apk", "builds/new.aab", "logs/build_old.log", "logs/build_new.log",
                             "cache/images/old_logo.png", "cache/images/new_logo.png", "cache/icons/old/a/ic.png",
                             "cache/icons/old_icons.zip", "cache/icons/fresh/ic.png", "outbox/old.json",
                             "workspaces/old/app/build.gradle.kts"}) {
      dir.Write(std::string("storage/") + path, "x");
    }
    // With a retention of 30 days, 31 lies just past the limit and 29 just inside it. The folders
    // old and old/a are aged along with their file, while fresh keeps its new time although its
    // file is old. The outbox and workspace files are aged too, to show that age alone does not
    // remove them.
    for (const char* path : {"builds/old.apk", "logs/build_old.log", "cache/images/old_logo.png",
                             "cache/icons/old/a/ic.png", "cache/icons/old/a", "cache/icons/old",
                             "cache/icons/old_icons.zip", "cache/icons/fresh/ic.png", "outbox/old.json",
                             "workspaces/old/app/build.gradle.kts"}) {
      age(dir / "storage" / path, 31 * 24h);
    }
    for (const char* path : {"builds/new.aab", "logs/build_new.log", "cache/images/new_logo.png"}) {
      age(dir / "storage" / path, 29 * 24h);
    }
  };
  testing::TempDir dir;
  testing::CapturedLogger log;
  layout(dir);
  const auto before = below(dir / "storage");
  EXPECT_EQ(RemoveExpired(dir / "storage", 0, fs::file_time_type::clock::now(), *log.logger), 0u) << "0 keeps all";
  EXPECT_EQ(below(dir / "storage"), before);

  // The 8 are six files (old.apk, build_old.log, old_logo.png, old_icons.zip and both ic.png) plus
  // the folders old/a and old. Deleting an entry renews its folder's time, so those two go only if
  // their age was read before the deletion. The emptied fresh folder stays, its own time being
  // new.
  EXPECT_EQ(RemoveExpired(dir / "storage", 30, fs::file_time_type::clock::now(), *log.logger), 8u);
  EXPECT_EQ(below(dir / "storage"),
            (std::vector<std::string>{"builds", "builds/new.aab", "cache", "cache/icons", "cache/icons/fresh",
                                      "cache/images", "cache/images/new_logo.png", "logs", "logs/build_new.log",
                                      "outbox", "outbox/old.json", "workspaces", "workspaces/old",
                                      "workspaces/old/app", "workspaces/old/app/build.gradle.kts"}));
  const auto removed = log.sink->WithMessage("Removed expired files from storage");
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].Find("count")->Text(), "8");
  EXPECT_EQ(removed[0].Find("retention_days")->Text(), "30");
}

// A retention long enough to reach back before the file clock's earliest time (an operator's
// "99999" for "keep for ever") must not wrap around into the future and expire everything.
TEST(Housekeeping, RetentionNeverWraps) {
  struct Case {
    int64_t days;
    bool valid;  // accepted by the configuration
  };
  // 36500 is the largest of these values that the configuration accepts. INT64_MAX days overflows
  // 64 bits as soon as it is converted to hours, so the range has to be checked before that
  // arithmetic.
  const Case cases[] = {{1, true}, {36500, true}, {53100, false}, {99999, false}, {INT64_MAX, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.days);
    config::Config config;
    config.Key = "k";
    config.RetentionDays = c.days;
    const Status valid = config.Validate();
    EXPECT_EQ(valid.has_value(), c.valid);
    if (!c.valid) {
      EXPECT_EQ(valid.error().Message(), "retention_days must be at most 36500 days");
    }

    testing::TempDir dir;
    testing::CapturedLogger log;
    dir.Write("storage/builds/fresh.apk", "x");
    dir.Write("storage/logs/build_old.log", "x");
    age(dir / "storage/logs/build_old.log", 2 * 24h);
    const auto now = fs::file_time_type::clock::now();
    // Without a cutoff nothing may expire. RemoveExpired below also gets the values Validate
    // refuses, so it has to cope with them on its own.
    const auto cutoff = RetentionCutoff(now, c.days);
    if (cutoff) {
      EXPECT_LT(*cutoff, now);
    }
    EXPECT_EQ(RemoveExpired(dir / "storage", c.days, now, *log.logger), c.days == 1 ? 1u : 0u);
    EXPECT_TRUE(fs::exists(dir / "storage/builds/fresh.apk")) << "a file written a moment ago is not expired";
    EXPECT_EQ(fs::exists(dir / "storage/logs/build_old.log"), c.days != 1);
  }
}

TEST(Housekeeping, SweeperRunsAgainAfterEachInterval) {
  testing::TempDir dir;
  testing::CapturedLogger log;
  dir.Write("storage/logs/build_a.log", "x");
  age(dir / "storage/logs/build_a.log", 3 * 24h);
  {
    // The block destroys the sweeper before dir and log, which it works on.
    RetentionSweeper sweeper(dir / "storage", 2, log.logger, 1ms);
    sweeper.Start();
    ASSERT_TRUE(log.sink->WaitFor("Removed expired files from storage"));
    EXPECT_FALSE(fs::exists(dir / "storage/logs/build_a.log"));
    // A file that ages later goes in a later pass.
    dir.Write("storage/builds/b.apk", "x");
    // A pass may fall between the write and this line; it finds a new file and leaves it.
    age(dir / "storage/builds/b.apk", 3 * 24h);
    // The second message can stand for b.apk only if passes that remove nothing do not log it.
    ASSERT_TRUE(log.sink->WaitFor("Removed expired files from storage", 2));
    EXPECT_FALSE(fs::exists(dir / "storage/builds/b.apk"));
  }
  // Without a retention no thread runs.
  testing::CapturedLogger quiet;
  RetentionSweeper none(dir / "storage", 0, quiet.logger, 1ms);
  none.Start();
  EXPECT_EQ(quiet.sink->Entries().size(), 0u);
}

}  // namespace
}  // namespace zarvel::startup

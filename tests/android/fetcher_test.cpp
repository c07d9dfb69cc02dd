// The template fetcher: layout table, skipped names, base directory, workspace names and modes.
#include "android/fetcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "android/fixtures.h"
#include "support/temp_dir.h"
#include "util/files.h"

namespace zarvel::android {
namespace {

namespace fs = std::filesystem;
using testing::FilesBelow;
using testing::ModeOf;
using testing::ScopedWorkingDirectory;
using testing::TempDir;

// A working directory with templates/android-webview/<dir>/marker.txt for each layout directory.
struct Templates {
  TempDir dir;
  ScopedWorkingDirectory cwd{dir.Path()};
  Templates() {
    for (const char* name : {"drawer", "tabs", "appbar", "blank"}) {
      dir.Write(std::string("templates/android-webview/") + name + "/marker.txt", name);
    }
  }
};

TEST(Fetcher, LayoutTableAndRefusals) {
  Templates t;
  const Fetcher fetcher;
  struct Case {
    std::string layout;
    std::string directory;  // empty: refused
  };
  const Case cases[] = {
      {"app_bar_drawer", "drawer"}, {"app_bar_tabs", "tabs"}, {"app_bar", "appbar"}, {"blank", "blank"},
      {"App_Bar", ""},              {"", ""},                 {"appbar", ""},      {"drawer", ""},
      {"blank ", ""},               {"content", ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string key = "b" + std::to_string(++n);
    auto workspace = fetcher.FetchTemplate("android-webview", c.layout, key);
    if (c.directory.empty()) {
      ASSERT_FALSE(workspace) << c.layout;
      EXPECT_EQ(workspace.error().Message(), "unknown layout_template: " + c.layout +
                                                 " (valid options: app_bar_drawer, app_bar_tabs, app_bar, blank)");
      EXPECT_FALSE(fs::exists("storage/workspaces/" + key));
      continue;
    }
    ASSERT_TRUE(workspace) << workspace.error().Message();
    EXPECT_EQ(workspace->string(), "storage/workspaces/" + key);
    EXPECT_EQ(*util::ReadFile(*workspace / "marker.txt"), c.directory) << c.layout;
  }

  for (const std::string platform : {"", "ios", "Android-Webview", "android_webview"}) {
    auto workspace = fetcher.FetchTemplate(platform, "blank", "p");
    ASSERT_FALSE(workspace);
    EXPECT_EQ(workspace.error().Message(),
              "unsupported platform: " + platform + " (only 'android-webview' is supported)");
  }
  EXPECT_FALSE(fs::exists("storage/workspaces/p"));
}

TEST(Fetcher, MissingTemplateDirectory) {
  Templates t;
  fs::remove_all("templates/android-webview/drawer");
  auto workspace = Fetcher().FetchTemplate("android-webview", "app_bar_drawer", "42");
  ASSERT_FALSE(workspace);
  EXPECT_EQ(workspace.error().Message(), "template not found: templates/android-webview/drawer");
  EXPECT_FALSE(fs::exists("storage"));
}

TEST(Fetcher, RefusesKeysThatAreNoDirectoryName) {
  Templates t;
  for (const std::string& key : std::vector<std::string>{"", ".", "..", "site/42", "../42", std::string("a\0b", 3)}) {
    auto workspace = Fetcher().FetchTemplate("android-webview", "blank", key);
    ASSERT_FALSE(workspace) << key;
    EXPECT_EQ(workspace.error().Message(), "invalid composite key: not usable as a directory name");
  }
  EXPECT_FALSE(fs::exists("storage")) << "nothing is written for a refused key";
  EXPECT_TRUE(Fetcher().FetchTemplate("android-webview", "blank", "..site_42"));
}

TEST(Fetcher, SkipsHiddenBuildAndLocalSettingsAtEveryDepth) {
  Templates t;
  const std::string root = "templates/android-webview/blank/";
  for (const char* path : {
           ".gitignore", ".gradle/cache.bin", "build/out.txt", "build", "local.properties",
           "app/build/outputs/apk/debug/app-debug.apk", "app/.cxx/x", "app/src/main/.DS_Store",
           "app/src/main/res/build", "app/src/local.properties", "app/src/.hidden/Hidden.kt",
       }) {
    if (std::string(path) == "build") continue;  // the directory "build" is written above
    t.dir.Write(root + path, "skipped");
  }
  t.dir.Write(root + "nested/build", "a file named build");
  for (const char* path : {"builds/kept.txt", "build.gradle.kts", "local.properties.bak", "app/src/main/x.build",
                           "app/build.gradle.kts"}) {
    t.dir.Write(root + path, "kept");
  }

  auto workspace = Fetcher().FetchTemplate("android-webview", "blank", "42");
  ASSERT_TRUE(workspace) << workspace.error().Message();
  std::vector<std::string> names;
  for (const auto& [name, content] : FilesBelow(*workspace)) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"app/build.gradle.kts", "app/src/main/x.build", "build.gradle.kts",
                                             "builds/kept.txt", "local.properties.bak", "marker.txt"}));
  EXPECT_FALSE(fs::exists(*workspace / "nested/build"));
}

TEST(Fetcher, CopiesOverAKeptWorkspace) {
  Templates t;
  t.dir.Write("templates/android-webview/blank/app/build.gradle.kts", "template");
  auto first = Fetcher().FetchTemplate("android-webview", "blank", "42");
  ASSERT_TRUE(first);
  t.dir.Write("storage/workspaces/42/app/build.gradle.kts", "edited by the first build");
  t.dir.Write("storage/workspaces/42/app/release.keystore", "left by the first build");

  auto second = Fetcher().FetchTemplate("android-webview", "blank", "42");
  ASSERT_TRUE(second);
  EXPECT_EQ(*util::ReadFile(*second / "app/build.gradle.kts"), "template");
  EXPECT_EQ(*util::ReadFile(*second / "app/release.keystore"), "left by the first build");
}

TEST(Fetcher, ModesPrivateWorkspaceAndSymbolicLinks) {
  Templates t;
  const fs::path root = "templates/android-webview/blank";
  t.dir.Write("templates/android-webview/blank/gradlew", "#!/bin/sh\n");
  t.dir.Write("templates/android-webview/blank/secret.txt", "s");
  t.dir.Write("templates/android-webview/blank/group/file.txt", "g");
  t.dir.Write("templates/android-webview/target.txt", "pointed at");
  fs::permissions(root / "gradlew", fs::perms(0755));
  fs::permissions(root / "secret.txt", fs::perms(0640));
  fs::permissions(root / "group", fs::perms(0750));
  fs::create_symlink(fs::absolute("templates/android-webview/target.txt"), root / "link.txt");

  // An older workspace with loose modes is made private again.
  fs::create_directories("storage/workspaces/7");
  fs::permissions("storage/workspaces/7", fs::perms(0755));
  t.dir.Write("storage/workspaces/7/secret.txt", "old");
  fs::permissions("storage/workspaces/7/secret.txt", fs::perms(0600));

  auto workspace = Fetcher().FetchTemplate("android-webview", "blank", "7");
  ASSERT_TRUE(workspace) << workspace.error().Message();
  EXPECT_EQ(ModeOf(*workspace), 0700u);
  EXPECT_EQ(ModeOf("storage/workspaces"), 0755u);
  EXPECT_EQ(ModeOf(*workspace / "gradlew"), 0755u);
  EXPECT_EQ(ModeOf(*workspace / "group"), 0750u);
  EXPECT_EQ(ModeOf(*workspace / "group/file.txt"), 0644u);
  EXPECT_EQ(ModeOf(*workspace / "secret.txt"), 0600u) << "an existing file keeps its own mode";
  EXPECT_EQ(*util::ReadFile(*workspace / "secret.txt"), "s");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(*workspace / "link.txt")));
  EXPECT_EQ(*util::ReadFile(*workspace / "link.txt"), "pointed at");

  auto fresh = Fetcher().FetchTemplate("android-webview", "blank", "8");
  ASSERT_TRUE(fresh);
  EXPECT_EQ(ModeOf(*fresh / "secret.txt"), 0640u);

  // A link to a directory cannot be copied as a file.
  fs::create_directory_symlink(fs::absolute(root / "group"), root / "zz-dir-link");
  auto broken = Fetcher().FetchTemplate("android-webview", "blank", "9");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().Message().starts_with("failed to copy template: ")) << broken.error().Message();
  EXPECT_NE(broken.error().Message().find("zz-dir-link"), std::string::npos) << broken.error().Message();
  EXPECT_TRUE(fs::exists("storage/workspaces/9/secret.txt")) << "what was copied so far stays";
}

TEST(Fetcher, FindBaseDir) {
  TempDir dir;
  dir.Write("top/app/build.gradle.kts", "");
  dir.Write("top/b/app/build.gradle.kts", "");
  dir.Write("sub/z/app/build.gradle.kts", "");
  dir.Write("sub/b/app/build.gradle.kts", "");
  dir.Write("sub/a/app/other.txt", "");
  dir.Write("sub/aa", "a file");
  dir.Write("deep/one/two/app/build.gradle.kts", "");

  struct Case {
    std::string workspace;
    std::string want;  // relative base, or the error
    bool ok;
  };
  const Case cases[] = {
      {"top", "top", true},
      {"sub", "sub/b", true},
      {"deep", "could not find Android project in template", false},
      {"missing", "open " + (dir / "missing").string() + ": No such file or directory", false},
  };
  for (const Case& c : cases) {
    auto base = findBaseDir(dir / c.workspace);
    ASSERT_EQ(base.has_value(), c.ok) << c.workspace;
    if (c.ok) {
      EXPECT_EQ(*base, dir / c.want);
    } else {
      EXPECT_EQ(base.error().Message(), c.want);
    }
  }
}

}  // namespace
}  // namespace zarvel::android

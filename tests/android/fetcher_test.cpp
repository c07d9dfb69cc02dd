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

// A working directory with templates/android-webview/<dir>/marker.txt and a project file for each
// layout directory.
struct Templates {
  // Declared before cwd because members are initialised in this order and destroyed in reverse:
  // cwd needs the directory's path, and is torn down while the directory still exists. With cwd
  // set, the relative "templates/..." and "storage/..." paths in the tests all resolve below dir.
  TempDir dir;
  ScopedWorkingDirectory cwd{dir.Path()};
  Templates() {
    for (const char* name : {"drawer", "tabs", "appbar", "blank"}) {
      dir.Write(std::string("templates/android-webview/") + name + "/marker.txt", name);
      // An empty file is enough: the project is recognised by the presence of
      // app/build.gradle.kts, not by its content.
      dir.Write(std::string("templates/android-webview/") + name + "/app/build.gradle.kts", "");
    }
  }
};

// With only a build id, the identity's workspace directory is the id itself, so id("42") ends up
// in storage/workspaces/42. The tests write and check such paths directly.
models::BuildIdentity id(std::string buildID) { return models::BuildIdentity(std::move(buildID)); }

TEST(Fetcher, LayoutTableAndRefusals) {
  Templates t;
  const Fetcher fetcher;
  struct Case {
    std::string layout;
    std::string directory;  // empty: refused
  };
  // Every value that any step of a build accepts; nothing else.
  const Case cases[] = {
      {"app_bar_drawer", "drawer"}, {"drawer", "drawer"}, {"app_bar_tabs", "tabs"}, {"tabs", "tabs"},
      {"app_bar", "appbar"},        {"appbar", "appbar"}, {"blank", "blank"},       {"content", "blank"},
      {"", "blank"},                {"App_Bar", ""},      {"blank ", ""},           {"grid", ""},
  };
  // Each case gets its own id, b1 to b12, so the check that a refused layout left no workspace
  // cannot be upset by the copy of an accepted one. "App_Bar", for instance, is the tenth case and
  // must leave no storage/workspaces/b10.
  int n = 0;
  for (const Case& c : cases) {
    const std::string key = "b" + std::to_string(++n);
    auto workspace = fetcher.FetchTemplate("android-webview", c.layout, id(key));
    if (c.directory.empty()) {
      ASSERT_FALSE(workspace) << c.layout;
      EXPECT_EQ(workspace.error().Message(), "unknown layout_template: " + c.layout +
                                                 " (valid options: app_bar_drawer, app_bar_tabs, app_bar, blank)");
      EXPECT_FALSE(fs::exists("storage/workspaces/" + key));
      continue;
    }
    ASSERT_TRUE(workspace) << workspace.error().Message();
    EXPECT_EQ(workspace->Root.string(), "storage/workspaces/" + key);
    // These templates have app/build.gradle.kts directly below their top directory, so the project
    // base is the workspace root and not a subdirectory.
    EXPECT_EQ(workspace->BaseDir, workspace->Root);
    // The marker holds the name of the template directory it was written to, so its content tells
    // which template was copied: layout "content" must give "blank".
    EXPECT_EQ(*util::ReadFile(workspace->Root / "marker.txt"), c.directory) << c.layout;
  }

  // An empty platform is the default one, which the registry routes here.
  auto defaultPlatform = fetcher.FetchTemplate("", "blank", id("d"));
  ASSERT_TRUE(defaultPlatform) << defaultPlatform.error().Message();
  EXPECT_EQ(*util::ReadFile(defaultPlatform->Root / "marker.txt"), "blank");
  // Platform names are matched exactly: a change of case or an underscore in place of the hyphen
  // is refused, and the message repeats the name as it was given.
  for (const std::string platform : {"ios", "Android-Webview", "android_webview"}) {
    auto workspace = fetcher.FetchTemplate(platform, "blank", id("p"));
    ASSERT_FALSE(workspace);
    EXPECT_EQ(workspace.error().Message(),
              "unsupported platform: " + platform + " (only 'android-webview' is supported)");
  }
  EXPECT_FALSE(fs::exists("storage/workspaces/p"));
}

TEST(Fetcher, MissingTemplateDirectory) {
  Templates t;
  // The layout name stays valid and only its directory is gone, so this reaches a different error
  // from an unknown layout. The message names the directory, "drawer", rather than the requested
  // "app_bar_drawer".
  fs::remove_all("templates/android-webview/drawer");
  auto workspace = Fetcher().FetchTemplate("android-webview", "app_bar_drawer", id("42"));
  ASSERT_FALSE(workspace);
  EXPECT_EQ(workspace.error().Message(), "template not found: templates/android-webview/drawer");
  // Not even the parent directory appears, so a missing template has to be noticed before any
  // workspace is created.
  EXPECT_FALSE(fs::exists("storage"));
}

TEST(Fetcher, RefusesIDsThatAreNoDirectoryName) {
  Templates t;
  // As path components, "" and "." would mean storage/workspaces itself and ".." its parent, which
  // is dangerous when an existing workspace is cleared before copying. The explicit length 3 keeps
  // the NUL inside the last id; without it the string would end at "a", a perfectly usable name.
  for (const std::string& buildID : std::vector<std::string>{"", ".", "..", "site/42", "../42", std::string("a\0b", 3)}) {
    auto workspace = Fetcher().FetchTemplate("android-webview", "blank", id(buildID));
    ASSERT_FALSE(workspace) << buildID;
    EXPECT_EQ(workspace.error().Message(), "invalid build id: not usable as a directory name");
  }
  EXPECT_FALSE(fs::exists("storage")) << "nothing is written for a refused id";
  // Leading dots alone are no reason to refuse: "..site_42" has no separator and is not "..", so
  // it is an ordinary directory name.
  EXPECT_TRUE(Fetcher().FetchTemplate("android-webview", "blank", id("..site_42")));
  // In hosted mode the directory is named by a digest of the key, never the key itself.
  const models::BuildIdentity hosted("https://site.example", "../site/secret", "42");
  auto workspace = Fetcher().FetchTemplate("android-webview", "blank", hosted);
  ASSERT_TRUE(workspace) << workspace.error().Message();
  EXPECT_EQ(workspace->Root, fs::path("storage/workspaces") / hosted.DiskName());
}

TEST(Fetcher, FindsTheProjectOnceAndRefusesATemplateWithoutOne) {
  Templates t;
  t.dir.Write("templates/android-webview/tabs/project/app/build.gradle.kts", "");
  // Without this removal the file at the top would win over the one in project/, and the nested
  // search would not be exercised.
  fs::remove("templates/android-webview/tabs/app/build.gradle.kts");
  auto nested = Fetcher().FetchTemplate("android-webview", "tabs", id("1"));
  ASSERT_TRUE(nested) << nested.error().Message();
  EXPECT_EQ(nested->BaseDir, nested->Root / "project");

  // The blank directory and its marker.txt remain, so the failure concerns the absent project and
  // not an absent template.
  fs::remove("templates/android-webview/blank/app/build.gradle.kts");
  auto none = Fetcher().FetchTemplate("android-webview", "blank", id("2"));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "could not find Android project in template");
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
  // Here "build" is a regular file, which shows that the name is skipped whatever kind of entry
  // carries it.
  t.dir.Write(root + "nested/build", "a file named build");
  for (const char* path : {"builds/kept.txt", "build.gradle.kts", "local.properties.bak", "app/src/main/x.build",
                           "app/build.gradle.kts"}) {
    // These names merely contain or extend a skipped one. Matching is on the whole name, so
    // "builds", "x.build" and "local.properties.bak" must survive.
    t.dir.Write(root + path, "kept");
  }

  auto workspace = Fetcher().FetchTemplate("android-webview", "blank", id("42"));
  ASSERT_TRUE(workspace) << workspace.error().Message();
  std::vector<std::string> names;
  for (const auto& [name, content] : FilesBelow(workspace->Root)) names.push_back(name);
  // The whole list is compared, so a skipped file that slips through fails the test just as a lost
  // one does. It is in sorted order, and marker.txt comes from the fixture.
  EXPECT_EQ(names, (std::vector<std::string>{"app/build.gradle.kts", "app/src/main/x.build", "build.gradle.kts",
                                             "builds/kept.txt", "local.properties.bak", "marker.txt"}));
  EXPECT_FALSE(fs::exists(workspace->Root / "nested/build"));
}

// A workspace kept by debug mode (or left by a server that was killed) is not reused: a new build
// of the same id starts from a clean copy.
TEST(Fetcher, StartsFromACleanCopyOverAKeptWorkspace) {
  Templates t;
  t.dir.Write("templates/android-webview/blank/app/build.gradle.kts", "template");
  auto first = Fetcher().FetchTemplate("android-webview", "blank", id("42"));
  ASSERT_TRUE(first);
  // Three kinds of leftovers: a changed file, an added file, and an artifact under a directory
  // name that the copy skips. Copying over the old workspace would repair only the first, so the
  // old tree has to be removed.
  t.dir.Write("storage/workspaces/42/app/build.gradle.kts", "edited by the first build");
  t.dir.Write("storage/workspaces/42/app/release.keystore", "left by the first build");
  t.dir.Write("storage/workspaces/42/app/build/outputs/apk/debug/app-debug.apk", "the first build's artifact");

  auto second = Fetcher().FetchTemplate("android-webview", "blank", id("42"));
  ASSERT_TRUE(second);
  EXPECT_EQ(*util::ReadFile(second->Root / "app/build.gradle.kts"), "template");
  EXPECT_FALSE(fs::exists(second->Root / "app/release.keystore"));
  EXPECT_FALSE(fs::exists(second->Root / "app/build"));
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
  // The target is absolute because a relative one would be resolved from the link's own directory
  // and dangle. It lies outside the blank template, so its content can reach the workspace only
  // through the link.
  fs::create_symlink(fs::absolute("templates/android-webview/target.txt"), root / "link.txt");

  // An older workspace with loose modes is replaced by a private one.
  fs::create_directories("storage/workspaces/7");
  fs::permissions("storage/workspaces/7", fs::perms(0755));
  t.dir.Write("storage/workspaces/7/secret.txt", "old");
  fs::permissions("storage/workspaces/7/secret.txt", fs::perms(0666));

  auto workspace = Fetcher().FetchTemplate("android-webview", "blank", id("7"));
  ASSERT_TRUE(workspace) << workspace.error().Message();
  EXPECT_EQ(ModeOf(workspace->Root), 0700u);
  // The test created this directory itself, with no explicit mode, so 0755 is what a umask of 022
  // leaves. The private mode belongs to the workspace root and not to its parent.
  EXPECT_EQ(ModeOf("storage/workspaces"), 0755u);
  EXPECT_EQ(ModeOf(workspace->Root / "gradlew"), 0755u);
  EXPECT_EQ(ModeOf(workspace->Root / "group"), 0750u);
  EXPECT_EQ(ModeOf(workspace->Root / "group/file.txt"), 0644u);
  EXPECT_EQ(ModeOf(workspace->Root / "secret.txt"), 0640u) << "the template's mode, not the old file's";
  EXPECT_EQ(*util::ReadFile(workspace->Root / "secret.txt"), "s");
  // symlink_status does not follow links, so this holds only if the copy is a real file. A plain
  // is_regular_file on the path would also accept a surviving link.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(workspace->Root / "link.txt")));
  EXPECT_EQ(*util::ReadFile(workspace->Root / "link.txt"), "pointed at");

  // Id 8 has no earlier workspace, so the template's mode is checked on a first copy as well as on
  // the replacement above.
  auto fresh = Fetcher().FetchTemplate("android-webview", "blank", id("8"));
  ASSERT_TRUE(fresh);
  EXPECT_EQ(ModeOf(fresh->Root / "secret.txt"), 0640u);

  // A link to a directory cannot be copied as a file.
  fs::create_directory_symlink(fs::absolute(root / "group"), root / "zz-dir-link");
  auto broken = Fetcher().FetchTemplate("android-webview", "blank", id("9"));
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().Message().starts_with("failed to copy template: ")) << broken.error().Message();
  EXPECT_NE(broken.error().Message().find("zz-dir-link"), std::string::npos) << broken.error().Message();
  // This needs secret.txt to be copied before the link fails, which the "zz-" prefix ensures when
  // entries are taken in name order. The failed copy is not rolled back.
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
  // "top" matches itself before its child b is considered. In "sub", a has an app directory
  // without the build file and aa is a plain file, so both are passed over; b and z qualify and b,
  // first by name, wins although z was written earlier. "deep" has its project two levels down,
  // beyond the single level searched.
  const Case cases[] = {
      {"top", "top", true},
      {"sub", "sub/b", true},
      {"deep", "could not find Android project in template", false},
      {"missing", "open " + (dir / "missing").string() + ": No such file or directory", false},
  };
  for (const Case& c : cases) {
    auto base = findBaseDir(dir / c.workspace);
    // An assertion rather than an expectation, because the branches below read either the value or
    // the error, and each exists only in its own outcome.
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

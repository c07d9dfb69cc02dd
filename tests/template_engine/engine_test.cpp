// The engine: rendering by name, files, the parse cache (also under concurrent renders) and the
// errors of each step.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <barrier>
#include <thread>

#include "support/temp_dir.h"
#include "template_engine/engine.h"
#include "template_engine/sample_data.h"
#include "util/files.h"

namespace zarvel::template_engine {
namespace {

using zarvel::testing::TempDir;

struct Fixture {
  std::shared_ptr<MemoryFileSet> files = std::make_shared<MemoryFileSet>(std::map<std::string, std::string, std::less<>>{
      {"Theme.kt.tmpl", "package {{.PackageName}}.ui.theme\r\n\r\nfun {{.AppName | replace \" \" \"\"}}Theme()\r\n"},
      {"Tabs.kt.tmpl", "{{- range $i, $item := .NavigationItems}}\r\n  {{$i}} {{$item.Route}}\r\n{{- end}}\r\n"},
      {"Broken.kt.tmpl", "line\r\n{{if .IsTabs}}"},
      {"Failing.kt.tmpl", "partial {{.NoSuchField}}"},
  });
  Engine engine{files};
  Value data = sample::Data();
};

mode_t modeOf(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(Engine, RendersByNameAndKeepsCRLF) {
  Fixture f;
  auto text = f.engine.Render("Theme.kt.tmpl", f.data);
  ASSERT_TRUE(text) << text.error().Message();
  EXPECT_EQ(*text, "package com.example.app.ui.theme\r\n\r\nfun MyAppTheme()\r\n");
  text = f.engine.Render("Tabs.kt.tmpl", f.data);
  ASSERT_TRUE(text) << text.error().Message();
  EXPECT_EQ(*text, "\r\n  0 home\r\n  1 about_us\r\n  2 my_profile\r\n");
}

TEST(Engine, ReadsAndParsesEachNameOnceUntilCleared) {
  Fixture f;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(f.engine.Render("Theme.kt.tmpl", f.data));
  EXPECT_EQ(f.files->Reads("Theme.kt.tmpl"), 1u);
  // An execution failure does not drop the parsed template.
  for (int i = 0; i < 2; ++i) EXPECT_FALSE(f.engine.Render("Failing.kt.tmpl", f.data));
  EXPECT_EQ(f.files->Reads("Failing.kt.tmpl"), 1u);

  f.engine.ClearCache();
  ASSERT_TRUE(f.engine.Render("Theme.kt.tmpl", f.data));
  ASSERT_TRUE(f.engine.Render("Theme.kt.tmpl", f.data));
  EXPECT_EQ(f.files->Reads("Theme.kt.tmpl"), 2u);
}

TEST(Engine, FailedReadsAndParsesAreNotCached) {
  Fixture f;
  for (int i = 0; i < 2; ++i) {
    auto missing = f.engine.Render("Nope.kt.tmpl", f.data);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().Message(), "failed to read template Nope.kt.tmpl: open Nope.kt.tmpl: file does not exist");
    auto broken = f.engine.Render("Broken.kt.tmpl", f.data);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().Message(),
              "failed to parse template Broken.kt.tmpl: template: Broken.kt.tmpl:2: unexpected EOF: {{if}} has no {{end}}");
  }
  EXPECT_EQ(f.files->Reads("Nope.kt.tmpl"), 2u);
  EXPECT_EQ(f.files->Reads("Broken.kt.tmpl"), 2u);

  // Once the file is there, the next render finds it.
  f.files->Add("Nope.kt.tmpl", "found");
  auto found = f.engine.Render("Nope.kt.tmpl", f.data);
  ASSERT_TRUE(found) << found.error().Message();
  EXPECT_EQ(*found, "found");
}

TEST(Engine, ExecutionErrorGivesNoText) {
  Fixture f;
  auto text = f.engine.Render("Failing.kt.tmpl", f.data);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().Message(),
            "failed to execute template: template: Failing.kt.tmpl:1:11: executing at <.NoSuchField>: "
            "can't evaluate field NoSuchField in type TemplateData");
}

TEST(Engine, RenderStringIsInlineAndNeverCached) {
  Fixture f;
  f.files->Add("inline", "{{.NotUsed}}");
  for (int i = 0; i < 2; ++i) {
    auto text = f.engine.RenderString("{{.AppName}} {{.VersionCode}}", f.data);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "My App 7");
  }
  EXPECT_EQ(f.files->Reads("inline"), 0u);
  // A cached name "inline" does not change what RenderString parses.
  EXPECT_FALSE(f.engine.Render("inline", f.data));
  auto text = f.engine.RenderString("{{.S}}", f.data);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "text");
  auto parseError = f.engine.RenderString("{{nope}}", f.data);
  ASSERT_FALSE(parseError);
  EXPECT_EQ(parseError.error().Message(), "failed to parse template: template: inline:1: function \"nope\" not defined");
}

TEST(Engine, RenderFileWritesWithModes) {
  Fixture f;
  TempDir dir;
  const mode_t previous = ::umask(022);
  const auto output = dir / "app/src/main/java/com/example/app/ui/theme/Theme.kt";
  auto status = f.engine.RenderFile("Theme.kt.tmpl", f.data, output);
  ::umask(previous);
  ASSERT_TRUE(status) << status.error().Message();
  EXPECT_EQ(*util::ReadFile(output), "package com.example.app.ui.theme\r\n\r\nfun MyAppTheme()\r\n");
  EXPECT_EQ(modeOf(output), 0644u);
  EXPECT_EQ(modeOf(dir / "app"), 0755u);
  EXPECT_EQ(modeOf(output.parent_path()), 0755u);

  // Rendering again truncates the file.
  f.files->Add("Short.tmpl", "x");
  ASSERT_TRUE(f.engine.RenderFile("Short.tmpl", f.data, output));
  EXPECT_EQ(*util::ReadFile(output), "x");
}

TEST(Engine, RenderFileWritesNothingWhenRenderingFails) {
  Fixture f;
  TempDir dir;
  const auto existing = dir.Write("keep/Existing.kt", "old content");
  struct Case {
    const char* name;
    std::filesystem::path output;
    std::string want;
  };
  const Case cases[] = {
      {"Nope.kt.tmpl", dir / "new/dir/Nope.kt",
       "failed to render template Nope.kt.tmpl: failed to read template Nope.kt.tmpl: open Nope.kt.tmpl: file does not exist"},
      {"Broken.kt.tmpl", dir / "new/dir/Broken.kt", "failed to render template Broken.kt.tmpl: failed to parse template"},
      {"Failing.kt.tmpl", existing, "failed to render template Failing.kt.tmpl: failed to execute template: "},
  };
  for (const Case& c : cases) {
    auto status = f.engine.RenderFile(c.name, f.data, c.output);
    ASSERT_FALSE(status) << c.name;
    EXPECT_TRUE(status.error().Message().starts_with(c.want)) << status.error().Message();
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "new"));
  EXPECT_EQ(*util::ReadFile(existing), "old content");
}

TEST(Engine, RenderFileReportsDirectoryAndWriteFailures) {
  Fixture f;
  TempDir dir;
  dir.Write("file", "not a directory");
  auto status = f.engine.RenderFile("Theme.kt.tmpl", f.data, dir / "file/sub/Theme.kt");
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().Message().starts_with("failed to create output directory: ")) << status.error().Message();

  std::filesystem::create_directories(dir / "a/Theme.kt");
  status = f.engine.RenderFile("Theme.kt.tmpl", f.data, dir / "a/Theme.kt");
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().Message().starts_with("failed to write file " + (dir / "a/Theme.kt").string() + ": "))
      << status.error().Message();

  // A path shown in another form (a secret in it masked) is named that way in the error.
  status = f.engine.RenderFile("Theme.kt.tmpl", f.data, dir / "a/Theme.kt", "shown/a/Theme.kt");
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().Message().starts_with("failed to write file shown/a/Theme.kt: ")) << status.error().Message();
  ASSERT_TRUE(f.engine.RenderFile("Theme.kt.tmpl", f.data, dir / "b/Theme.kt", "shown/b/Theme.kt"));
}

// Several workers render the same names at the same moment: each name is still read and parsed
// once, and every render gives the full text.
TEST(Engine, ConcurrentRendersReadEachNameOnce) {
  Fixture f;
  constexpr int kThreads = 8;
  constexpr int kRounds = 20;
  const std::string theme = *f.engine.RenderString(*f.files->Read("Theme.kt.tmpl"), f.data);
  const std::string tabs = *f.engine.RenderString(*f.files->Read("Tabs.kt.tmpl"), f.data);
  std::barrier start(kThreads);
  std::atomic<int> wrong{0};
  {
    std::vector<std::jthread> workers;
    for (int t = 0; t < kThreads; ++t) {
      workers.emplace_back([&, t] {
        start.arrive_and_wait();
        for (int round = 0; round < kRounds; ++round) {
          const bool first = (t + round) % 2 == 0;
          auto text = f.engine.Render(first ? "Theme.kt.tmpl" : "Tabs.kt.tmpl", f.data);
          if (!text || *text != (first ? theme : tabs)) ++wrong;
          if (f.engine.Render("Broken.kt.tmpl", f.data)) ++wrong;
        }
      });
    }
  }
  EXPECT_EQ(wrong.load(), 0);
  // RenderString above read each file once more, directly.
  EXPECT_EQ(f.files->Reads("Theme.kt.tmpl"), 2u);
  EXPECT_EQ(f.files->Reads("Tabs.kt.tmpl"), 2u);
  EXPECT_GE(f.files->Reads("Broken.kt.tmpl"), 1u);
}

TEST(Engine, ClearCacheWhileRendering) {
  Fixture f;
  const std::string theme = *f.engine.Render("Theme.kt.tmpl", f.data);
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  {
    std::jthread clearer([&] {
      while (!done.load()) f.engine.ClearCache();
    });
    std::vector<std::jthread> workers;
    for (int t = 0; t < 4; ++t) {
      workers.emplace_back([&] {
        for (int round = 0; round < 200; ++round) {
          auto text = f.engine.Render("Theme.kt.tmpl", f.data);
          if (!text || *text != theme) ++wrong;
        }
      });
    }
    workers.clear();
    done = true;
  }
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GE(f.files->Reads("Theme.kt.tmpl"), 1u);
}

}  // namespace
}  // namespace zarvel::template_engine

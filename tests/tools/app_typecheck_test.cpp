// tools/app-typecheck, run as a real program on a small app project (testdata/typecheck): the app
// compiles as it is, and each kind of fault planted in a copy of it fails the check with an error
// at the faulty line of the faulty file.
//
// The first run of the tool fetches the Kotlin compiler from Maven Central and resolves the apps'
// libraries with Gradle (scripts/test runs it once before the tests); later runs use its cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "util/files.h"
#include "util/process.h"

namespace zarvel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

const fs::path kSourceDir = ZARVEL_SOURCE_DIR;

struct ToolRun {
  int code = -1;
  std::string output;
};

// Runs the tool in `directory` on the projects, given relative to it.
ToolRun appTypecheck(const fs::path& directory, const std::vector<std::string>& projects) {
  util::SpawnOptions options;
  options.argv = {(kSourceDir / "tools/app-typecheck/app-typecheck").string()};
  options.argv.insert(options.argv.end(), projects.begin(), projects.end());
  options.workingDirectory = directory;
  auto result = util::RunCollect(options);
  EXPECT_TRUE(result) << (result ? "" : result.error().Message());
  if (!result) return {};
  return {result->status.signal == 0 ? result->status.code : -1, result->output};
}

// A copy of the fixture at dir/name.
fs::path copyFixture(const TempDir& dir, const std::string& name) {
  const fs::path project = dir / name;
  fs::copy(kSourceDir / "tests/tools/testdata/typecheck", project, fs::copy_options::recursive);
  return project;
}

TEST(AppTypecheck, CompilesTheFixture) {
  TempDir dir;
  copyFixture(dir, "app");
  const ToolRun run = appTypecheck(dir.Path(), {"app"});
  EXPECT_EQ(run.code, 0) << run.output;
  EXPECT_EQ(run.output.find("error:"), std::string::npos) << run.output;
}

TEST(AppTypecheck, PlantedFaultsFailAtTheirLine) {
  struct Case {
    const char* name;
    const char* file;  // below the project's app/src/main/java/com/example/fixture
    std::string before;
    std::string after;
    const char* errorAt;  // text of the faulty file on the line the error must name
  };
  const Case cases[] = {
      {"wrong argument type", "ui/Home.kt", R"(Page(url = "https://example.com/",)", "Page(url = 42,", "Page(url = 42,"},
      {"unresolved name", "MainActivity.kt", "R.string.greeting", "R.string.welcome", "R.string.welcome"},
      {"experimental Material 3 API without its opt-in", "ui/Home.kt", "@OptIn(ExperimentalMaterial3Api::class)\n",
       "", "TopAppBar("},
      {"nullable where Android wants non-null", "MainActivity.kt",
       R"(intent.getStringExtra("permission") ?: Manifest.permission.CAMERA)", R"(intent.getStringExtra("permission"))",
       "checkSelfPermission(this, permission)"},
      // What the desktop has and Android has not: the libraries and the JDK must be Android's.
      {"Compose API of the desktop only", "ui/Home.kt", "painterResource(R.drawable.logo)",
       R"(painterResource("drawable/logo.xml"))", "painterResource(\"drawable/logo.xml\")"},
      {"JDK class Android lacks", "MainActivity.kt", "val granted = ",
       "val screen = java.awt.Toolkit.getDefaultToolkit().screenSize\n        val granted = ",
       "java.awt.Toolkit"},
  };
  // Each fault in a copy of its own; one run of the tool checks them all, as CI runs it over many
  // projects, and each copy's error must name its own file and line.
  TempDir dir;
  std::vector<std::string> projects;
  std::vector<std::pair<std::string, long>> wanted;  // the faulty file, relative to dir, and its line
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "fault" + std::to_string(++n);
    const fs::path file = copyFixture(dir, name) / "app/src/main/java/com/example/fixture" / c.file;
    auto text = util::ReadFile(file);
    ASSERT_TRUE(text) << c.name;
    const size_t at = text->find(c.before);
    ASSERT_NE(at, std::string::npos) << c.name << ": the fixture changed";
    text->replace(at, c.before.size(), c.after);
    ASSERT_TRUE(util::WriteFile(file, *text)) << c.name;
    const size_t errorAt = text->find(c.errorAt);
    ASSERT_NE(errorAt, std::string::npos) << c.name;
    projects.push_back(name);
    wanted.emplace_back(fs::relative(file, dir.Path()).string(),
                        1 + std::count(text->begin(), text->begin() + static_cast<long>(errorAt), '\n'));
  }

  const ToolRun run = appTypecheck(dir.Path(), projects);
  EXPECT_EQ(run.code, 1) << run.output;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& [relative, line] = wanted[i];
    const std::regex error("(^|\n)" + std::regex_replace(relative, std::regex(R"([.])"), R"(\.)") +
                           ":([0-9]+):[0-9]+: error: ");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(run.output, match, error)) << cases[i].name << ": " << run.output;
    EXPECT_EQ(std::stol(match[2].str()), line) << cases[i].name << ": " << run.output;
  }
}

}  // namespace
}  // namespace zarvel

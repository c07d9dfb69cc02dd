// tools/app-resource-check, run as a real program over real aapt2 and Debian's framework
// resources: a small valid project links; each planted fault fails the check with a message that
// names the project file it is in; the projects are never written to.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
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
const fs::path kToolDir = kSourceDir / "tools/app-resource-check";
const fs::path kValid = kSourceDir / "tests/tools/testdata/resource-check/valid";

std::string read(const fs::path& path) {
  auto text = util::ReadFile(path);
  if (!text) ADD_FAILURE() << text.error().Message();
  return text ? *text : "";
}

void write(const fs::path& path, std::string_view text) {
  auto done = util::WriteFile(path, text);
  if (!done) ADD_FAILURE() << done.error().Message();
}

// Replaces the one occurrence of `from` in the file.
void replace(const fs::path& path, std::string_view from, std::string_view to) {
  std::string text = read(path);
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from << " not in " << path;
  text.replace(at, from.size(), to);
  write(path, text);
}

util::CommandOutput check(const std::vector<fs::path>& projects,
                          const fs::path& tool = kToolDir / "app-resource-check") {
  util::SpawnOptions options;
  options.argv = {tool.string()};
  for (const auto& project : projects) options.argv.push_back(project.string());
  auto result = util::RunCollect(options);
  if (!result) {
    ADD_FAILURE() << result.error().Message();
    return {};
  }
  return *result;
}

fs::path copyValid(const TempDir& dir, std::string_view name) {
  const fs::path copy = dir / name;
  fs::copy(kValid, copy, fs::copy_options::recursive);
  return copy;
}

// Every file below `root` with its content, to see that nothing was written.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    files[fs::relative(entry.path(), root).string()] = entry.is_directory() ? "<dir>" : read(entry.path());
  }
  return files;
}

TEST(AppResourceCheck, ValidProjectsLinkAndStayUntouched) {
  TempDir dir;
  const fs::path first = copyValid(dir, "first");
  const fs::path second = copyValid(dir, "second");
  const auto before = snapshot(dir.Path());

  const auto result = check({first, second});
  EXPECT_EQ(result.status.code, 0) << result.output;
  EXPECT_EQ(result.output, first.string() + ": ok\n" + second.string() + ": ok\n");
  EXPECT_EQ(snapshot(dir.Path()), before);
}

struct Fault {
  const char* name;
  std::function<void(const fs::path& project)> plant;
  const char* file;     // the file the message must name, relative to the project
  const char* message;  // what the message must say about it, after "<file>[:line]: error: "
};

const fs::path kRes = "app/src/main/res";
const fs::path kManifest = "app/src/main/AndroidManifest.xml";
// An <application> attribute of API 33, put before android:icon.
constexpr const char* kNewerAttribute = "android:enableOnBackInvokedCallback=\"true\"\n        android:icon=";

const Fault kFaults[] = {
    {"UnescapedApostrophe",
     [](const fs::path& p) { replace(p / kRes / "values/strings.xml", "Jerry\\'s", "Jerry&apos;s"); },
     "app/src/main/res/values/strings.xml:3", "unescaped apostrophe in string"},
    {"MissingDrawableInManifest",
     [](const fs::path& p) { replace(p / kManifest, "@mipmap/ic_launcher", "@drawable/nope"); },
     "app/src/main/AndroidManifest.xml:7", "resource drawable/nope (aka com.example.fixture:drawable/nope) not found"},
    {"MissingColorInTheme",
     [](const fs::path& p) {
       replace(p / kRes / "values-v29/themes.xml", "@android:color/transparent", "@color/nope");
     },
     "app/src/main/res/values-v29/themes.xml:5", "resource color/nope (aka com.example.fixture:color/nope) not found"},
    // aapt2 names no file for a missing parent style; the check finds the reference itself.
    {"MissingThemeParent",
     [](const fs::path& p) { replace(p / kRes / "values/themes.xml", "DayNight.NoActionBar", "DayNight.NoBar"); },
     "app/src/main/res/values/themes.xml:3", "resource style/Theme.Material3.DayNight.NoBar"},
    {"DuplicateLauncherIcon",
     [](const fs::path& p) {
       fs::copy_file(p / kRes / "mipmap-mdpi/ic_launcher.png", p / kRes / "mipmap-mdpi/ic_launcher.webp");
     },
     "app/src/main/res/mipmap-mdpi/ic_launcher.", "resource 'mipmap/ic_launcher' has a conflicting value"},
    {"DuplicateString",
     [](const fs::path& p) {
       write(p / kRes / "values/more.xml", "<resources>\n<string name=\"app_name\">B</string>\n</resources>\n");
     },
     "app/src/main/res/values/", "resource 'string/app_name' has a conflicting value"},
    // A framework attribute newer than API 29 with no stand-in: what a template gets from a typo too.
    {"AttributeUnknownToTheFramework",
     [](const fs::path& p) { replace(p / kManifest, "android:icon=", kNewerAttribute); },
     "app/src/main/AndroidManifest.xml:7", "attribute android:enableOnBackInvokedCallback not found"},
    {"PlaceholderWithoutValue",
     [](const fs::path& p) { replace(p / kManifest, "${applicationId}.fileprovider", "${appId}.fileprovider"); },
     "app/src/main/AndroidManifest.xml:29", "no value for <appId> is provided"},
    {"InvalidResourceFileName",
     [](const fs::path& p) {
       fs::copy_file(p / kRes / "mipmap-mdpi/ic_launcher.png", p / kRes / "mipmap-mdpi/ic_launcher-web.png");
     },
     "app/src/main/res/mipmap-mdpi/ic_launcher-web.png", "'-' is not a valid file-based resource name character"},
    {"NotAPng",
     [](const fs::path& p) { write(p / kRes / "mipmap-mdpi/ic_launcher.png", "\xff\xd8\xff\xe0 a JPEG named .png"); },
     "app/src/main/res/mipmap-mdpi/ic_launcher.png", "failed to read PNG signature"},
    {"MalformedXml",
     [](const fs::path& p) {
       write(p / kRes / "xml/file_paths.xml", "<paths>\n<cache-path name=\"c\" path=\".\">\n</paths>\n");
     },
     "app/src/main/res/xml/file_paths.xml:3", ""},
};

class PlantedFault : public ::testing::TestWithParam<Fault> {};

// Each fault beside a valid project in the same run: the faulty one fails with one message naming
// the file, the valid one still links, and the run exits 1.
TEST_P(PlantedFault, FailsNamingTheFile) {
  const Fault& fault = GetParam();
  TempDir dir;
  const fs::path project = copyValid(dir, "faulty");
  const fs::path valid = copyValid(dir, "valid");
  fault.plant(project);
  const auto before = snapshot(dir.Path());

  const auto result = check({project, valid});
  EXPECT_EQ(result.status.code, 1) << result.output;
  const std::string named = (project / fault.file).string();
  const size_t at = result.output.find(named);
  ASSERT_NE(at, std::string::npos) << "no message names " << named << ":\n" << result.output;
  const size_t lineEnd = result.output.find('\n', at);
  const std::string line = result.output.substr(at, lineEnd - at);
  EXPECT_NE(line.find(": error: "), std::string::npos) << line;
  EXPECT_NE(line.find(fault.message), std::string::npos) << result.output;
  EXPECT_NE(result.output.find(project.string() + ": 1 problem\n"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find(valid.string() + ": ok\n"), std::string::npos) << result.output;
  EXPECT_EQ(snapshot(dir.Path()), before);
}

INSTANTIATE_TEST_SUITE_P(Faults, PlantedFault, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// Framework resources newer than API 29 come from the stand-in framework package: with an entry
// for the attribute, a project that uses it links.
TEST(AppResourceCheck, FrameworkStandInResolvesANewerAttribute) {
  TempDir dir;
  const fs::path tool = dir / "tool";
  fs::copy(kToolDir, tool, fs::copy_options::recursive);
  replace(tool / "stand-ins/framework/values/framework_stand_ins.xml", "</resources>",
          "    <attr name=\"enableOnBackInvokedCallback\" format=\"boolean\" />\n</resources>");
  const fs::path project = copyValid(dir, "project");
  replace(project / kManifest, "android:icon=", kNewerAttribute);

  const auto result = check({project}, tool / "app-resource-check");
  EXPECT_EQ(result.status.code, 0) << result.output;

  replace(project / kManifest, "Callback=\"true\"", "Callback=\"sometimes\"");
  const auto wrongValue = check({project}, tool / "app-resource-check");
  EXPECT_EQ(wrongValue.status.code, 1) << wrongValue.output;
  EXPECT_NE(wrongValue.output.find((project / kManifest).string() + ":7: error:"), std::string::npos)
      << wrongValue.output;
}

TEST(AppResourceCheck, BadUsage) {
  TempDir dir;
  const auto none = check({});
  EXPECT_EQ(none.status.code, 2) << none.output;
  EXPECT_NE(none.output.find("usage: app-resource-check PROJECT_DIR..."), std::string::npos) << none.output;
  EXPECT_EQ(check({dir / "missing"}).status.code, 2);
  EXPECT_EQ(check({"--fast", kValid}).status.code, 2);
}

}  // namespace
}  // namespace zarvel

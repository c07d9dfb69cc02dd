// The Android project templates under templates/android-webview: that each fits what the build
// server copies, edits, renders and removes; that the four equal what scripts/make-templates
// writes; and that their Kotlin and XML files are well-formed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "android/project_templates/server_edits.h"
#include "support/temp_dir.h"
#include "util/files.h"
#include "util/process.h"

namespace zarvel {
namespace {

namespace fs = std::filesystem;
namespace edits = testing::server_edits;
using testing::TempDir;

const fs::path kSourceDir = ZARVEL_SOURCE_DIR;
// Built from kSourceDir, so it has to stay below it: constants in one file are initialised in
// order.
const fs::path kTemplates = kSourceDir / "templates" / "android-webview";

// One value per template; it is the test parameter, and `directory` also becomes part of the
// test's name.
struct Layout {
  const char* directory;      // the template directory
  const char* samplePackage;  // the sample sources, below app/src/main/java
};

// The fetcher's layout directories with the sample package the customizer removes from each.
const Layout kLayouts[] = {
    {"blank", "com/sample/content/kotlin"},
    {"appbar", "com/sample/appbar/kotlin"},
    {"tabs", "com/sample/tabs/kotlin"},
    {"drawer", "com/sample/drawer/kotlin"},
};

// Launcher icon edges by density.
const std::pair<const char*, int> kDensities[] = {
    {"mdpi", 48}, {"hdpi", 72}, {"xhdpi", 96}, {"xxhdpi", 144}, {"xxxhdpi", 192},
};

// A failed read is reported here as well as returned as "", because many checks below look for the
// absence of a text and would pass on an empty string.
std::string read(const fs::path& path) {
  auto text = util::ReadFile(path);
  if (!text) ADD_FAILURE() << text.error().Message();
  return text ? *text : "";
}

// Every file below `root` (relative path -> absolute path), in name order.
std::map<std::string, fs::path> filesBelow(const fs::path& root) {
  // The sorted keys let two trees be compared name by name. Directories are skipped, so an empty
  // one leaves no trace.
  std::map<std::string, fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_directory()) files[fs::relative(entry.path(), root).string()] = entry.path();
  }
  return files;
}

std::vector<fs::path> filesWithExtension(const fs::path& root, std::initializer_list<std::string_view> extensions) {
  std::vector<fs::path> found;
  for (const auto& [relative, path] : filesBelow(root)) {
    // Only the last suffix, with its dot: build.gradle.kts has the extension ".kts" and is not
    // found by ".kt".
    const auto extension = path.extension().string();
    if (std::find(extensions.begin(), extensions.end(), extension) != extensions.end()) found.push_back(path);
  }
  return found;
}

// A non-zero exit is not a failure here; the caller judges status and output, as some tests expect
// an error. Only a command that could not be run is reported, and then an empty result is
// returned.
util::CommandOutput run(std::vector<std::string> argv, const fs::path& directory = {}) {
  util::SpawnOptions options;
  options.argv = std::move(argv);
  options.workingDirectory = directory;
  auto result = util::RunCollect(options);
  if (!result) {
    ADD_FAILURE() << result.error().Message();
    return {};
  }
  return *result;
}

// Counts plain text and moves on by one character, so overlapping occurrences count: "aa" is found
// twice in "aaa". edits::CountMatches takes a pattern and skips past each match instead.
size_t count(std::string_view text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Width and height from a PNG's IHDR chunk; {0, 0} when the bytes are no PNG.
std::pair<int, int> pngSize(const std::string& bytes) {
  // 24 bytes are the 8-byte signature, the chunk length (4), "IHDR" (4), the width (4) and the
  // height (4); anything shorter cannot hold both sizes.
  if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) != 0 || bytes.compare(12, 4, "IHDR") != 0) {
    return {0, 0};
  }
  // Reads four bytes, most significant first: 00 00 00 C0 gives 192. The cast matters where char
  // is signed, as a byte from 0x80 up would otherwise be subtracted.
  auto word = [&](size_t at) {
    int value = 0;
    for (size_t i = 0; i < 4; ++i) value = value * 256 + static_cast<unsigned char>(bytes[at + i]);
    return value;
  };
  return {word(16), word(20)};
}

// The app module's build file after every edit the server can make: ids and versions, release
// signing, Firebase and location.
std::string fullyEditedAppBuild(std::string_view original) {
  // Each step works on the result of the one before. Location comes last and therefore sits
  // between the Firebase lines and the marker, an order that one of the tests checks.
  std::string text = edits::UpdateBuildGradle(original, "com.example.shop", 42, "2.1.0");
  text = edits::AddSigningConfig(text);
  text = edits::AddFirebaseToAppBuild(text);
  return edits::AddLocationToAppBuild(text);
}

// Every TEST_P below runs once per entry of kLayouts, with the paths derived from the current one.
class TemplateTest : public ::testing::TestWithParam<Layout> {
 protected:
  fs::path base() const { return kTemplates / GetParam().directory; }
  fs::path sampleDir() const { return base() / "app/src/main/java" / GetParam().samplePackage; }
};

// Names the runs after the directory, which works while directory names consist of letters, digits
// and underscores, as googletest requires.
INSTANTIATE_TEST_SUITE_P(Layouts, TemplateTest, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.directory); });

TEST_P(TemplateTest, IsAProjectTheServerCanCopyAndRun) {
  // The project base is the template directory itself.
  EXPECT_TRUE(fs::is_regular_file(base() / "app/build.gradle.kts"));
  EXPECT_TRUE(fs::is_regular_file(base() / "build.gradle.kts"));
  EXPECT_NE(read(base() / "settings.gradle.kts").find("include(\":app\")"), std::string::npos);

  struct stat info {};
  ASSERT_EQ(::stat((base() / "gradlew").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  // The mask drops the file type bits, leaving just the nine permission bits and comparing them
  // exactly: an extra write bit for the group fails too.
  EXPECT_EQ(info.st_mode & 0777, 0755u) << "the fetcher copies permission bits; Gradle runs gradlew";
  EXPECT_TRUE(fs::is_regular_file(base() / "gradle/wrapper/gradle-wrapper.properties"));

  // Nothing that the fetcher skips: those files would silently be missing from every workspace.
  for (const auto& entry : fs::recursive_directory_iterator(base())) {
    // Checked at every depth and for directories as well as files, so a source folder named
    // "build" is caught too.
    const std::string name = entry.path().filename().string();
    EXPECT_NE(name.front(), '.') << entry.path();
    EXPECT_NE(name, "build") << entry.path();
    EXPECT_NE(name, "local.properties") << entry.path();
  }

  // Text files use plain line breaks: the server's patterns look for "\n".
  for (const auto& [relative, path] : filesBelow(base())) {
    // The PNG signature itself contains a carriage return, so images have to be left out.
    if (path.extension() == ".png") continue;
    EXPECT_EQ(read(path).find('\r'), std::string::npos) << relative;
  }
}

TEST_P(TemplateTest, HasLauncherIconsInEveryDensity) {
  // The edges follow Android's density factors 1, 1.5, 2, 3 and 4 applied to 48 pixels. Both icons
  // must be square; a file that is missing or no PNG gives {0, 0} and fails.
  for (const auto& [density, edge] : kDensities) {
    for (const char* name : {"ic_launcher.png", "ic_launcher_round.png"}) {
      const auto path = base() / "app/src/main/res" / (std::string("mipmap-") + density) / name;
      EXPECT_EQ(pngSize(read(path)), std::make_pair(edge, edge)) << path;
    }
  }
  // An adaptive icon would hide the PNG icons that the server installs for each app.
  EXPECT_FALSE(fs::exists(base() / "app/src/main/res/mipmap-anydpi-v26"));
}

// No match would leave the template's own value in the app, and a second match would rewrite a
// place that was not meant. Hence exactly one, followed by a look at where the edited values end
// up.
TEST_P(TemplateTest, CustomizerPatternsMatchExactlyOnce) {
  const std::string app = read(base() / "app/build.gradle.kts");
  EXPECT_EQ(edits::CountMatches(app, edits::kApplicationId), 1);
  EXPECT_EQ(edits::CountMatches(app, edits::kNamespace), 1);
  EXPECT_EQ(edits::CountMatches(app, edits::kVersionCode), 1);
  EXPECT_EQ(edits::CountMatches(app, edits::kVersionName), 1);

  const std::string strings = read(base() / "app/src/main/res/values/strings.xml");
  EXPECT_EQ(edits::CountMatches(strings, edits::kAppName), 1);

  const std::string edited = edits::UpdateBuildGradle(app, "com.example.shop", 42, "2.1.0");
  // The search is confined to the block, so a value that landed elsewhere in the file does not
  // count. The block is a view into `edited`.
  const auto defaultConfig = edits::Block(edited, "defaultConfig {");
  EXPECT_NE(defaultConfig.find("applicationId = \"com.example.shop\""), std::string::npos) << edited;
  EXPECT_NE(defaultConfig.find("versionCode = 42"), std::string::npos) << edited;
  EXPECT_NE(defaultConfig.find("versionName = \"2.1.0\""), std::string::npos) << edited;
  EXPECT_NE(edits::Block(edited, "android {").find("namespace = \"com.example.shop\""), std::string::npos);
  // Compares the complete file, so the template may hold no other string resource. The name is
  // passed in already escaped: &amp; for XML and a backslash before the apostrophe for Android.
  EXPECT_EQ(edits::UpdateStrings(strings, "Tom &amp; Jerry\\'s"),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<resources>\n"
            "    <string name=\"app_name\" formatted=\"false\">Tom &amp; Jerry\\'s</string>\n</resources>\n");
}

TEST_P(TemplateTest, ReleaseSigningLandsInTheAndroidBlockAndTheReleaseBuildType) {
  const std::string app = read(base() / "app/build.gradle.kts");
  EXPECT_EQ(count(app, "signingConfigs {"), 0u) << "an existing block would be replaced without a reference line";
  EXPECT_EQ(count(app, "android {"), 1u);
  // Both searches must hit the same place, with the word at the start of a line. If neither finds
  // anything the check still fails, since npos + 1 is 0 and not npos.
  EXPECT_EQ(app.find("android {"), app.find("\nandroid {") + 1) << "the first \"android {\" is the android block";

  const std::string signed_ = edits::AddSigningConfig(app);
  const auto android = edits::Block(signed_, "android {");
  EXPECT_NE(edits::Block(android, "signingConfigs {").find("create(\"release\")"), std::string::npos) << signed_;
  // Nested lookups make sure that the release block is the one inside buildTypes inside android.
  const auto release = edits::Block(edits::Block(android, "buildTypes {"), "release {");
  // Position 0 means that the reference is the first line of the block, with its own line break
  // before and after it.
  EXPECT_EQ(release.find(std::string("release {\n") + std::string(edits::kSigningReference) + "\n"), 0u)
      << signed_;
}

TEST_P(TemplateTest, FirebaseAndLocationLandInThePluginsAndDependencies) {
  const std::string root = read(base() / "build.gradle.kts");
  const std::string app = read(base() / "app/build.gradle.kts");
  // These three are ASSERTs because the edits return the text unchanged when an anchor is missing,
  // which would make the later failures misleading.
  ASSERT_EQ(edits::CountMatches(root, edits::kRootComposePlugin), 1) << root;
  ASSERT_EQ(edits::CountMatches(app, edits::kAppComposePlugin), 1) << app;
  ASSERT_EQ(count(app, edits::kDependencyMarker), 1u);
  // The Firebase and location steps skip text that is already there, so a template that contained
  // it would pass the checks below without having been edited.
  EXPECT_EQ(count(app, "com.google.gms.google-services") + count(root, "com.google.gms.google-services"), 0u);
  EXPECT_EQ(count(app, "firebase-bom") + count(app, "play-services-location"), 0u);

  // The Firebase step pins the Compose compiler plugin; Kotlin must be that same version.
  const std::string rootWithFirebase = edits::AddFirebaseToRootBuild(root);
  const auto rootPlugins = edits::Block(rootWithFirebase, "plugins {");
  EXPECT_NE(rootPlugins.find("id(\"com.google.gms.google-services\") version \"4.5.0\" apply false"),
            std::string::npos) << rootWithFirebase;
  const std::string kotlinVersion = "version \"" + std::string(edits::kFirebaseComposePluginVersion) + "\"";
  // Looks at the unedited root file: both plugins must already be at the pinned version, so the
  // Firebase step's rewrite of the compose line does not change it.
  EXPECT_NE(root.find("id(\"org.jetbrains.kotlin.android\") " + kotlinVersion), std::string::npos) << root;
  EXPECT_NE(root.find("id(\"org.jetbrains.kotlin.plugin.compose\") " + kotlinVersion), std::string::npos) << root;

  const std::string edited = fullyEditedAppBuild(app);
  EXPECT_NE(edits::Block(edited, "plugins {").find("id(\"com.google.gms.google-services\")"), std::string::npos)
      << edited;
  // The leading line break selects the block whose name starts a line, not an indented one.
  const auto dependencies = edits::Block(edited, "\ndependencies {");
  // Offsets within one block, so comparing them gives the order of the lines. A missing location
  // is npos, the largest value, and fails the comparison with the marker; a missing marker would
  // satisfy that comparison, hence the separate check at the end.
  const size_t firebase = dependencies.find("firebase-messaging");
  const size_t location = dependencies.find("play-services-location:21.4.0");
  const size_t marker = dependencies.find(edits::kDependencyMarker);
  EXPECT_NE(firebase, std::string::npos) << edited;
  EXPECT_LT(firebase, location);
  EXPECT_LT(location, marker);
  EXPECT_NE(marker, std::string::npos);
}

TEST_P(TemplateTest, SamplePackageHoldsEverySourceTheServerRemoves) {
  EXPECT_TRUE(fs::is_regular_file(sampleDir() / "MainActivity.kt")) << sampleDir();
  // The trailing slash limits the prefix to this directory: a sibling whose name merely begins the
  // same way is not skipped.
  const std::string sampleRoot = (sampleDir().lexically_relative(base())).string() + "/";
  for (const auto& [relative, path] : filesBelow(base())) {
    if (relative.rfind(sampleRoot, 0) == 0) continue;
    EXPECT_NE(path.extension(), ".kt") << relative << " would outlive the sample package";
    // The manifest is written anew for each app; the Gradle file is checked after its edits.
    if (relative == "app/src/main/AndroidManifest.xml" || relative == "app/build.gradle.kts") continue;
    if (path.extension() == ".png") continue;
    EXPECT_EQ(read(path).find("com.sample"), std::string::npos) << relative << " refers to the sample";
  }
  // The untouched build file may still name the sample package, but the server's edits have to
  // replace every mention of it.
  EXPECT_EQ(fullyEditedAppBuild(read(base() / "app/build.gradle.kts")).find("com.sample"), std::string::npos);
}

TEST(Templates, WrapperPinsAnOfficialDistributionWithItsChecksum) {
  for (const auto& layout : kLayouts) {
    const std::string properties = read(kTemplates / layout.directory / "gradle/wrapper/gradle-wrapper.properties");
    // (?m) makes ^ and $ match at each line. Exactly one match also rules out a second valid line,
    // and the 64 lower-case hex digits are a form that gradlew accepts.
    EXPECT_EQ(edits::CountMatches(properties, R"((?m)^distributionSha256Sum=[0-9a-f]{64}$)"), 1) << properties;
    // In the file the colon is escaped with a backslash, which the pattern matches with two.
    EXPECT_EQ(edits::CountMatches(properties, R"((?m)^distributionUrl=https\\://services\.gradle\.org/distributions/gradle-[0-9.]+-bin\.zip$)"), 1)
        << properties;
  }
}

TEST(Templates, EqualWhatTheGeneratorWrites) {
  TempDir out;
  const auto result = run({"python3", (kSourceDir / "scripts/make-templates").string(), "--output", out.Path().string()});
  ASSERT_TRUE(result.status.Success()) << result.output;

  const auto generated = filesBelow(out.Path());
  const auto committed = filesBelow(kTemplates);
  std::vector<std::string> generatedNames, committedNames;
  for (const auto& [name, path] : generated) generatedNames.push_back(name);
  for (const auto& [name, path] : committed) committedNames.push_back(name);
  // Both lists are sorted because they come from maps. This has to stop the test on a difference,
  // as at() below throws for a name that is only on the generated side.
  ASSERT_EQ(committedNames, generatedNames) << "run scripts/make-templates and commit the result";
  for (const auto& [name, path] : generated) {
    const auto& mine = committed.at(name);
    EXPECT_EQ(read(mine), read(path)) << name << ": run scripts/make-templates and commit the result";
    // Only the owner's execute bit is compared; the other bits can differ with the umask of
    // whoever checked out the files or ran the generator.
    const auto exec = fs::perms::owner_exec;
    EXPECT_EQ(fs::status(mine).permissions() & exec, fs::status(path).permissions() & exec) << name;
  }
}

// A file with one syntax error in a project of otherwise correct files: the checkers must report
// that one and nothing else.
TEST(Templates, KotlinFilesParse) {
  TempDir edited;
  // A single run of the checker gets the templates as they are, the build files after the server's
  // edits, and one broken file.
  std::vector<std::string> argv = {(kSourceDir / "tools/kotlin-syntax-check/kotlin-syntax-check").string()};
  for (const auto& path : filesWithExtension(kTemplates, {".kt", ".kts"})) argv.push_back(path.string());
  for (const auto& layout : kLayouts) {
    const auto base = kTemplates / layout.directory;
    argv.push_back(edited.Write(std::string(layout.directory) + "/build.gradle.kts",
                                edits::AddFirebaseToRootBuild(read(base / "build.gradle.kts"))).string());
    argv.push_back(edited.Write(std::string(layout.directory) + "/app/build.gradle.kts",
                                fullyEditedAppBuild(read(base / "app/build.gradle.kts"))).string());
  }
  const auto broken = edited.Write("broken/Broken.kt", "package broken\n\nfun main() {\n    val x = \n}\n");
  argv.push_back(broken.string());

  const auto result = run(argv);
  // A failing exit is what is wanted: it shows that the checker really looked at the files it was
  // given.
  EXPECT_EQ(result.status.code, 1) << result.output;
  EXPECT_NE(result.output.find(broken.string() + ":4:12: syntax error"), std::string::npos) << result.output;
  // Every error line must belong to the broken file; an error in a template would raise the first
  // count but not the second.
  EXPECT_EQ(count(result.output, "syntax error"), count(result.output, broken.string() + ":")) << result.output;
}

TEST(Templates, XmlFilesAreWellFormed) {
  TempDir scratch;
  std::vector<std::string> argv = {"xmllint", "--noout"};
  for (const auto& path : filesWithExtension(kTemplates, {".xml"})) argv.push_back(path.string());
  // The string element is never closed, which makes the file malformed within its first line.
  const auto broken = scratch.Write("broken.xml", "<resources><string name=\"a\">x</resources>\n");
  argv.push_back(broken.string());

  const auto result = run(argv);
  EXPECT_NE(result.status.code, 0) << result.output;
  // rfind with position 0 is a prefix test. The broken file is the last argument, so an error in
  // any template would be printed first and fail this check.
  EXPECT_EQ(result.output.rfind(broken.string() + ":1: parser error", 0), 0u) << result.output;
  EXPECT_EQ(count(result.output, "parser error"), count(result.output, broken.string() + ":")) << result.output;
}

}  // namespace
}  // namespace zarvel

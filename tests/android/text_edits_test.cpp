// Texts written into a string resource read back exactly as they were, through Android's own
// resource compiler: aapt2 compiles and links a strings.xml of escaped texts against the framework
// resources, and its string pool holds the originals.
#include "android/text_edits.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "util/process.h"

namespace zarvel::android {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr const char* kFrameworkResources = "/usr/share/android-framework-res/framework-res.apk";

util::CommandOutput run(std::vector<std::string> argv, const fs::path& directory) {
  util::SpawnOptions options;
  options.argv = std::move(argv);
  options.workingDirectory = directory;
  auto result = util::RunCollect(options);
  if (!result) ADD_FAILURE() << result.error().Message();
  return result ? *result : util::CommandOutput{};
}

// The strings of a linked package's string pool ("String #3 : text", a text running on to the
// next entry when it holds line breaks).
std::vector<std::string> stringPool(const std::string& dump) {
  std::vector<std::string> strings;
  size_t at = dump.find("String #");
  while (at != std::string::npos) {
    const size_t start = dump.find(" : ", at) + 3;
    const size_t next = dump.find("\nString #", start);
    strings.push_back(dump.substr(start, (next == std::string::npos ? dump.size() - 1 : next) - start));
    at = next == std::string::npos ? next : next + 1;
  }
  return strings;
}

TEST(StringResource, TextsReadBackExactlyThroughTheResourceCompiler) {
  const std::vector<std::string> texts = {
      "Tom & Jerry's \"Shop\"",
      "back\\slash and \\n and \\u0041",
      "@string/app_name",
      "?attr/colorPrimary",
      "a @ and a ? inside",
      "100% off, 50 %d %s %1$s",
      "  leading, two  inside and trailing  ",
      "line one\nline two\ttabbed",
      "<b>not bold</b> &amp; &lt;",
      "Zo\xC3\xAB \xE2\x80\x93 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E $HOME ${price}",
  };
  TempDir dir;
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<resources>\n";
  for (size_t i = 0; i < texts.size(); ++i) {
    xml += fmt::format("    <string name=\"s{}\" formatted=\"false\">{}</string>\n", i, EscapeStringResource(texts[i]));
  }
  xml += "</resources>\n";
  dir.Write("res/values/strings.xml", xml);
  dir.Write("AndroidManifest.xml",
            "<manifest xmlns:android=\"http://schemas.android.com/apk/res/android\" package=\"com.example.x\"/>\n");

  const auto compiled = run({"aapt2", "compile", "--dir", "res", "-o", "res.zip"}, dir.Path());
  ASSERT_TRUE(compiled.status.Success()) << compiled.output << xml;
  const auto linked = run({"aapt2", "link", "-I", kFrameworkResources, "--manifest", "AndroidManifest.xml", "-o",
                           "out.apk", "res.zip"},
                          dir.Path());
  ASSERT_TRUE(linked.status.Success()) << linked.output << xml;
  const auto dumped = run({"aapt2", "dump", "strings", "out.apk"}, dir.Path());
  ASSERT_TRUE(dumped.status.Success()) << dumped.output;
  const std::vector<std::string> pool = stringPool(dumped.output);
  for (const std::string& text : texts) {
    EXPECT_NE(std::find(pool.begin(), pool.end(), text), pool.end()) << text << "\n" << dumped.output;
  }
}

TEST(StringResource, ControlCharactersHaveNoPlace) {
  EXPECT_EQ(EscapeStringResource(std::string("a\x01" "b\x7F" "c\r", 7)), "abc");
}

// Gradle refuses project names with / \ : < > " ? * | and leading or trailing dots; "$" would
// start a Kotlin string template in settings.gradle.kts.
TEST(GradleProjectName, KeepsWhatGradleAcceptsAndNeverSplitsACharacter) {
  const struct {
    std::string appName;
    std::string want;
  } cases[] = {
      {"My Shop", "My Shop"},
      {"Café Zürich", "Café Zürich"},
      {"a/b\\c:d<e>f\"g?h*i|j$k", "a_b_c_d_e_f_g_h_i_j_k"},
      {"  ..Trim me..  ", "Trim me"},
      {"two  blanks\tand\ttabs", "two blanks_and_tabs"},
      {"...", "app"},
      {"", "app"},
      {std::string(99, 'x') + "é", std::string(99, 'x')},
      {std::string(98, 'x') + "é", std::string(98, 'x') + "é"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GradleProjectName(c.appName, "app"), c.want) << c.appName;
  }
}

}  // namespace
}  // namespace zarvel::android

// What the build server does to a project template's text files, as the templates must allow it:
// the customizer's regular expressions for the Gradle file and the string resource, the release
// signing block, and the Firebase and location additions. The patterns and inserted texts here
// are the server's contract with the templates, written down independently of the server's code
// so that a change on either side shows up in the template tests.
//
// Thread safety: functions only.
#pragma once

#include <string>
#include <string_view>

namespace zarvel::testing::server_edits {

// The customizer's patterns (RE2 syntax: \s and [^"] also match line breaks).
inline constexpr std::string_view kApplicationId = R"(applicationId\s*=\s*"[^"]*")";
inline constexpr std::string_view kNamespace = R"(namespace\s*=\s*"[^"]*")";
inline constexpr std::string_view kVersionCode = R"(versionCode\s*=\s*\d+)";
inline constexpr std::string_view kVersionName = R"(versionName\s*=\s*"[^"]*")";
inline constexpr std::string_view kAppName = R"(<string name="app_name">[^<]*</string>)";

// The Firebase step's patterns: the compose plugin line as the last line of a plugins block, in
// the root build file (with a version) and in the app module's build file.
inline constexpr std::string_view kRootComposePlugin =
    R"(id\("org\.jetbrains\.kotlin\.plugin\.compose"\) version "[^"]*" apply false\n\})";
inline constexpr std::string_view kAppComposePlugin = R"(id\("org\.jetbrains\.kotlin\.plugin\.compose"\)\n\})";

// Where the dependency blocks go: in front of the first occurrence of this text.
inline constexpr std::string_view kDependencyMarker = "\n    // Debug";

// The Kotlin and Compose compiler plugin version the Firebase step writes into the root file.
inline constexpr std::string_view kFirebaseComposePluginVersion = "2.2.21";

// The reference line the signing step puts into the release build type.
inline constexpr std::string_view kSigningReference =
    "            signingConfig = signingConfigs.getByName(\"release\")";

// The number of non-overlapping matches of `pattern` in `text`.
int CountMatches(std::string_view text, std::string_view pattern);

// Every match of `pattern` replaced by `replacement`, inserted literally.
std::string ReplaceAll(std::string_view text, std::string_view pattern, std::string_view replacement);

// The customizer's edit of app/build.gradle.kts.
std::string UpdateBuildGradle(std::string_view text, std::string_view appId, int versionCode,
                              std::string_view versionName);

// The customizer's edit of res/values/strings.xml (`appName` must already be escaped for a string
// resource).
std::string UpdateStrings(std::string_view text, std::string_view appName);

// The signing step's edit of an app/build.gradle.kts without a signing block: the block after the
// first "android {" and the reference line after the first "release {" that follows the first
// "buildTypes {". Empty when the file has no "android {". The block reads the passwords and the
// alias from the Gradle run's environment; the file holds no secret.
std::string AddSigningConfig(std::string_view text);

// The Firebase step's edits of the root and the app module's build files.
std::string AddFirebaseToRootBuild(std::string_view text);
std::string AddFirebaseToAppBuild(std::string_view text);

// The location step's edit of the app module's build file.
std::string AddLocationToAppBuild(std::string_view text);

// The text of the block that opens with the first `opening` (which ends in "{"), through its
// closing brace; empty when there is no such block.
std::string_view Block(std::string_view text, std::string_view opening);

}  // namespace zarvel::testing::server_edits

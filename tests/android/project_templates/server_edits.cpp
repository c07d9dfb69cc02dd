/*
 * Applies the build server's edits to template text in memory: each function takes the text and
 * returns an edited copy, and none touches the disk. Regular-expression edits go through
 * forEachMatch, which uses a cache of compiled patterns, while signing and dependency blocks are
 * placed by plain text search. An edit whose anchor is not found generally leaves its part of the
 * text unchanged; only AddSigningConfig returns an empty string, when there is no android block.
 * The Firebase and location edits keep the dependency marker, so they can be chained in either
 * order.
 */
#include "android/project_templates/server_edits.h"

#include <re2/re2.h>

#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace zarvel::testing::server_edits {
namespace {

// Each thread has its own cache, so no lock is needed. The RE2 objects sit behind unique_ptr, so a
// returned reference stays valid when the vector grows. A pattern that does not compile throws and
// is not cached.
const RE2& compiled(std::string_view pattern) {
  // Few distinct patterns; each is compiled once and kept for the test program's life.
  thread_local std::vector<std::pair<std::string, std::unique_ptr<RE2>>> cache;
  for (const auto& [text, re] : cache) {
    if (text == pattern) return *re;
  }
  auto re = std::make_unique<RE2>(re2::StringPiece(pattern.data(), pattern.size()));
  if (!re->ok()) throw std::invalid_argument("bad pattern: " + std::string(pattern));
  cache.emplace_back(std::string(pattern), std::move(re));
  return *cache.back().second;
}

// Calls `onMatch(start, length)` for each non-overlapping match, left to right.
template <typename OnMatch>
void forEachMatch(std::string_view text, std::string_view pattern, OnMatch onMatch) {
  const RE2& re = compiled(pattern);
  const re2::StringPiece input(text.data(), text.size());
  size_t position = 0;
  re2::StringPiece match;
  // `<=` lets a pattern that can match nothing still match at the very end of the text.
  while (position <= text.size() &&
         re.Match(input, position, text.size(), RE2::UNANCHORED, &match, 1)) {
    // The match points into `text` itself, so the pointer difference is its offset.
    const auto start = static_cast<size_t>(match.data() - text.data());
    onMatch(start, match.size());
    // An empty match moves on by one, or the loop would find it forever. "a*" on "aab" matches
    // "aa" at 0, then nothing at 2 and at 3, and position 4 ends the loop.
    position = start + (match.empty() ? 1 : match.size());
  }
}

// `what` is removed, so a caller that wants to insert in front of it repeats it at the end of
// `with`. Without an occurrence the text comes back unchanged.
std::string replaceFirst(std::string_view text, std::string_view what, std::string_view with) {
  const size_t at = text.find(what);
  if (at == std::string_view::npos) return std::string(text);
  std::string out(text.substr(0, at));
  out.append(with).append(text.substr(at + what.size()));
  return out;
}

bool contains(std::string_view text, std::string_view what) {
  return text.find(what) != std::string_view::npos;
}

}  // namespace

int CountMatches(std::string_view text, std::string_view pattern) {
  int count = 0;
  forEachMatch(text, pattern, [&](size_t, size_t) { ++count; });
  return count;
}

// Copies the gap before each match, then the replacement, then the tail. With "a=\d" and "b",
// "a=1;a=2" gives "b" with copied at 3, then ";b" with copied at 7, and an empty tail. Backslashes
// in the replacement have no special meaning.
std::string ReplaceAll(std::string_view text, std::string_view pattern, std::string_view replacement) {
  std::string out;
  size_t copied = 0;
  forEachMatch(text, pattern, [&](size_t start, size_t length) {
    out.append(text.substr(copied, start - copied)).append(replacement);
    copied = start + length;
  });
  out.append(text.substr(copied));
  return out;
}

// The id and the version name are put between quotes unescaped, so they must not contain a quote
// themselves.
std::string UpdateBuildGradle(std::string_view text, std::string_view appId, int versionCode,
                              std::string_view versionName) {
  std::string out = ReplaceAll(text, kApplicationId, "applicationId = \"" + std::string(appId) + "\"");
  out = ReplaceAll(out, kNamespace, "namespace = \"" + std::string(appId) + "\"");
  out = ReplaceAll(out, kVersionCode, "versionCode = " + std::to_string(versionCode));
  return ReplaceAll(out, kVersionName, "versionName = \"" + std::string(versionName) + "\"");
}

// The new element has an extra attribute, so kAppName no longer matches it and a second call
// changes nothing.
std::string UpdateStrings(std::string_view text, std::string_view appName) {
  return ReplaceAll(text, kAppName, "<string name=\"app_name\" formatted=\"false\">" + std::string(appName) + "</string>");
}

std::string AddSigningConfig(std::string_view text) {
  constexpr std::string_view kAndroid = "android {";
  const size_t android = text.find(kAndroid);
  if (android == std::string_view::npos) return "";
  const std::string block =
      "    signingConfigs {\n"
      "        create(\"release\") {\n"
      "            storeFile = file(\"release.keystore\")\n"
      "            storePassword = System.getenv(\"ZARVEL_STORE_PASSWORD\")\n"
      "            keyAlias = System.getenv(\"ZARVEL_KEY_ALIAS\")\n"
      "            keyPassword = System.getenv(\"ZARVEL_KEY_PASSWORD\")\n"
      "        }\n"
      "    }\n";
  std::string out(text.substr(0, android + kAndroid.size()));
  out.append("\n\n").append(block).append(text.substr(android + kAndroid.size()));

  // Searched in `out`, not `text`, so the offsets already include the inserted block. Starting at
  // buildTypes keeps an earlier "release {" from being taken. If either is missing, the block
  // stays in without a reference line.
  const size_t buildTypes = out.find("buildTypes {");
  if (buildTypes == std::string::npos) return out;
  constexpr std::string_view kRelease = "release {";
  const size_t release = out.find(kRelease, buildTypes);
  if (release == std::string::npos) return out;
  out.insert(release + kRelease.size(), "\n" + std::string(kSigningReference));
  return out;
}

// A file that already names the plugin is returned as it is, so a second call adds nothing. The
// pattern consumes the closing brace of the plugins block, so the replacement writes it again.
// Whatever compose plugin version was there is overwritten.
std::string AddFirebaseToRootBuild(std::string_view text) {
  if (contains(text, "com.google.gms.google-services")) return std::string(text);
  return ReplaceAll(text, kRootComposePlugin,
                    "id(\"org.jetbrains.kotlin.plugin.compose\") version \"" +
                        std::string(kFirebaseComposePluginVersion) +
                        "\" apply false\n"
                        "    id(\"com.google.gms.google-services\") version \"4.5.0\" apply false\n"
                        "}");
}

// Plugin and dependencies are checked separately, so a file that has one of them gets just the
// other.
std::string AddFirebaseToAppBuild(std::string_view text) {
  std::string out(text);
  if (!contains(out, "com.google.gms.google-services")) {
    out = ReplaceAll(out, kAppComposePlugin,
                     "id(\"org.jetbrains.kotlin.plugin.compose\")\n"
                     "    id(\"com.google.gms.google-services\")\n"
                     "}");
  }
  if (!contains(out, "firebase-bom")) {
    out = replaceFirst(out, kDependencyMarker,
                       "\n    // Firebase\n"
                       "    implementation(platform(\"com.google.firebase:firebase-bom:35.1.0\"))\n"
                       "    implementation(\"com.google.firebase:firebase-messaging\")\n" +
                           std::string(kDependencyMarker));
  }
  return out;
}

// The marker is written back after the new block, so on a file that already has Firebase this
// lands between those lines and the marker.
std::string AddLocationToAppBuild(std::string_view text) {
  if (contains(text, "play-services-location")) return std::string(text);
  return replaceFirst(text, kDependencyMarker,
                      "\n    // Google Play Services Location\n"
                      "    implementation(\"com.google.android.gms:play-services-location:21.4.0\")\n" +
                          std::string(kDependencyMarker));
}

// Counting starts at the last character of `opening`, its brace. For "a { b { } }" and "a {" the
// depth goes 1, 2, 1, 0 and the whole text is returned. Braces inside strings and comments count
// too. The result is a view into `text` and must not outlive it.
std::string_view Block(std::string_view text, std::string_view opening) {
  const size_t start = text.find(opening);
  if (start == std::string_view::npos) return {};
  int depth = 0;
  for (size_t i = start + opening.size() - 1; i < text.size(); ++i) {
    if (text[i] == '{') ++depth;
    if (text[i] == '}' && --depth == 0) return text.substr(start, i + 1 - start);
  }
  return {};
}

}  // namespace zarvel::testing::server_edits

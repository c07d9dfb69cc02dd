// Workspace: a build's own copy of the project template, and the Android project inside it.
//
// The fetcher makes it (storage/workspaces/<disk name>) and finds the project's base directory
// once: the workspace itself when it holds app/build.gradle.kts, else its first subdirectory (in
// name order) that does. Every later step (customization, signing, the Gradle run) works on the
// paths given here.
//
// Thread safety: a plain value; one build's steps read it one after the other.
#pragma once

#include <filesystem>
#include <string_view>

namespace zarvel::android {

struct Workspace {
  std::filesystem::path Root;     // the workspace directory, removed after the build
  std::filesystem::path BaseDir;  // the Android project: the directory holding "app"

  // A path below the base directory.
  std::filesystem::path Path(std::string_view relative) const { return BaseDir / relative; }
  // app/src/main
  std::filesystem::path Source() const { return BaseDir / "app" / "src" / "main"; }
  // app/build.gradle.kts
  std::filesystem::path AppGradleFile() const { return BaseDir / "app" / "build.gradle.kts"; }
};

}  // namespace zarvel::android

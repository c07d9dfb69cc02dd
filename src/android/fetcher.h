// The template fetcher: gives every build a workspace of its own, a copy of the Android project
// template of the build's layout, without build output and local settings.
//
//   templates/android-webview/<directory>  ->  storage/workspaces/<disk name>
//
// The layout table (appdata/layouts.h) maps the build's layout_template to the template directory;
// a value it does not know is refused. The disk name is the build identity's: the build id, with a
// digest of the site key in front in hosted mode, never the key itself. Names that begin with ".",
// and the names "build" and "local.properties", are skipped at every depth. The workspace
// directory is private to the server's user (mode 0700): it will hold the release keystore. A
// workspace that already exists (kept by debug mode, or left by a server that was killed) is
// removed first, so every build starts from a clean copy.
//
// The fetch ends by finding the Android project in the workspace (findBaseDir): the workspace
// itself when it holds app/build.gradle.kts, else its first subdirectory (in name order) that
// does. Every later step works on the Workspace it returns.
//
// Errors: "unsupported platform: <p> (only 'android-webview' is supported)" (an empty platform is
// the default, android-webview), "unknown layout_template: <l> (valid options: app_bar_drawer,
// app_bar_tabs, app_bar, blank)", "template not found: <path>", "invalid build id: not usable as a
// directory name", "failed to copy template: <file-system error>", and from findBaseDir "could not
// find Android project in template".
//
// Thread safety: a Fetcher holds no mutable state; concurrent fetches into different workspaces
// are independent (template directories are only read).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "android/workspace.h"
#include "models/build_identity.h"
#include "util/error.h"

namespace zarvel::android {

inline constexpr std::string_view kPlatformID = "android-webview";

class Fetcher {
 public:
  // The roots relative to the working directory: "./templates" and "./storage/workspaces".
  Fetcher();
  Fetcher(std::filesystem::path templateRoot, std::filesystem::path workspaceRoot);

  // The workspace (its root joined and cleaned: "storage/workspaces/<disk name>").
  Result<Workspace> FetchTemplate(std::string_view platform, std::string_view layoutTemplate,
                                  const models::BuildIdentity& identity) const;

  // The template directory name of a layout.
  static Result<std::string> getTemplateName(std::string_view platform, std::string_view layoutTemplate);

 private:
  std::filesystem::path templateRoot_;
  std::filesystem::path workspaceRoot_;
};

// Whether the fetcher leaves out an entry of this name.
bool isSkippedName(std::string_view name);

// Copies the directory tree `src` into `dst` (created with the permission bits of `src`; an
// existing directory is left as it is), entries in name order, skipped names left out. The first
// error ends the copy; what was copied stays.
Status copyDir(const std::filesystem::path& src, const std::filesystem::path& dst);
// Copies one file, following a symbolic link; a new `dst` gets the permission bits of `src`, an
// existing one keeps its own and is truncated.
Status copyFile(const std::filesystem::path& src, const std::filesystem::path& dst);

// The Android project's base directory in a workspace.
Result<std::filesystem::path> findBaseDir(const std::filesystem::path& workspace);

}  // namespace zarvel::android

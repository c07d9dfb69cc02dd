/*
 * Resolves a layout to a template directory and builds a fresh workspace from it. FetchTemplate
 * does its checks first (platform, layout, template, directory name), then deletes the old
 * workspace, creates a new one, and hands over to copyDir, which recurses through the tree and
 * leaves the files to copyFile. findBaseDir then searches the copy, not the template, for the
 * Gradle project. The first failure is returned at once, and a partly filled workspace stays until
 * the next fetch under the same name removes it.
 */
#include "android/fetcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <fmt/format.h>

#include "android/appdata/layouts.h"
#include "util/files.h"

namespace zarvel::android {
namespace {

namespace fs = std::filesystem;

// The names in a directory, in byte order, without "." and "..".
Result<std::vector<std::string>> listDirectory(const fs::path& directory) {
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return Fail(util::PathError("open", directory, errno));
  std::vector<std::string> names;
  while (true) {
    // readdir returns null both at the end and on failure, and leaves errno alone at the end.
    // Clearing it before each call keeps a stale value from looking like a read error.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  // Saved before closedir, which may overwrite errno.
  const int error = errno;
  ::closedir(dir);
  if (error != 0) return Fail(util::PathError("readdir", directory, error));
  // readdir promises no order. Sorting makes the copy order, and the project findBaseDir picks
  // among several, the same on each run.
  std::sort(names.begin(), names.end());
  return names;
}

// Follows symbolic links. A failure of any kind, such as a directory that may not be searched,
// counts as absent.
bool pathExists(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

Fetcher::Fetcher() : Fetcher("./templates", "./storage/workspaces") {}

Fetcher::Fetcher(fs::path templateRoot, fs::path workspaceRoot)
    : templateRoot_(std::move(templateRoot)), workspaceRoot_(std::move(workspaceRoot)) {}

Result<std::string> Fetcher::getTemplateName(std::string_view platform, std::string_view layoutTemplate) {
  // An empty platform is the default one, which the registry has routed here.
  if (!platform.empty() && platform != kPlatformID) {
    return Fail(fmt::format("unsupported platform: {} (only 'android-webview' is supported)", platform));
  }
  const appdata::Layout* layout = appdata::FindLayout(layoutTemplate);
  if (layout == nullptr) {
    return Fail(fmt::format("unknown layout_template: {} (valid options: {})", layoutTemplate, appdata::LayoutNames()));
  }
  return std::string(layout->Directory);
}

Result<Workspace> Fetcher::FetchTemplate(std::string_view platform, std::string_view layoutTemplate,
                                         const models::BuildIdentity& identity) const {
  auto name = getTemplateName(platform, layoutTemplate);
  if (!name) return Fail(name.error());

  // Uses the constant and not the argument, since `platform` may be empty here.
  const fs::path templatePath = (templateRoot_ / kPlatformID / *name).lexically_normal();
  struct stat info {};
  // Other stat failures pass this check and come up again in copyDir's own stat, reported as
  // "failed to copy template".
  if (::stat(templatePath.c_str(), &info) != 0 && errno == ENOENT) {
    return Fail(fmt::format("template not found: {}", templatePath.string()));
  }

  // The name becomes one directory name: nothing may lead it elsewhere.
  const std::string& directoryName = identity.DiskName();
  // Has to stay ahead of remove_all, which deletes whatever the joined path names: with "..",
  // "./storage/workspaces/.." would normalize to "storage/".
  if (!util::IsSafePathComponent(directoryName)) {
    return Fail("invalid build id: not usable as a directory name");
  }
  const fs::path workspace = (workspaceRoot_ / directoryName).lexically_normal();

  // A workspace left by an earlier build of the same id (debug mode keeps them) goes first: every
  // build starts from a clean copy.
  std::error_code removeError;
  // A workspace that does not exist is no error for remove_all, so a first build passes straight
  // through.
  std::filesystem::remove_all(workspace, removeError);
  if (removeError) {
    return Fail(Wrap("failed to copy template", Error(fmt::format("remove {}: {}", workspace.string(), removeError.message()))));
  }
  // The workspace will hold the release keystore: it is private to the server's user.
  if (auto status = util::MakeDirs(workspace.parent_path(), 0755); !status) {
    return Fail(Wrap("failed to copy template", status.error()));
  }
  // Made here and not by copyDir, which would give it the template directory's mode; copyDir finds
  // it existing and keeps 0700. mkdir also fails if the directory has reappeared since the
  // removal.
  if (::mkdir(workspace.c_str(), 0700) != 0) {
    return Fail(Wrap("failed to copy template", util::PathError("mkdir", workspace, errno)));
  }

  if (auto status = copyDir(templatePath, workspace); !status) {
    return Fail(Wrap("failed to copy template", status.error()));
  }
  auto baseDir = findBaseDir(workspace);
  if (!baseDir) return Fail(baseDir.error());
  return Workspace{workspace, std::move(*baseDir)};
}

// Apart from the leading dot, names must match exactly: "build" is left out, while
// "build.gradle.kts" and "buildSrc" are copied.
bool isSkippedName(std::string_view name) {
  return name.starts_with('.') || name == "build" || name == "local.properties";
}

Status copyDir(const fs::path& src, const fs::path& dst) {
  struct stat info {};
  if (::stat(src.c_str(), &info) != 0) return Fail(util::PathError("stat", src, errno));
  if (auto status = util::MakeDirs(dst, info.st_mode & 07777); !status) return status;

  auto names = listDirectory(src);
  if (!names) return Fail(names.error());
  for (const std::string& name : *names) {
    if (isSkippedName(name)) continue;
    const fs::path from = src / name;
    const fs::path to = dst / name;
    // The entry itself decides: a symbolic link, even to a directory, is copied as a file.
    struct stat entry {};
    if (::lstat(from.c_str(), &entry) != 0) return Fail(util::PathError("lstat", from, errno));
    auto status = S_ISDIR(entry.st_mode) ? copyDir(from, to) : copyFile(from, to);
    if (!status) return status;
  }
  return Ok();
}

Status copyFile(const fs::path& src, const fs::path& dst) {
  const util::UniqueFd in(::open(src.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.Valid()) return Fail(util::PathError("open", src, errno));
  struct stat info {};
  if (::fstat(in.Get(), &info) != 0) return Fail(util::PathError("stat", src, errno));
  // The mask drops the set-user-ID, set-group-ID and sticky bits; the umask may clear more.
  const util::UniqueFd out(::open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, info.st_mode & 0777));
  if (!out.Valid()) return Fail(util::PathError("open", dst, errno));
  return util::CopyContents(in.Get(), src, out.Get(), dst);
}

Result<fs::path> findBaseDir(const fs::path& workspace) {
  if (pathExists(workspace / "app" / "build.gradle.kts")) return workspace;
  auto names = listDirectory(workspace);
  if (!names) return Fail(names.error());
  for (const std::string& name : *names) {
    const fs::path candidate = workspace / name;
    struct stat entry {};
    // An entry that cannot be examined is passed over, not reported. lstat also keeps out links to
    // directories.
    if (::lstat(candidate.c_str(), &entry) != 0 || !S_ISDIR(entry.st_mode)) continue;
    if (pathExists(candidate / "app" / "build.gradle.kts")) return candidate;
  }
  return Fail("could not find Android project in template");
}

}  // namespace zarvel::android

/*
 * Hands out numbered build directories one lease at a time and copies a project tree into a
 * directory while leaving matching files unwritten. A slot is chosen under the mutex but prepared
 * on disk without it, since its `leased` flag already keeps other threads away. The state file
 * carries the outcome from one build to the next: taking a slot deletes it, and Keep writes it
 * back while the lease still holds the slot. Ending the lease frees the slot and wakes a waiter.
 */
#include "android/workspace_pool.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "android/fetcher.h"
#include "util/files.h"

namespace zarvel::android {
namespace {

namespace fs = std::filesystem;

// The names are gathered before the caller changes anything, so removals cannot disturb a running
// iteration. A listing that breaks off is an error and not a short set, which would make SyncTree
// delete files that are still wanted.
Result<std::set<std::string>> namesIn(const fs::path& directory) {
  std::set<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    names.insert(it->path().filename().string());
  }
  if (error) return Fail(fmt::format("list {}: {}", directory.string(), error.message()));
  return names;
}

// A path that does not exist counts as removed, so a slot that was never used passes. A symbolic
// link is removed itself, not what it points to.
Status removeAll(const fs::path& path) {
  std::error_code error;
  fs::remove_all(path, error);
  if (error) return Fail(fmt::format("remove {}: {}", path.string(), error.message()));
  return Ok();
}

// Whether `to` already is a regular file with the contents and permission bits of `from`.
bool sameFile(const fs::path& from, const struct stat& fromInfo, const fs::path& to) {
  struct stat toInfo {};
  if (::lstat(to.c_str(), &toInfo) != 0 || !S_ISREG(toInfo.st_mode)) return false;
  // Both files are read in full only when size and mode agree. A script that changes from 0644 to
  // 0755 with the same text counts as different.
  if (toInfo.st_size != fromInfo.st_size || (toInfo.st_mode & 07777) != (fromInfo.st_mode & 07777)) return false;
  auto a = util::ReadFile(from);
  auto b = util::ReadFile(to);
  // A file that cannot be read counts as different, so the caller goes on to copy it.
  return a && b && *a == *b;
}

}  // namespace

Status SyncTree(const fs::path& from, const fs::path& to) {
  struct stat info {};
  if (::stat(from.c_str(), &info) != 0) return Fail(util::PathError("stat", from, errno));
  struct stat target {};
  // lstat does not follow links, so a link to a directory is replaced by a real one and nothing is
  // written to the place it points to.
  if (::lstat(to.c_str(), &target) == 0 && !S_ISDIR(target.st_mode)) {
    if (auto status = removeAll(to); !status) return status;
  }
  if (auto status = util::MakeDirs(to, info.st_mode & 07777); !status) return status;
  // Sets the mode also on a directory that was there before.
  if (::chmod(to.c_str(), info.st_mode & 07777) != 0) return Fail(util::PathError("chmod", to, errno));

  auto wanted = namesIn(from);
  if (!wanted) return Fail(wanted.error());
  auto present = namesIn(to);
  if (!present) return Fail(present.error());
  for (const std::string& name : *present) {
    // Skipped names are passed over here and in the copy loop below, so they are neither deleted
    // from `to` nor taken from `from`. The recursion applies the same rule at each level.
    if (isSkippedName(name) || wanted->contains(name)) continue;
    if (auto status = removeAll(to / name); !status) return status;
  }
  for (const std::string& name : *wanted) {
    if (isSkippedName(name)) continue;
    const fs::path source = from / name;
    const fs::path destination = to / name;
    struct stat entry {};
    if (::lstat(source.c_str(), &entry) != 0) return Fail(util::PathError("lstat", source, errno));
    if (S_ISDIR(entry.st_mode)) {
      if (auto status = SyncTree(source, destination); !status) return status;
      continue;
    }
    // A link is copied as the file it names, as the fetcher copies it.
    if (S_ISLNK(entry.st_mode) && ::stat(source.c_str(), &entry) != 0) return Fail(util::PathError("stat", source, errno));
    if (sameFile(source, entry, destination)) continue;
    struct stat old {};
    // A directory or link in the way is removed first; otherwise the copy could fail or write
    // through the link into its target.
    if (::lstat(destination.c_str(), &old) == 0 && (S_ISDIR(old.st_mode) || S_ISLNK(old.st_mode))) {
      if (auto status = removeAll(destination); !status) return status;
    }
    if (auto status = copyFile(source, destination); !status) return status;
    // copyFile keeps the mode only when it creates the file.
    if (::chmod(destination.c_str(), entry.st_mode & 0777) != 0) return Fail(util::PathError("chmod", destination, errno));
  }
  return Ok();
}

// At least one slot exists even for a capacity of 0, with which Acquire would wait forever.
WorkspacePool::WorkspacePool(fs::path root, size_t capacity) : root_(std::move(root)), slots_(std::max<size_t>(capacity, 1)) {}

Result<WorkspacePool::Lease> WorkspacePool::Acquire(std::string_view layout) {
  size_t chosen = 0;
  {
    std::unique_lock lock(mutex_);
    // State is read from disk again on each scan, because other builds change it while this thread
    // waits. A missing or unreadable file gives an empty text, which ranks the slot last.
    const auto stateOf = [&](size_t index) -> std::string {
      auto text = util::ReadFile(root_ / fmt::format("slot-{}", index + 1) / kSlotStateFile);
      return text ? *text : std::string();
    };
    while (true) {
      std::optional<size_t> sameLayout, good, any;
      for (size_t i = 0; i < slots_.size(); ++i) {
        if (slots_[i].leased) continue;
        const std::string state = stateOf(i);
        if (!sameLayout && !state.empty() && state == layout) sameLayout = i;
        if (!good && !state.empty()) good = i;
        if (!any) any = i;
      }
      if (any) {
        // If slots 1, 2 and 3 are free with the states none, "B" and "A", a build of "A" gets slot
        // 3. Were slot 3 leased it would get slot 2, and slot 1 only if both were.
        chosen = sameLayout.value_or(good.value_or(*any));
        break;
      }
      // After waking, the slots are scanned again, since another thread may have taken the freed
      // one first.
      freed_.wait(lock);
    }
    slots_[chosen].leased = true;
  }
  const fs::path dir = root_ / fmt::format("slot-{}", chosen + 1);
  // No Lease exists yet to free the slot in its destructor, so each error path from here on must
  // release it through this lambda, or the slot would stay leased for good.
  const auto failed = [&](Error error) -> Result<Lease> {
    release(chosen);
    return Fail(Wrap("failed to prepare a Gradle workspace", std::move(error)));
  };
  // The state file goes before the build starts: a slot whose build does not end well is found
  // without it and emptied.
  const fs::path state = dir / kSlotStateFile;
  struct stat info {};
  const bool good = ::stat(state.c_str(), &info) == 0;
  if (good) {
    if (::unlink(state.c_str()) != 0) return failed(util::PathError("remove", state, errno));
  } else if (auto status = removeAll(dir); !status) {
    return failed(status.error());
  }
  if (auto status = util::MakeDirs(root_, 0700); !status) return failed(status.error());
  // Like a build's own workspace, a slot may hold a release keystore while a build runs.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return failed(util::PathError("mkdir", dir, errno));
  return Lease(this, chosen, dir, !good);
}

void WorkspacePool::release(size_t index) {
  {
    std::lock_guard lock(mutex_);
    slots_[index].leased = false;
  }
  // One freed slot can serve one waiter, so waking a single thread is enough.
  freed_.notify_one();
}

WorkspacePool::Lease::Lease(WorkspacePool* pool, size_t index, fs::path dir, bool fresh)
    : pool_(pool), index_(index), dir_(std::move(dir)), fresh_(fresh) {}

// The source loses its pool pointer, so only the final owner releases the slot. A second release
// could free it while another build is using it.
WorkspacePool::Lease::Lease(Lease&& other) noexcept
    : pool_(std::exchange(other.pool_, nullptr)), index_(other.index_), dir_(std::move(other.dir_)), fresh_(other.fresh_) {}

WorkspacePool::Lease::~Lease() {
  // Nothing on disk changes here: without an earlier Keep the state file stays absent. The pool
  // must outlive its leases.
  if (pool_ != nullptr) pool_->release(index_);
}

void WorkspacePool::Lease::Keep(std::string_view layout) {
  if (pool_ == nullptr) return;
  // Without the state file the slot is emptied before its next build: a clean build, no harm.
  (void)util::WriteFile(dir_ / kSlotStateFile, layout, 0600);
}

}  // namespace zarvel::android

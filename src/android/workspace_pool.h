// WorkspacePool: the Gradle project directories that builds reuse, so that Gradle builds each new
// app incrementally from the one before instead of from nothing.
//
// Every build still gets its own fresh workspace (fetcher.h), where the template is copied and
// customized. Just before Gradle runs, the build leases a slot, storage/gradle-workspaces/slot-<n>
// (n from 1 to the pool's capacity, build_workers in the server), and SyncTree makes the slot's
// sources equal to the workspace's project: files whose contents differ are rewritten, files the
// project no longer has are removed, the rest, and Gradle's own state (build/, .gradle/, .kotlin/
// and local.properties), stay. Gradle then runs in the slot.
//
// Reuse must never change what a build produces, so a slot is only reused after a build that
// ended well in it: a lease marks its slot "in use" on disk when it is taken and "good" only by
// Keep(). A slot found in use (a build that failed, timed out, was killed, or a server that died
// mid-build) is emptied before its next build, which is then a clean one. A free slot that last
// built the same layout is preferred, then any good slot, then an empty one.
//
// Acquire waits while every slot is leased; with one lease per worker it never waits long (the
// start-up warm-up takes slots too, and a build that arrives meanwhile waits for it: the build
// then runs on a warm daemon).
//
// Thread safety: Acquire and the leases may be used from any thread; each slot has one lease at a
// time. One server owns a storage directory.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace zarvel::android {

// Makes the tree under `to` hold what `from` holds (regular files and directories, their modes),
// leaving the names isSkippedName (fetcher.h) skips in `to` as they are. A file whose contents
// and mode already match is not written. Symbolic links in `from` are copied as files.
Status SyncTree(const std::filesystem::path& from, const std::filesystem::path& to);

class WorkspacePool {
 public:
  class Lease {
   public:
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&&) = delete;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease();

    // The slot's directory, where the project goes.
    const std::filesystem::path& Dir() const { return dir_; }
    // Whether the slot was emptied for this lease (its build is a clean one).
    bool Fresh() const { return fresh_; }
    // The build in the slot ended well: the slot may be reused for the layout given.
    void Keep(std::string_view layout);

   private:
    friend class WorkspacePool;
    Lease(WorkspacePool* pool, size_t index, std::filesystem::path dir, bool fresh);

    WorkspacePool* pool_;
    size_t index_;
    std::filesystem::path dir_;
    bool fresh_;
  };

  WorkspacePool(std::filesystem::path root, size_t capacity);

  // A slot for a build of `layout`, emptied first unless an earlier build ended well in it.
  // Waits while every slot is leased. Errors: the slot's directory cannot be made or emptied.
  Result<Lease> Acquire(std::string_view layout);

  const std::filesystem::path& Root() const { return root_; }

 private:
  struct Slot {
    bool leased = false;
  };
  void release(size_t index);

  const std::filesystem::path root_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<Slot> slots_;
};

// The file in a slot that names the layout last built there, present only while the slot is
// good (between a successful build and the next lease).
inline constexpr std::string_view kSlotStateFile = ".zarvel-slot";

}  // namespace zarvel::android

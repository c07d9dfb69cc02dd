// File-system helpers: whole-file reads and writes, directory creation with a given mode, and the
// check that a name from outside input is one plain path component.
//
// Thread safety: functions only; concurrent calls on different paths are independent.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace zarvel::util {

// True when `name` can stand as one file name: not empty, not "." or "..", and free of "/" and NUL.
// Names from requests (build ids, site keys, archive entries) pass this before any file is opened.
bool IsSafePathComponent(std::string_view name);

// The whole content of a file.
Result<std::string> ReadFile(const std::filesystem::path& path);

struct FileTail {
  std::string text;
  uint64_t skipped = 0;  // the bytes before `text` that were not read
};

// The last `maxBytes` bytes of a file at most, however large it is.
Result<FileTail> ReadFileTail(const std::filesystem::path& path, size_t maxBytes);

// Creates or truncates `path` with `mode` (subject to the umask; an existing file keeps its mode)
// and writes `content` to it.
Status WriteFile(const std::filesystem::path& path, std::string_view content, mode_t mode = 0644);

// Creates `path` and every missing parent with `mode` (subject to the umask). An existing
// directory is no error; an existing non-directory is.
Status MakeDirs(const std::filesystem::path& path, mode_t mode = 0755);

// Copies everything from the descriptor `from` (read from its current offset to its end) to the
// descriptor `to`; the paths only name the files in errors ("read <from>: ...", "write <to>: ...").
Status CopyContents(int from, const std::filesystem::path& fromPath, int to, const std::filesystem::path& toPath);

// The message of an errno value, as strerror gives it.
std::string ErrnoText(int error);
// "<operation> <path>: <errno text>", the error of a failed system call on a path.
Error PathError(std::string_view operation, const std::filesystem::path& path, int error);

// Writes all of `data` to the descriptor, writing again after an interruption or a short write.
// Fails with "write <name>: <error>".
Status WriteAll(int fd, std::string_view data, std::string_view name);

// Replaces `path` whole or not at all: `write` fills a new temporary file beside it
// (".<name>.<pid>.<n>.tmp", created exclusively with `mode`), which is flushed to disk and renamed
// over `path`, and the directory is flushed so that the rename lasts. Whoever opens `path` meanwhile
// gets the old file or the new one, never a part. On any failure the temporary file goes and
// `path` is as it was. The temporary files of a process that died on the way end in ".tmp".
Status ReplaceFile(const std::filesystem::path& path, mode_t mode,
                   const std::function<Status(int fd, const std::filesystem::path& temporary)>& write);
// The same with the content given.
Status ReplaceFile(const std::filesystem::path& path, mode_t mode, std::string_view content);

// Owns a file descriptor and closes it when it goes out of scope. Move-only.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  // Gives up ownership: the descriptor stays open.
  int Release();
  // Closes now, reporting close(2)'s error as "close <name>: <error>".
  Status Close(std::string_view name);

 private:
  int fd_ = -1;
};

}  // namespace zarvel::util

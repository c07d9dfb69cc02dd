#include "util/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

namespace zarvel::util {

bool IsSafePathComponent(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::string ErrnoText(int error) {
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not live in the buffer.
  return ::strerror_r(error, buffer, sizeof buffer);
}

Error PathError(std::string_view operation, const std::filesystem::path& path, int error) {
  return Error(std::string(operation) + " " + path.string() + ": " + ErrnoText(error));
}

Result<std::string> ReadFile(const std::filesystem::path& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) return Fail("open " + path.string() + ": " + ErrnoText(errno));
  std::string content;
  struct stat info {};
  if (::fstat(fd.Get(), &info) == 0 && info.st_size > 0) content.reserve(static_cast<size_t>(info.st_size));
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail("read " + path.string() + ": " + ErrnoText(errno));
    }
    content.append(buffer, static_cast<size_t>(n));
  }
  return content;
}

Result<FileTail> ReadFileTail(const std::filesystem::path& path, size_t maxBytes) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) return Fail("open " + path.string() + ": " + ErrnoText(errno));
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) return Fail("stat " + path.string() + ": " + ErrnoText(errno));
  FileTail tail;
  const auto size = static_cast<uint64_t>(std::max<off_t>(info.st_size, 0));
  tail.skipped = size > maxBytes ? size - maxBytes : 0;
  tail.text.resize(static_cast<size_t>(size - tail.skipped));
  size_t filled = 0;
  // A file that grows meanwhile is read as far as it was; one that shrinks, as far as it goes.
  while (filled < tail.text.size()) {
    const ssize_t n = ::pread(fd.Get(), tail.text.data() + filled, tail.text.size() - filled,
                              static_cast<off_t>(tail.skipped + filled));
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail("read " + path.string() + ": " + ErrnoText(errno));
    }
    filled += static_cast<size_t>(n);
  }
  tail.text.resize(filled);
  return tail;
}

Status WriteFile(const std::filesystem::path& path, std::string_view content, mode_t mode) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (!fd.Valid()) return Fail("open " + path.string() + ": " + ErrnoText(errno));
  if (auto written = WriteAll(fd.Get(), content, path.native()); !written) return written;
  return fd.Close(path.native());
}

Status WriteAll(int fd, std::string_view data, std::string_view name) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(std::string("write ") + std::string(name) + ": " + ErrnoText(errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Ok();
}

Status ReplaceFile(const std::filesystem::path& path, mode_t mode,
                   const std::function<Status(int fd, const std::filesystem::path& temporary)>& write) {
  static std::atomic<uint64_t> counter{0};
  const std::filesystem::path directory = path.has_parent_path() ? path.parent_path() : ".";
  const std::filesystem::path temporary =
      directory / ("." + path.filename().string() + "." + std::to_string(::getpid()) + "." +
                   std::to_string(counter++) + ".tmp");
  const auto failed = [&](Error error) {
    ::unlink(temporary.c_str());
    return Status(std::unexpected(std::move(error)));
  };
  {
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (!fd.Valid()) return Fail("open " + temporary.string() + ": " + ErrnoText(errno));
    if (auto written = write(fd.Get(), temporary); !written) return failed(written.error());
    if (::fsync(fd.Get()) != 0) return failed(Error("fsync " + temporary.string() + ": " + ErrnoText(errno)));
    if (auto closed = fd.Close(temporary.native()); !closed) return failed(closed.error());
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    return failed(Error("rename " + temporary.string() + " " + path.string() + ": " + ErrnoText(errno)));
  }
  const UniqueFd folder(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.Valid()) (void)::fsync(folder.Get());
  return Ok();
}

Status ReplaceFile(const std::filesystem::path& path, mode_t mode, std::string_view content) {
  return ReplaceFile(path, mode, [&](int fd, const std::filesystem::path& temporary) {
    return WriteAll(fd, content, temporary.native());
  });
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

int UniqueFd::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

Status UniqueFd::Close(std::string_view name) {
  const int fd = Release();
  if (fd >= 0 && ::close(fd) != 0) return Fail(std::string("close ") + std::string(name) + ": " + ErrnoText(errno));
  return Ok();
}

Status CopyContents(int from, const std::filesystem::path& fromPath, int to, const std::filesystem::path& toPath) {
  // copy_file_range lets the kernel move the bytes; where it cannot (other file systems, old
  // kernels, pipes), a buffer does.
  bool kernelCopy = true;
  char buffer[128 * 1024];
  while (true) {
    if (kernelCopy) {
      const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
      if (n > 0) continue;
      if (n == 0) return Ok();
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EBADF && errno != EISDIR) {
        const int error = errno;
        return Fail("copy " + fromPath.string() + " to " + toPath.string() + ": " + ErrnoText(error));
      }
      kernelCopy = false;
    }
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n == 0) return Ok();
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail("read " + fromPath.string() + ": " + ErrnoText(errno));
    }
    if (auto written = WriteAll(to, std::string_view(buffer, static_cast<size_t>(n)), toPath.native()); !written) {
      return written;
    }
  }
}

Status MakeDirs(const std::filesystem::path& path, mode_t mode) {
  if (path.empty()) return Ok();
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return Ok();
    return Fail("mkdir " + path.string() + ": not a directory");
  }
  const std::filesystem::path parent = path.parent_path();
  if (!parent.empty() && parent != path) {
    if (auto status = MakeDirs(parent, mode); !status) return status;
  }
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) {
    return Fail("mkdir " + path.string() + ": " + ErrnoText(errno));
  }
  return Ok();
}

}  // namespace zarvel::util

// Read-only sets of template files addressed by bare file name ("Theme.kt.tmpl").
//
// A program renders from an EmbeddedFileSet over files compiled into it byte for byte (embed.cmake;
// the Android builder's app templates are one such table). Tests give the engine a MemoryFileSet,
// which also counts reads; the render-template tool reads a directory.
//
// Thread safety: Read may be called from any number of threads at once on every set here.
// MemoryFileSet::Add must not run concurrently with anything else on the same set.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace zarvel::template_engine {

class FileSet {
 public:
  virtual ~FileSet() = default;
  // The whole content of the named file; an error when there is no such file.
  virtual Result<std::string> Read(std::string_view name) const = 0;
};

// One file compiled into the program.
struct EmbeddedFile {
  std::string_view name;
  std::string_view content;
};

// A set over a table of embedded files.
class EmbeddedFileSet final : public FileSet {
 public:
  explicit EmbeddedFileSet(std::span<const EmbeddedFile> files) : files_(files) {}
  Result<std::string> Read(std::string_view name) const override;
  // The names in the table, in table order (name order for generated tables).
  std::vector<std::string_view> Names() const;

 private:
  std::span<const EmbeddedFile> files_;
};

// Files held in memory; counts the reads of each name, found or not.
class MemoryFileSet final : public FileSet {
 public:
  MemoryFileSet() = default;
  explicit MemoryFileSet(std::map<std::string, std::string, std::less<>> files) : files_(std::move(files)) {}

  void Add(std::string name, std::string content);
  Result<std::string> Read(std::string_view name) const override;
  // How often Read was called with this name.
  size_t Reads(std::string_view name) const;

 private:
  std::map<std::string, std::string, std::less<>> files_;
  mutable std::mutex readsMutex_;
  mutable std::map<std::string, size_t, std::less<>> reads_;
};

// The regular files of one directory. Only plain file names are read: a name with a "/" or
// that is "." or ".." is refused.
class DirectoryFileSet final : public FileSet {
 public:
  explicit DirectoryFileSet(std::filesystem::path directory) : directory_(std::move(directory)) {}
  Result<std::string> Read(std::string_view name) const override;

 private:
  std::filesystem::path directory_;
};

}  // namespace zarvel::template_engine

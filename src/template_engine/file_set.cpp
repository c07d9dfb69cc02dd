/*
 * Looks up template text by name in a compiled-in table, in memory or in a directory. The first
 * two share one error text for a missing name, while the directory set passes on the error of the
 * file read.
 */
#include "template_engine/file_set.h"

#include <fmt/format.h>

#include "util/files.h"

namespace zarvel::template_engine {
namespace {

Error notFound(std::string_view name) { return Error(fmt::format("open {}: file does not exist", name)); }

}  // namespace

Result<std::string> EmbeddedFileSet::Read(std::string_view name) const {
  // A linear scan: the table needs no order, and the first of two equal names wins.
  for (const EmbeddedFile& file : files_) {
    if (file.name == name) return std::string(file.content);
  }
  return Fail(notFound(name));
}

std::vector<std::string_view> EmbeddedFileSet::Names() const {
  std::vector<std::string_view> names;
  names.reserve(files_.size());
  for (const EmbeddedFile& file : files_) names.push_back(file.name);
  return names;
}

void MemoryFileSet::Add(std::string name, std::string content) {
  files_.insert_or_assign(std::move(name), std::move(content));
}

Result<std::string> MemoryFileSet::Read(std::string_view name) const {
  {
    // The lock covers only the counters, which change even in this const method; files_ is read
    // without it and so must not change meanwhile.
    std::lock_guard lock(readsMutex_);
    auto counter = reads_.find(name);
    if (counter == reads_.end()) counter = reads_.try_emplace(std::string(name), 0).first;
    ++counter->second;
  }
  const auto found = files_.find(name);
  if (found == files_.end()) return Fail(notFound(name));
  return found->second;
}

size_t MemoryFileSet::Reads(std::string_view name) const {
  std::lock_guard lock(readsMutex_);
  const auto found = reads_.find(name);
  return found == reads_.end() ? 0 : found->second;
}

Result<std::string> DirectoryFileSet::Read(std::string_view name) const {
  // This must come before the join: an absolute name would replace directory_ in the path, and
  // ".." would lead out of it.
  if (!util::IsSafePathComponent(name)) return Fail(fmt::format("open {}: invalid file name", name));
  auto content = util::ReadFile(directory_ / name);
  if (!content) return Fail(content.error());
  return content;
}

}  // namespace zarvel::template_engine

// ZIP archives made in the test with libzip, for the icon-archive tests.
#pragma once

#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "util/files.h"

namespace zarvel::testing {

struct ZipEntry {
  enum class Kind { File, Directory, SymbolicLink };
  std::string name;
  std::string content;  // for a symbolic link: its target
  Kind kind = Kind::File;
};

// Writes the archive to `path` and returns its bytes.
inline std::string MakeZip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) throw std::runtime_error("zip_open failed");
  for (const ZipEntry& entry : entries) {
    zip_int64_t index = -1;
    if (entry.kind == ZipEntry::Kind::Directory) {
      index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_RAW);
    } else {
      // The buffer is read when the archive is closed; the entries outlive that.
      zip_source_t* source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
      index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_RAW);
      if (index < 0) zip_source_free(source);
    }
    if (index < 0) throw std::runtime_error("cannot add " + entry.name + ": " + zip_strerror(archive));
    if (entry.kind == ZipEntry::Kind::SymbolicLink &&
        zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16) != 0) {
      throw std::runtime_error("cannot mark a symbolic link");
    }
  }
  if (zip_close(archive) != 0) throw std::runtime_error(std::string("zip_close failed: ") + zip_strerror(archive));
  auto bytes = util::ReadFile(path);
  if (!bytes) throw std::runtime_error(bytes.error().Message());
  return *bytes;
}

}  // namespace zarvel::testing

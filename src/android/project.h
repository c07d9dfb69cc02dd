// Project: what each customization step works on — the Android project's base directory in the
// build's workspace, the build's TemplateData and its view as the engine's value, and the build's
// key for masking paths in logs and errors.
//
// Thread safety: one Project belongs to one build; it only refers to data that outlives it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "android/appdata/template_data.h"
#include "android/build_key.h"
#include "template_engine/value.h"

namespace zarvel::android {

struct Project {
  std::filesystem::path BaseDir;
  const appdata::TemplateData& Data;
  template_engine::Value Value;  // Data as the templates see it
  const BuildKey& Key;

  // A path below the base directory.
  std::filesystem::path Path(std::string_view relative) const { return BaseDir / relative; }
  // app/src/main
  std::filesystem::path Source() const { return BaseDir / "app" / "src" / "main"; }
  // app/src/main/java/<PackagePath>
  std::filesystem::path PackageDir() const { return Source() / "java" / Data.PackagePath; }
  // A path as logs and errors show it.
  std::string Shown(const std::filesystem::path& path) const { return Key.Hide(path); }
};

}  // namespace zarvel::android

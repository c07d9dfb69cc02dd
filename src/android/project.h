// Project: what each customization step works on — the build's workspace, its TemplateData and
// that data's view as the engine's value, and the build's identity for masking paths in logs and
// errors.
//
// Thread safety: one Project belongs to one build; it only refers to data that outlives it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "android/appdata/template_data.h"
#include "android/workspace.h"
#include "models/build_identity.h"
#include "template_engine/value.h"

namespace zarvel::android {

struct Project {
  const Workspace& Dir;
  const appdata::TemplateData& Data;
  template_engine::Value Value;  // Data as the templates see it
  const models::BuildIdentity& Identity;

  // A path below the base directory.
  std::filesystem::path Path(std::string_view relative) const { return Dir.Path(relative); }
  // app/src/main
  std::filesystem::path Source() const { return Dir.Source(); }
  // app/src/main/java/<PackagePath>
  std::filesystem::path PackageDir() const { return Source() / "java" / Data.PackagePath; }
  // A path as logs and errors show it.
  std::string Shown(const std::filesystem::path& path) const { return Identity.Hide(path); }
};

}  // namespace zarvel::android

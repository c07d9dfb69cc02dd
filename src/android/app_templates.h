// The generated app's source templates: the *.tmpl files of src/android/templates, compiled into
// the program byte for byte (CR LF line ends kept) by the zarvel_android_templates library.
//
// Thread safety: the table and the set are immutable; Read may be called from any thread.
#pragma once

#include <memory>
#include <span>

#include "template_engine/file_set.h"

namespace zarvel::android {

// The table, in name order (generated at build time).
std::span<const template_engine::EmbeddedFile> EmbeddedTemplateFiles();
// The table as a file set for the engine.
std::shared_ptr<const template_engine::FileSet> EmbeddedTemplates();

}  // namespace zarvel::android

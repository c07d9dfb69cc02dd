/*
 * Wraps the embedded template table in one file set shared by all callers.
 */
#include "android/app_templates.h"

namespace zarvel::android {

std::shared_ptr<const template_engine::FileSet> EmbeddedTemplates() {
  static const auto set = std::make_shared<const template_engine::EmbeddedFileSet>(EmbeddedTemplateFiles());
  return set;
}

}  // namespace zarvel::android

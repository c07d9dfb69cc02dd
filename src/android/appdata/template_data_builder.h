// What the project customizer asks of the template data builder: the build's TemplateData,
// derived from its request, with the request's images and icons downloaded and installed into the
// Android project at `projectDir` on the way.
//
// Thread safety: implementations keep no per-build state; BuildTemplateData may be called for
// different builds from several workers at once.
#pragma once

#include <filesystem>

#include "android/appdata/template_data.h"
#include "models/records.h"
#include "util/error.h"

namespace zarvel::android::appdata {

class TemplateDataBuilder {
 public:
  virtual ~TemplateDataBuilder() = default;
  virtual Result<TemplateData> BuildTemplateData(const models::BuildRequest& request,
                                                 const std::filesystem::path& projectDir) const = 0;
};

}  // namespace zarvel::android::appdata

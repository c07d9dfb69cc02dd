// The composite key names a build's status entry, its workspace and its artifact file, and keeps
// the builds of different sites apart in hosted mode.
//
// Thread safety: pure function.
#pragma once

#include <string>
#include <string_view>

namespace zarvel::models {

// The build id alone when the site key, trimmed of white space (Unicode spaces included), is
// empty; else the trimmed site key, "_" and the build id. The build id is not trimmed.
std::string BuildCompositeKey(std::string_view siteKey, std::string_view buildID);

}  // namespace zarvel::models

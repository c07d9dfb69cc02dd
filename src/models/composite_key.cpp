/*
 * Joins a trimmed site key and a build id: " abc " and "42" give "abc_42", a blank site key gives
 * "42".
 */
#include "models/composite_key.h"

#include "util/strings.h"

namespace zarvel::models {

std::string BuildCompositeKey(std::string_view siteKey, std::string_view buildID) {
  const std::string_view trimmed = util::TrimSpace(siteKey);
  if (trimmed.empty()) return std::string(buildID);
  std::string key;
  key.reserve(trimmed.size() + 1 + buildID.size());
  key.append(trimmed).append("_").append(buildID);
  return key;
}

}  // namespace zarvel::models

/*
 * Derives a build's composite key and its masked form once, then swaps one for the other in any
 * text given.
 */
#include "android/build_key.h"

#include "models/composite_key.h"
#include "util/mask.h"
#include "util/strings.h"

namespace zarvel::android {

// masked_ is computed from key_ and buildID_, so both must stay declared before it.
BuildKey::BuildKey(std::string_view siteKey, std::string_view buildID)
    : buildID_(buildID),
      key_(models::BuildCompositeKey(siteKey, buildID)),
      masked_(util::MaskCompositeKey(key_, buildID_)) {}

std::string BuildKey::Hide(std::string_view text) const {
  if (key_ == masked_ || key_.empty()) return std::string(text);
  return util::ReplaceAll(text, key_, masked_);
}

}  // namespace zarvel::android

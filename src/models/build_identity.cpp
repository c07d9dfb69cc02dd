/*
 * Derives a build's names from its site key and build id when an identity is constructed, then
 * keeps them as plain strings. The constructor computes the composite key first, since the masked
 * form is made from it, and Hide later swaps the one for the other in text.
 */
#include "models/build_identity.h"

#include <openssl/evp.h>

#include "util/mask.h"
#include "util/strings.h"

namespace zarvel::models {
namespace {

// The first 16 hexadecimal digits of the SHA-256 of `key`.
std::string keyDigest(std::string_view key) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // The loop below reads 8 digest bytes, so a shorter digest must not reach it.
  if (EVP_Digest(key.data(), key.size(), digest, &length, EVP_sha256(), nullptr) != 1 || length < 8) {
    // Not expected with OpenSSL's built-in SHA-256; never fall back to the key itself.
    return "site";
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < 8; ++i) {
    text.push_back(kDigits[digest[i] >> 4]);
    text.push_back(kDigits[digest[i] & 0xF]);
  }
  return text;
}

}  // namespace

std::string BuildCompositeKey(std::string_view siteKey, std::string_view buildID) {
  const std::string_view trimmed = util::TrimSpace(siteKey);
  if (trimmed.empty()) return std::string(buildID);
  std::string key;
  key.reserve(trimmed.size() + 1 + buildID.size());
  key.append(trimmed).append("_").append(buildID);
  return key;
}

BuildIdentity::BuildIdentity(std::string siteURL, std::string siteKey, std::string buildID)
    : siteURL_(std::move(siteURL)), siteKey_(std::move(siteKey)), buildID_(std::move(buildID)) {
  compositeKey_ = BuildCompositeKey(siteKey_, buildID_);
  maskedKey_ = util::MaskCompositeKey(compositeKey_, buildID_);
  const std::string_view trimmed = util::TrimSpace(siteKey_);
  // Hashes the trimmed key, so "k1" and " k1 " share a disk name.
  diskName_ = trimmed.empty() ? buildID_ : keyDigest(trimmed) + "_" + buildID_;
}

std::string BuildIdentity::Hide(std::string_view text) const {
  // When both forms are the same, as with a bare id, there is nothing to replace.
  if (compositeKey_ == maskedKey_ || compositeKey_.empty()) return std::string(text);
  return util::ReplaceAll(text, compositeKey_, maskedKey_);
}

}  // namespace zarvel::models

// Base64 text of binary data: the standard alphabet with "=" padding (RFC 4648, section 4).
//
// Thread safety: pure function.
#pragma once

#include <string>
#include <string_view>

namespace zarvel::keystore {

std::string EncodeBase64(std::string_view bytes);

// The bytes of Base64 text in that alphabet. Characters outside the alphabet (padding, line
// breaks, blanks) are skipped; trailing bits that make no whole byte are dropped.
std::string DecodeBase64(std::string_view text);

}  // namespace zarvel::keystore

// Small checks and conversions of colour texts from the build configuration.
//
// Colours arrive as the site stores them, normally "#RRGGBB". The generated Kotlin sources place
// colours after "0xFF", so whatever reaches the template data must be exactly six hexadecimal
// digits (or empty); these helpers decide that.
//
// Thread safety: pure functions.
#pragma once

#include <string_view>

namespace zarvel::android::appdata {

// The text without one leading "#".
std::string_view StripHashPrefix(std::string_view text);

// Exactly `count` hexadecimal digits (either case), nothing else.
bool IsHexDigits(std::string_view text, size_t count);

}  // namespace zarvel::android::appdata

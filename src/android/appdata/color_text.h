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

// Whether a colour "#RRGGBB" or "RRGGBB" is light: 0.2126 R + 0.7152 G + 0.0722 B above 128. Text
// that is no such colour (template_engine::ParseHexColor) is not light.
bool IsLightColor(std::string_view color);

}  // namespace zarvel::android::appdata

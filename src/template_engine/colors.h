// Colour helpers shared by the template functions and the theme colour scheme.
//
// A colour is written as six hexadecimal digits RRGGBB, optionally after one "#". Colours these
// functions make are upper case and have no "#".
//
// Thread safety: pure functions.
#pragma once

#include <string>
#include <string_view>

#include "util/error.h"

namespace zarvel::template_engine {

struct RGB {
  int Red = 0;
  int Green = 0;
  int Blue = 0;

  friend bool operator==(const RGB&, const RGB&) = default;
};

// The three channels of "#RRGGBB" or "RRGGBB" (digits of either case). Fails with
// "invalid hex color: <text without its #>" unless exactly six characters follow the optional
// "#", and with the number parser's message when they are not all hexadecimal digits.
Result<RGB> ParseHexColor(std::string_view color);

// Each channel multiplied by `factor`, truncated toward zero and clamped to 0..255, as "RRGGBB"
// in upper case. A colour that does not parse is returned unchanged (with its "#", if any).
std::string AdjustBrightness(std::string_view color, double factor);

// "000000" (black) when the colour's luminance 0.299 R + 0.587 G + 0.114 B is above 128, else
// "FFFFFF" (white); also "FFFFFF" for a colour that does not parse.
std::string GetContrastColor(std::string_view color);

}  // namespace zarvel::template_engine

/*
 * Parses RRGGBB colours and derives other colours from them. AdjustBrightness and GetContrastColor
 * both go through ParseHexColor and turn its failure into a fallback value, so only direct callers
 * of the parser see an error.
 */
#include "template_engine/colors.h"

#include <fmt/format.h>

#include <cmath>

#include "util/strings.h"

namespace zarvel::template_engine {
namespace {

int scaleChannel(int channel, double factor) {
  const double scaled = channel * factor;
  // NaN (a NaN factor, or 0 times infinity) counts as 0; clamping before the conversion keeps
  // infinities and huge products defined.
  if (!(scaled > 0)) return 0;
  if (scaled >= 255) return 255;
  return static_cast<int>(scaled);
}

}  // namespace

Result<RGB> ParseHexColor(std::string_view color) {
  if (color.starts_with('#')) color.remove_prefix(1);
  if (color.size() != 6) return Fail(fmt::format("invalid hex color: {}", color));
  unsigned value = 0;
  for (const char c : color) {
    const int digit = util::HexDigitValue(c);
    if (digit < 0) return Fail(fmt::format("parsing \"{}\": invalid hexadecimal number", color));
    // Six digits fill 24 bits, so this cannot overflow.
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return RGB{static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF),
             static_cast<int>(value & 0xFF)};
}

std::string AdjustBrightness(std::string_view color, double factor) {
  const auto rgb = ParseHexColor(color);
  if (!rgb) return std::string(color);
  // For example, 6200EE at factor 0.5 has channels 98, 0 and 238, which become 49, 0 and 119:
  // "310077".
  return fmt::format("{:02X}{:02X}{:02X}", scaleChannel(rgb->Red, factor), scaleChannel(rgb->Green, factor),
                     scaleChannel(rgb->Blue, factor));
}

std::string GetContrastColor(std::string_view color) {
  const auto rgb = ParseHexColor(color);
  if (!rgb) return "FFFFFF";
  // Pure red gives 0.299 * 255 = 76.2 and so white; pure green gives 149.7 and so black.
  const double luminance = 0.299 * rgb->Red + 0.587 * rgb->Green + 0.114 * rgb->Blue;
  return luminance > 128 ? "000000" : "FFFFFF";
}

}  // namespace zarvel::template_engine

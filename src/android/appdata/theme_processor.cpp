/*
 * Derives a light and a dark colour scheme from one theme colour. GenerateColorScheme settles on a
 * six-character base, shifts its channels to get a secondary and a tertiary colour, and passes
 * each of the three to rolesOf for eight roles; error, background and surface colours are
 * constants. The tab and drawer fields of the scheme are left untouched.
 */
#include "android/appdata/theme_processor.h"

#include <fmt/format.h>

#include <algorithm>

#include "android/appdata/color_text.h"
#include "template_engine/colors.h"

namespace zarvel::android::appdata {
namespace {

constexpr std::string_view kDefaultPrimary = "6200EE";
constexpr std::string_view kFallbackSecondary = "625B71";
constexpr std::string_view kFallbackTertiary = "7D5260";

// The colour with each channel moved by its offset and clamped to 0..255; `fallback` when the
// colour does not parse.
std::string shiftChannels(std::string_view color, int red, int green, int blue, std::string_view fallback) {
  const auto rgb = template_engine::ParseHexColor(color);
  if (!rgb) return std::string(fallback);
  // Without the clamp a channel could print as "-14" or "102" and break the six-digit form.
  const auto clamp = [](int value) { return std::clamp(value, 0, 255); };
  return fmt::format("{:02X}{:02X}{:02X}", clamp(rgb->Red + red), clamp(rgb->Green + green), clamp(rgb->Blue + blue));
}

// For "6200EE" the channels 98, 0, 238 become 78, -20, 258, clamped to 78, 0, 255: "4E00FF".
std::string generateSecondary(std::string_view base) { return shiftChannels(base, -20, -20, 20, kFallbackSecondary); }
// "6200EE" gives 118, -30, 228, so "7600E4" after clamping.
std::string generateTertiary(std::string_view base) { return shiftChannels(base, 20, -30, -10, kFallbackTertiary); }

// The eight roles one colour gives, in the order of the table of roles.
struct Roles {
  std::string light, onLight, lightContainer, onLightContainer;
  std::string dark, onDark, darkContainer, onDarkContainer;
};

Roles rolesOf(const std::string& color) {
  // Filled by position, and all members are strings, so two swapped lines would compile and
  // silently exchange two roles. The light role is the colour itself; the others are computed from
  // it, none from another role.
  return Roles{
      color,
      template_engine::GetContrastColor(color),
      template_engine::AdjustBrightness(color, 1.8),
      template_engine::AdjustBrightness(color, 0.3),
      template_engine::AdjustBrightness(color, 1.5),
      template_engine::AdjustBrightness(color, 0.4),
      template_engine::AdjustBrightness(color, 0.5),
      template_engine::AdjustBrightness(color, 1.9),
  };
}

}  // namespace

appdata::ColorScheme ThemeProcessor::GenerateColorScheme(std::string_view themeColor) const {
  std::string_view base = StripHashPrefix(themeColor);
  // A short form such as "#ABC" and an empty text both give the default.
  if (base.size() != 6) base = kDefaultPrimary;
  const std::string primary(base);
  Roles p = rolesOf(primary);
  // Derived from primary, not from the given text, so the default base gives "4E00FF" here and not
  // kFallbackSecondary.
  Roles s = rolesOf(generateSecondary(primary));
  Roles t = rolesOf(generateTertiary(primary));

  appdata::ColorScheme scheme;
  // Each member of p, s and t is moved out once, here or in the dark half; a second read would
  // find unspecified text.
  scheme.LightPrimary = std::move(p.light);
  scheme.LightOnPrimary = std::move(p.onLight);
  scheme.LightPrimaryContainer = std::move(p.lightContainer);
  scheme.LightOnPrimaryContainer = std::move(p.onLightContainer);
  scheme.LightSecondary = std::move(s.light);
  scheme.LightOnSecondary = std::move(s.onLight);
  scheme.LightSecondaryContainer = std::move(s.lightContainer);
  scheme.LightOnSecondaryContainer = std::move(s.onLightContainer);
  scheme.LightTertiary = std::move(t.light);
  scheme.LightOnTertiary = std::move(t.onLight);
  scheme.LightTertiaryContainer = std::move(t.lightContainer);
  scheme.LightOnTertiaryContainer = std::move(t.onLightContainer);
  scheme.LightError = "B3261E";
  scheme.LightOnError = "FFFFFF";
  scheme.LightErrorContainer = "F9DEDC";
  scheme.LightOnErrorContainer = "410E0B";
  scheme.LightBackground = "FFFBFE";
  scheme.LightOnBackground = "1C1B1F";
  scheme.LightSurface = "FFFBFE";
  scheme.LightOnSurface = "1C1B1F";

  scheme.DarkPrimary = std::move(p.dark);
  scheme.DarkOnPrimary = std::move(p.onDark);
  scheme.DarkPrimaryContainer = std::move(p.darkContainer);
  scheme.DarkOnPrimaryContainer = std::move(p.onDarkContainer);
  scheme.DarkSecondary = std::move(s.dark);
  scheme.DarkOnSecondary = std::move(s.onDark);
  scheme.DarkSecondaryContainer = std::move(s.darkContainer);
  scheme.DarkOnSecondaryContainer = std::move(s.onDarkContainer);
  scheme.DarkTertiary = std::move(t.dark);
  scheme.DarkOnTertiary = std::move(t.onDark);
  scheme.DarkTertiaryContainer = std::move(t.darkContainer);
  scheme.DarkOnTertiaryContainer = std::move(t.onDarkContainer);
  // Fixed whatever the theme colour, as in the light half; the light text colour "1C1B1F" now
  // serves as background and surface.
  scheme.DarkError = "F2B8B5";
  scheme.DarkOnError = "601410";
  scheme.DarkErrorContainer = "8C1D18";
  scheme.DarkOnErrorContainer = "F9DEDC";
  scheme.DarkBackground = "1C1B1F";
  scheme.DarkOnBackground = "E6E1E5";
  scheme.DarkSurface = "1C1B1F";
  scheme.DarkOnSurface = "E6E1E5";
  return scheme;
}

}  // namespace zarvel::android::appdata

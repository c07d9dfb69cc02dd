/*
 * Checks the light and dark colour scheme that ThemeProcessor derives from one theme colour. The
 * scheme is flattened into a list of name and value pairs, which is compared with a complete
 * expected list for the default colour or searched for single roles for other colours. The tables
 * cover the fallback for malformed input, the arithmetic on the channels and its limits.
 */
#include "android/appdata/theme_processor.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <utility>
#include <vector>

namespace zarvel::android::appdata {
namespace {

using Roles = std::vector<std::pair<const char*, std::string>>;

// Every field of the scheme by name, in the order of the record.
Roles roles(const android::appdata::ColorScheme& s) {
  // The order has to match defaultScheme, because the tests compare the two lists index by index.
  // A new field belongs at the same place in both.
  return {
      {"LightPrimary", s.LightPrimary},
      {"LightOnPrimary", s.LightOnPrimary},
      {"LightPrimaryContainer", s.LightPrimaryContainer},
      {"LightOnPrimaryContainer", s.LightOnPrimaryContainer},
      {"LightSecondary", s.LightSecondary},
      {"LightOnSecondary", s.LightOnSecondary},
      {"LightSecondaryContainer", s.LightSecondaryContainer},
      {"LightOnSecondaryContainer", s.LightOnSecondaryContainer},
      {"LightTertiary", s.LightTertiary},
      {"LightOnTertiary", s.LightOnTertiary},
      {"LightTertiaryContainer", s.LightTertiaryContainer},
      {"LightOnTertiaryContainer", s.LightOnTertiaryContainer},
      {"LightError", s.LightError},
      {"LightOnError", s.LightOnError},
      {"LightErrorContainer", s.LightErrorContainer},
      {"LightOnErrorContainer", s.LightOnErrorContainer},
      {"LightBackground", s.LightBackground},
      {"LightOnBackground", s.LightOnBackground},
      {"LightSurface", s.LightSurface},
      {"LightOnSurface", s.LightOnSurface},
      {"DarkPrimary", s.DarkPrimary},
      {"DarkOnPrimary", s.DarkOnPrimary},
      {"DarkPrimaryContainer", s.DarkPrimaryContainer},
      {"DarkOnPrimaryContainer", s.DarkOnPrimaryContainer},
      {"DarkSecondary", s.DarkSecondary},
      {"DarkOnSecondary", s.DarkOnSecondary},
      {"DarkSecondaryContainer", s.DarkSecondaryContainer},
      {"DarkOnSecondaryContainer", s.DarkOnSecondaryContainer},
      {"DarkTertiary", s.DarkTertiary},
      {"DarkOnTertiary", s.DarkOnTertiary},
      {"DarkTertiaryContainer", s.DarkTertiaryContainer},
      {"DarkOnTertiaryContainer", s.DarkOnTertiaryContainer},
      {"DarkError", s.DarkError},
      {"DarkOnError", s.DarkOnError},
      {"DarkErrorContainer", s.DarkErrorContainer},
      {"DarkOnErrorContainer", s.DarkOnErrorContainer},
      {"DarkBackground", s.DarkBackground},
      {"DarkOnBackground", s.DarkOnBackground},
      {"DarkSurface", s.DarkSurface},
      {"DarkOnSurface", s.DarkOnSurface},
      {"TabIconColor", s.TabIconColor},
      {"ActiveTabColor", s.ActiveTabColor},
      {"DarkTabIconColor", s.DarkTabIconColor},
      {"DarkActiveTabColor", s.DarkActiveTabColor},
      {"DrawerIconColorLight", s.DrawerIconColorLight},
      {"DrawerIconColorDark", s.DrawerIconColorDark},
      {"DrawerActiveColorLight", s.DrawerActiveColorLight},
      {"DrawerActiveColorDark", s.DrawerActiveColorDark},
  };
}

// The scheme of 6200EE with the primary written as given.
Roles defaultScheme(std::string primary = "6200EE") {
  // The values can be checked by hand. Secondary is the primary with -20, -20, +20 on its
  // channels, and tertiary with +20, -30, -10. The roles built on these three match a scaled
  // channel with the fraction dropped: 1.8 for a light container and 0.3 for its text; 1.5 for the
  // dark colour, 0.4 for its text, 0.5 for its container and 1.9 for the text on that. Red 62 is
  // 98, so the light container has 176, or B0, and the dark primary 147, or 93.
  return {
      {"LightPrimary", std::move(primary)},
      {"LightOnPrimary", "FFFFFF"},
      {"LightPrimaryContainer", "B000FF"},
      {"LightOnPrimaryContainer", "1D0047"},
      {"LightSecondary", "4E00FF"},
      {"LightOnSecondary", "FFFFFF"},
      {"LightSecondaryContainer", "8C00FF"},
      {"LightOnSecondaryContainer", "17004C"},
      {"LightTertiary", "7600E4"},
      {"LightOnTertiary", "FFFFFF"},
      {"LightTertiaryContainer", "D400FF"},
      {"LightOnTertiaryContainer", "230044"},
      {"LightError", "B3261E"},
      {"LightOnError", "FFFFFF"},
      {"LightErrorContainer", "F9DEDC"},
      {"LightOnErrorContainer", "410E0B"},
      {"LightBackground", "FFFBFE"},
      {"LightOnBackground", "1C1B1F"},
      {"LightSurface", "FFFBFE"},
      {"LightOnSurface", "1C1B1F"},
      {"DarkPrimary", "9300FF"},
      {"DarkOnPrimary", "27005F"},
      {"DarkPrimaryContainer", "310077"},
      {"DarkOnPrimaryContainer", "BA00FF"},
      {"DarkSecondary", "7500FF"},
      {"DarkOnSecondary", "1F0066"},
      {"DarkSecondaryContainer", "27007F"},
      {"DarkOnSecondaryContainer", "9400FF"},
      {"DarkTertiary", "B100FF"},
      {"DarkOnTertiary", "2F005B"},
      {"DarkTertiaryContainer", "3B0072"},
      {"DarkOnTertiaryContainer", "E000FF"},
      {"DarkError", "F2B8B5"},
      {"DarkOnError", "601410"},
      {"DarkErrorContainer", "8C1D18"},
      {"DarkOnErrorContainer", "F9DEDC"},
      {"DarkBackground", "1C1B1F"},
      {"DarkOnBackground", "E6E1E5"},
      {"DarkSurface", "1C1B1F"},
      {"DarkOnSurface", "E6E1E5"},
      // Filled from the configuration by the data builder, not here.
      {"TabIconColor", ""},
      {"ActiveTabColor", ""},
      {"DarkTabIconColor", ""},
      {"DarkActiveTabColor", ""},
      {"DrawerIconColorLight", ""},
      {"DrawerIconColorDark", ""},
      {"DrawerActiveColorLight", ""},
      {"DrawerActiveColorDark", ""},
  };
}

// The "#" is optional, and only one is removed: "##6200EE" leaves seven characters and so falls
// back. "#6200EE00", with an alpha pair, is too long as well and is not shortened.
TEST(ThemeProcessor, DefaultSchemeRoleByRole) {
  const ThemeProcessor theme;
  // Anything but six characters after the "#" falls back to 6200EE.
  for (const char* color : {"6200EE", "#6200EE", "", "#", "#FFF", "#6200EE00", "##6200EE"}) {
    const Roles got = roles(theme.GenerateColorScheme(color));
    const Roles want = defaultScheme();
    // Adding the input to the message tells which spelling failed, since all of them expect the
    // same scheme.
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << "theme colour " << color;
  }
}

// The primary is passed through as text, so lower-case digits survive in it. Derived colours are
// computed from the channel values and written anew in upper case, which is why the rest equals
// the default scheme.
TEST(ThemeProcessor, KeepsTheCaseOfThePrimaryOnly) {
  const Roles got = roles(ThemeProcessor().GenerateColorScheme("#6200ee"));
  const Roles want = defaultScheme("6200ee");
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]);
}

TEST(ThemeProcessor, DerivedColours) {
  struct Case {
    const char* theme;
    const char* field;
    const char* want;
  };
  // The steps are decimal and the colours hexadecimal: FF is 255, less 20 is 235, or EB; 3B is 59,
  // plus 20 is 79, or 4F. Clamping keeps black from going below 00 and white from passing FF.
  // Mid-grey 808080 still gets white text. In the last row the container is computed from the
  // fallback secondary 625B71, not from the unreadable theme: 98, 91 and 113 times 1.8 give 176,
  // 163 and 203, or B0A3CB.
  const Case cases[] = {
      // A light primary gets dark text.
      {"FFEB3B", "LightOnPrimary", "000000"},
      // Channels are clamped: the secondary of FFEB3B is FF-20, EB-20, 3B+20.
      {"FFEB3B", "LightSecondary", "EBD74F"},
      {"FFEB3B", "LightTertiary", "FFCD31"},
      {"000000", "LightSecondary", "000014"},
      {"000000", "LightTertiary", "140000"},
      {"FFFFFF", "LightSecondary", "EBEBFF"},
      {"FFFFFF", "LightTertiary", "FFE1F5"},
      {"FFFFFF", "DarkOnPrimaryContainer", "FFFFFF"},
      {"808080", "LightOnPrimary", "FFFFFF"},
      // Six characters that are not hexadecimal stay as they are where the brightness functions
      // cannot read them; secondary and tertiary fall back to fixed colours.
      {"zzzzzz", "LightPrimary", "zzzzzz"},
      {"zzzzzz", "LightOnPrimary", "FFFFFF"},
      {"zzzzzz", "LightPrimaryContainer", "zzzzzz"},
      {"zzzzzz", "DarkOnPrimaryContainer", "zzzzzz"},
      {"zzzzzz", "LightSecondary", "625B71"},
      {"zzzzzz", "LightTertiary", "7D5260"},
      {"zzzzzz", "LightSecondaryContainer", "B0A3CB"},
  };
  const ThemeProcessor theme;
  for (const Case& c : cases) {
    const Roles got = roles(theme.GenerateColorScheme(c.theme));
    // Wrapping the name in a string_view compares characters; two const char pointers would
    // compare addresses.
    const auto role = std::ranges::find_if(got, [&](const auto& r) { return std::string_view(r.first) == c.field; });
    // Has to stop the test, because the next line dereferences the iterator. It also catches a
    // field name misspelled in the table.
    ASSERT_NE(role, got.end()) << c.field;
    EXPECT_EQ(role->second, c.want) << c.theme << " " << c.field;
  }
}

}  // namespace
}  // namespace zarvel::android::appdata

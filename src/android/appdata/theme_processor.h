// ThemeProcessor: the app's light and dark colour scheme, derived from the one theme colour the
// user chose on the site.
//
// The primary colour is the theme colour itself; a secondary and a tertiary colour are shifted
// from it by fixed channel offsets; each of the three gives its on-colour, container and
// on-container roles for the light scheme and four roles for the dark one by fixed brightness
// factors (engine/colors.h). The error, background and surface roles are the Material 3 baseline
// constants. The tab and drawer colours of the scheme are left empty: they come from the
// configuration (DataBuilder).
//
// Thread safety: stateless; any number of threads may use one processor at once.
#pragma once

#include <string>
#include <string_view>

#include "android/appdata/template_data.h"

namespace zarvel::android::appdata {

class ThemeProcessor {
 public:
  // The 40 role colours from `themeColor` ("#RRGGBB" or "RRGGBB"). A colour that is not six
  // characters after its optional "#" falls back to 6200EE; six characters are taken as they are
  // (letter case too) for the primary role. Derived colours are upper case, without "#".
  appdata::ColorScheme GenerateColorScheme(std::string_view themeColor) const;
};

}  // namespace zarvel::android::appdata

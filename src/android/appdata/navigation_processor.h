// NavigationProcessor: turns the site's tab, drawer and app-bar entries into the NavItems of the
// template data, and cleans the tab and drawer lists.
//
// Each item gets a Kotlin icon expression (a fixed table of the site's icon names; anything else
// is Icons.Default.Circle), a navigation route made from its label (lower-case letters, digits
// and "_"; "tab_<position>" when the label leaves nothing) and a ClassName: the label without
// blanks, first letter upper-cased, reduced to a Kotlin identifier ("Item" in front of a leading
// digit or of nothing), unique within its list by a suffix 2, 3, ...
//
// Validation drops items with a blank label and outward items ("external", "share") without a
// URL, cuts labels over 20 bytes to 17 bytes (back to a whole UTF-8 character) and "...", makes
// routes unique with "_1", "_2", ..., keeps the first ten items and puts the home item first
// (making the first item home, with the route "home", when none is).
//
// Thread safety: stateless; any number of threads may use one processor at once.
#pragma once

#include <vector>

#include "android/appdata/template_data.h"
#include "models/records.h"

namespace zarvel::android::appdata {

class NavigationProcessor {
 public:
  // One NavItem per source item, same order; nothing is dropped.
  std::vector<appdata::NavItem> ProcessNavigationItems(const std::vector<models::NavigationItem>& items) const;

  // The cleaned list (see above). Empty when every item is dropped; no default is added here.
  std::vector<appdata::NavItem> ValidateNavigationItems(std::vector<appdata::NavItem> items) const;

  // The item that stands alone in a tabs or drawer layout without configured items: "Home",
  // Icons.Default.Home, route "home", action "internal", home, no URL.
  static appdata::NavItem DefaultHomeItem();
};

}  // namespace zarvel::android::appdata

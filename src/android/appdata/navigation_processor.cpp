/*
 * Turns configured navigation items into the records the generated sources use, in two passes. The
 * first maps each item's icon and derives a route and a class name from its label; the second
 * drops unusable items, shortens labels, makes routes distinct, limits the count and puts a home
 * item first. Class names are assigned at the end of both passes, since the second changes the
 * labels and the set of items they depend on. No state is kept between calls.
 */
#include "android/appdata/navigation_processor.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "template_engine/case_mapping.h"
#include "util/strings.h"

namespace zarvel::android::appdata {
namespace {

constexpr size_t kMaxLabelBytes = 20;
// 17 bytes plus the three dots make 20, so a shortened label stays within kMaxLabelBytes.
constexpr size_t kCutLabelBytes = 17;
constexpr size_t kMaxItems = 10;

std::string mapIconToMaterial(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kIcons[] = {
      {"home", "Icons.Default.Home"},          {"shopping-cart", "Icons.Default.ShoppingCart"},
      {"heart", "Icons.Default.Favorite"},     {"flame", "Icons.Default.Whatshot"},
      {"newspaper", "Icons.Default.Article"},  {"server", "Icons.Default.Storage"},
      {"mobile", "Icons.Default.PhoneAndroid"}, {"globe", "Icons.Default.Language"},
      {"chart", "Icons.Default.BarChart"},     {"info", "Icons.Default.Info"},
      {"user", "Icons.Default.Person"},        {"settings", "Icons.Default.Settings"},
      {"mail", "Icons.Default.Email"},
  };
  for (const auto& [key, icon] : kIcons) {
    if (key == name) return std::string(icon);
  }
  return "Icons.Default.Circle";
}

bool isRouteChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }
bool isASCIIDigit(char c) { return c >= '0' && c <= '9'; }
bool isIdentifierChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isASCIIDigit(c) || c == '_';
}

// Works byte by byte after lower-casing, so every byte of a non-ASCII character is dropped:
// "Shop-Now!" becomes "shop_now". A label that leaves nothing gets its zero-based position
// instead, such as "tab_0". Routes may repeat here; ValidateNavigationItems separates them.
std::string generateRoute(std::string_view label, size_t position) {
  std::string route;
  for (const char c : template_engine::ToLowerUnicode(label)) {
    const char mapped = (c == ' ' || c == '-') ? '_' : c;
    if (isRouteChar(mapped)) route.push_back(mapped);
  }
  if (route.empty()) route = fmt::format("tab_{}", position);
  return route;
}

// The label cut to kCutLabelBytes, moved back to the start of a character it would split, and
// "...".
std::string shortenLabel(const std::string& label) {
  if (label.size() <= kMaxLabelBytes) return label;
  // The label has at least 21 bytes here, so label[17] exists. With 16 ASCII letters and then a
  // two-byte character, byte 17 is a continuation byte, the cut moves back to 16 and the result
  // has 19 bytes.
  size_t cut = kCutLabelBytes;
  while (cut > 0 && (static_cast<unsigned char>(label[cut]) & 0xC0) == 0x80) --cut;
  return label.substr(0, cut) + "...";
}

// The label as the generated sources name an object: blanks removed and the first letter
// upper-cased, with what cannot stand in a Kotlin identifier dropped.
std::string classNameBase(std::string_view label) {
  std::string name;
  for (const char c : label) {
    if (isIdentifierChar(c)) name.push_back(c);
  }
  // Kotlin reserves names made only of underscores.
  const bool onlyUnderscores = std::ranges::all_of(name, [](char c) { return c == '_'; });
  // all_of is true for an empty name, so the test short-circuits before front() is called on it,
  // and the name becomes "Item". A leading digit is not allowed in an identifier: "24 news"
  // becomes "Item24news".
  if (onlyUnderscores || isASCIIDigit(name.front())) name.insert(0, "Item");
  if (name.front() >= 'a' && name.front() <= 'z') name.front() = static_cast<char>(name.front() - 'a' + 'A');
  return name;
}

// Names the generated sources use where an item's objects and composables stand: an object of
// one of these names would hide the type or object (`String`, `Icons`, `ImageVector`, ... inside
// the item classes), and "Splash" would give SplashScreen(), the splash screen's own composable.
bool hidesAName(std::string_view name) {
  static constexpr std::string_view kUsed[] = {
      "Any",       "Boolean",     "Color",   "DrawerItem", "Icon",     "Icons", "ImageVector", "Int",
      "List",      "Long",        "Modifier", "Nothing",   "Splash",   "String", "TabItem",    "Unit",
      "Composable", "MaterialTheme", "Text",  "R",
  };
  return std::ranges::find(kUsed, name) != std::end(kUsed);
}

// Overwrites any earlier class names and makes them distinct in list order: two items labelled
// "News" become "News" and "News2". Each candidate is checked against all names taken so far, so a
// suffixed name cannot collide with an earlier label that already reads "News2".
void assignClassNames(std::vector<appdata::NavItem>& items) {
  std::unordered_set<std::string> used;
  for (auto& item : items) {
    std::string base = classNameBase(item.Label);
    // Runs before the suffix search, so the extended name is also checked for duplicates: "Text"
    // becomes "TextItem", and a second one "TextItem2".
    if (hidesAName(base)) base += "Item";
    std::string name = base;
    for (int suffix = 2; used.contains(name); ++suffix) name = base + std::to_string(suffix);
    used.insert(name);
    item.ClassName = std::move(name);
  }
}

}  // namespace

std::vector<appdata::NavItem> NavigationProcessor::ProcessNavigationItems(
    const std::vector<models::NavigationItem>& items) const {
  std::vector<appdata::NavItem> result;
  result.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    const auto& source = items[i];
    appdata::NavItem item;
    item.Label = source.Label;
    item.Icon = mapIconToMaterial(source.Icon);
    item.ActionType = source.ActionType;
    item.URL = source.URL;
    item.IsHome = source.IsHome;
    item.Route = generateRoute(source.Label, i);
    result.push_back(std::move(item));
  }
  assignClassNames(result);
  return result;
}

// Takes the list by value and moves the surviving items out of it, keeping their order apart from
// the home item. An empty list, or one whose items are all dropped, comes back empty, and no
// default item is added here.
std::vector<appdata::NavItem> NavigationProcessor::ValidateNavigationItems(std::vector<appdata::NavItem> items) const {
  if (items.empty()) return items;
  std::vector<appdata::NavItem> kept;
  std::unordered_set<std::string> usedRoutes;
  for (auto& item : items) {
    if (util::TrimSpace(item.Label).empty()) continue;
    item.Label = shortenLabel(item.Label);
    if (usedRoutes.contains(item.Route)) {
      std::string route;
      // Tries "news_1", "news_2" and so on until one is free; the loop ends because only finitely
      // many routes are taken.
      for (int suffix = 1;; ++suffix) {
        route = fmt::format("{}_{}", item.Route, suffix);
        if (!usedRoutes.contains(route)) break;
      }
      item.Route = std::move(route);
    }
    usedRoutes.insert(item.Route);
    // An outward action without a target cannot work; its route stays taken.
    if ((item.ActionType == "external" || item.ActionType == "share") && item.URL.empty()) continue;
    kept.push_back(std::move(item));
  }
  // The limit applies after unusable items are dropped, so they do not use up any of the ten
  // places.
  if (kept.size() > kMaxItems) kept.resize(kMaxItems);

  if (!kept.empty()) {
    const auto home = std::ranges::find_if(kept, [](const appdata::NavItem& item) { return item.IsHome; });
    if (home == kept.end()) {
      kept.front().IsHome = true;
      kept.front().Route = "home";
    } else if (home != kept.begin()) {
      // Moves only the first home item to the front and shifts those before it by one: A, B, Home,
      // C becomes Home, A, B, C. Its own route is kept.
      std::rotate(kept.begin(), home, home + 1);
    }
  }
  assignClassNames(kept);
  return kept;
}

appdata::NavItem NavigationProcessor::DefaultHomeItem() {
  appdata::NavItem item;
  item.Label = "Home";
  item.Icon = "Icons.Default.Home";
  item.ActionType = "internal";
  item.IsHome = true;
  item.Route = "home";
  item.ClassName = "Home";
  return item;
}

}  // namespace zarvel::android::appdata

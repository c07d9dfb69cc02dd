/*
 * Drives configured navigation items through the two stages of NavigationProcessor. The first
 * turns each item into a NavItem with an icon, a route and a class name; the second drops unusable
 * items, shortens labels, limits the count, puts the home item in front and separates equal
 * routes. Small helpers build the input, run one or both stages and pull a single column out of
 * the result, so a table row can state just the labels, routes or class names it is about.
 */
#include "android/appdata/navigation_processor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zarvel::android::appdata {
namespace {

using models::NavigationItem;
using android::appdata::NavItem;

// The defaults describe an item that passes validation, so a row names only what it varies. The
// parameter order is not the order of the record: the icon comes last here but second in
// NavigationItem, which is filled by position.
NavigationItem source(std::string label, std::string action = "internal", std::string url = "https://x.example/",
                      bool home = false, std::string icon = "") {
  return NavigationItem{std::move(label), std::move(icon), std::move(action), std::move(url), "", home};
}

// First stage alone: one NavItem comes out for each item that goes in, even for blank labels, so
// results can be indexed by input position.
std::vector<NavItem> process(const std::vector<NavigationItem>& items) {
  return NavigationProcessor().ProcessNavigationItems(items);
}

// Both stages in the order they need, since validation takes the NavItems that processing returns,
// not the configured items.
std::vector<NavItem> validate(const std::vector<NavigationItem>& items) {
  const NavigationProcessor navigation;
  return navigation.ValidateNavigationItems(navigation.ProcessNavigationItems(items));
}

// Keeps list order, so comparing the result also checks the position of each item.
std::vector<std::string> routes(const std::vector<NavItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.Route);
  return out;
}

std::vector<std::string> labels(const std::vector<NavItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.Label);
  return out;
}

std::vector<std::string> classNames(const std::vector<NavItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.ClassName);
  return out;
}

// The first check compares a whole NavItem, so a field lost or swapped in the copy fails it. The
// table after it covers the icon names, including what happens to those without an entry.
TEST(NavigationProcessor, ProcessCopiesFieldsAndMapsIcons) {
  const auto items = process({source("Shop", "external", "https://shop.example/", true, "shopping-cart")});
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0], (NavItem{"Shop", "Icons.Default.ShoppingCart", "external", "https://shop.example/", true, "shop",
                               "Shop"}));

  struct Case {
    const char* name;
    const char* icon;
  };
  // Names match exactly: "Home" with a capital and " home" with a leading space both miss and get
  // the circle, as do an empty name and "share".
  const Case icons[] = {
      {"home", "Icons.Default.Home"},          {"shopping-cart", "Icons.Default.ShoppingCart"},
      {"heart", "Icons.Default.Favorite"},     {"flame", "Icons.Default.Whatshot"},
      {"newspaper", "Icons.Default.Article"},  {"server", "Icons.Default.Storage"},
      {"mobile", "Icons.Default.PhoneAndroid"}, {"globe", "Icons.Default.Language"},
      {"chart", "Icons.Default.BarChart"},     {"info", "Icons.Default.Info"},
      {"user", "Icons.Default.Person"},        {"settings", "Icons.Default.Settings"},
      {"mail", "Icons.Default.Email"},         {"Home", "Icons.Default.Circle"},
      {" home", "Icons.Default.Circle"},       {"", "Icons.Default.Circle"},
      {"share", "Icons.Default.Circle"},
  };
  for (const Case& c : icons) {
    EXPECT_EQ(process({source("x", "internal", "", false, c.name)})[0].Icon, c.icon) << c.name;
  }
}

// A route is the lower-cased label with spaces and hyphens turned into underscores and other
// unusable characters dropped. "FAQ & Help" loses the ampersand but keeps both spaces, hence the
// double underscore in "faq__help". A tab is dropped, not replaced, so "Tab\t2" gives "tab2".
TEST(NavigationProcessor, RoutesFromLabels) {
  struct Case {
    const char* label;
    size_t position;
    const char* route;
  };
  const Case cases[] = {
      {"About Us", 0, "about_us"},
      {"FAQ & Help", 0, "faq__help"},
      {"My-Page", 0, "my_page"},
      {"Caf\xC3\xA9", 0, "caf"},
      {"Tab\t2", 0, "tab2"},
      {"\xC4\xB0stanbul", 0, "istanbul"},  // İ lower-cases to i and a combining dot
      {"!!!", 2, "tab_2"},                 // nothing usable: the position, which counts every item
      {"\xC3\x84\xC3\x96", 1, "tab_1"},
      {"", 3, "tab_3"},
  };
  for (const Case& c : cases) {
    // The fallback route depends on the zero-based position, so fillers go in front: position 2
    // makes three items, and "!!!" as the last of them becomes "tab_2".
    std::vector<NavigationItem> items(c.position + 1, source("filler"));
    items[c.position] = source(c.label);
    EXPECT_EQ(process(items)[c.position].Route, c.route) << c.label;
  }
}

TEST(NavigationProcessor, Validation) {
  struct Case {
    const char* name;
    std::vector<NavigationItem> items;
    std::vector<std::string> wantLabels;
    // Lines up with wantLabels: entry n of both lists belongs to the same output item.
    std::vector<std::string> wantRoutes;
  };
  // Exactly 20 bytes, the longest label left uncut; one more letter makes 21 and triggers the cut.
  const std::string twenty = "abcdefghijklmnopqrst";
  std::vector<NavigationItem> twelve;
  // Only item 0 is flagged as home, so no reordering mixes with the limit of ten.
  for (int i = 0; i < 12; ++i) twelve.push_back(source("Item " + std::to_string(i), "internal", "/", i == 0));
  // Routes keep the full label even where the label is cut. In the character case, 16 letters and
  // a two-byte é reach byte 18, so a cut at 17 would fall inside the é and moves back to 16; in
  // the second label the 17 letters end just before the euro sign, so all of them stay.
  const Case cases[] = {
      {"same labels get suffixes on their own route",
       {source("Shop", "internal", "/", true), source("Shop"), source("Shop")},
       {"Shop", "Shop", "Shop"},
       {"shop", "shop_1", "shop_2"}},
      {"a dropped share item keeps its route taken",
       {source("Home", "internal", "/", true), source("Share", "share", ""), source("Share", "external", "https://s/")},
       {"Home", "Share"},
       {"home", "share_1"}},
      {"external without a URL is dropped; internal without one stays",
       {source("Home", "internal", "", true), source("Out", "external", ""), source("In", "internal", "")},
       {"Home", "In"},
       {"home", "in"}},
      {"blank labels are dropped and reserve nothing",
       {source("Home", "internal", "/", true), source("  "), source("\xC2\xA0\t"), source("Next")},
       {"Home", "Next"},
       {"home", "next"}},
      {"labels over 20 bytes are cut to 17 and three dots",
       {source(twenty, "internal", "/", true), source(twenty + "u")},
       {twenty, "abcdefghijklmnopq..."},
       {"abcdefghijklmnopqrst", "abcdefghijklmnopqrstu"}},
      {"a cut never splits a character",
       {source("abcdefghijklmnop\xC3\xA9rstuvw", "internal", "/", true),
        source("abcdefghijklmnopq\xE2\x82\xAC" "xyz")},
       {"abcdefghijklmnop...", "abcdefghijklmnopq..."},
       {"abcdefghijklmnoprstuvw", "abcdefghijklmnopqxyz"}},
      {"twelve items are cut to the first ten",
       twelve,
       {"Item 0", "Item 1", "Item 2", "Item 3", "Item 4", "Item 5", "Item 6", "Item 7", "Item 8", "Item 9"},
       {"item_0", "item_1", "item_2", "item_3", "item_4", "item_5", "item_6", "item_7", "item_8", "item_9"}},
      {"without a home flag the first item becomes home, route and all",
       {source("Start"), source("Home")},
       {"Start", "Home"},
       {"home", "home"}},
      {"a home-flagged third item moves first; the others keep their order and routes",
       {source("One"), source("Two"), source("Three", "internal", "/", true), source("Four")},
       {"Three", "One", "Two", "Four"},
       {"three", "one", "two", "four"}},
      {"everything dropped gives an empty list", {source(" "), source("Share", "share", "")}, {}, {}},
      {"an empty list stays empty", {}, {}, {}},
  };
  for (const Case& c : cases) {
    const auto items = validate(c.items);
    EXPECT_EQ(labels(items), c.wantLabels) << c.name;
    EXPECT_EQ(routes(items), c.wantRoutes) << c.name;
    // front() on an empty vector is undefined. Validation adds no home item of its own when
    // nothing is left, so the rule that the first item is home holds for non-empty results only.
    if (!items.empty()) {
      EXPECT_TRUE(items.front().IsHome) << c.name;
    }
  }
}

// The first pass renames the route of "Start" to "home" while the item labelled "Home" already
// holds it, so both share one route. The second pass finds the home flag already set, keeps the
// first route and gives the other its suffix.
TEST(NavigationProcessor, SecondValidationSeparatesTheHomeRoutes) {
  const NavigationProcessor navigation;
  auto items = navigation.ValidateNavigationItems(navigation.ProcessNavigationItems({source("Start"), source("Home")}));
  EXPECT_EQ(routes(navigation.ValidateNavigationItems(items)), (std::vector<std::string>{"home", "home_1"}));
}

TEST(NavigationProcessor, ClassNames) {
  struct Case {
    const char* name;
    std::vector<std::string> labels;
    std::vector<std::string> want;
  };
  // Suffixes are tried against names already handed out. "shop" finds Shop taken and becomes
  // Shop2, so the label "Shop2" has to become Shop22, and the last "Shop" passes over Shop2 to
  // Shop3. Case counts, so SHOP is free. Names the sources use get "Item" appended first, and a
  // number only if that is taken too, as with IconsItem2.
  const Case cases[] = {
      {"blanks removed, first letter upper-cased", {"My orders", "about us", "Shop"}, {"Myorders", "Aboutus", "Shop"}},
      {"characters that cannot stand in an identifier are dropped",
       {"FAQ & Help", "My-Page", "Caf\xC3\xA9", "50% off!"},
       {"FAQHelp", "MyPage", "Caf", "Item50off"}},
      {"Item before a leading digit or nothing", {"123 News", "!!!", "\xE2\x98\x85", "_", "_shop"},
       {"Item123News", "Item", "Item2", "Item_", "_shop"}},
      {"unique within the list", {"Shop", "shop", "Shop2", "SHOP", "Shop"}, {"Shop", "Shop2", "Shop22", "SHOP", "Shop3"}},
      // An object of such a name would hide what the sources use beside it.
      {"names the sources use", {"Icons", "String", "Image Vector", "Splash", "modifier", "IconsItem", "Iconsx"},
       {"IconsItem", "StringItem", "ImageVectorItem", "SplashItem", "ModifierItem", "IconsItem2", "Iconsx"}},
  };
  for (const Case& c : cases) {
    std::vector<NavigationItem> items;
    // One list per row, because uniqueness is judged within a list.
    for (const auto& label : c.labels) items.push_back(source(label));
    EXPECT_EQ(classNames(process(items)), c.want) << c.name;
  }

  // After validation the names follow the kept items and their cut labels.
  const auto items = validate({source("Share", "share", ""), source("Shop", "internal", "/", true),
                               source("A very long label for shop"), source("Shop")});
  // The share item is gone. The long label is cut to "A very long label...", whose spaces and dots
  // cannot stay, leaving Averylonglabel. The second "Shop" is numbered after the kept one.
  EXPECT_EQ(classNames(items), (std::vector<std::string>{"Shop", "Averylonglabel", "Shop2"}));
}

// Validation leaves an empty list empty, so this item has to be requested separately. Its URL is
// empty, which an internal item may have.
TEST(NavigationProcessor, DefaultHomeItem) {
  EXPECT_EQ(NavigationProcessor::DefaultHomeItem(),
            (NavItem{"Home", "Icons.Default.Home", "internal", "", true, "home", "Home"}));
}

}  // namespace
}  // namespace zarvel::android::appdata

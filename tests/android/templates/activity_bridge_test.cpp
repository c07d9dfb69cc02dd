// The main activity and the native side of the JavaScript bridge, rendered through the embedded
// file set by the real engine: one layout per build with only its imports, the page list and the
// title rules, the start-up permissions per feature, the bridge's methods and answers per feature
// and their agreement with the page side, and texts from the site reaching the app unchanged.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "android/appdata/template_data_value.h"
#include "android/templates/app_sources.h"

namespace zarvel::testing::app_sources {
namespace {

using android::appdata::NavItem;
using android::appdata::TemplateData;
using Strings = std::vector<std::string>;

std::string activity(const TemplateData& data) { return Render("MainActivity.kt.tmpl", data); }
std::string bridge(const TemplateData& data) { return Render("PermissionBridge.kt.tmpl", data); }

// Every match of group 1 of `pattern` in `text`, in order.
Strings matches(const std::string& text, const std::string& pattern) {
  Strings found;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it) {
    found.push_back((*it)[1].str());
  }
  return found;
}

// Every Kotlin string literal that follows `marker`, decoded.
Strings literalsAfter(std::string_view source, std::string_view marker) {
  Strings values;
  for (size_t at = source.find(marker); at != std::string_view::npos; at = source.find(marker, at + 1)) {
    auto value = DecodeKotlinString(source, at + marker.size());
    EXPECT_TRUE(value) << marker << ": " << value.error().Message();
    if (value) values.push_back(*value);
  }
  return values;
}

TemplateData withLayout(std::string_view layout) {
  TemplateData data = SampleData();
  data.LayoutTemplate = std::string(layout);
  data.IsBlank = layout == "blank";
  data.IsAppBar = layout == "app_bar";
  data.IsTabs = layout == "app_bar_tabs";
  data.IsDrawer = layout == "app_bar_drawer";
  if (!data.IsTabs && !data.IsDrawer) data.NavigationItems.clear();
  if (data.IsDrawer) {
    data.Drawer = {};
    data.Drawer.Enabled = true;
    data.Drawer.Mode = "color";
    data.Drawer.BackgroundColor = "1C1B1F";
    data.Drawer.LogoEnabled = true;
    data.Drawer.HasLogoLight = true;
    data.Drawer.LogoSize = 96;
    data.Drawer.Title = "Corner Shop";
    data.Drawer.Subtitle = "Open every day";
    data.Drawer.TextColorMode = "light";
    data.Drawer.TextColor = "FFFFFF";
    data.Drawer.ScrimColor = "000000";
    data.Drawer.ScrimOpacity = "0.4";
  }
  return data;
}

NavItem navItem(std::string label, std::string actionType, std::string url, std::string route, std::string className) {
  return {std::move(label), "Icons.Default.Info", std::move(actionType), std::move(url), false, std::move(route),
          std::move(className)};
}

// --- MainActivity.kt: layouts ------------------------------------------------------------------

// Every file of the matrix imports only what it uses: each imported name appears outside the
// import lines (getValue and setValue serve `by` delegation, which names neither).
TEST(MainActivity, ImportsOnlyWhatItsLayoutAndFeaturesUse) {
  for (const auto& variant : DataMatrix()) {
    for (const char* name : {"MainActivity.kt.tmpl", "PermissionBridge.kt.tmpl"}) {
      const std::string source = Render(name, variant.data);
      const Strings imports = matches(source, R"(\nimport ([\w.]+)\r)");
      ASSERT_FALSE(imports.empty()) << variant.name;
      std::string body = source;
      body = std::regex_replace(body, std::regex(R"(\nimport [\w.*]+\r)"), "\n");
      std::set<std::string> seen;
      for (const auto& path : imports) {
        EXPECT_TRUE(seen.insert(path).second) << variant.name << " " << name << ": imported twice: " << path;
        const std::string simple = path.substr(path.rfind('.') + 1);
        if (simple == "getValue" || simple == "setValue") continue;
        EXPECT_TRUE(std::regex_search(body, std::regex("\\b" + simple + "\\b")))
            << variant.name << " " << name << ": unused import " << path;
      }
    }
  }
}

TEST(MainActivity, EmitsAndShowsOnlyTheBuildsLayout) {
  struct Case {
    const char* layout;
    const char* composable;
    Strings own;  // declarations and imports that only this layout has
  };
  const Case cases[] = {
      {"blank", "BlankApp", {".systemBarsPadding()"}},
      {"app_bar", "AppBarApp", {}},
      {"app_bar_tabs", "TabsApp",
       {"import androidx.compose.material3.NavigationBar\r\n", "private sealed class TabItem(", "private val tabItems",
        "private fun TabPlaceholder(", "import androidx.compose.foundation.layout.isImeVisible\r\n"}},
      {"app_bar_drawer", "DrawerApp",
       {"import androidx.compose.material3.ModalNavigationDrawer\r\n", "private sealed class DrawerItem(",
        "private val drawerItems", "private fun DrawerHeader()"}},
  };
  for (const bool splash : {false, true}) {
    for (const auto& c : cases) {
      TemplateData data = withLayout(c.layout);
      data.Splash.Enabled = splash;
      const std::string source = activity(data);
      const std::string name = fmt::format("{} splash={}", c.layout, splash);
      for (const auto& other : cases) {
        const bool self = &other == &c;
        EXPECT_EQ(Count(source, fmt::format("\r\nfun {}() {{", other.composable)), self ? 1u : 0u)
            << name << ": " << other.composable;
        for (const auto& part : other.own) {
          const bool shared = (other.composable == std::string("AppBarApp") && c.composable == std::string("TabsApp"));
          if (!shared) {
            EXPECT_EQ(Contains(source, part), self) << name << ": " << part;
          }
        }
      }
      // The layout is composed at once, under the platform splash screen when there is one.
      const std::string content = Block(source, "        setContent {");
      EXPECT_TRUE(Contains(content, fmt::format("            {} {{\r\n                {}()\r\n", data.ThemeName, c.composable)))
          << name << content;
      EXPECT_EQ(Contains(source, "installSplashScreen()"), splash) << name;
      // Every layout passes the device's connectivity to its web views, all made in one place.
      EXPECT_EQ(Count(source, "FullScreenWebView("), 1u) << name;
      EXPECT_TRUE(Contains(source, "        isConnected = isConnected,\r\n        keepState = keepState,")) << name;
      EXPECT_TRUE(Contains(source, "val isConnected by rememberIsConnected()")) << name;
      EXPECT_TRUE(Contains(source, "NetworkMonitor(context)")) << name;
    }
  }
}

TEST(MainActivity, StartsUpInOrder) {
  TemplateData data = SampleData();
  data.Permissions.Location = true;
  data.Permissions.Camera = true;
  data.FirebaseEnabled = true;
  data.Splash.Enabled = true;
  const std::string onCreate = Block(activity(data), "override fun onCreate(");
  // The start-up request is made by a new activity only: a recreated one has asked already.
  EXPECT_TRUE(InOrder(onCreate, {"preferences = getSharedPreferences(BRIDGE_DATA_PREFERENCES, Context.MODE_PRIVATE)",
                                 "permissionRecord = getSharedPreferences(PERMISSION_RECORD_PREFERENCES, Context.MODE_PRIVATE)",
                                 "fusedLocationClient = LocationServices.getFusedLocationProviderClient(this)",
                                 "enableEdgeToEdge()", "createNotificationChannel(this)", "subscribeToPushTopic()",
                                 "if (savedInstanceState == null) {\r\n            requestStartupPermissions()\r\n        }",
                                 "setContent {"}))
      << onCreate;

  // Without the features: no location client, no topic, no start-up request.
  const std::string plain = activity(SampleData());
  for (const char* absent : {"fusedLocationClient", "subscribeToPushTopic", "requestStartupPermissions",
                             "FirebaseMessaging", "PUSH_TOPIC", "Manifest.permission.ACCESS", "createNotificationChannel"}) {
    EXPECT_FALSE(Contains(plain, absent)) << absent;
  }
}

// The system bars' icons are chosen by the colour each layout draws behind them, in the current
// light or dark mode, and again when it changes: no fixed choice per build or taken at start-up.
TEST(MainActivity, SystemBarIconsFollowTheColoursBehindThem) {
  struct Case {
    const char* layout;
    const char* composable;
    const char* statusBar;
    const char* navigationBar;
  };
  const Case cases[] = {
      {"blank", "fun BlankApp()", "background", "background"},
      {"app_bar", "fun AppBarApp()", "MaterialTheme.colorScheme.primaryContainer", "MaterialTheme.colorScheme.background"},
      {"app_bar_tabs", "fun TabsApp()", "MaterialTheme.colorScheme.primaryContainer", "MaterialTheme.colorScheme.surface"},
      {"app_bar_drawer", "fun DrawerApp()", "MaterialTheme.colorScheme.primaryContainer", "MaterialTheme.colorScheme.background"},
  };
  for (const auto& c : cases) {
    const std::string source = activity(withLayout(c.layout));
    const std::string layout = Block(source, c.composable);
    EXPECT_TRUE(Contains(layout, fmt::format("SystemBarIcons({}, {})", c.statusBar, c.navigationBar))) << c.layout;
    EXPECT_EQ(Count(source, "SystemBarIcons("), 2u) << c.layout;  // the declaration and the layout's call
    // The app bar draws its container under the status bar; the tabs draw theirs under the
    // navigation bar (the scaffold's container, the theme's background, elsewhere).
    if (std::string_view(c.layout) != "blank") {
      EXPECT_TRUE(Contains(source, "containerColor = MaterialTheme.colorScheme.primaryContainer,")) << c.layout;
    }
    for (const char* fixedChoice : {"isAppearanceLightStatusBars", "UI_MODE_NIGHT", "LightStatusBar"}) {
      EXPECT_FALSE(Contains(source, fixedChoice)) << c.layout << ": " << fixedChoice;
    }
  }
  // The blank layout paints the colour it names, also behind the bars.
  EXPECT_TRUE(InOrder(Block(activity(withLayout("blank")), "fun BlankApp()"),
                      {"val background = MaterialTheme.colorScheme.background", "SystemBarIcons(background, background)",
                       ".fillMaxSize()\r\n            .background(background)\r\n            .systemBarsPadding()"}));
  EXPECT_TRUE(Contains(activity(withLayout("app_bar_tabs")), "NavigationBar(\r\n        containerColor = MaterialTheme.colorScheme.surface,"));

  // Dark icons where they contrast more: above the relative luminance at which the contrast ratios
  // of black, (L + 0.05) / 0.05, and of white, 1.05 / (L + 0.05), are equal.
  const std::string source = activity(SampleData());
  const auto threshold = matches(source, R"(private const val DARK_ICONS_ABOVE_LUMINANCE = ([0-9.]+)f)");
  ASSERT_EQ(threshold.size(), 1u);
  EXPECT_NEAR(std::stod(threshold[0]), std::sqrt(1.05 * 0.05) - 0.05, 0.001);
  EXPECT_TRUE(Contains(source, "background.luminance() > DARK_ICONS_ABOVE_LUMINANCE"));
  const std::string icons = Block(source, "private fun SystemBarIcons(");
  EXPECT_TRUE(Contains(icons, "DisposableEffect(activity, darkStatusIcons, darkNavigationIcons) {"));
  EXPECT_TRUE(InOrder(icons, {"statusBarStyle = if (darkStatusIcons) {", "SystemBarStyle.light(transparent, transparent)",
                              "SystemBarStyle.dark(transparent)", "navigationBarStyle = if (darkNavigationIcons) {",
                              "SystemBarStyle.light(transparent, NAVIGATION_BAR_DARK_SCRIM)", "SystemBarStyle.dark(transparent)"}));

  // While the splash shows, the platform's splash screen sets the bars for its own colour: the
  // layout under it sets them for itself, once.
  TemplateData splash = SampleData();
  splash.Splash.Enabled = true;
  EXPECT_EQ(Count(activity(splash), "SystemBarIcons("), 2u);
}

TEST(MainActivity, ListsTheHomePageThenTheInternalButtons) {
  TemplateData data = withLayout("app_bar");
  data.AppBarButtons = {
      navItem("About", "internal", "https://www.example.com/about", "about", "About"),
      navItem("Web", "external", "https://example.org/", "web", "Web"),
      navItem("Help", "internal", "https://www.example.com/help", "help", "Help"),
      navItem("Odd", "sparkle", "https://www.example.com/odd", "odd", "Odd"),
  };
  const std::string source = activity(data);
  EXPECT_TRUE(Contains(source, "private fun internalPages(): List<InternalPage> = listOf(\r\n"
                               "    InternalPage(WEBSITE_URL, APP_NAME, \"home\"),\r\n"
                               "    InternalPage(\"https://www.example.com/about\", \"About\", \"internal\"),\r\n"
                               "    InternalPage(\"https://www.example.com/help\", \"Help\", \"internal\"),\r\n)\r\n"))
      << source;
  // One button per app-bar button, in order, each running its own action.
  EXPECT_EQ(literalsAfter(source, "contentDescription = "), (Strings{"About", "Web", "Help", "Odd", "Back"}));
  EXPECT_EQ(matches(source, R"re(runAppBarButton\(context, pages, "(\w+)")re"),
            (Strings{"internal", "external", "internal", "sparkle"}));
  // An internal button shows the first page with its URL; the other types leave the app.
  EXPECT_TRUE(Contains(source, "pages.firstOrNull { it.url == url }?.let(showPage)"));
  const std::string actions = Block(source, "private fun launchItemAction(");
  for (const char* line : {
           "\"external\" -> {\r\n            // Web pages in their app or a Custom Tab, a page of the app's own site too.\r\n"
           "            openLinkOutside(context, url)\r\n            return true",
           "Intent.createChooser(send, \"Share via\") to \"Unable to share\"",
           "\"email\" -> Intent(Intent.ACTION_SENDTO, Uri.parse(\"mailto:$url\")) to \"No email app found\"",
           "\"call\" -> Intent(Intent.ACTION_DIAL, Uri.parse(\"tel:$url\")) to \"Unable to dial\"",
           "else -> return false",
       }) {
    EXPECT_TRUE(Contains(actions, line)) << line;
  }

  data.AppBarButtons.clear();
  const std::string none = activity(data);
  EXPECT_TRUE(Contains(none, "    InternalPage(WEBSITE_URL, APP_NAME, \"home\"),\r\n)\r\n"));
  EXPECT_TRUE(Contains(none, "private fun AppBarActions(pages: List<InternalPage>, showPage: (InternalPage) -> Unit) {\r\n}"));
}

TEST(MainActivity, TitlesFollowThePageOnlyWhenAsked) {
  for (const char* layout : {"app_bar_tabs", "app_bar_drawer"}) {
    for (const bool showPageTitle : {true, false}) {
      for (const bool preserve : {true, false}) {
        TemplateData data = withLayout(layout);
        data.ShowPageTitle = showPageTitle;
        data.PreserveTabState = preserve;
        data.NavigationItems[0].Route = "start_here";
        const std::string source = activity(data);
        EXPECT_TRUE(Contains(source, "private const val FIRST_ROUTE = \"start_here\"\r\n"));
        EXPECT_TRUE(Contains(source, fmt::format("private const val SHOW_PAGE_TITLE = {}\r\n", showPageTitle)));
        EXPECT_TRUE(Contains(source, fmt::format("private const val PRESERVE_TAB_STATE = {}\r\n", preserve)));
        EXPECT_TRUE(Contains(source, "    val itemName = if (route == FIRST_ROUTE) APP_NAME else label\r\n"
                                     "    return if (SHOW_PAGE_TITLE) pageTitle.ifEmpty { itemName } else itemName\r\n"));
        // An internal page shows its label; each item's page keeps its own title, and a title
        // that is missing keeps the last one.
        EXPECT_TRUE(Contains(source, "val title = if (showingButtonPage) {\r\n        selectedPage.label\r\n"));
        EXPECT_TRUE(Contains(source, "itemTitle(" + std::string(data.IsTabs ? "selectedTab" : "selectedItem") +
                                         ".route, " + (data.IsTabs ? "selectedTab" : "selectedItem") + ".label, shown.title)"));
        EXPECT_TRUE(Contains(source, "onTitleReceived = { received -> received?.let { state.title = it } }"));
      }
    }
  }
  TemplateData empty = withLayout("app_bar_tabs");
  empty.NavigationItems.clear();
  EXPECT_FALSE(AppEngine().Render("MainActivity.kt.tmpl", android::appdata::ToValue(empty))) << "tabs need a first item";
}

TEST(MainActivity, NamesTabsAndDrawerItemsByTheirClassName) {
  for (const char* layout : {"app_bar_tabs", "app_bar_drawer"}) {
    TemplateData data = withLayout(layout);
    data.NavigationItems = {
        navItem("Home", "internal", "https://www.example.com/", "home", "Home"),
        navItem("My orders!", "internal", "https://www.example.com/orders", "my_orders", "MyOrders"),
        navItem("My orders?", "call\"quoted\" $x", "+1555", "my_orders_1", "MyOrders2"),
        navItem("24/7", "email", "help@example.com", "247", "Item247"),
    };
    const std::string source = activity(data);
    const std::string itemClass = data.IsTabs ? "TabItem" : "DrawerItem";
    EXPECT_EQ(matches(source, R"(\n    data object (\w+) : )" + itemClass + R"(\()"),
              (Strings{"Home", "MyOrders", "MyOrders2", "Item247"}))
        << layout;
    EXPECT_EQ(matches(source, R"(\n    )" + itemClass + R"(\.(\w+),)"), (Strings{"Home", "MyOrders", "MyOrders2", "Item247"}));
    // Action types are string literals holding the configured text.
    EXPECT_EQ(literalsAfter(source, "        actionType = "), (Strings{"internal", "internal", "call\"quoted\" $x", "email"}));
    EXPECT_EQ(literalsAfter(source, "\n        label = "), (Strings{"Home", "My orders!", "My orders?", "24/7"}));

    // Each item's branch: a web view for the first item and internal ones, a placeholder otherwise.
    const Strings branches = matches(source, itemClass + R"(\.(\w+ -> \w+)\()");
    if (data.IsTabs) {
      EXPECT_EQ(branches, (Strings{"Home -> page", "MyOrders -> page", "MyOrders2 -> TabPlaceholder",
                                   "Item247 -> TabPlaceholder"}));
      EXPECT_TRUE(Contains(source, "text = \"Tap the ${tab.label} tab to ${tab.actionType}\""));
      EXPECT_TRUE(Contains(source, "color = MaterialTheme.colorScheme.onSurface.copy(alpha = 0.6f)"));
    } else {
      EXPECT_EQ(branches, (Strings{"Home -> page", "MyOrders -> page", "MyOrders2 -> MyOrders2Screen",
                                   "Item247 -> Item247Screen"}));
      // A placeholder screen for every item after the first.
      EXPECT_EQ(matches(source, R"(\r\nfun (\w+Screen)\(\) \{)"), (Strings{"MyOrdersScreen", "MyOrders2Screen", "Item247Screen"}));
      EXPECT_EQ(literalsAfter(source, "\n        Text(text = "), (Strings{"My orders! Screen", "My orders? Screen", "24/7 Screen"}));
      // The first item shows the website, the others their own URL.
      EXPECT_EQ(matches(source, R"(DrawerItem\.\w+ -> page\(([\w.]+)\))"), (Strings{"WEBSITE_URL", "item.url"}));
    }
  }
}

TEST(MainActivity, DrawsTheDrawerSheetAndHeaderOfItsMode) {
  struct Case {
    const char* name;
    void (*edit)(TemplateData&);
    Strings present, absent;
  };
  const Case cases[] = {
      {"image, dark text, both logos, size 0",
       [](TemplateData& d) {
         d.Drawer.Mode = "image";
         d.Drawer.HasBackgroundImage = true;
         d.Drawer.HasLogoDark = true;
         d.Drawer.LogoSize = 0;
         d.Drawer.TextColorMode = "dark";
         d.Drawer.ScrimColor = "FFFFFF";
         d.Drawer.ScrimOpacity = "0.7";
       },
       {"ResourceImage(\r\n                        id = R.drawable.drawer_background,", "contentDescription = \"Drawer background\"",
        "contentScale = ContentScale.Crop", ".background(Color(0xFFFFFFFF).copy(alpha = 0.7f))",
        "id = if (isSystemInDarkTheme()) R.drawable.drawer_logo_dark else R.drawable.drawer_logo_light,",
        "private val DRAWER_LOGO_SIZE = 100.dp", "color = Color.Black,"},
       {"drawerContainerColor", "color = Color.White"}},
      {"image, light text, no logo downloaded",
       [](TemplateData& d) {
         d.Drawer.Mode = "image";
         d.Drawer.HasBackgroundImage = true;
         d.Drawer.HasLogoLight = false;
       },
       {".background(Color(0xFF000000).copy(alpha = 0.4f))", "color = Color.White,"},
       {"drawer_logo", "DRAWER_LOGO_SIZE", "Spacer(modifier = Modifier.height(16.dp))"}},
      {"image that did not download", [](TemplateData& d) { d.Drawer.Mode = "image"; },
       {"ModalDrawerSheet(drawerState = drawerState) {\r\n                drawerEntries()"},
       {"drawer_background", "color = Color.", "drawerContainerColor"}},
      {"colour", [](TemplateData&) {},
       {"ModalDrawerSheet(drawerState = drawerState, drawerContainerColor = Color(0xFF1C1B1F))", "R.drawable.drawer_logo_light",
        "private val DRAWER_LOGO_SIZE = 96.coerceIn(48, 160).dp", "text = \"Corner Shop\"", "text = \"Open every day\"",
        "MaterialTheme.typography.headlineSmall", "MaterialTheme.typography.bodyMedium"},
       {"drawer_background", "drawer_logo_dark", "color = Color."}},
      {"colour left empty", [](TemplateData& d) { d.Drawer.BackgroundColor = ""; },
       {"ModalDrawerSheet(drawerState = drawerState) {\r\n                drawerEntries()"}, {"drawerContainerColor"}},
      {"dark logo only, no texts",
       [](TemplateData& d) {
         d.Drawer.Mode = "";
         d.Drawer.HasLogoLight = false;
         d.Drawer.HasLogoDark = true;
         d.Drawer.Title = "";
         d.Drawer.Subtitle = "";
       },
       {"id = R.drawable.drawer_logo_dark,", "contentDescription = \"Drawer logo\""},
       {"drawer_logo_light", "headlineSmall", "bodyMedium", "drawerContainerColor"}},
      // The configured texts show without the logo as well.
      {"logo switched off", [](TemplateData& d) { d.Drawer.LogoEnabled = false; },
       {"text = \"Corner Shop\"", "text = \"Open every day\"", "MaterialTheme.typography.bodyMedium"},
       {"drawer_logo", "DRAWER_LOGO_SIZE", "text = APP_NAME"}},
      {"logo switched off, subtitle only",
       [](TemplateData& d) {
         d.Drawer.LogoEnabled = false;
         d.Drawer.Title = "";
       },
       {"text = \"Open every day\""}, {"drawer_logo", "text = \"Corner Shop\"", "text = APP_NAME"}},
      {"nothing to show: the app's name",
       [](TemplateData& d) {
         d.Drawer.LogoEnabled = false;
         d.Drawer.Title = "";
         d.Drawer.Subtitle = "";
       },
       {"        Text(\r\n            text = APP_NAME,\r\n            style = MaterialTheme.typography.headlineSmall,\r\n"
        "        )\r\n    }\r\n    Spacer(modifier = Modifier.height(12.dp))"},
       {"drawer_logo", "Open every day", "color = Color."}},
      {"nothing to show on an image: the app's name in its text colour",
       [](TemplateData& d) {
         d.Drawer.Mode = "image";
         d.Drawer.HasBackgroundImage = true;
         d.Drawer.HasLogoLight = false;
         d.Drawer.Title = "";
         d.Drawer.Subtitle = "";
       },
       {"            text = APP_NAME,\r\n            style = MaterialTheme.typography.headlineSmall,\r\n"
        "            color = Color.White,"},
       {"drawer_logo", "Open every day"}},
  };
  for (const auto& c : cases) {
    TemplateData data = withLayout("app_bar_drawer");
    c.edit(data);
    const std::string source = activity(data);
    for (const auto& part : c.present) EXPECT_TRUE(Contains(source, part)) << c.name << ": " << part;
    for (const auto& part : c.absent) EXPECT_FALSE(Contains(source, part)) << c.name << ": " << part;
    EXPECT_TRUE(Contains(source, "selectedContainerColor = Color.Transparent")) << c.name;
    EXPECT_TRUE(Contains(source, "scope.launch { drawerState.close() }")) << c.name;
    // Every sheet takes the back key while it is open, and a long list scrolls.
    EXPECT_FALSE(Contains(source, "ModalDrawerSheet {")) << c.name;
    EXPECT_TRUE(Contains(source, "Column(modifier = Modifier.verticalScroll(rememberScrollState())) {")) << c.name;
    EXPECT_TRUE(Contains(source, "Icon(Icons.Default.Menu, contentDescription = \"Menu\")")) << c.name;
  }
}

TEST(MainActivity, ColoursFallBackToTheThemeWhenLeftEmpty) {
  for (const char* layout : {"app_bar_tabs", "app_bar_drawer"}) {
    const std::string source = activity(withLayout(layout));
    EXPECT_TRUE(Contains(source, "(if (isSystemInDarkTheme()) text_color_dark else text_color_light)\r\n"
                                 "        .takeOrElse { MaterialTheme.colorScheme.onPrimaryContainer }"));
    EXPECT_TRUE(Contains(source, "containerColor = MaterialTheme.colorScheme.primaryContainer,"));
    const std::string active = std::string(layout) == "app_bar_tabs" ? "active_tab_color" : "drawer_active_color";
    const std::string inactive = std::string(layout) == "app_bar_tabs" ? "tab_icon_color" : "drawer_icon_color";
    EXPECT_TRUE(Contains(source, fmt::format("(if (darkTheme) {0}_dark else {0}_light)\r\n", active))) << layout;
    EXPECT_TRUE(Contains(source, fmt::format("(if (darkTheme) {0}_dark else {0}_light)\r\n", inactive))) << layout;
    EXPECT_EQ(Count(source, ".takeOrElse {"), 3u) << layout;
  }
}

// The back arrow steps back in a page's history while it is past its first page; on a button's page
// it returns to the page under it at the start of the history too. The back key does the same
// at the start of a history: from a button's page to the page under it, from another tab or
// drawer item to the first; only from the first does it leave the app. The open drawer takes it
// first (it closes), and a page kept alive behind another never gets it.
TEST(MainActivity, BackGoesHomeBeforeItLeavesTheApp) {
  struct Case {
    const char* layout;
    Strings handlers;  // the layout's own BackHandler conditions, in order
    const char* home;  // what the last one does
  };
  const Case cases[] = {
      {"app_bar", {"selectedPage.type == \"internal\" && !shown.canGoBack"}, "selectedPage = pages.first()"},
      {"app_bar_tabs", {"!shown.canGoBack && (showingButtonPage || selectedTab != tabItems.first())"},
       "} else {\r\n            selectedTab = tabItems.first()"},
      {"app_bar_drawer",
       {"drawerOpen", "!drawerOpen && !shown.canGoBack && (showingButtonPage || selectedItem != drawerItems.first())"},
       "} else {\r\n            selectedItem = drawerItems.first()"},
  };
  for (const auto& c : cases) {
    const std::string source = activity(withLayout(c.layout));
    EXPECT_EQ(matches(source, R"(\n    BackHandler\(enabled = (.+)\) \{)"), c.handlers) << c.layout;
    EXPECT_TRUE(Contains(source, std::string("        ") + c.home + "\r\n")) << c.layout;
    EXPECT_TRUE(Contains(source, "url.trimEnd('/').substringBefore('?').substringBefore('#')")) << c.layout;
    EXPECT_TRUE(Contains(source, "return current == baseUrl || current == \"$baseUrl/\"")) << c.layout;
    EXPECT_TRUE(Contains(Block(source, "fun onUrlChanged("), "if (baseUrl.isEmpty()) baseUrl = normalizeUrl(newUrl)")) << c.layout;
    EXPECT_TRUE(Contains(Block(source, "val canStepBack: Boolean"), "get() = canGoBack && !isAtBaseUrl(url, baseUrl)")) << c.layout;
    EXPECT_FALSE(Contains(source, "HomeButton")) << c.layout;
    if (std::string_view(c.layout) != "app_bar_drawer") {
      EXPECT_TRUE(Contains(source, "showingButtonPage -> BackButton {\r\n") ||
                  Contains(source, "selectedPage.type == \"internal\" -> BackButton {\r\n"))
          << c.layout;
      EXPECT_TRUE(Contains(source, "if (shown.canStepBack) {\r\n                                shown.webView?.goBack()\r\n"
                                   "                            } else {\r\n                                selectedPage = pages.first()"))
          << c.layout;
    } else {
      EXPECT_TRUE(Contains(source, "val drawerOpen = drawerState.isOpen || drawerState.targetValue == DrawerValue.Open"));
      EXPECT_EQ(Count(source, "backEnabled = !drawerOpen,"), 2u);
    }
  }
  const std::string webView = Render("WebView.kt.tmpl", SampleData());
  EXPECT_TRUE(Contains(webView, "BackHandler(enabled = canGoBack && shown && backEnabled) {"));
}

// With preservation on, the pages of the last three tabs or drawer items shown stay composed, live:
// the one on show on top, drawn and touched alone, the others hidden behind it; without it only
// the selected one. A button's page lies over them all.
TEST(MainActivity, KeepsTheLastPagesAliveWithPreservation) {
  for (const char* layout : {"app_bar_tabs", "app_bar_drawer"}) {
    const std::string source = activity(withLayout(layout));
    EXPECT_TRUE(Contains(source, "private const val LIVE_PAGES = 3\r\n")) << layout;
    EXPECT_TRUE(Contains(source, "(recent.filter { it != selected } + selected).takeLast(limit.coerceAtLeast(1))")) << layout;
    EXPECT_TRUE(Contains(source, "val live = livePages(recent, selected, if (PRESERVE_TAB_STATE) LIVE_PAGES else 1)")) << layout;
    EXPECT_TRUE(InOrder(Block(source, "private fun Modifier.livePage("),
                        {".zIndex(if (shown) 1f else 0f)", ".alpha(if (shown) 1f else 0f)"}))
        << layout;
    const std::string items = std::string_view(layout) == "app_bar_tabs" ? "tabItems" : "drawerItems";
    EXPECT_TRUE(Contains(source, items + ".filter { it.route in livePages }.forEach {")) << layout;
    EXPECT_TRUE(Contains(source, "Box(modifier = Modifier.fillMaxSize().zIndex(2f)) {")) << layout;
  }
  // Hidden, the page's view is neither drawn nor touched, and the pending page goes to the one on show.
  const std::string webView = Render("WebView.kt.tmpl", SampleData());
  EXPECT_TRUE(Contains(webView, "refreshLayout.visibility = if (shown) View.VISIBLE else View.INVISIBLE"));
  EXPECT_TRUE(Contains(activity(SampleData()), "if (pendingPage != null && shown) activity?.takePendingPage()?.let { view.loadUrl(it) }"));
}

// The keyboard pushes the page's content up in every layout (the manifest's adjustResize with the
// insets of the keyboard past those already padded), and the tabs make way while it shows.
TEST(MainActivity, KeepsFieldsAboveTheKeyboard) {
  for (const char* layout : {"blank", "app_bar", "app_bar_tabs", "app_bar_drawer"}) {
    const std::string source = activity(withLayout(layout));
    if (std::string_view(layout) == "blank") {
      EXPECT_TRUE(InOrder(Block(source, "fun BlankApp()"), {".systemBarsPadding()", ".imePadding()"})) << layout;
    } else {
      EXPECT_TRUE(Contains(source, ".padding(innerPadding)\r\n")) << layout;
      EXPECT_TRUE(InOrder(source, {".padding(innerPadding)", ".consumeWindowInsets(innerPadding)", ".imePadding()"}))
          << layout;
    }
    EXPECT_EQ(Contains(source, "if (!WindowInsets.isImeVisible) {\r\n                TabBar("),
              std::string_view(layout) == "app_bar_tabs")
        << layout;
  }
}

// --- MainActivity.kt: device services ----------------------------------------------------------

// At start-up the app asks for the permissions of its features that the user has not decided on:
// each at most once per install (the system's answers are recorded), none granted already, and no
// explanation dialog at every launch. Media permissions are never asked for: images come from the
// photo picker.
TEST(MainActivity, RequestsUndecidedPermissionsOncePerInstall) {
  struct Case {
    const char* name;
    void (*edit)(TemplateData&);
    Strings permissions;  // in order, with the API conditions ("<TIRAMISU") that guard them
  };
  const Case cases[] = {
      {"camera", [](TemplateData& d) { d.Permissions.Camera = true; }, {"CAMERA"}},
      {"location", [](TemplateData& d) { d.Permissions.Location = true; },
       {"ACCESS_FINE_LOCATION", "ACCESS_COARSE_LOCATION"}},
      {"storage", [](TemplateData& d) { d.Permissions.Storage = true; },
       {"<TIRAMISU", "READ_EXTERNAL_STORAGE", "<=P", "WRITE_EXTERNAL_STORAGE"}},
      {"record audio", [](TemplateData& d) { d.Permissions.RecordAudio = true; }, {"RECORD_AUDIO"}},
      {"contacts", [](TemplateData& d) { d.Permissions.ReadContacts = true; }, {"READ_CONTACTS"}},
      {"firebase", [](TemplateData& d) { d.FirebaseEnabled = true; }, {">=TIRAMISU", "POST_NOTIFICATIONS"}},
      {"all",
       [](TemplateData& d) {
         d.Permissions = {true, true, true, true, true, true};
         d.FirebaseEnabled = true;
       },
       {"CAMERA", "ACCESS_FINE_LOCATION", "ACCESS_COARSE_LOCATION", "<TIRAMISU", "READ_EXTERNAL_STORAGE", "<=P",
        "WRITE_EXTERNAL_STORAGE", "RECORD_AUDIO", "READ_CONTACTS", ">=TIRAMISU", "POST_NOTIFICATIONS"}},
  };
  for (const auto& c : cases) {
    TemplateData data = SampleData();
    c.edit(data);
    const std::string source = activity(data);
    const std::string request = Block(source, "private fun requestStartupPermissions()");
    ASSERT_FALSE(request.empty()) << c.name;
    Strings found;
    const std::regex re(R"(Build\.VERSION\.SDK_INT ([<>=]+) Build\.VERSION_CODES\.(\w+)|Manifest\.permission\.(\w+))");
    for (auto it = std::sregex_iterator(request.begin(), request.end(), re); it != std::sregex_iterator(); ++it) {
      found.push_back((*it)[3].matched ? (*it)[3].str() : (*it)[1].str() + (*it)[2].str());
    }
    EXPECT_EQ(found, c.permissions) << c.name << "\n" << request;
    EXPECT_TRUE(InOrder(request, {"val undecided = permissions.filter { !isGranted(it) && !wasAsked(it) }",
                                  "if (undecided.isNotEmpty()) {", "askForPermissions(undecided) {}"}))
        << c.name;
    for (const char* gone : {"Permissions Required", "rationale +=", "READ_MEDIA_"}) {
      EXPECT_FALSE(Contains(source, gone)) << c.name << ": " << gone;
    }
  }
  // Vibration needs no request.
  TemplateData vibrate = SampleData();
  vibrate.Permissions.Vibrate = true;
  EXPECT_FALSE(Contains(activity(vibrate), "requestStartupPermissions"));

  // Every answer of the system is recorded, in preferences of their own that a page cannot touch.
  const std::string source = activity(SampleData());
  EXPECT_TRUE(Contains(source, "private const val PERMISSION_RECORD_PREFERENCES = \"app_permissions_asked\""));
  EXPECT_TRUE(Contains(source, "private fun wasAsked(permission: String): Boolean = permissionRecord.getBoolean(permission, false)"));
  // The system shows one request at a time; one made meanwhile waits for it. It is answered then
  // when that request answered its permissions (or one is granted), and else asked for next, so
  // that no caller is refused a permission it was never asked for, and none is asked twice.
  EXPECT_TRUE(InOrder(Block(source, "private fun askForPermissions("),
                      {"queuedWaiters += PermissionWaiter(permissions, callback)", "if (askedWaiters == null) askQueuedWaiters()"}));
  EXPECT_TRUE(InOrder(Block(source, "private fun askQueuedWaiters()"),
                      {"val waiters = queuedWaiters.toList()", "queuedWaiters.clear()", "askedWaiters = waiters",
                       "permissionsLauncher.launch(waiters.flatMap { it.permissions }.distinct().toTypedArray())"}));
  EXPECT_TRUE(InOrder(Block(source, "private fun onPermissionsResult("),
                      {"permissionRecord.edit {", "for (permission in results.keys) putBoolean(permission, true)",
                       "val (settled, unasked) = queuedWaiters.partition { waiter ->",
                       "waiter.permissions.any(::isGranted) || waiter.permissions.all { it in results }",
                       "val answered = askedWaiters.orEmpty() + settled", "askedWaiters = null", "queuedWaiters.clear()",
                       "queuedWaiters += unasked", "if (queuedWaiters.isNotEmpty()) askQueuedWaiters()",
                       "for (waiter in answered) {", "waiter.callback(waiter.permissions.any(::isGranted))"}));
  EXPECT_EQ(Count(source, "permissionsLauncher.launch("), 1u);
  // A page's camera, microphone and location requests (and a file input's capture) go through the
  // same request, and are recorded with it.
  EXPECT_TRUE(InOrder(Block(source, "fun requestPagePermissions("),
                      {"val missing = permissions.filterNot(::isGranted)", "callback(permissions.associateWith { true })",
                       "askForPermissions(missing) { callback(permissions.associateWith(::isGranted)) }"}));
  EXPECT_EQ(Count(source, "Launcher.launch(missing"), 0u);
}

// A page's permission request: granted already (any of the permissions: approximate location is
// enough) answers at once; after a refusal the rationale comes first; after a refusal for good,
// when Android would not ask again, the dialog offers the app's settings page and the answer
// follows the return from it.
TEST(MainActivity, AsksForAPagesPermissionOrOffersTheSettings) {
  const std::string source = activity(SampleData());
  const std::string request = Block(source, "fun requestPermissionWithRationale(");
  EXPECT_TRUE(Contains(request, "permissions: List<String>,\r\n        rationale: String,\r\n        callback: (Boolean) -> Unit,"));
  EXPECT_TRUE(InOrder(request, {
      "permissions.isEmpty() || permissions.any(::isGranted) -> callback(true)",
      "permissions.any(::shouldShowRequestPermissionRationale) ->",
      ".setMessage(rationale)", ".setPositiveButton(\"Grant\") { _, _ -> askForPermissions(permissions, callback) }",
      ".setNegativeButton(\"Deny\") { _, _ -> callback(false) }",
      "permissions.all(::wasAsked) ->",
      ".setMessage(\"$rationale. You can allow it in the app's settings.\")",
      ".setPositiveButton(\"Open Settings\") { _, _ -> openAppSettings(PermissionWaiter(permissions, callback)) }",
      ".setNegativeButton(\"Not Now\") { _, _ -> callback(false) }",
      "else -> askForPermissions(permissions, callback)"}));
  EXPECT_EQ(Count(request, ".setCancelable(false)"), 2u);
  EXPECT_TRUE(Contains(Block(source, "private fun openAppSettings("),
                       "settingsLauncher.launch(Intent(Settings.ACTION_APPLICATION_DETAILS_SETTINGS, Uri.parse(\"package:$packageName\")))"));
  EXPECT_TRUE(InOrder(Block(source, "private fun onReturnFromSettings()"),
                      {"settingsWaiter = null", "waiter.callback(waiter.permissions.any(::isGranted))"}));
  EXPECT_TRUE(Contains(source, "registerForActivityResult(ActivityResultContracts.StartActivityForResult()) {\r\n"
                               "            onReturnFromSettings()"));
}

TEST(MainActivity, OffersTheDeviceServicesOfItsFeatures) {
  struct Case {
    const char* name;
    void (*edit)(TemplateData&);
    Strings operations;
  };
  const Strings always = {"requestPermissionWithRationale", "requestPagePermissions", "chooseFiles",
                          "copyToClipboard", "saveData", "getData", "removeData"};
  const Case cases[] = {
      {"none", [](TemplateData&) {}, {}},
      {"location", [](TemplateData& d) { d.Permissions.Location = true; }, {"getCurrentLocation"}},
      {"camera", [](TemplateData& d) { d.Permissions.Camera = true; }, {"takePhoto"}},
      {"storage", [](TemplateData& d) { d.Permissions.Storage = true; }, {"pickImage"}},
      {"firebase", [](TemplateData& d) { d.FirebaseEnabled = true; }, {"getPushToken"}},
  };
  for (const auto& c : cases) {
    TemplateData data = SampleData();
    c.edit(data);
    const std::string source = activity(data);
    Strings want = {"onPageShown", "takePendingPage", "requestPermissionWithRationale", "requestPagePermissions", "chooseFiles"};
    for (const auto& operation : c.operations) {
      if (operation != "getPushToken") want.push_back(operation);
    }
    want.insert(want.end(), always.begin() + 3, always.end());
    if (data.FirebaseEnabled) want.push_back("getPushToken");
    want.insert(want.end(), {"attach", "onUrlChanged"});  // of the pages' state (PageState)
    EXPECT_EQ(matches(source, R"(\n    fun (\w+)\()"), want) << c.name;
    // The result launchers of the bridge, the page's requests and its file inputs, whatever the
    // features: one permission request for them all, the settings page, the photo picker for the
    // gallery; the camera adds the capture of a file input.
    const std::pair<const char*, size_t> launchers[] = {
        {"RequestMultiplePermissions()", 1}, {"RequestPermission()", 0}, {"StartActivityForResult()", 2},
        {"PickVisualMedia()", 1},           {"GetContent()", 0},         {"OpenDocument()", 1},
        {"OpenMultipleDocuments()", 1},     {"TakePicture()", 1}};
    for (const auto& [contract, count] : launchers) {
      EXPECT_EQ(Count(source, fmt::format("registerForActivityResult(ActivityResultContracts.{})", contract)), count)
          << c.name << " " << contract;
    }
  }

  TemplateData data = SampleData();
  data.Permissions = {true, true, true, true, true, true};
  data.FirebaseEnabled = true;
  data.AppID = data.PackageName = "com.example.corner_shop.app";
  const std::string source = activity(data);
  for (const char* part : {
           "private const val PUSH_TOPIC = \"com_example_corner_shop_app\"",
           "Log.d(\"FCM\", \"Subscribed to topic: $PUSH_TOPIC\")",
           "Log.e(\"FCM\", \"Failed to subscribe to topic: $PUSH_TOPIC\")",
           "private const val BRIDGE_DATA_PREFERENCES = \"app_bridge_data\"",
           "File.createTempFile(\"photo_${System.currentTimeMillis()}\", \".jpg\", captureDir())",
           "FileProvider.getUriForFile(this, \"$packageName.fileprovider\", file)",
           "pickImageLauncher.launch(PickVisualMediaRequest(ActivityResultContracts.PickVisualMedia.ImageOnly))",
           "image.compress(Bitmap.CompressFormat.JPEG, JPEG_QUALITY, bytes)",
           "private const val JPEG_QUALITY = 85",
           "Base64.encodeToString(bytes.toByteArray(), Base64.NO_WRAP)",
           "ClipData.newPlainText(\"AppBridge\", text)",
           "fusedLocationClient.getCurrentLocation(priority, cancellation.token)",
           ".setTitle(\"Permission Required\")",
           "println(\"$permission = $granted\")",
       }) {
    EXPECT_TRUE(Contains(source, part)) << part;
  }
  data.AppID = data.PackageName = "shop";
  EXPECT_TRUE(Contains(activity(data), "private const val PUSH_TOPIC = \"shop\""));
}

// The corners of a 2 x 1 pixel stored image, top-left and top-right, after the turns and mirrors
// that uprightWithin applies for an EXIF orientation: mapped as Android's Matrix maps points (y
// downwards, postRotate turning clockwise on the screen), then moved so that the bounding box
// starts at the origin, as Bitmap.createBitmap places its result. Named as the corners of the
// upright image: "TL", "TR", "BL", "BR".
std::pair<std::string, std::string> uprightCorners(const Strings& operations) {
  struct Point {
    double x, y;
  };
  std::vector<Point> corners = {{0, 0}, {2, 0}, {0, 1}, {2, 1}};
  const std::regex operation(R"((postRotate|postScale)\((-?[0-9.]+)f(?:, (-?[0-9.]+)f)?\))");
  for (const auto& text : operations) {
    std::smatch m;
    EXPECT_TRUE(std::regex_match(text, m, operation)) << text;
    for (auto& p : corners) {
      if (m[1] == "postRotate") {
        const double a = std::stod(m[2]) * M_PI / 180;
        p = {std::round(p.x * std::cos(a) - p.y * std::sin(a)), std::round(p.x * std::sin(a) + p.y * std::cos(a))};
      } else {
        p = {p.x * std::stod(m[2]), p.y * std::stod(m[3])};
      }
    }
  }
  double minX = corners[0].x, minY = corners[0].y, maxX = minX, maxY = minY;
  for (const auto& p : corners) {
    minX = std::min(minX, p.x), minY = std::min(minY, p.y), maxX = std::max(maxX, p.x), maxY = std::max(maxY, p.y);
  }
  auto name = [&](const Point& p) {
    return std::string(p.y == minY ? "T" : "B") + (p.x == minX ? "L" : "R");
  };
  return {name(corners[0]), name(corners[1])};
}

// Photos and images reach pages upright and bounded: decoded at a reduced size first (a 50
// megapixel photo never takes its full size in memory), turned by the photo's EXIF orientation as
// EXIF defines it, scaled to at most 2048 pixels a side and encoded at quality 85.
TEST(MainActivity, HandsPagesUprightImagesOfBoundedSize) {
  TemplateData data = SampleData();
  data.Permissions.Camera = data.Permissions.Storage = true;
  const std::string source = activity(data);
  EXPECT_TRUE(Contains(source, "private const val MAX_IMAGE_SIDE_PX = 2048\r\n"));
  EXPECT_TRUE(Contains(source, "private const val JPEG_QUALITY = 85\r\n"));
  const size_t encode = source.find("private fun encodeAsJpegBase64(");
  EXPECT_TRUE(InOrder(source.substr(encode, source.find("private fun exifOrientationOf(") - encode), {
      "BitmapFactory.Options().apply { inJustDecodeBounds = true }",
      "BitmapFactory.decodeStream(it, null, bounds)",
      "if (bounds.outWidth <= 0 || bounds.outHeight <= 0) {",
      "inSampleSize = sampleSizeFor(bounds.outWidth, bounds.outHeight)",
      "BitmapFactory.decodeStream(it, null, options)",
      "val image = uprightWithin(decoded, exifOrientationOf(uri), MAX_IMAGE_SIDE_PX)",
      "image.compress(Bitmap.CompressFormat.JPEG, JPEG_QUALITY, bytes)",
      "catch (e: OutOfMemoryError) {"}));
  // The reduction halves while the longer side stays at least the bound.
  EXPECT_TRUE(Contains(Block(source, "internal fun sampleSizeFor("),
                       "while (longer / (sampleSize * 2) >= MAX_IMAGE_SIDE_PX) {\r\n        sampleSize *= 2"));
  EXPECT_TRUE(Contains(source, "ExifInterface(it).getAttributeInt(ExifInterface.TAG_ORIENTATION, ExifInterface.ORIENTATION_NORMAL)"));

  const std::string upright = Block(source, "internal fun uprightWithin(");
  EXPECT_TRUE(InOrder(upright, {"if (longer > maxSide) {", "val scale = maxSide.toFloat() / longer", "matrix.setScale(scale, scale)",
                                "when (orientation) {", "if (matrix.isIdentity) return bitmap",
                                "Bitmap.createBitmap(bitmap, 0, 0, bitmap.width, bitmap.height, matrix, true)"}));
  // Each orientation's operations, in order.
  std::map<std::string, Strings> operations;
  std::string current;
  const std::string table = Block(upright, "when (orientation)");
  const std::regex entry(R"(ExifInterface\.ORIENTATION_(\w+) ->|matrix\.(post\w+\([^)]*\)))");
  for (auto it = std::sregex_iterator(table.begin(), table.end(), entry); it != std::sregex_iterator(); ++it) {
    if ((*it)[1].matched) {
      current = (*it)[1].str();
      operations[current];
    } else {
      operations[current].push_back((*it)[2].str());
    }
  }
  // Where the stored top-left and top-right corners belong, by the EXIF definition of each value
  // (where the stored first row and first column are to be seen).
  const std::map<std::string, std::pair<std::string, std::string>> exif = {
      {"FLIP_HORIZONTAL", {"TR", "TL"}}, {"ROTATE_180", {"BR", "BL"}}, {"FLIP_VERTICAL", {"BL", "BR"}},
      {"TRANSPOSE", {"TL", "BL"}},       {"ROTATE_90", {"TR", "BR"}},  {"TRANSVERSE", {"BR", "TR"}},
      {"ROTATE_270", {"BL", "TL"}},
  };
  EXPECT_EQ(operations.size(), exif.size());
  for (const auto& [orientation, corners] : exif) {
    ASSERT_TRUE(operations.contains(orientation)) << orientation;
    EXPECT_EQ(uprightCorners(operations[orientation]), corners) << orientation;
  }
  EXPECT_EQ(uprightCorners({}), std::make_pair(std::string("TL"), std::string("TR")));

  // The photo leaves the cache once encoded, or at once when the capture fails.
  EXPECT_TRUE(Contains(Block(source, "private fun onPictureTaken("), "deliverImage(uri, callback) { file?.delete() }"));
}

// A new photo, image or location request settles the one still waiting (rejected as superseded)
// instead of leaving its promise pending; a location request that was replaced answers no more.
TEST(MainActivity, ANewerRequestSettlesTheOneItReplaces) {
  TemplateData data = SampleData();
  data.Permissions.Camera = data.Permissions.Storage = data.Permissions.Location = true;
  const std::string source = activity(data);
  EXPECT_TRUE(InOrder(Block(source, "fun takePhoto("),
                      {"photoCallback?.invoke(DeviceResult.Superseded)", "photoCallback = callback", "takePictureLauncher.launch(uri)"}));
  EXPECT_TRUE(InOrder(Block(source, "fun pickImage("), {"imagePickerCallback?.invoke(DeviceResult.Superseded)",
                                                        "imagePickerCallback = callback", "pickImageLauncher.launch("}));
  EXPECT_TRUE(InOrder(Block(source, "fun getCurrentLocation("), {
      "locationCallback?.invoke(DeviceResult.Superseded)", "locationCancellation?.cancel()",
      "val cancellation = CancellationTokenSource()", "locationCallback = callback", "locationCancellation = cancellation",
      "getCurrentLocation(priority, cancellation.token).addOnCompleteListener { task ->",
      "if (locationCancellation !== cancellation) return@addOnCompleteListener"}));

  const std::string native = bridge(data);
  EXPECT_TRUE(Contains(native, "private const val SUPERSEDED = \"Superseded by a newer request\""));
  EXPECT_EQ(Count(native, "DeviceResult.Superseded -> errorAnswer(SUPERSEDED)"), 2u);  // location, and photo or image
  EXPECT_TRUE(Contains(native, "activity.takePhoto { result -> reply.send(imageAnswer(result, \"Failed to capture photo\")) }"));
  EXPECT_TRUE(Contains(native, "activity.pickImage { result -> reply.send(imageAnswer(result, \"Failed to pick image\")) }"));
  EXPECT_FALSE(Contains(bridge(SampleData()), "SUPERSEDED"));
}

// A user who allows only approximate location gets an approximate position, not a failure.
TEST(MainActivity, ApproximateLocationIsEnough) {
  TemplateData data = SampleData();
  data.Permissions.Location = true;
  const std::string location = Block(activity(data), "fun getCurrentLocation(");
  EXPECT_TRUE(InOrder(location, {
      "val precise = isGranted(Manifest.permission.ACCESS_FINE_LOCATION)",
      "if (!precise && !isGranted(Manifest.permission.ACCESS_COARSE_LOCATION)) {",
      "val priority = if (precise) Priority.PRIORITY_HIGH_ACCURACY else Priority.PRIORITY_BALANCED_POWER_ACCURACY"}));
  const std::string native = bridge(data);
  EXPECT_TRUE(Contains(Block(native, "fun getLocation("),
                       "if (!isGranted(Manifest.permission.ACCESS_FINE_LOCATION) && !isGranted(Manifest.permission.ACCESS_COARSE_LOCATION)) {"));
  // hasPermission and requestPermission: either of the two; Android 12 and later want both asked together.
  EXPECT_TRUE(Contains(native, "\"location\" -> listOf(Manifest.permission.ACCESS_FINE_LOCATION, Manifest.permission.ACCESS_COARSE_LOCATION)"));
  EXPECT_TRUE(Contains(Block(native, "fun hasPermission("), "return permissions.isEmpty() || permissions.any(::isGranted)"));
}

// A link to the site (App Links) or a tapped notification with a page opens that page, when it
// is one of the site's own, at start and while the app runs; the web view on screen loads it.
TEST(MainActivity, OpensPagesOfItsOwnSiteFromLinksAndNotifications) {
  for (const char* layout : {"blank", "app_bar", "app_bar_tabs", "app_bar_drawer"}) {
    const std::string source = activity(withLayout(layout));
    EXPECT_TRUE(Contains(source, "const val PAGE_URL_EXTRA = \"url\"")) << layout;
    EXPECT_TRUE(Contains(Block(source, "override fun onCreate("),
                         "if (savedInstanceState == null) {\r\n            pendingPage = ownPageOf(intent)\r\n        }"))
        << layout;
    const std::string onNewIntent = Block(source, "override fun onNewIntent(intent: Intent)");
    EXPECT_TRUE(Contains(onNewIntent, "setIntent(intent)")) << layout;
    EXPECT_TRUE(Contains(onNewIntent, "ownPageOf(intent)?.let { pendingPage = it }")) << layout;
    const std::string ownPage = Block(source, "private fun ownPageOf(intent: Intent?)");
    EXPECT_TRUE(Contains(ownPage, "val url = if (intent.action == Intent.ACTION_VIEW) intent.dataString else "
                                  "intent.getStringExtra(PAGE_URL_EXTRA)"))
        << layout;
    EXPECT_TRUE(Contains(ownPage, "return url?.takeIf { isOwnUrl(it) }")) << layout;
    // Taken once, by the web view on screen.
    const size_t begin = source.find("private fun AppWebView(");
    const std::string webView = source.substr(begin, source.find("\r\n}\r\n", begin) - begin);
    EXPECT_TRUE(Contains(webView, "LaunchedEffect(pendingPage, webView, shown) {")) << layout;
    EXPECT_TRUE(Contains(webView, "if (pendingPage != null && shown) activity?.takePendingPage()?.let { view.loadUrl(it) }")) << layout;
    EXPECT_TRUE(Contains(webView, "webView = created\r\n            onWebViewCreated(created)")) << layout;
    EXPECT_TRUE(Contains(source, "import com.example.cornershop.ui.components.isOwnUrl\r\n")) << layout;
  }
}

// --- PermissionBridge.kt -----------------------------------------------------------------------

// The methods that the native side answers: the calls that name them, in file order.
Strings dispatched(const std::string& source) {
  return matches(Block(source, "        when (call.optString(\"method\")) {"), R"re(\n            "(\w+)" -> )re");
}

TEST(PermissionBridge, HandlesTheMethodsOfItsFeatures) {
  struct Case {
    const char* name;
    void (*edit)(TemplateData&);
    Strings optional;  // after getAllContacts, in file order
  };
  const Case cases[] = {
      {"none", [](TemplateData&) {}, {}},
      {"location", [](TemplateData& d) { d.Permissions.Location = true; }, {"getLocation"}},
      {"camera", [](TemplateData& d) { d.Permissions.Camera = true; }, {"takePhoto"}},
      {"storage", [](TemplateData& d) { d.Permissions.Storage = true; }, {"pickImage"}},
      {"firebase", [](TemplateData& d) { d.FirebaseEnabled = true; }, {"getPushToken"}},
      {"all",
       [](TemplateData& d) {
         d.Permissions = {true, true, true, true, true, true};
         d.FirebaseEnabled = true;
       },
       {"getLocation", "takePhoto", "pickImage", "getPushToken"}},
  };
  for (const auto& c : cases) {
    TemplateData data = SampleData();
    c.edit(data);
    const std::string source = bridge(data);
    Strings want = {"hasPermission", "requestPermission", "getAllContacts"};
    want.insert(want.end(), c.optional.begin(), c.optional.end());
    for (const char* method : {"vibrate", "showToast", "shareContent", "openExternalBrowser", "setPullToRefresh", "copyToClipboard",
                               "saveData", "getData", "removeData", "log"}) {
      want.push_back(method);
    }
    EXPECT_EQ(dispatched(source), want) << c.name;
    // The old interface is gone: nothing is reachable from a page but through the channel.
    EXPECT_FALSE(Contains(source, "@JavascriptInterface")) << c.name;
    EXPECT_FALSE(Contains(source, "addJavascriptInterface")) << c.name;
    EXPECT_TRUE(Contains(source, "            else -> reply.send(errorAnswer(\"Unknown method\"))")) << c.name;
  }
}

TEST(PermissionBridge, AnswersWithTheExactMessages) {
  TemplateData data = SampleData();
  data.Permissions = {true, true, true, true, true, true};
  data.FirebaseEnabled = true;
  const std::string source = bridge(data);
  for (const char* message : {
           "errorAnswer(\"READ_CONTACTS permission not granted\")",
           "errorAnswer(\"Failed to read contacts: ${e.message}\")",
           "errorAnswer(\"Location permission not granted\")",
           "errorAnswer(\"Failed to get location\")",
           "errorAnswer(\"Camera permission not granted\")",
           "imageAnswer(result, \"Failed to capture photo\")",
           "imageAnswer(result, \"Failed to pick image\")",
           "errorAnswer(\"Failed to get push token\")",
           "errorAnswer(\"Failed to get app info: ${e.message}\")",
           "errorAnswer(\"Failed to get device info: ${e.message}\")",
           "\"Failed to share: ${e.message}\"",
           "openLinkOutside(activity, url)",
           "Intent.createChooser(send, \"Share via\")",
           "if (isDebugBuild(activity)) Log.d(\"WebView\", \"[${text(args, 0)}]: ${text(args, 1)}\")",
           "JSONObject().put(\"success\", false).put(\"error\", message).toString()",
           ".put(\"mimeType\", \"image/jpeg\")",
           "JSONObject().put(\"success\", true).put(\"token\", token).toString()",
           "VibrationEffect.createOneShot(durationMs, VibrationEffect.DEFAULT_AMPLITUDE)",
           // An answer names its call, and reaches the calling frame only.
           "val message = \"{\\\"id\\\":${JSONObject.quote(id)},\\\"answer\\\":$answer}\"",
           "proxy.postMessage(message)",
       }) {
    EXPECT_TRUE(Contains(source, message)) << message;
  }
  EXPECT_EQ(matches(source, R"re(\.put\("(\w+)", location\.)re"),
            (Strings{"latitude", "longitude", "accuracy", "altitude", "speed", "bearing", "timestamp"}));
  EXPECT_EQ(matches(source, R"re(\.put\("(\w+)", Build\.)re"),
            (Strings{"manufacturer", "model", "androidVersion", "sdkVersion", "device", "brand"}));
  EXPECT_EQ(literalsAfter(source, "\"appName\", "), Strings{"Corner Shop"});
  EXPECT_EQ(literalsAfter(source, "\"packageName\", "), Strings{"com.example.cornershop"});
  // The snapshot the page side reads at once: app, device, features.
  EXPECT_EQ(matches(Block(source, "fun pageSnapshot()"), R"re(\.put\("(\w+)", )re"),
            (Strings{"appInfo", "deviceInfo", "features"}));
  // The page's permission names, with their rationale texts.
  const std::string requests = Block(source, "private fun permissionToRequest(");
  EXPECT_EQ(matches(requests, R"re(\n            "(\w+)"(?:, "\w+")? -> (?:"|return PermissionRequest\())re"),
            (Strings{"camera", "location", "contacts", "microphone", "storage", "notifications"}));
  for (const char* rationale : {"\"Camera access is needed for taking photos\"",
                                "\"Location access is needed for location-based features\"",
                                "\"Contacts access is needed for contact-related features\"",
                                "\"Microphone access is needed for audio recording\"",
                                "\"Storage access is needed for saving and loading files\"",
                                "\"Notification permission is needed for push notifications\""}) {
    EXPECT_TRUE(Contains(requests, rationale)) << rationale;
  }
  EXPECT_TRUE(Contains(requests, "if (Build.VERSION.SDK_INT >= Build.VERSION_CODES.TIRAMISU) {\r\n"
                                 "                    listOf(Manifest.permission.POST_NOTIFICATIONS)\r\n"
                                 "                } else {\r\n                    emptyList()"));
  // Storage needs no permission where images come from the photo picker; media permissions are
  // never named.
  EXPECT_TRUE(Contains(Block(source, "private fun storagePermissions()"),
                       "if (Build.VERSION.SDK_INT >= Build.VERSION_CODES.TIRAMISU) {\r\n            emptyList()"));
  EXPECT_FALSE(Contains(source, "READ_MEDIA_"));
  EXPECT_EQ(matches(Block(source, "private fun features()"), R"re("(\w+)" to PackageManager\.)re"),
            (Strings{"camera", "frontcamera", "bluetooth", "nfc", "gps", "wifi", "telephony"}));
  // The contacts query runs away from the main thread, which delivers the messages.
  EXPECT_TRUE(Contains(source, "reply.send(withContext(Dispatchers.IO) { readContacts() })"));

  // Without the contacts and vibration features, their methods stay but do nothing.
  const std::string plain = bridge(SampleData());
  const std::string contacts = Block(plain, "private fun getAllContacts(");
  EXPECT_TRUE(Contains(contacts, "reply.send(errorAnswer(\"Contacts permission not enabled in app settings\"))"));
  EXPECT_FALSE(Contains(plain, "query("));
  EXPECT_FALSE(Contains(Block(plain, "private fun vibrate("), "vibrate(VibrationEffect"));
  EXPECT_FALSE(Contains(source, "Contacts permission not enabled in app settings"));
}

// Every call is checked against the calling frame, before anything else; the refusal is the
// error answer, and only calls that expect an answer get one.
TEST(PermissionBridge, ServesOnlyFramesOfTheSitesOwnOrigins) {
  TemplateData data = SampleData();
  data.Permissions = {true, true, true, true, true, true};
  data.FirebaseEnabled = true;
  const std::string source = bridge(data);
  EXPECT_TRUE(Contains(source, "class PermissionBridge(private val activity: MainActivity) : WebViewCompat.WebMessageListener {"));
  const std::string onMessage = Block(source, "override fun onPostMessage(");
  const size_t check = onMessage.find("if (!servesFrame(view, sourceOrigin, isMainFrame)) {\r\n"
                                      "            reply.send(errorAnswer(NOT_OWN_SITE))\r\n            return\r\n        }");
  ASSERT_NE(check, std::string::npos) << onMessage;
  EXPECT_LT(check, onMessage.find("when (call.optString(\"method\"))"));
  EXPECT_TRUE(Contains(source, "private const val NOT_OWN_SITE = \"AppBridge is not available on this page\""));
  // The calling frame's origin, not the page's; a frame inside another site's page is refused.
  EXPECT_TRUE(Contains(source, "private fun servesFrame(view: WebView, sourceOrigin: Uri, isMainFrame: Boolean): Boolean =\r\n"
                               "        isOwnOrigin(sourceOrigin.scheme, sourceOrigin.host, sourceOrigin.port) && "
                               "(isMainFrame || isOwnUrl(view.url))"));
  EXPECT_TRUE(Contains(source, "val reply = Reply(replyProxy, if (call.isNull(\"id\")) null else call.optString(\"id\"))"));
  EXPECT_TRUE(Contains(Block(source, "fun send(answer: String)"), "if (id == null) return"));
  // Messages that are not a call are dropped without an answer.
  EXPECT_TRUE(Contains(onMessage, "} catch (e: JSONException) {\r\n            return\r\n        }"));
}

// The page side (WebView.kt) sends only calls that the native side handles, with as many
// arguments as it reads, in every build of the matrix; getContacts exists only with the contacts
// feature.
TEST(PermissionBridge, AnswersEveryCallOfThePageSide) {
  for (const auto& variant : DataMatrix()) {
    const std::string page = Render("WebView.kt.tmpl", variant.data);
    if (!Contains(page, "APP_BRIDGE_SCRIPT = \"\"\"")) continue;
    const std::string source = bridge(variant.data);
    std::map<std::string, size_t> arity;
    const std::string dispatch = Block(source, "        when (call.optString(\"method\")) {");
    const std::regex branch(R"re(\n            "(\w+)" -> ([^\r]*))re");
    for (auto it = std::sregex_iterator(dispatch.begin(), dispatch.end(), branch); it != std::sregex_iterator(); ++it) {
      size_t read = 0;
      const std::string body = (*it)[2].str();
      const std::regex argument(R"((?:text\(args, |args\.opt(?:Long|Boolean)\()(\d))");
      for (auto a = std::sregex_iterator(body.begin(), body.end(), argument); a != std::sregex_iterator(); ++a) {
        read = std::max<size_t>(read, std::stoul((*a)[1].str()) + 1);
      }
      arity[(*it)[1].str()] = read;
    }
    const std::regex call(R"re((?:call|post)\('(\w+)', \[([^\]]*)\])re");
    size_t calls = 0;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), call); it != std::sregex_iterator(); ++it, ++calls) {
      const std::string name = (*it)[1].str();
      // Nested calls (JSON.stringify(value)) hold commas of their own.
      const std::string args = std::regex_replace((*it)[2].str(), std::regex(R"(\([^()]*\))"), "()");
      const size_t given = args.empty() ? 0 : 1 + std::count(args.begin(), args.end(), ',');
      ASSERT_TRUE(arity.contains(name)) << variant.name << ": the native side has no " << name;
      EXPECT_EQ(arity[name], given) << variant.name << ": " << name << "(" << (*it)[2].str() << ")";
    }
    EXPECT_GE(calls, 11u) << variant.name;
    EXPECT_EQ(Contains(page, "getContacts: function"), variant.data.Permissions.ReadContacts) << variant.name;
  }
}

// --- Every variant ---------------------------------------------------------------------------

// What every build of the matrix must hold, whatever its features: the system-bar icons set by the
// screen on show, state kept across recreation, no media permission anywhere, the bridge with any
// device feature or push messages, and the drawer's configured texts with or without its logo.
TEST(AppSources, EveryVariantFollowsTheRulesOfItsFeatures) {
  for (const auto& variant : DataMatrix()) {
    const TemplateData& data = variant.data;
    const std::string source = activity(data);
    const std::string page = Render("WebView.kt.tmpl", data);
    const std::string native = bridge(data);
    const std::string manifest = Render("AndroidManifest.xml.tmpl", data);

    // The platform splash screen sets the bars for itself: the layout's call alone.
    EXPECT_EQ(Count(source, "SystemBarIcons("), 2u) << variant.name;
    EXPECT_EQ(Contains(source, "installSplashScreen()"), data.Splash.Enabled) << variant.name;
    if (data.IsAppBar || data.IsTabs || data.IsDrawer) {
      EXPECT_TRUE(Contains(source, "var selectedPage by rememberSaveable(stateSaver = pageSaver(pages))")) << variant.name;
    }
    if (data.IsTabs || data.IsDrawer) {
      EXPECT_EQ(Count(source, "savedPages.SaveableStateProvider(route, page)"), 1u) << variant.name;
    }
    for (const auto& text : {source, page, native, manifest}) {
      EXPECT_FALSE(Contains(text, "READ_MEDIA_")) << variant.name;
    }
    EXPECT_TRUE(Contains(source, "registerForActivityResult(ActivityResultContracts.PickVisualMedia())")) << variant.name;
    EXPECT_TRUE(Contains(source, "uprightWithin(decoded, exifOrientationOf(uri), MAX_IMAGE_SIDE_PX)")) << variant.name;

    const auto& p = data.Permissions;
    const bool bridged = p.Location || p.Camera || p.Storage || p.RecordAudio || p.ReadContacts || p.Vibrate || data.FirebaseEnabled;
    EXPECT_EQ(Contains(page, "private val APP_BRIDGE_SCRIPT"), bridged) << variant.name;
    EXPECT_EQ(Contains(page, "getPushToken: function"), data.FirebaseEnabled) << variant.name;

    if (data.IsDrawer) {
      // The header's texts: the configured ones, logo or not; the app's name when there are none.
      Strings texts;
      const std::string header = Block(source, "private fun DrawerHeader()");
      const std::string marker = "                text = \"";
      for (size_t at = header.find(marker); at != std::string::npos; at = header.find(marker, at + 1)) {
        auto text = DecodeKotlinString(header, at + marker.size() - 1);
        ASSERT_TRUE(text) << variant.name << ": " << text.error().Message();
        texts.push_back(*text);
      }
      Strings want;
      for (const auto& configured : {data.Drawer.Title, data.Drawer.Subtitle}) {
        if (!configured.empty()) want.push_back(configured);
      }
      EXPECT_EQ(texts, want) << variant.name;
      const bool logo = data.Drawer.LogoEnabled && (data.Drawer.HasLogoLight || data.Drawer.HasLogoDark);
      EXPECT_EQ(Contains(header, "text = APP_NAME"), want.empty() && !logo) << variant.name;
      EXPECT_EQ(Contains(header, "contentDescription = \"Drawer logo\""), logo) << variant.name;
    }
  }
}

// --- Texts from the site -----------------------------------------------------------------------

TEST(SiteTexts, ReachTheActivityAndTheBridgeUnchanged) {
  const std::string hostile(HostileText());
  for (const char* layout : {"blank", "app_bar", "app_bar_tabs", "app_bar_drawer"}) {
    TemplateData data = withLayout(layout);
    data.AppName = hostile;
    data.WebsiteURL = "https://www.example.com/?q=\"$x\"\\";
    data.UserAgent = hostile + " UA";
    data.CustomCSS = hostile + " CSS";
    data.CustomJS = hostile + " JS";
    for (auto& item : data.NavigationItems) item.Label = hostile + " " + item.Route;
    data.AppBarButtons = {navItem(hostile + " button", "internal", hostile + " url", "b", "B")};
    data.Drawer.Title = hostile + " title";
    data.Drawer.Subtitle = hostile + " subtitle";
    const std::string source = activity(data);

    EXPECT_EQ(literalsAfter(source, "private const val WEBSITE_URL = "), Strings{data.WebsiteURL}) << layout;
    EXPECT_EQ(literalsAfter(source, "        userAgent = "), Strings{hostile + " UA"}) << layout;
    EXPECT_EQ(literalsAfter(source, "        customCSS = "), Strings{hostile + " CSS"}) << layout;
    EXPECT_EQ(literalsAfter(source, "        customJS = "), Strings{hostile + " JS"}) << layout;
    if (data.IsBlank) continue;
    EXPECT_EQ(literalsAfter(source, "private const val APP_NAME = "), Strings{hostile}) << layout;
    EXPECT_EQ(literalsAfter(source, "\"home\"),\r\n    InternalPage("), Strings{hostile + " url"}) << layout;
    EXPECT_EQ(literalsAfter(source, "Icons.Default.Info, contentDescription = "), Strings{hostile + " button"}) << layout;
    EXPECT_EQ(literalsAfter(source, "runAppBarButton(context, pages, \"internal\", "), Strings{hostile + " url"}) << layout;
    Strings labels;
    for (const auto& item : data.NavigationItems) labels.push_back(item.Label);
    EXPECT_EQ(literalsAfter(source, "\n        label = "), labels) << layout;
    if (data.IsDrawer) {
      EXPECT_EQ(literalsAfter(source, "                text = "), (Strings{hostile + " title", hostile + " subtitle"}));
    }
  }
  TemplateData data = SampleData();
  data.AppName = hostile;
  EXPECT_EQ(literalsAfter(bridge(data), "\"appName\", "), Strings{hostile});
}

}  // namespace
}  // namespace zarvel::testing::app_sources

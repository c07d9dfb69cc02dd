/*
 * Resolves a layout value by an exact-match scan of an alias table whose rows point at four
 * constants, so the aliases of one layout yield the same object and returned pointers stay valid
 * for the whole run.
 */
#include "android/appdata/layouts.h"

#include <array>

namespace zarvel::android::appdata {
namespace {

constexpr Layout kBlank{LayoutKind::Blank, "blank", "blank", "com/sample/content/kotlin"};
constexpr Layout kAppBar{LayoutKind::AppBar, "app_bar", "appbar", "com/sample/appbar/kotlin"};
constexpr Layout kTabs{LayoutKind::Tabs, "app_bar_tabs", "tabs", "com/sample/tabs/kotlin"};
constexpr Layout kDrawer{LayoutKind::Drawer, "app_bar_drawer", "drawer", "com/sample/drawer/kotlin"};

struct Alias {
  std::string_view value;
  const Layout* layout;
};

// The size is spelled out: a tenth row does not compile until the 9 is raised.
constexpr std::array<Alias, 9> kValues = {{
    {"blank", &kBlank},
    {"content", &kBlank},
    {"", &kBlank},
    {"app_bar", &kAppBar},
    {"appbar", &kAppBar},
    {"app_bar_tabs", &kTabs},
    {"tabs", &kTabs},
    {"app_bar_drawer", &kDrawer},
    {"drawer", &kDrawer},
}};

}  // namespace

const Layout* FindLayout(std::string_view value) {
  for (const Alias& alias : kValues) {
    if (alias.value == value) return alias.layout;
  }
  return nullptr;
}

const Layout& BlankLayout() { return kBlank; }

std::string_view LayoutNames() { return "app_bar_drawer, app_bar_tabs, app_bar, blank"; }

}  // namespace zarvel::android::appdata

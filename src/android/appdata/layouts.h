// The app layouts: every `layout_template` value a build may give, and what each layout is made
// of. The fetcher (which project template to copy), the data builder (which layout the templates
// render) and the customizer (which sample sources to remove) all read this one table, so a value
// that one step accepts builds the same project in every step.
//
//   value                               layout   project template   sample package
//   "blank", "content", "" (none)       blank    blank              com/sample/content/kotlin
//   "app_bar", "appbar"                 app bar  appbar             com/sample/appbar/kotlin
//   "app_bar_tabs", "tabs"              tabs     tabs               com/sample/tabs/kotlin
//   "app_bar_drawer", "drawer"          drawer   drawer             com/sample/drawer/kotlin
//
// Values match exactly (no trimming, no case folding).
//
// Thread safety: the table is immutable.
#pragma once

#include <string_view>

namespace zarvel::android::appdata {

enum class LayoutKind { Blank, AppBar, Tabs, Drawer };

struct Layout {
  LayoutKind Kind;
  std::string_view Name;           // the value the templates and the logs see: "blank", "app_bar", ...
  std::string_view Directory;      // the project template: templates/android-webview/<Directory>
  std::string_view SamplePackage;  // the project template's sample sources, below app/src/main/java
};

// The layout of a `layout_template` value, or nullptr for a value no layout has.
const Layout* FindLayout(std::string_view value);

// The blank layout, which the data builder uses for a value no layout has.
const Layout& BlankLayout();

// The layout names, for error messages: "app_bar_drawer, app_bar_tabs, app_bar, blank".
std::string_view LayoutNames();

}  // namespace zarvel::android::appdata

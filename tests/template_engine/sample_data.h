// A small record shaped like the build's template data, for the engine's tests.
#pragma once

#include "template_engine/value.h"

namespace zarvel::template_engine::sample {

// Builds a small tree of template values: text, booleans and integers at the top, nested records
// for field chains, and lists that are empty, of plain text or of records. Data calls NavItem for
// each navigation entry, so those entries share one record shape.
inline Value NavItem(std::string label, std::string route, std::string actionType, bool isHome) {
  // Made once, on the first call. The values below are matched to these names by position, so both
  // lists must keep the same order.
  static const auto shape = RecordShape::Make("NavItem", {"Label", "Icon", "ActionType", "URL", "IsHome", "Route"});
  // route ends up in two fields, URL and Route, so it is copied; label and actionType are used
  // once and can be moved.
  return Value::MakeRecord(shape, {Value(std::move(label)), Value("Icons.Default.Home"), Value(std::move(actionType)),
                                   Value("https://example.com/" + route), Value(isHome), Value(route)});
}

inline Value Data() {
  return Value::MakeRecord(
      {
          {"AppName", "My App"},
          {"PackageName", "com.example.app"},
          {"IsBlank", false},
          {"IsAppBar", false},
          {"IsTabs", true},
          {"IsDrawer", false},
          {"UserAgent", ""},
          {"VersionCode", 7},
          {"Zero", 0},
          {"Colors", Value::MakeRecord({{"LightPrimary", "6200EE"}, {"DarkPrimary", "BB86FC"}}, "ColorScheme")},
          {"Splash", Value::MakeRecord({{"Duration", 3}, {"Animation", "fade"}, {"Enabled", true}}, "SplashConfig")},
          {"Permissions", Value::MakeRecord({{"Location", true}, {"Camera", false}}, "PermissionConfig")},
          {"NavigationItems", Value::MakeList({NavItem("Home", "home", "internal", true),
                                               NavItem("About us", "about_us", "internal", false),
                                               NavItem("my profile", "my_profile", "external", false)})},
          {"AppBarButtons", Value::MakeList({})},
          {"Tags", Value::MakeList({"a", "b"})},
          {"S", "text"},
      },
      "TemplateData");
}

}  // namespace zarvel::template_engine::sample

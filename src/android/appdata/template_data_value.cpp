// Generated from the field lists of template_data.h and models/records.h; keep in step with them.
#include "android/appdata/template_data_value.h"

namespace zarvel::android::appdata {
namespace {

using template_engine::RecordShape;
using template_engine::Value;
using template_engine::ValueList;

Value Text(const std::string& text) { return Value::MakeTextView(text); }

const std::shared_ptr<const RecordShape>& colorSchemeShape() {
  static const auto shape = RecordShape::Make("ColorScheme", {"LightPrimary",
                                                              "LightOnPrimary",
                                                              "LightPrimaryContainer",
                                                              "LightOnPrimaryContainer",
                                                              "LightSecondary",
                                                              "LightOnSecondary",
                                                              "LightSecondaryContainer",
                                                              "LightOnSecondaryContainer",
                                                              "LightTertiary",
                                                              "LightOnTertiary",
                                                              "LightTertiaryContainer",
                                                              "LightOnTertiaryContainer",
                                                              "LightError",
                                                              "LightOnError",
                                                              "LightErrorContainer",
                                                              "LightOnErrorContainer",
                                                              "LightBackground",
                                                              "LightOnBackground",
                                                              "LightSurface",
                                                              "LightOnSurface",
                                                              "DarkPrimary",
                                                              "DarkOnPrimary",
                                                              "DarkPrimaryContainer",
                                                              "DarkOnPrimaryContainer",
                                                              "DarkSecondary",
                                                              "DarkOnSecondary",
                                                              "DarkSecondaryContainer",
                                                              "DarkOnSecondaryContainer",
                                                              "DarkTertiary",
                                                              "DarkOnTertiary",
                                                              "DarkTertiaryContainer",
                                                              "DarkOnTertiaryContainer",
                                                              "DarkError",
                                                              "DarkOnError",
                                                              "DarkErrorContainer",
                                                              "DarkOnErrorContainer",
                                                              "DarkBackground",
                                                              "DarkOnBackground",
                                                              "DarkSurface",
                                                              "DarkOnSurface",
                                                              "TabIconColor",
                                                              "ActiveTabColor",
                                                              "DarkTabIconColor",
                                                              "DarkActiveTabColor",
                                                              "DrawerIconColorLight",
                                                              "DrawerIconColorDark",
                                                              "DrawerActiveColorLight",
                                                              "DrawerActiveColorDark"});
  return shape;
}

const std::shared_ptr<const RecordShape>& navItemShape() {
  static const auto shape =
      RecordShape::Make("NavItem", {"Label", "Icon", "ActionType", "URL", "IsHome", "Route", "ClassName"});
  return shape;
}

const std::shared_ptr<const RecordShape>& drawerConfigShape() {
  static const auto shape = RecordShape::Make(
      "DrawerConfig", {"Enabled", "Mode", "BackgroundColor", "HasBackgroundImage", "BackgroundImagePath", "LogoEnabled",
                       "HasLogoLight", "LogoLightPath", "HasLogoDark", "LogoDarkPath", "LogoSize", "Title", "Subtitle",
                       "TextColorMode", "TextColor", "ScrimColor", "ScrimOpacity"});
  return shape;
}

const std::shared_ptr<const RecordShape>& splashConfigShape() {
  static const auto shape =
      RecordShape::Make("SplashConfig", {"Enabled", "BackgroundType", "BackgroundColor", "HasBackgroundImage",
                                         "BackgroundImagePath", "LogoEnabled", "HasLogo", "LogoPath", "LogoSize",
                                         "Title", "Subtitle", "TextColorMode", "TextColor", "Duration", "Animation"});
  return shape;
}

const std::shared_ptr<const RecordShape>& permissionConfigShape() {
  static const auto shape = RecordShape::Make(
      "PermissionConfig", {"Location", "Camera", "Storage", "RecordAudio", "ReadContacts", "Vibrate"});
  return shape;
}

const std::shared_ptr<const RecordShape>& templateDataShape() {
  static const auto shape = RecordShape::Make("TemplateData", {"AppName",
                                                               "AppID",
                                                               "WebsiteURL",
                                                               "PackagePath",
                                                               "PackageName",
                                                               "ThemeName",
                                                               "LayoutTemplate",
                                                               "IsBlank",
                                                               "IsAppBar",
                                                               "IsTabs",
                                                               "IsDrawer",
                                                               "Orientation",
                                                               "UserAgent",
                                                               "ShowPageTitle",
                                                               "TextColorLight",
                                                               "TextColorDark",
                                                               "ProgressType",
                                                               "ProgressColor",
                                                               "LightStatusBarLight",
                                                               "LightStatusBarDark",
                                                               "EnableJavaScript",
                                                               "EnableDOMStorage",
                                                               "EnableZoom",
                                                               "EnableCache",
                                                               "Colors",
                                                               "EnableDynamicColors",
                                                               "NavigationItems",
                                                               "AppBarButtons",
                                                               "HomeURL",
                                                               "Drawer",
                                                               "Splash",
                                                               "CustomCSS",
                                                               "CustomJS",
                                                               "HasCustomIcons",
                                                               "PullToRefreshEnabled",
                                                               "SwipeNavigationEnabled",
                                                               "PreserveTabState",
                                                               "Permissions",
                                                               "FirebaseEnabled",
                                                               "GoogleServicesJSON",
                                                               "VersionName",
                                                               "VersionCode",
                                                               "AndroidVersionName",
                                                               "BuildConfigJSON",
                                                               "EnvironmentVariables",
                                                               "BuildFormat",
                                                               "Config"});
  return shape;
}

const std::shared_ptr<const RecordShape>& navigationItemShape() {
  static const auto shape =
      RecordShape::Make("NavigationItem", {"Label", "Icon", "ActionType", "URL", "Value", "IsHome"});
  return shape;
}

const std::shared_ptr<const RecordShape>& buildConfigShape() {
  static const auto shape = RecordShape::Make("BuildConfig", {"AppName",
                                                              "WebsiteURL",
                                                              "AppID",
                                                              "Orientation",
                                                              "Language",
                                                              "UserAgent",
                                                              "EnableJavaScript",
                                                              "EnableDOMStorage",
                                                              "EnableZoom",
                                                              "EnableCache",
                                                              "ThemeColor",
                                                              "TextColorLight",
                                                              "TextColorDark",
                                                              "EnableDynamicColors",
                                                              "ProgressIndicator",
                                                              "ProgressColor",
                                                              "ShowPageTitle",
                                                              "TabIconColorLight",
                                                              "TabIconColorDark",
                                                              "ActiveTabColorLight",
                                                              "ActiveTabColorDark",
                                                              "LayoutTemplate",
                                                              "DrawerMode",
                                                              "DrawerBackgroundColor",
                                                              "DrawerBackgroundImage",
                                                              "DrawerLogoEnabled",
                                                              "DrawerLogo",
                                                              "DrawerLogoLight",
                                                              "DrawerLogoDark",
                                                              "DrawerLogoSize",
                                                              "DrawerTitle",
                                                              "DrawerSubtitle",
                                                              "DrawerTextColorMode",
                                                              "DrawerIconColorLight",
                                                              "DrawerIconColorDark",
                                                              "DrawerActiveColorLight",
                                                              "DrawerActiveColorDark",
                                                              "CustomCSS",
                                                              "CustomJavaScript",
                                                              "IconZipURL",
                                                              "SplashBackgroundType",
                                                              "SplashBackground",
                                                              "SplashLogoEnabled",
                                                              "SplashLogo",
                                                              "SplashLogoSize",
                                                              "SplashTitle",
                                                              "SplashSubtitle",
                                                              "SplashTextColorMode",
                                                              "SplashDelay",
                                                              "BottomTabs",
                                                              "DrawerItems",
                                                              "AppBarButtons",
                                                              "PullToRefresh",
                                                              "SwipeNavigation",
                                                              "PreserveTabState",
                                                              "SplashAnimation",
                                                              "PermissionLocation",
                                                              "PermissionCamera",
                                                              "PermissionStorage",
                                                              "PermissionRecordAudio",
                                                              "PermissionReadContacts",
                                                              "PermissionVibrate",
                                                              "BuildFormat",
                                                              "BuildConfigJSON",
                                                              "EnvironmentVariables",
                                                              "AndroidVersionName",
                                                              "VersionCode",
                                                              "KeystoreFile",
                                                              "KeystorePassword",
                                                              "KeyAlias",
                                                              "KeyPassword",
                                                              "FirebaseEnabled",
                                                              "GoogleServicesJSON",
                                                              "SiteURL",
                                                              "SiteID",
                                                              "APINamespace",
                                                              "PostsPerPage",
                                                              "ShowAuthor",
                                                              "ShowDate",
                                                              "ShowExcerpt",
                                                              "ShowFeaturedImage",
                                                              "ShowCategories",
                                                              "ShowReadingTime",
                                                              "LayoutStyle",
                                                              "EnableComments",
                                                              "EnableSearch",
                                                              "EnableBookmarks",
                                                              "EnableOfflineReading",
                                                              "EnableShare",
                                                              "EnableUserAuth",
                                                              "OAuthEnabled",
                                                              "OAuthClientID",
                                                              "OAuthClientSecret",
                                                              "OAuthRedirectScheme",
                                                              "OAuthScopes",
                                                              "HomeScreen",
                                                              "PostTypes",
                                                              "CategoriesFilter",
                                                              "TagsFilter"});
  return shape;
}

Value textsValue(const std::vector<std::string>& texts) {
  ValueList values;
  values.reserve(texts.size());
  for (const auto& text : texts) values.push_back(Text(text));
  return Value::MakeList(std::move(values));
}

Value integersValue(const std::vector<int64_t>& numbers) {
  ValueList values(numbers.begin(), numbers.end());
  return Value::MakeList(std::move(values));
}

Value colorsValue(const ColorScheme& c) {
  return Value::MakeRecord(colorSchemeShape(), {Text(c.LightPrimary),
                                                Text(c.LightOnPrimary),
                                                Text(c.LightPrimaryContainer),
                                                Text(c.LightOnPrimaryContainer),
                                                Text(c.LightSecondary),
                                                Text(c.LightOnSecondary),
                                                Text(c.LightSecondaryContainer),
                                                Text(c.LightOnSecondaryContainer),
                                                Text(c.LightTertiary),
                                                Text(c.LightOnTertiary),
                                                Text(c.LightTertiaryContainer),
                                                Text(c.LightOnTertiaryContainer),
                                                Text(c.LightError),
                                                Text(c.LightOnError),
                                                Text(c.LightErrorContainer),
                                                Text(c.LightOnErrorContainer),
                                                Text(c.LightBackground),
                                                Text(c.LightOnBackground),
                                                Text(c.LightSurface),
                                                Text(c.LightOnSurface),
                                                Text(c.DarkPrimary),
                                                Text(c.DarkOnPrimary),
                                                Text(c.DarkPrimaryContainer),
                                                Text(c.DarkOnPrimaryContainer),
                                                Text(c.DarkSecondary),
                                                Text(c.DarkOnSecondary),
                                                Text(c.DarkSecondaryContainer),
                                                Text(c.DarkOnSecondaryContainer),
                                                Text(c.DarkTertiary),
                                                Text(c.DarkOnTertiary),
                                                Text(c.DarkTertiaryContainer),
                                                Text(c.DarkOnTertiaryContainer),
                                                Text(c.DarkError),
                                                Text(c.DarkOnError),
                                                Text(c.DarkErrorContainer),
                                                Text(c.DarkOnErrorContainer),
                                                Text(c.DarkBackground),
                                                Text(c.DarkOnBackground),
                                                Text(c.DarkSurface),
                                                Text(c.DarkOnSurface),
                                                Text(c.TabIconColor),
                                                Text(c.ActiveTabColor),
                                                Text(c.DarkTabIconColor),
                                                Text(c.DarkActiveTabColor),
                                                Text(c.DrawerIconColorLight),
                                                Text(c.DrawerIconColorDark),
                                                Text(c.DrawerActiveColorLight),
                                                Text(c.DrawerActiveColorDark)});
}

Value navItemValue(const NavItem& item) {
  return Value::MakeRecord(navItemShape(), {Text(item.Label), Text(item.Icon), Text(item.ActionType), Text(item.URL),
                                            Value(item.IsHome), Text(item.Route), Text(item.ClassName)});
}

Value navItemsValue(const std::vector<NavItem>& items) {
  ValueList values;
  values.reserve(items.size());
  for (const auto& item : items) values.push_back(navItemValue(item));
  return Value::MakeList(std::move(values));
}

Value drawerValue(const DrawerConfig& d) {
  return Value::MakeRecord(
      drawerConfigShape(),
      {Value(d.Enabled), Text(d.Mode), Text(d.BackgroundColor), Value(d.HasBackgroundImage),
       Text(d.BackgroundImagePath), Value(d.LogoEnabled), Value(d.HasLogoLight), Text(d.LogoLightPath),
       Value(d.HasLogoDark), Text(d.LogoDarkPath), Value(d.LogoSize), Text(d.Title), Text(d.Subtitle),
       Text(d.TextColorMode), Text(d.TextColor), Text(d.ScrimColor), Text(d.ScrimOpacity)});
}

Value splashValue(const SplashConfig& s) {
  return Value::MakeRecord(splashConfigShape(),
                           {Value(s.Enabled), Text(s.BackgroundType), Text(s.BackgroundColor),
                            Value(s.HasBackgroundImage), Text(s.BackgroundImagePath), Value(s.LogoEnabled),
                            Value(s.HasLogo), Text(s.LogoPath), Value(s.LogoSize), Text(s.Title), Text(s.Subtitle),
                            Text(s.TextColorMode), Text(s.TextColor), Value(s.Duration), Text(s.Animation)});
}

Value permissionsValue(const PermissionConfig& p) {
  return Value::MakeRecord(permissionConfigShape(), {Value(p.Location), Value(p.Camera), Value(p.Storage),
                                                     Value(p.RecordAudio), Value(p.ReadContacts), Value(p.Vibrate)});
}

Value navigationItemValue(const models::NavigationItem& item) {
  return Value::MakeRecord(navigationItemShape(), {Text(item.Label), Text(item.Icon), Text(item.ActionType),
                                                   Text(item.URL), Text(item.Value), Value(item.IsHome)});
}

Value navigationItemsValue(const std::vector<models::NavigationItem>& items) {
  ValueList values;
  values.reserve(items.size());
  for (const auto& item : items) values.push_back(navigationItemValue(item));
  return Value::MakeList(std::move(values));
}

Value configValue(const models::BuildConfig& c) {
  return Value::MakeRecord(buildConfigShape(), {Text(c.AppName),
                                                Text(c.WebsiteURL),
                                                Text(c.AppID),
                                                Text(c.Orientation),
                                                Text(c.Language),
                                                Text(c.UserAgent),
                                                Value(c.EnableJavaScript),
                                                Value(c.EnableDOMStorage),
                                                Value(c.EnableZoom),
                                                Value(c.EnableCache),
                                                Text(c.ThemeColor),
                                                Text(c.TextColorLight),
                                                Text(c.TextColorDark),
                                                Value(c.EnableDynamicColors),
                                                Text(c.ProgressIndicator),
                                                Text(c.ProgressColor),
                                                Value(c.ShowPageTitle),
                                                Text(c.TabIconColorLight),
                                                Text(c.TabIconColorDark),
                                                Text(c.ActiveTabColorLight),
                                                Text(c.ActiveTabColorDark),
                                                Text(c.LayoutTemplate),
                                                Text(c.DrawerMode),
                                                Text(c.DrawerBackgroundColor),
                                                Text(c.DrawerBackgroundImage),
                                                Value(c.DrawerLogoEnabled),
                                                Text(c.DrawerLogo),
                                                Text(c.DrawerLogoLight),
                                                Text(c.DrawerLogoDark),
                                                Value(c.DrawerLogoSize),
                                                Text(c.DrawerTitle),
                                                Text(c.DrawerSubtitle),
                                                Text(c.DrawerTextColorMode),
                                                Text(c.DrawerIconColorLight),
                                                Text(c.DrawerIconColorDark),
                                                Text(c.DrawerActiveColorLight),
                                                Text(c.DrawerActiveColorDark),
                                                Text(c.CustomCSS),
                                                Text(c.CustomJavaScript),
                                                Text(c.IconZipURL),
                                                Text(c.SplashBackgroundType),
                                                Text(c.SplashBackground),
                                                Value(c.SplashLogoEnabled),
                                                Text(c.SplashLogo),
                                                Value(c.SplashLogoSize),
                                                Text(c.SplashTitle),
                                                Text(c.SplashSubtitle),
                                                Text(c.SplashTextColorMode),
                                                Value(c.SplashDelay),
                                                navigationItemsValue(c.BottomTabs),
                                                navigationItemsValue(c.DrawerItems),
                                                navigationItemsValue(c.AppBarButtons),
                                                Value(c.PullToRefresh),
                                                Value(c.SwipeNavigation),
                                                Value(c.PreserveTabState),
                                                Text(c.SplashAnimation),
                                                Value(c.PermissionLocation),
                                                Value(c.PermissionCamera),
                                                Value(c.PermissionStorage),
                                                Value(c.PermissionRecordAudio),
                                                Value(c.PermissionReadContacts),
                                                Value(c.PermissionVibrate),
                                                Text(c.BuildFormat),
                                                Text(c.BuildConfigJSON),
                                                Text(c.EnvironmentVariables),
                                                Text(c.AndroidVersionName),
                                                Value(c.VersionCode),
                                                Text(c.KeystoreFile),
                                                Text(c.KeystorePassword),
                                                Text(c.KeyAlias),
                                                Text(c.KeyPassword),
                                                Value(c.FirebaseEnabled),
                                                Text(c.GoogleServicesJSON),
                                                Text(c.SiteURL),
                                                Text(c.SiteID),
                                                Text(c.APINamespace),
                                                Value(c.PostsPerPage),
                                                Value(c.ShowAuthor),
                                                Value(c.ShowDate),
                                                Value(c.ShowExcerpt),
                                                Value(c.ShowFeaturedImage),
                                                Value(c.ShowCategories),
                                                Value(c.ShowReadingTime),
                                                Text(c.LayoutStyle),
                                                Value(c.EnableComments),
                                                Value(c.EnableSearch),
                                                Value(c.EnableBookmarks),
                                                Value(c.EnableOfflineReading),
                                                Value(c.EnableShare),
                                                Value(c.EnableUserAuth),
                                                Value(c.OAuthEnabled),
                                                Text(c.OAuthClientID),
                                                Text(c.OAuthClientSecret),
                                                Text(c.OAuthRedirectScheme),
                                                Text(c.OAuthScopes),
                                                Text(c.HomeScreen),
                                                textsValue(c.PostTypes),
                                                integersValue(c.CategoriesFilter),
                                                integersValue(c.TagsFilter)});
}

}  // namespace

template_engine::Value ToValue(const TemplateData& data) {
  return Value::MakeRecord(templateDataShape(), {Text(data.AppName),
                                                 Text(data.AppID),
                                                 Text(data.WebsiteURL),
                                                 Text(data.PackagePath),
                                                 Text(data.PackageName),
                                                 Text(data.ThemeName),
                                                 Text(data.LayoutTemplate),
                                                 Value(data.IsBlank),
                                                 Value(data.IsAppBar),
                                                 Value(data.IsTabs),
                                                 Value(data.IsDrawer),
                                                 Text(data.Orientation),
                                                 Text(data.UserAgent),
                                                 Value(data.ShowPageTitle),
                                                 Text(data.TextColorLight),
                                                 Text(data.TextColorDark),
                                                 Text(data.ProgressType),
                                                 Text(data.ProgressColor),
                                                 Value(data.LightStatusBarLight),
                                                 Value(data.LightStatusBarDark),
                                                 Value(data.EnableJavaScript),
                                                 Value(data.EnableDOMStorage),
                                                 Value(data.EnableZoom),
                                                 Value(data.EnableCache),
                                                 colorsValue(data.Colors),
                                                 Value(data.EnableDynamicColors),
                                                 navItemsValue(data.NavigationItems),
                                                 navItemsValue(data.AppBarButtons),
                                                 Text(data.HomeURL),
                                                 drawerValue(data.Drawer),
                                                 splashValue(data.Splash),
                                                 Text(data.CustomCSS),
                                                 Text(data.CustomJS),
                                                 Value(data.HasCustomIcons),
                                                 Value(data.PullToRefreshEnabled),
                                                 Value(data.SwipeNavigationEnabled),
                                                 Value(data.PreserveTabState),
                                                 permissionsValue(data.Permissions),
                                                 Value(data.FirebaseEnabled),
                                                 Text(data.GoogleServicesJSON),
                                                 Text(data.VersionName),
                                                 Value(data.VersionCode),
                                                 Text(data.AndroidVersionName),
                                                 Text(data.BuildConfigJSON),
                                                 Text(data.EnvironmentVariables),
                                                 Text(data.BuildFormat),
                                                 configValue(data.Config)});
}

}  // namespace zarvel::android::appdata

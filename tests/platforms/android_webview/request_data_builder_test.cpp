// The server's template data builder from the request's own fields.
#include "platforms/android_webview/request_data_builder.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace zarvel::android_webview {
namespace {

models::BuildRequest request(std::string appID, std::string layout = "blank") {
  models::BuildRequest r;
  r.ID = "42";
  r.Config.AppName = "123 Café News!";
  r.Config.AppID = std::move(appID);
  r.Config.LayoutTemplate = std::move(layout);
  return r;
}

TEST(RequestDataBuilder, FieldsFromTheRequest) {
  models::BuildRequest r = request("com.example.shop_2");
  r.Config.VersionCode = 0;
  r.Config.BuildFormat = "AAB";
  r.Config.PermissionCamera = true;
  r.Config.SplashAnimation = "zoom";
  r.Config.FirebaseEnabled = true;
  r.Config.GoogleServicesJSON = "{}";
  auto data = RequestDataBuilder().BuildTemplateData(r, "unused");
  ASSERT_TRUE(data) << data.error().Message();
  EXPECT_EQ(data->AppID, "com.example.shop_2");
  EXPECT_EQ(data->PackageName, "com.example.shop_2");
  EXPECT_EQ(data->PackagePath, "com/example/shop_2");
  EXPECT_EQ(data->ThemeName, "App123CafNewsTheme");
  EXPECT_EQ(data->VersionName, "1.0.0");
  EXPECT_EQ(data->VersionCode, 1);
  EXPECT_EQ(data->AndroidVersionName, "1.0.0");
  EXPECT_EQ(data->BuildFormat, "apk");
  EXPECT_TRUE(data->Permissions.Camera);
  EXPECT_FALSE(data->Permissions.Location);
  EXPECT_TRUE(data->Splash.Enabled);
  EXPECT_TRUE(data->FirebaseEnabled);
  EXPECT_EQ(data->GoogleServicesJSON, "{}");
  EXPECT_EQ(data->Config, r.Config);
}

TEST(RequestDataBuilder, LayoutFlags) {
  struct Case {
    std::string layout, want;
    bool blank, appBar, tabs, drawer;
  };
  const Case cases[] = {
      {"blank", "blank", true, false, false, false},       {"content", "content", true, false, false, false},
      {"app_bar", "app_bar", false, true, false, false},   {"appbar", "appbar", false, true, false, false},
      {"app_bar_tabs", "app_bar_tabs", false, false, true, false}, {"tabs", "tabs", false, false, true, false},
      {"app_bar_drawer", "app_bar_drawer", false, false, false, true}, {"Tabs", "blank", true, false, false, false},
      {"", "blank", true, false, false, false},
  };
  for (const Case& c : cases) {
    auto data = RequestDataBuilder().BuildTemplateData(request("com.example", c.layout), "unused");
    ASSERT_TRUE(data);
    EXPECT_EQ(data->LayoutTemplate, c.want) << c.layout;
    EXPECT_EQ((std::array<bool, 4>{data->IsBlank, data->IsAppBar, data->IsTabs, data->IsDrawer}),
              (std::array<bool, 4>{c.blank, c.appBar, c.tabs, c.drawer}))
        << c.layout;
  }
}

TEST(RequestDataBuilder, RefusesWhatIsNoPackageName) {
  struct Case {
    std::string appID, want;
  };
  const Case cases[] = {
      {"", "package name cannot be empty"},
      {"shop", "package name must have at least 2 segments (e.g., com.example)"},
      {"com..shop", "package name cannot have empty segments"},
      {"com.example.", "package name cannot have empty segments"},
      {"com.Example", "package segment 'Example' must start with a letter"},
      {"com.1shop", "package segment '1shop' must start with a letter"},
      {"com.my-shop", "package segment 'my-shop' contains an invalid character"},
      {"com.shop/../x", "package segment 'shop/' contains an invalid character"},
  };
  for (const Case& c : cases) {
    auto data = RequestDataBuilder().BuildTemplateData(request(c.appID), "unused");
    ASSERT_FALSE(data) << c.appID;
    EXPECT_EQ(data.error().Message(), "invalid package configuration: " + c.want) << c.appID;
  }
}

}  // namespace
}  // namespace zarvel::android_webview

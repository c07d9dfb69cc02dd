/*
 * Checks that templates can reach the app data by field name. Each test fills a TemplateData,
 * converts it with ToValue and executes a small template against it, comparing the text or looking
 * for an error. Known fields have to resolve, and unknown ones have to fail the render instead of
 * leaving a blank.
 */
#include "android/appdata/template_data_value.h"

#include <gtest/gtest.h>

#include "template_engine/template.h"

namespace zarvel::android::appdata {
namespace {

// Folds failures into the returned text so that tests compare one string. The prefixes differ:
// "parse error: " for a template that does not parse, "error: " for one that fails while running.
std::string render(const std::string& text, const TemplateData& data) {
  auto parsed = template_engine::Template::Parse("test", text);
  if (!parsed) return "parse error: " + parsed.error().Message();
  auto out = (*parsed)->Execute(ToValue(data));
  return out ? *out : "error: " + out.error().Message();
}

TemplateData sample() {
  TemplateData data;
  data.AppName = "Shop";
  data.PackageName = "com.example.shop";
  data.IsTabs = true;
  data.VersionCode = 7;
  data.Colors.LightPrimary = "6200EE";
  data.Colors.DrawerActiveColorDark = "03DAC5";
  data.NavigationItems = {{"Home", "Icons.Default.Home", "internal", "https://x.example", true, "home", "Home"},
                          {"About Us", "Icons.Default.Info", "internal", "https://x.example/about", false, "about_us",
                           "AboutUs"}};
  data.Drawer.ScrimOpacity = "0.4";
  data.Splash.Duration = 3;
  data.Permissions.Camera = true;
  return data;
}

TEST(TemplateDataValue, ExposesEveryFieldByItsName) {
  const TemplateData data = sample();
  struct Case {
    std::string text, want;
  };
  const Case cases[] = {
      {"{{.AppName}} {{.PackageName}} {{.IsTabs}} {{.IsBlank}} {{.VersionCode}}", "Shop com.example.shop true false 7"},
      {"{{.Colors.LightPrimary}}/{{.Colors.DrawerActiveColorDark}}", "6200EE/03DAC5"},
      {"{{range $i, $item := .NavigationItems}}{{$i}}:{{$item.Route}}:{{$item.ClassName}}:{{$item.IsHome}};{{end}}",
       "0:home:Home:true;1:about_us:AboutUs:false;"},
      {"{{(index .NavigationItems 1).Label}}", "About Us"},
      {"{{len .AppBarButtons}}", "0"},
      {"{{.Drawer.ScrimOpacity}} {{.Drawer.Enabled}} {{.Splash.Duration}} {{.Permissions.Camera}}", "0.4 false 3 true"},
  };
  for (const auto& c : cases) EXPECT_EQ(render(c.text, data), c.want) << c.text;
}

// Every field of every record, as the records declare them, resolves by its name.
TEST(TemplateDataValue, EveryDeclaredFieldResolves) {
  const TemplateData data = sample();
  // The record type is an explicit template parameter that no argument can supply, hence the
  // operator()<...> calls below.
  const auto check = [&]<typename R>(std::string prefix) {
    int fields = 0;
    R::VisitFields([&]<auto>(std::string_view name, std::string_view) {
      ++fields;
      // The prefix ".Colors" and the field LightPrimary give "{{.Colors.LightPrimary}}"; the empty
      // prefix of the top record gives "{{.AppName}}".
      const std::string text = "{{" + prefix + "." + std::string(name) + "}}";
      EXPECT_EQ(render(text, data).rfind("error: ", 0), std::string::npos) << text;
    });
    // Without this count a record that visits no fields would pass unchecked.
    EXPECT_GT(fields, 0) << prefix;
  };
  check.operator()<TemplateData>("");
  check.operator()<ColorScheme>(".Colors");
  check.operator()<DrawerConfig>(".Drawer");
  check.operator()<SplashConfig>(".Splash");
  check.operator()<PermissionConfig>(".Permissions");
  check.operator()<NavItem>("(index .NavigationItems 0)");
}

TEST(TemplateDataValue, UnknownFieldsFailTheRender) {
  const TemplateData data = sample();
  for (const std::string text : {"{{.Colors.LightPrimry}}", "{{.Nope}}", "{{(index .NavigationItems 0).Value}}",
                                 "{{.Config.AppName}}", "{{.HomeURL}}"}) {
    // Position 0 demands the bare "error: " prefix, so a template that fails to parse does not
    // count: the failure has to come from executing it.
    EXPECT_EQ(render(text, data).rfind("error: ", 0), 0u) << text;
  }
}

}  // namespace
}  // namespace zarvel::android::appdata

// The template engine on a template the size of the largest app template: about 90 KB of
// Kotlin-like text with about 500 actions (fields, if / else if chains, ranges over five
// navigation items with $index, pipelines into escapeKotlin, replace and capitalizeFirst).
//
//   Parse             parse the template text
//   Render            execute the parsed template with a TemplateData-like record
//   EngineRender      the same through Engine::Render (cache lookup included)
//   BuildData         build the data record itself, as an adapter of the build's record would
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "template_engine/engine.h"
#include "template_engine/template.h"

namespace zarvel::template_engine {
namespace {

const char* const kColorRoles[] = {"Primary", "OnPrimary", "PrimaryContainer", "OnPrimaryContainer",
                                   "Secondary", "OnSecondary", "SecondaryContainer", "OnSecondaryContainer",
                                   "Tertiary", "OnTertiary", "TertiaryContainer", "OnTertiaryContainer",
                                   "Error", "OnError", "ErrorContainer", "OnErrorContainer",
                                   "Background", "OnBackground", "Surface", "OnSurface"};

Value buildData() {
  static const auto navShape = RecordShape::Make("NavItem", {"Label", "Icon", "ActionType", "URL", "IsHome", "Route"});
  ValueList items;
  const char* const labels[] = {"Home", "Latest news", "My profile", "Contact us", "Settings"};
  const char* const routes[] = {"home", "latest_news", "my_profile", "contact_us", "settings"};
  for (int i = 0; i < 5; ++i) {
    items.push_back(Value::MakeRecord(navShape, {Value(labels[i]), Value("Icons.Default.Home"),
                                                 Value(i == 3 ? "external" : "internal"),
                                                 Value(fmt::format("https://example.com/{}", routes[i])), Value(i == 0),
                                                 Value(routes[i])}));
  }
  std::vector<std::pair<std::string, Value>> colors;
  for (const char* mode : {"Light", "Dark"}) {
    for (const char* role : kColorRoles) colors.emplace_back(std::string(mode) + role, "6200EE");
  }
  for (const char* name : {"TabIconColor", "ActiveTabColor", "DarkTabIconColor", "DarkActiveTabColor",
                           "DrawerIconColorLight", "DrawerIconColorDark", "DrawerActiveColorLight", "DrawerActiveColorDark"}) {
    colors.emplace_back(name, "FFFFFF");
  }
  return Value::MakeRecord(
      {
          {"AppName", "My \"Great\" App"}, {"AppID", "com.example.app"}, {"WebsiteURL", "https://example.com"},
          {"PackagePath", "com/example/app"}, {"PackageName", "com.example.app"}, {"ThemeName", "MyGreatAppTheme"},
          {"LayoutTemplate", "tabs"}, {"IsBlank", false}, {"IsAppBar", false}, {"IsTabs", true}, {"IsDrawer", false},
          {"Orientation", "portrait"}, {"UserAgent", ""}, {"ShowPageTitle", true}, {"TextColorLight", "000000"},
          {"TextColorDark", "FFFFFF"}, {"ProgressType", "linear"}, {"ProgressColor", "#6200EE"},
          {"EnableJavaScript", true}, {"EnableDOMStorage", true}, {"EnableZoom", false}, {"EnableCache", true},
          {"Colors", Value::MakeRecord(std::move(colors), "ColorScheme")}, {"EnableDynamicColors", false},
          {"NavigationItems", Value::MakeList(items)}, {"AppBarButtons", Value::MakeList({items[1], items[3]})},
          {"HomeURL", "https://example.com"},
          {"Splash", Value::MakeRecord({{"Enabled", true}, {"Duration", 3}, {"Animation", "fade"},
                                        {"BackgroundColor", "#FFFFFF"}, {"TextColorMode", "dark"}},
                                       "SplashConfig")},
          {"CustomCSS", "body { margin: 0; }"}, {"CustomJS", "console.log(\"ready\");\n"},
          {"PullToRefreshEnabled", true}, {"SwipeNavigationEnabled", false}, {"PreserveTabState", true},
          {"Permissions", Value::MakeRecord({{"Location", true}, {"Camera", false}, {"Storage", false},
                                             {"RecordAudio", false}, {"ReadContacts", false}, {"Vibrate", true}},
                                            "PermissionConfig")},
          {"FirebaseEnabled", false}, {"VersionName", "1.0.0"}, {"VersionCode", 12}, {"AndroidVersionName", "1.2.0"},
      },
      "TemplateData");
}

// One block of about 3 KB and 17 actions (5 of them in a range); the template repeats it with variations.
std::string block(int n) {
  std::string out;
  out += fmt::format("\r\n// Section {} of the generated activity\r\n", n);
  out += "@Composable\r\nfun Section" + std::to_string(n) + "(modifier: Modifier = Modifier) {\r\n";
  out += "    val appName = \"{{.AppName | escapeKotlin}}\"\r\n";
  out += "    val primary = Color(0xFF{{.Colors.LightPrimary}})\r\n";
  out += "    val onPrimary = Color(0xFF{{.Colors.DarkOnPrimary}})\r\n";
  out += "    {{- if .IsTabs}}\r\n    val layout = \"tabs\"\r\n    {{- else if .IsDrawer}}\r\n"
         "    val layout = \"drawer\"\r\n    {{- else if .IsAppBar}}\r\n    val layout = \"appbar\"\r\n"
         "    {{- else}}\r\n    val layout = \"blank\"\r\n    {{- end}}\r\n";
  out += "    val items = listOf(\r\n";
  out += "        {{- range $index, $item := .NavigationItems}}\r\n"
         "        NavEntry(route = \"{{$item.Route}}\", label = \"{{$item.Label | escapeKotlin}}\", "
         "screen = {{$item.Label | replace \" \" \"\" | capitalizeFirst}}Screen{{if eq $index 0}}, home = true{{end}}),\r\n"
         "        {{- end}}\r\n    )\r\n";
  out += "    val js = {{.EnableJavaScript}}\r\n    val code = {{.VersionCode}}\r\n";
  for (int line = 0; line < 22; ++line) {
    out += fmt::format("    Box(modifier = modifier.fillMaxSize().padding({}.dp)) {{ Text(text = appName, color = primary) }}\r\n",
                       line % 16);
  }
  out += "}\r\n";
  return out;
}

std::string largeTemplate() {
  std::string text = "package {{.PackageName}}\r\n\r\nimport androidx.compose.runtime.Composable\r\n";
  for (int n = 0; n < 29; ++n) text += block(n);
  return text;
}

size_t countActions(const std::string& text) {
  size_t count = 0;
  for (size_t at = text.find("{{"); at != std::string::npos; at = text.find("{{", at + 2)) ++count;
  return count;
}

void setLabel(benchmark::State& state, const std::string& text) {
  state.SetLabel(fmt::format("{} bytes, {} actions", text.size(), countActions(text)));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Parse(benchmark::State& state) {
  const std::string text = largeTemplate();
  for (auto _ : state) {
    auto parsed = Template::Parse("MainActivity.kt.tmpl", text);
    if (!parsed) state.SkipWithError(parsed.error().Message().c_str());
    benchmark::DoNotOptimize(parsed);
  }
  setLabel(state, text);
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMicrosecond);

void BM_Render(benchmark::State& state) {
  const std::string text = largeTemplate();
  const auto parsed = Template::Parse("MainActivity.kt.tmpl", text);
  const Value data = buildData();
  for (auto _ : state) {
    auto rendered = (*parsed)->Execute(data);
    if (!rendered) state.SkipWithError(rendered.error().Message().c_str());
    benchmark::DoNotOptimize(rendered);
  }
  setLabel(state, text);
}
BENCHMARK(BM_Render)->Unit(benchmark::kMicrosecond);

void BM_EngineRender(benchmark::State& state) {
  const std::string text = largeTemplate();
  auto files = std::make_shared<MemoryFileSet>();
  files->Add("MainActivity.kt.tmpl", text);
  const Engine engine(files);
  const Value data = buildData();
  for (auto _ : state) {
    auto rendered = engine.Render("MainActivity.kt.tmpl", data);
    if (!rendered) state.SkipWithError(rendered.error().Message().c_str());
    benchmark::DoNotOptimize(rendered);
  }
  setLabel(state, text);
}
BENCHMARK(BM_EngineRender)->Unit(benchmark::kMicrosecond);

void BM_BuildData(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(buildData());
}
BENCHMARK(BM_BuildData)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zarvel::template_engine

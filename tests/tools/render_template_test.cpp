// The render-template tool, run as a real program on template and JSON files.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/child_process.h"
#include "support/fake_site.h"
#include "support/images.h"
#include "support/temp_dir.h"
#include "util/files.h"

namespace zarvel {
namespace {

using testing::ChildProcess;
using testing::TempDir;

// Runs the tool in a temporary directory through renderTemplate and compares the exit status,
// standard output and standard error that come back in a ToolRun. Two ways of supplying data are
// covered: a JSON file used as it stands, and a build request that is first turned into template
// data, with files written to a project directory. The expected statuses tell the kinds of failure
// apart: 1 when an input cannot be read, parsed or rendered, 2 when the command line itself is
// wrong.
struct ToolRun {
  // Stays -1 when no exit status was obtained, which matches none of the statuses the tests
  // expect.
  int code = -1;
  std::string out;
  std::string err;
};

// The directory is the tool's working directory, so tests pass short relative names. The tool
// repeats those names in its messages, which makes whole error texts comparable although the
// directory differs from run to run.
ToolRun renderTemplate(const TempDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), RENDER_TEMPLATE_PATH);
  ChildProcess child(std::move(args), dir.Path());
  const auto status = child.Wait();
  // EXPECT rather than ASSERT: a fatal assertion returns without a value, which does not compile
  // in a function that returns a ToolRun.
  EXPECT_TRUE(status);
  return ToolRun{status ? status->code : -1, child.Stdout(), child.Stderr()};
}

TEST(RenderTemplate, RendersJSONData) {
  struct Case {
    const char* name;
    std::string_view text;
    std::string_view json;
    std::string_view want;
  };
  // In the first case each {{- removes the line break before it, so the breaks in the result come
  // from the start of the loop body and from the text after the end tag. 41 through inc gives 42,
  // and a JSON null prints as <no value>. In the second, 3.0 and 1e3 count as integers because
  // their values are whole.
  const Case cases[] = {
      {"objects, arrays and scalars",
       "package {{.PackageName}}\r\n{{- range $i, $item := .NavigationItems}}\r\n  {{$i}}: {{$item.Label | escapeKotlin}}"
       "{{if $item.IsHome}} (home){{end}}\r\n{{- end}}\r\n{{.VersionCode | inc}} {{.Flag}} [{{.Missing}}]\r\n",
       R"({"PackageName": "com.example.app", "VersionCode": 41, "Flag": false, "Missing": null,
           "NavigationItems": [{"Label": "Say \"hi\"", "IsHome": true}, {"Label": "$About", "IsHome": false}]})",
       "package com.example.app\r\n  0: Say \\\"hi\\\" (home)\r\n  1: \\$About\r\n42 false [<no value>]\r\n"},
      {"integral numbers written with a fraction or exponent", "{{.A}} {{.B}} {{.C | inc}}", R"({"A": 3.0, "B": 1e3, "C": -2})",
       "3 1000 -1"},
      {"an array as the root", "{{range .}}{{.}};{{end}}", R"(["a", "b"])", "a;b;"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.Write("templates/T.kt.tmpl", c.text);
    dir.Write("data.json", c.json);
    const ToolRun run = renderTemplate(dir, {"templates/T.kt.tmpl", "data.json"});
    EXPECT_EQ(run.code, 0) << c.name << ": " << run.err;
    EXPECT_EQ(run.out, c.want) << c.name;
    // Rendering plain JSON must leave standard error empty; a build request may put warnings there
    // even when it succeeds.
    EXPECT_EQ(run.err, "") << c.name;
  }
}

TEST(RenderTemplate, ReportsErrorsWithStatusOne) {
  struct Case {
    const char* name;
    std::string_view text;
    std::string_view json;
    std::string_view want;
  };
  // In the first case the dot of .Missing is the fourth character of the second line, and the
  // message says 2:4. The fraction is reported by its path, /A/0/B: key A, first element, key B.
  // 18446744073709551615 is 2^64 - 1, which an unsigned 64-bit integer could hold and a signed one
  // could not, so the accepted range ends below it.
  const Case cases[] = {
      {"field the data lacks", "a\n {{.Missing}}", R"({"Other": 1})",
       "render-template: failed to execute template: template: T.tmpl:2:4: executing at <.Missing>: "
       "can't evaluate field Missing in type record\n"},
      {"unknown function", "{{nope .A}}", R"({})",
       "render-template: failed to parse template T.tmpl: template: T.tmpl:1: function \"nope\" not defined\n"},
      {"number with a fraction", "{{.A}}", R"({"A": [{"B": 1.5}]})",
       "render-template: failed to read data: data.json: /A/0/B: 1.5 is not an integer; write it as a string\n"},
      {"number beyond 64 bits", "{{.A}}", R"({"A": 18446744073709551615})",
       "render-template: failed to read data: data.json: /A: 18446744073709551615 is too large\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.Write("T.tmpl", c.text);
    dir.Write("data.json", c.json);
    const ToolRun run = renderTemplate(dir, {"T.tmpl", "data.json"});
    EXPECT_EQ(run.code, 1) << c.name;
    // The first template has text before the failing field, yet none of it may appear: output is
    // held back until the whole template has rendered.
    EXPECT_EQ(run.out, "") << c.name;
    EXPECT_EQ(run.err, c.want) << c.name;
  }

  // For these two failures only the start of the message is compared, as the rest is the detail of
  // the underlying parse or file error.
  TempDir dir;
  dir.Write("T.tmpl", "{{.A}}");
  dir.Write("bad.json", "{\"A\": ");
  ToolRun run = renderTemplate(dir, {"T.tmpl", "bad.json"});
  EXPECT_EQ(run.code, 1);
  EXPECT_TRUE(run.err.starts_with("render-template: failed to read data: bad.json: ")) << run.err;

  // The data is valid now, so the absent template is the one thing left to fail.
  dir.Write("data.json", "{}");
  run = renderTemplate(dir, {"Missing.tmpl", "data.json"});
  EXPECT_EQ(run.code, 1);
  EXPECT_TRUE(run.err.starts_with("render-template: failed to read template Missing.tmpl: ")) << run.err;
}

// The directory stays empty throughout. Status 2 therefore also shows that the arguments are
// judged before any file is opened, since an unreadable file would give 1.
TEST(RenderTemplate, CommandLine) {
  TempDir dir;
  ToolRun run = renderTemplate(dir, {"--help"});
  EXPECT_EQ(run.code, 0);
  EXPECT_TRUE(run.out.starts_with("Usage: render-template FILE DATA.json\n")) << run.out;

  run = renderTemplate(dir, {"only-one.tmpl"});
  EXPECT_EQ(run.code, 2);
  EXPECT_TRUE(run.err.starts_with("render-template: expected FILE and DATA.json\nUsage: ")) << run.err;

  // Two plain names follow the option, the right number for FILE and DATA.json, so the option
  // alone is at fault.
  run = renderTemplate(dir, {"--bogus", "a", "b"});
  EXPECT_EQ(run.code, 2);
  EXPECT_TRUE(run.err.starts_with("render-template: unknown option: --bogus\n")) << run.err;

  struct Case {
    std::vector<std::string> args;
    std::string want;
  };
  // With --request the data comes from the request, so exactly one FILE may follow: none and two
  // are both refused. The last case would be a valid plain run without its --project.
  const Case cases[] = {
      {{"--request", "r.json", "T.tmpl"}, "render-template: --request needs --project\n"},
      {{"--request", "r.json", "--project", "p"}, "render-template: expected one FILE after the options\n"},
      {{"--request", "r.json", "--project", "p", "T.tmpl", "data.json"},
       "render-template: expected one FILE after the options\n"},
      {{"--project", "p", "T.tmpl", "data.json"}, "render-template: --project and --site-url go with --request\n"},
  };
  for (const Case& c : cases) {
    run = renderTemplate(dir, c.args);
    EXPECT_EQ(run.code, 2) << c.want;
    EXPECT_TRUE(run.err.starts_with(c.want)) << run.err;
  }
}

TEST(RenderTemplate, RendersTheTemplateDataOfABuildRequest) {
  testing::FakeSite site;
  site.On("GET", "/storage/uploads/logo.png", {{200, testing::PngImage(32, 32, "PNG"), "image/png"}});
  TempDir dir;
  // The expected text below shows how values are derived: "My Shop!" becomes MyShopTheme, the
  // label Say "hi" becomes class Sayhi and route say_hi, the home tab with an empty url gets the
  // website's address, and a delay of 15 is cut to 10.
  dir.Write("templates/T.kt.tmpl",
            "package {{.PackageName}} // {{.PackagePath}}\n"
            "{{.ThemeName}} 0xFF{{.Colors.LightPrimary}} 0xFF{{.Colors.DarkOnPrimaryContainer}}\n"
            "{{range .NavigationItems}}object {{.ClassName}} : TabItem(\"{{.Route}}\", \"{{.Label | escapeKotlin}}\"){{if .IsHome}} // {{.URL}}{{end}}\n{{end}}"
            "splash {{.Splash.Enabled}} {{.Splash.HasLogo}} {{.Splash.Duration}}s {{.Splash.Title}}\n");
  dir.Write("request.json", R"({"id": "b9", "platform": "android-webview", "build_type": "debug",
    "created_at": "2024-05-01T12:30:00Z",
    "config": {"app_name": "My Shop!", "app_id": "com.example.shop", "website_url": "https://shop.example",
      "theme_color": "#6200ee", "layout_template": "tabs",
      "bottom_tabs": [{"label": "Home", "icon": "home", "action_type": "internal", "url": "", "is_home": true},
                      {"label": "Say \"hi\"", "icon": "mail", "action_type": "internal", "url": "/hi"}],
      "splash_title": "Welcome", "splash_logo": "uploads/logo.png", "splash_delay": 15}})");
  // The request names the logo as uploads/logo.png; with --site-url pointing at the fake site, it
  // is fetched from /storage/uploads/logo.png there.
  const ToolRun run = renderTemplate(dir, {"--request", "request.json", "--project", "project", "--site-url", site.URL(),
                                           "templates/T.kt.tmpl"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out,
            "package com.example.shop // com/example/shop\n"
            "MyShopTheme 0xFF6200ee 0xFFBA00FF\n"
            "object Home : TabItem(\"home\", \"Home\") // https://shop.example\n"
            "object Sayhi : TabItem(\"say_hi\", \"Say \\\"hi\\\"\")\n"
            "splash true true 10s Welcome\n");
  // The warnings of the data builder go to standard error.
  EXPECT_NE(run.err.find("Splash duration exceeds maximum of 10 seconds, capping to 10s"), std::string::npos) << run.err;
  // The project directory did not exist before the run; the tool creates it and stores the logo
  // byte for byte.
  EXPECT_EQ(*util::ReadFile(dir / "project/app/src/main/res/drawable-nodpi/splash_logo.png"), testing::PngImage(32, 32, "PNG"));
  EXPECT_EQ(site.Count("/storage/uploads/logo.png"), 1u);
}

TEST(RenderTemplate, RequestErrors) {
  struct Case {
    const char* name;
    std::string_view request;
    std::string want;
  };
  // The two cases fail at different stages: the first request decodes but cannot be turned into
  // template data, the second does not decode at all.
  const Case cases[] = {
      {"invalid application id", R"({"id": "1", "config": {"app_id": "com.Example"}})",
       "render-template: failed to build template data: invalid package configuration: package segment 'Example' "
       "must start with a letter\n"},
      {"wrong type", R"({"id": 1})", "render-template: failed to read request: request.json: id: expected text, found a number\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.Write("T.tmpl", "{{.AppName}}");
    dir.Write("request.json", c.request);
    const ToolRun run = renderTemplate(dir, {"--request", "request.json", "--project", "project", "T.tmpl"});
    EXPECT_EQ(run.code, 1) << c.name;
    EXPECT_EQ(run.out, "") << c.name;
    EXPECT_EQ(run.err, c.want) << c.name;
    // Neither failure may leave a project directory behind, so the request has to be decoded and
    // its package checked before anything is written.
    EXPECT_FALSE(std::filesystem::exists(dir / "project")) << c.name;
  }
  TempDir dir;
  dir.Write("T.tmpl", "{{.AppName}}");
  const ToolRun run = renderTemplate(dir, {"--request", "missing.json", "--project", "project", "T.tmpl"});
  EXPECT_EQ(run.code, 1);
  EXPECT_TRUE(run.err.starts_with("render-template: failed to read request: open missing.json: ")) << run.err;
}

}  // namespace
}  // namespace zarvel

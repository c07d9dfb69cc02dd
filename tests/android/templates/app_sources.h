// The generated app's sources as a build writes them: the embedded app templates rendered with a
// matrix of template data, and the checks that every generated Kotlin file parses and every XML
// file is well-formed.
//
// A new app template joins the checks with one line in AppTemplates() (app_sources.cpp); a new
// kind of data joins DataMatrix().
//
// Thread safety: plain functions; the checks start child processes and may run concurrently.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "android/appdata/template_data.h"
#include "template_engine/engine.h"
#include "util/error.h"

namespace zarvel::testing::app_sources {

// A complete record of a tabs app with three items, every colour set, splash and bridge off.
android::appdata::TemplateData SampleData();

// Texts with every character that needs care in Kotlin, XML or JavaScript: quotes, backslashes,
// "$", "${...}", backticks, line breaks, a tab, "{{", non-ASCII letters.
std::string_view HostileText();

struct DataVariant {
  std::string name;  // names the directory of the variant's files
  android::appdata::TemplateData data;
};

// Each layout; no splash and splash with each animation and background (a colour, an image with
// light or dark text, none); each permission flag alone and all together; Firebase on and off, and
// alone; https, http and IP-address sites and an address that is no site; each progress type; swipe
// and pull to refresh on and off; hostile texts; empty optional colours; each drawer sheet and
// header (logo, texts without the logo, the app's name alone), tabs with one and five items,
// app-bar buttons of every action type, titles and state preservation on and off.
std::vector<DataVariant> DataMatrix();

struct AppTemplate {
  std::string name;  // the embedded file, "WebView.kt.tmpl"
  // Where the build writes it, relative to the project; "<PackagePath>" stands for the data's
  // PackagePath.
  std::string output;
  // Whether the build renders it for this data; nullptr: always.
  bool (*rendered)(const android::appdata::TemplateData&) = nullptr;
};

// The app templates, with where and when a build renders each.
const std::vector<AppTemplate>& AppTemplates();

// The engine over the embedded app templates, made once.
const template_engine::Engine& AppEngine();

// The embedded template `name` rendered with `data`; fails the calling test (and gives "") when it
// does not render.
std::string Render(std::string_view name, const android::appdata::TemplateData& data);

// The template of that name; fails the calling test when there is none.
const AppTemplate& FindTemplate(std::string_view name);

std::filesystem::path OutputPath(const AppTemplate& appTemplate, const android::appdata::TemplateData& data);

struct RenderedFile {
  std::string variant;
  std::string templateName;
  std::filesystem::path path;  // the written file
  std::string text;
};

// Renders every template for every variant (where the build would render it) into
// root/<variant>/<output path>. Fails on the first render or write error, naming the variant.
Result<std::vector<RenderedFile>> RenderMatrix(const template_engine::Engine& engine, const std::vector<DataVariant>& variants,
                                               const std::filesystem::path& root);

struct CheckOutput {
  bool passed = false;
  std::string output;  // the checker's messages, one "file:line..." per problem
};

// Parses the files with the Kotlin compiler's parser (tools/kotlin-syntax-check), all in one run.
CheckOutput CheckKotlinSyntax(const std::vector<std::filesystem::path>& files);

// Checks that the files are well-formed XML (xmllint --noout), all in one run.
CheckOutput CheckXmlWellFormed(const std::vector<std::filesystem::path>& files);

// The value of the Kotlin string literal that starts at text[at] (the opening quote), or an
// error when the literal is malformed or unterminated.
Result<std::string> DecodeKotlinString(std::string_view text, size_t at);

// Whether `parts` stand in `text` in this order.
::testing::AssertionResult InOrder(std::string_view text, const std::vector<std::string>& parts);
// Whether `text` holds `part`.
bool Contains(std::string_view text, std::string_view part);
// How often `part` stands in `text`, without overlaps.
size_t Count(std::string_view text, std::string_view part);
// The text from `start` to the end of the block that the first "{" after it opens; empty when
// `start` is missing or the block never closes.
std::string Block(std::string_view text, std::string_view start);

}  // namespace zarvel::testing::app_sources

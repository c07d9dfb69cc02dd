// Complete generated projects, as a build makes them, for every variant of the data matrix: the
// real project template of the variant's layout, customized by the real customizer (Gradle and
// resource edits, every app source, services) and the real asset steps for the images the variant
// shows. Each project must pass Android's resource compiler (aapt2 compiles and links the
// resources and the manifest: tools/app-resource-check) and the Kotlin compiler with the Compose
// plugin against the real Compose libraries (tools/app-typecheck).
//
// To keep the projects for a look, name a directory: ZARVEL_APP_PROJECTS_DIR=/tmp/app-projects.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "android/app_templates.h"
#include "android/appdata/asset_downloader.h"
#include "android/appdata/layouts.h"
#include "android/customizer.h"
#include "android/fixtures.h"
#include "android/templates/app_sources.h"
#include "support/build_samples.h"
#include "support/memory_sink.h"
#include "support/temp_dir.h"
#include "template_engine/engine.h"
#include "util/process.h"

namespace zarvel::testing::app_sources {
namespace {

namespace fs = std::filesystem;
using android::appdata::TemplateData;

// The images a variant shows, installed as the asset steps install downloaded ones.
Status installImages(const TemplateData& data, const fs::path& project, const android::appdata::AssetDownloader& assets) {
  const fs::path image = SourceDir() / "examples/storage/uploads/logo.png";
  const auto pick = [&](bool has) { return has ? image : fs::path(); };
  const auto& drawer = data.Drawer;
  const auto& splash = data.Splash;
  if (data.IsDrawer && (drawer.HasLogoLight || drawer.HasLogoDark || drawer.HasBackgroundImage)) {
    if (auto done = assets.ProcessDrawerImages(pick(drawer.HasLogoLight), pick(drawer.HasLogoDark),
                                               pick(drawer.HasBackgroundImage), project);
        !done) {
      return done;
    }
  }
  if (splash.Enabled && (splash.HasLogo || splash.HasBackgroundImage)) {
    return assets.ProcessSplashImages(pick(splash.HasLogo), pick(splash.HasBackgroundImage), project);
  }
  return Ok();
}

// The project of each variant, below `root`.
std::vector<fs::path> makeProjects(const fs::path& root) {
  CapturedLogger log;
  const android::appdata::AssetDownloader assets(log.logger, root / "cache");
  const auto engine = std::make_shared<const template_engine::Engine>(android::EmbeddedTemplates());
  std::vector<fs::path> projects;
  for (DataVariant variant : DataMatrix()) {
    TemplateData& data = variant.data;
    if (data.FirebaseEnabled) data.GoogleServicesJSON = GoogleServicesJSON(data.AppID);
    const android::appdata::Layout* layout = android::appdata::FindLayout(data.LayoutTemplate);
    EXPECT_NE(layout, nullptr) << variant.name;
    if (layout == nullptr) continue;
    const fs::path project = root / variant.name;
    CopyRealTemplate(layout->Directory, project);
    if (auto installed = installImages(data, project, assets); !installed) {
      ADD_FAILURE() << variant.name << ": " << installed.error().Message();
      continue;
    }
    const auto dataBuilder = std::make_shared<FakeDataBuilder>(
        [data](const models::BuildRequest&, const fs::path&) -> Result<TemplateData> { return data; });
    const android::Customizer customizer(log.logger, engine, dataBuilder);
    models::BuildRequest request;
    request.ID = variant.name;
    request.Identity = models::BuildIdentity(request.ID);
    request.Config.LayoutTemplate = data.LayoutTemplate;
    if (auto customized = customizer.Customize(android::Workspace{project, project}, request); !customized) {
      ADD_FAILURE() << variant.name << ": " << customized.error().Message();
      continue;
    }
    projects.push_back(project);
  }
  return projects;
}

CheckOutput runTool(const std::string& tool, const std::vector<fs::path>& projects) {
  std::vector<std::string> argv = {(SourceDir() / tool).string()};
  for (const fs::path& project : projects) argv.push_back(project.string());
  util::SpawnOptions options;
  options.argv = std::move(argv);
  auto result = util::RunCollect(options);
  if (!result) return {false, result.error().Message()};
  return {result->status.Success(), result->output};
}

TEST(GeneratedProjects, EveryVariantPassesTheResourceCompilerAndTheKotlinCompiler) {
  TempDir out;
  const char* keep = std::getenv("ZARVEL_APP_PROJECTS_DIR");
  const fs::path root = keep != nullptr ? fs::path(keep) : out.Path() / "projects";
  const std::vector<fs::path> projects = makeProjects(root);
  ASSERT_EQ(projects.size(), DataMatrix().size());
  std::cout << "generated " << projects.size() << " projects in " << root << "\n";

  const CheckOutput resources = runTool("tools/app-resource-check/app-resource-check", projects);
  EXPECT_TRUE(resources.passed) << resources.output;
  const CheckOutput kotlin = runTool("tools/app-typecheck/app-typecheck", projects);
  EXPECT_TRUE(kotlin.passed) << kotlin.output;
}

}  // namespace
}  // namespace zarvel::testing::app_sources

// One DataBuilder serves every build worker: builds of different sites with the same build ids run
// at once and each gets its own images and icons.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <thread>

#include "android/appdata/data_builder.h"
#include "android/appdata/zip_fixture.h"
#include "support/fake_site.h"
#include "support/images.h"
#include "support/memory_sink.h"
#include "support/temp_dir.h"
#include "util/files.h"

namespace zarvel::android::appdata {
namespace {

namespace fs = std::filesystem;

TEST(DataBuilderConcurrency, BuildsOfSeveralSitesAtOnce) {
  testing::TempDir temp;
  testing::CapturedLogger log;
  testing::FakeSite site;
  // The image carries the path it was asked for, so the bytes found in a project later tell which
  // address they came from.
  site.SetDefault([](const testing::SiteRequest& request) {
    return testing::SiteAnswer(200, testing::PngImage(16, 16, request.Path), "image/png");
  });

  struct Build {
    models::BuildRequest request;
    fs::path project;
  };
  std::vector<Build> builds;
  // Two keys with ids b1 to b4 give eight builds, and each id occurs twice. Only the site key
  // tells such a pair apart.
  for (const std::string key : {"site-a", "site-b"}) {
    for (int id = 1; id <= 4; ++id) {
      Build build;
      build.request.ID = fmt::format("b{}", id);
      build.request.Identity = models::BuildIdentity("", key, build.request.ID);
      auto& c = build.request.Config;
      c.AppName = "App";
      c.AppID = "com.example.app";
      c.LayoutTemplate = "drawer";
      c.DrawerItems = {{"Home", "home", "internal", "", "", true}, {"About", "info", "internal", "/about", "", false}};
      c.DrawerLogoEnabled = true;
      c.DrawerLogo = fmt::format("logos/{}-{}.png", key, id);
      c.SplashTitle = "Hi";
      c.SplashLogo = fmt::format("splash/{}-{}.png", key, id);
      c.IconZipURL = fmt::format("icons/{}-{}.zip", key, id);
      // The icon's content names its build, such as site-a/b1. The fixture path can be reused
      // because the archives are made one after another, before a worker starts.
      const std::string zip = testing::MakeZip(temp / "fixture.zip", {{"mipmap-hdpi/ic_launcher.png", key + "/" + build.request.ID}});
      site.On("GET", fmt::format("/storage/icons/{}-{}.zip", key, id), {{200, zip, "application/zip"}});
      build.project = temp / "projects" / fmt::format("{}-{}", key, id);
      builds.push_back(std::move(build));
    }
  }

  AssetDownloaderOptions options;
  options.sleep = [](std::chrono::milliseconds) {};
  auto downloader = std::make_shared<const AssetDownloader>(log.logger, temp / "cache", options);
  const DataBuilder builder(log.logger, ThemeProcessor{}, NavigationProcessor{}, downloader, site.URL());

  // Every build waits for its icon archive until all of them ask for it, so that the downloads,
  // extractions and installations of builds with the same id overlap.
  std::vector<std::string> iconPaths;
  for (const Build& build : builds) {
    iconPaths.push_back("/storage/" + build.request.Config.IconZipURL);
    site.Hold("GET", iconPaths.back());
  }
  // Sized up front, so that each worker writes its own element without a lock and the vector never
  // reallocates under them.
  std::vector<Result<android::appdata::TemplateData>> results(builds.size(), Fail("not run"));
  {
    // The jthreads join when this block ends, so the results are complete before they are read
    // below.
    std::vector<std::jthread> workers;
    for (size_t i = 0; i < builds.size(); ++i) {
      workers.emplace_back([&, i] { results[i] = builder.BuildTemplateData(builds[i].request, builds[i].project); });
    }
    bool allAsked = true;
    // The wait stands to the left of && so that it still runs for the remaining paths after one
    // has timed out.
    for (const std::string& path : iconPaths) allAsked = site.WaitForRequests(path, 1) && allAsked;
    for (const std::string& path : iconPaths) site.Release("GET", path);
    // Checked after the release and without ASSERT: a return while paths are held would leave the
    // joins waiting for blocked workers.
    EXPECT_TRUE(allAsked);
  }

  for (size_t i = 0; i < builds.size(); ++i) {
    const auto& request = builds[i].request;
    // Drops the leading b of the id: site-a with b3 gives site-a-3, the form used in the image
    // addresses above.
    const std::string name = request.Identity.SiteKey() + "-" + request.ID.substr(1);
    ASSERT_TRUE(results[i]) << name << ": " << results[i].error().Message();
    const auto& data = *results[i];
    EXPECT_TRUE(data.Drawer.HasLogoLight && data.Drawer.HasLogoDark && data.Splash.HasLogo) << name;
    ASSERT_EQ(data.NavigationItems.size(), 2u);
    EXPECT_EQ(data.NavigationItems[1].ClassName, "About");
    const fs::path res = builds[i].project / "app/src/main/res";
    EXPECT_EQ(*util::ReadFile(res / "mipmap-hdpi/ic_launcher.png"), request.Identity.SiteKey() + "/" + request.ID) << name;
    EXPECT_EQ(*util::ReadFile(res / "drawable-nodpi/splash_logo.png"), testing::PngImage(16, 16, "/storage/splash/" + name + ".png"))
        << name;
    // Only the generic drawer logo is configured, so the dark file must hold its bytes too.
    EXPECT_EQ(*util::ReadFile(res / "drawable-nodpi/drawer_logo_dark.png"), testing::PngImage(16, 16, "/storage/logos/" + name + ".png"))
        << name;
  }
  // After a successful installation neither an archive nor an extraction directory remains, for
  // any of the eight builds.
  EXPECT_TRUE(fs::is_empty(temp / "cache" / "icons"));
  EXPECT_EQ(log.sink->Count("Download attempt failed, retrying..."), 0u);
}

}  // namespace
}  // namespace zarvel::android::appdata

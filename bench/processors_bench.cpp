// Template data: deriving the record of a build (no assets), downloading an asset into the cache
// from a server on 127.0.0.1, and unpacking an icon archive.
#include <benchmark/benchmark.h>
#include <zip.h>

#include <filesystem>
#include <random>

#include "android/appdata/data_builder.h"
#include "support/fake_site.h"
#include "support/memory_sink.h"
#include "support/temp_dir.h"

namespace {

using namespace zarvel;
namespace fs = std::filesystem;

std::shared_ptr<logging::Logger> quietLogger() {
  return std::make_shared<logging::Logger>(std::make_shared<testing::MemorySink>(), logging::Level::Warn);
}

models::BuildRequest tabsRequest() {
  models::BuildRequest request;
  request.ID = "bench";
  request.Identity = models::BuildIdentity(request.ID);
  auto& c = request.Config;
  c.AppName = "My Shop!";
  c.AppID = "com.example.shop";
  c.WebsiteURL = "https://shop.example";
  c.LayoutTemplate = "tabs";
  c.ThemeColor = "#3F51B5";
  c.TextColorLight = "#FFFFFF";
  c.TextColorDark = "#000000";
  c.ProgressColor = "#FF5722";
  c.TabIconColorLight = "#111111";
  c.ActiveTabColorLight = "#222222";
  for (int i = 0; i < 12; ++i) {
    c.BottomTabs.push_back({"Section number " + std::to_string(i), "home", "internal", "/s" + std::to_string(i), "", i == 3});
  }
  c.AppBarButtons = {{"Search", "search", "internal", "/search", "", false}};
  c.SplashTitle = "Welcome";
  c.SplashDelay = 3;
  return request;
}

void BM_BuildTemplateData(benchmark::State& state) {
  testing::TempDir temp;
  const auto builder = android::appdata::NewDataBuilder(quietLogger(), "http://127.0.0.1:1", temp / "cache");
  const models::BuildRequest request = tabsRequest();
  for (auto _ : state) {
    auto data = builder->BuildTemplateData(request, temp / "project");
    if (!data) {
      state.SkipWithError(data.error().Message().c_str());
      break;
    }
    benchmark::DoNotOptimize(data);
  }
}
BENCHMARK(BM_BuildTemplateData)->Unit(benchmark::kMicrosecond);

std::string randomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

void BM_DownloadFile(benchmark::State& state) {
  testing::TempDir temp;
  testing::FakeSite site;
  const std::string body = randomBytes(static_cast<size_t>(state.range(0)), 1);
  site.On("GET", "/asset.bin", {{200, body, "application/octet-stream"}});
  const android::appdata::AssetDownloader downloader(quietLogger(), temp / "cache");
  const std::string url = site.URL() + "/asset.bin";
  for (auto _ : state) {
    if (auto done = downloader.DownloadFile(url, temp / "cache" / "asset.bin"); !done) {
      state.SkipWithError(done.error().Message().c_str());
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_DownloadFile)->Arg(64 << 10)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

// An archive like a site's icon set: five densities, two icons each, compressed.
fs::path iconArchive(const fs::path& directory, size_t iconSize) {
  const fs::path path = directory / "icons.zip";
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  std::vector<std::string> contents;
  contents.reserve(10);
  unsigned seed = 0;
  for (const char* density : {"mdpi", "hdpi", "xhdpi", "xxhdpi", "xxxhdpi"}) {
    for (const char* name : {"ic_launcher.png", "ic_launcher_round.png"}) {
      contents.push_back(randomBytes(iconSize, ++seed));
      zip_source_t* source = zip_source_buffer(archive, contents.back().data(), contents.back().size(), 0);
      zip_file_add(archive, (std::string("android/res/mipmap-") + density + "/" + name).c_str(), source, 0);
    }
  }
  zip_close(archive);
  return path;
}

void BM_ExtractAndInstallIcons(benchmark::State& state) {
  testing::TempDir temp;
  const fs::path archive = iconArchive(temp.Path(), static_cast<size_t>(state.range(0)));
  const android::appdata::AssetDownloader downloader(quietLogger(), temp / "cache");
  for (auto _ : state) {
    if (auto done = downloader.ExtractIconZip(archive, temp / "cache" / "icons" / "b1"); !done) {
      state.SkipWithError(done.error().Message().c_str());
      break;
    }
    if (auto done = downloader.ProcessIconsForAndroid(temp / "cache" / "icons" / "b1", temp / "project"); !done) {
      state.SkipWithError(done.error().Message().c_str());
      break;
    }
    downloader.Cleanup({temp / "cache" / "icons" / "b1"});
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 10 * state.range(0));
}
BENCHMARK(BM_ExtractAndInstallIcons)->Arg(16 << 10)->Arg(512 << 10)->Unit(benchmark::kMillisecond);

}  // namespace

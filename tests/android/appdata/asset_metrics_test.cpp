// Asset downloads in the server's metrics: one count per download after its retries, and the bytes
// of those that arrived.
#include <gtest/gtest.h>

#include "android/appdata/asset_downloader.h"
#include "metrics/server_metrics.h"
#include "support/fake_site.h"
#include "support/memory_sink.h"
#include "support/metrics_text.h"
#include "support/temp_dir.h"

namespace zarvel::android::appdata {
namespace {

// Encodes the whole server registry and picks one series from the text. A series that has not been
// written yet reads as 0, so a first run in a fresh process still has a baseline.
double sample(const std::string& series) {
  return testing::SampleValue(metrics::ServerRegistry().Encode(), series).value_or(0);
}

TEST(AssetDownloadMetrics, OneCountPerDownloadAfterItsRetries) {
  testing::FakeSite site;
  site.On("GET", "/logo.png", {{500, "boom"}, {200, std::string(1234, 'p'), "image/png"}});
  site.On("GET", "/gone.png", {{404, "not here"}});
  testing::TempDir dir;
  testing::CapturedLogger log;
  AssetDownloaderOptions options;
  options.timeout = std::chrono::seconds(20);
  options.retryPauses = {};
  options.sleep = [](std::chrono::milliseconds) {};
  AssetDownloader downloader(log.logger, dir / "cache", options);
  // The registry outlives this test and other tests may count into it, so readings are taken first
  // and only the differences are checked.
  const double success = sample(R"(zarvel_asset_downloads_total{outcome="success"})");
  const double failure = sample(R"(zarvel_asset_downloads_total{outcome="failure"})");
  const double bytes = sample("zarvel_asset_download_bytes_total");

  ASSERT_TRUE(downloader.DownloadFile(site.URL() + "/logo.png", dir / "logo.png"));
  EXPECT_FALSE(downloader.DownloadFile(site.URL() + "/gone.png", dir / "gone.png"));

  // Two requests went out for the logo, the 500 and the 200, yet the download counts once, as a
  // success.
  EXPECT_EQ(sample(R"(zarvel_asset_downloads_total{outcome="success"})") - success, 1);
  EXPECT_EQ(sample(R"(zarvel_asset_downloads_total{outcome="failure"})") - failure, 1);
  // Only the 1234 bytes of the image count; the bodies of the 500 and the 404 add nothing.
  EXPECT_EQ(sample("zarvel_asset_download_bytes_total") - bytes, 1234);
}

}  // namespace
}  // namespace zarvel::android::appdata

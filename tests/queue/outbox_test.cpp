// The outbox of status reports, on real files, with the real site client against fake sites on
// 127.0.0.1. Pauses are milliseconds here; what the tests check is their sequence, as logged.
#include "queue/outbox.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "site/zarvel_client.h"
#include "support/fake_site.h"
#include "support/memory_sink.h"
#include "support/temp_dir.h"
#include "util/files.h"

namespace zarvel::queue {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeSite;
using testing::SiteAnswer;

constexpr const char* kKey = "configured-key";

unsigned modeOf(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

std::vector<std::string> namesIn(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

models::StatusUpdateRequest report(const std::string& status, const std::string& log) {
  models::StatusUpdateRequest update;
  update.Status = status;
  update.Message = status == "completed" ? "Build completed successfully" : "Build failed: gradle exploded";
  if (status == "failed") update.Error = "gradle exploded";
  update.BuildLogs = log;
  update.BuildDuration = 42;
  return update;
}

struct Fixture {
  testing::TempDir dir;
  FakeSite site;
  testing::CapturedLogger captured;
  std::shared_ptr<site::SiteClient> client;
  const fs::path folder = dir / "storage/outbox";

  Fixture() {
    config::Config config;
    config.SiteURL = site.URL();
    config.Key = kKey;
    config.SiteRetry = 0;
    site::ZarvelClientOptions options;
    options.Pause = [](std::chrono::milliseconds) {};
    options.Timeout = 10s;
    client = std::make_shared<site::ZarvelClient>(config, captured.logger, options);
  }
  std::unique_ptr<Outbox> outbox(OutboxOptions options = {1ms, 4ms}) {
    auto made = std::make_unique<Outbox>(folder, client, captured.logger, options);
    EXPECT_TRUE(made->Open());
    return made;
  }
  // The pauses the outbox announced, in order.
  std::vector<std::string> pauses() const {
    std::vector<std::string> out;
    for (const auto& entry : captured.sink->WithMessage("Status report kept in outbox")) {
      out.push_back(entry.Find("retry_in")->Text());
    }
    return out;
  }
};

TEST(Outbox, PausesDoubleUpToTheLimit) {
  struct Case {
    std::chrono::milliseconds previous, max, want;
  };
  const Case cases[] = {{5s, 5min, 10s}, {80s, 5min, 160s}, {160s, 5min, 5min}, {5min, 5min, 5min},
                        {150s, 5min, 5min}, {1ms, 4ms, 2ms}, {3ms, 4ms, 4ms}};
  for (const Case& c : cases) EXPECT_EQ(NextPause(c.previous, c.max), c.want) << c.previous.count();
  // The defaults: five seconds first, five minutes at most.
  EXPECT_EQ(OutboxOptions{}.FirstPause, 5s);
  EXPECT_EQ(OutboxOptions{}.MaxPause, 5min);
}

// A report is a private file until its site takes it; nothing half-written is ever left.
TEST(Outbox, KeepsEachReportInAPrivateFileUntilDelivered) {
  Fixture f;
  auto outbox = f.outbox();
  EXPECT_EQ(modeOf(f.folder), 0700u);

  const models::BuildIdentity single("b-1");
  const models::BuildIdentity hosted("https://shop.example", "site-key-9", "b-1");
  ASSERT_TRUE(outbox->Put(single, report("completed", "log one")));
  ASSERT_TRUE(outbox->Put(hosted, report("failed", "log two")));
  EXPECT_TRUE(outbox->Holds("b-1"));
  EXPECT_TRUE(outbox->Holds("site-key-9_b-1"));
  EXPECT_FALSE(outbox->Holds("b-2"));
  EXPECT_EQ(outbox->Size(), 2u);

  EXPECT_EQ(namesIn(f.folder), (std::vector<std::string>{hosted.DiskName() + ".json", "b-1.json"}));
  for (const auto& name : namesIn(f.folder)) EXPECT_EQ(modeOf(f.folder / name), 0600u) << name;
  const auto stored = nlohmann::json::parse(*util::ReadFile(f.folder / (hosted.DiskName() + ".json")));
  EXPECT_EQ(stored, nlohmann::json::parse(R"({"build_id": "b-1", "site_url": "https://shop.example",
      "site_key": "site-key-9", "report": {"status": "failed", "message": "Build failed: gradle exploded",
      "error": "gradle exploded", "build_logs": "log two", "build_duration": 42}})"));
  EXPECT_FALSE(nlohmann::json::parse(*util::ReadFile(f.folder / "b-1.json")).contains("site_key"));

  // A later report of the same build replaces the earlier one.
  ASSERT_TRUE(outbox->Put(single, report("completed", "log three")));
  EXPECT_NE(util::ReadFile(f.folder / "b-1.json")->find("log three"), std::string::npos);

  outbox->Delivered("b-1");
  EXPECT_FALSE(outbox->Holds("b-1"));
  EXPECT_EQ(namesIn(f.folder), (std::vector<std::string>{hosted.DiskName() + ".json"}));

  // An id that cannot be a file name is refused before anything is written.
  EXPECT_FALSE(outbox->Put(models::BuildIdentity(".."), report("completed", "")));
  EXPECT_EQ(outbox->Size(), 1u);
}

// The site refuses the report four more times and then takes it: the outbox tries again after
// the first pause, then after pauses that double up to the limit.
TEST(Outbox, RefusedReportIsSentAgainUntilTheSiteTakesIt) {
  Fixture f;
  FakeSite hostedSite;
  const std::string path = "/api/v1/builds/b-7/status/site-key-9";
  hostedSite.On("POST", path, {SiteAnswer{503, "busy"}, SiteAnswer{503, "busy"}, SiteAnswer{500, "oops"},
                               SiteAnswer{502, "gateway"}, SiteAnswer{200, "OK"}});
  auto outbox = f.outbox({1ms, 4ms});
  outbox->Start();
  const models::BuildIdentity hosted(hostedSite.URL(), "site-key-9", "b-7");
  ASSERT_TRUE(outbox->Put(hosted, report("completed", "the whole log")));
  outbox->Refused(hosted.CompositeKey(), Error("HTTP 503"));

  ASSERT_TRUE(f.captured.sink->WaitFor("Status report from outbox delivered"));
  const auto requests = hostedSite.Requests(path);
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(nlohmann::json::parse(requests[4].Body),
            nlohmann::json::parse(R"({"status": "completed", "message": "Build completed successfully",
                                     "build_logs": "the whole log", "build_duration": 42})"));
  EXPECT_EQ(f.pauses(), (std::vector<std::string>{"1ms", "2ms", "4ms", "4ms", "4ms"}));
  EXPECT_FALSE(outbox->Holds(hosted.CompositeKey()));
  EXPECT_TRUE(namesIn(f.folder).empty());
  EXPECT_EQ(f.site.Requests().size(), 0u) << "nothing went to the configured site";
  EXPECT_EQ(f.captured.sink->Text().find("site-key-9"), std::string::npos) << "the site's key is never logged";
}

// A site that refuses a report as too large (413) would refuse it for ever: it goes again at once
// with its log's last quarter, and a report refused without a log is dropped.
TEST(Outbox, ReportTooLargeForItsSiteGoesAgainWithAShorterLog) {
  Fixture f;
  FakeSite hostedSite;
  const std::string log = std::string(256 * 1024 - 8, 'x') + "the end\n";
  const std::string taking = "/api/v1/builds/b-7/status/site-key-9";
  const std::string refusing = "/api/v1/builds/b-8/status/site-key-9";
  hostedSite.On("POST", taking, {SiteAnswer{413, "too large"}, SiteAnswer{413, "too large"}, SiteAnswer{413, "too large"},
                                 SiteAnswer{200, "OK"}});
  hostedSite.SetDefault([](const testing::SiteRequest&) { return SiteAnswer{413, "too large"}; });
  auto outbox = f.outbox({1h, 1h});
  outbox->Start();
  for (const char* id : {"b-7", "b-8"}) {
    const models::BuildIdentity identity(hostedSite.URL(), "site-key-9", id);
    ASSERT_TRUE(outbox->Put(identity, report("completed", log)));
    // The worker's own first attempt, through the same client.
    const auto sent = f.client->UpdateBuildStatusDynamic(id, report("completed", log), hostedSite.URL(), "site-key-9");
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().Code(), site::kPayloadTooLarge);
    outbox->Refused(identity.CompositeKey(), sent.error());
  }
  ASSERT_TRUE(f.captured.sink->WaitFor("Status report from outbox delivered"));
  ASSERT_TRUE(f.captured.sink->WaitFor("Status report refused as too large, dropped"));

  std::vector<size_t> sizes;
  for (const auto& request : hostedSite.Requests(taking)) {
    const std::string sentLog = nlohmann::json::parse(request.Body).value("build_logs", "");
    EXPECT_TRUE(sentLog.ends_with("the end\n"));
    sizes.push_back(sentLog.size());
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{262144, 65536, 16384, 4096}));
  std::vector<size_t> dropped;
  for (const auto& request : hostedSite.Requests(refusing)) {
    dropped.push_back(nlohmann::json::parse(request.Body).value("build_logs", "").size());
  }
  EXPECT_EQ(dropped, (std::vector<size_t>{262144, 65536, 16384, 4096, 1024, 0}));
  EXPECT_TRUE(f.pauses().empty()) << "no pause before a smaller report";
  EXPECT_EQ(outbox->Size(), 0u);
  EXPECT_TRUE(namesIn(f.folder).empty());
}

// Reports an earlier run left are loaded and sent once by the start-up pass; a site that refuses
// one is not asked for its others in that pass, and they wait for the sending thread.
TEST(Outbox, EarlierRunsReportsGoOutAtStartUp) {
  Fixture f;
  FakeSite down;
  down.SetDefault([](const testing::SiteRequest&) { return SiteAnswer{503, "down"}; });
  f.site.On("POST", std::string("/api/v1/builds/s-1/status/") + kKey, {SiteAnswer{200, ""}});
  {
    auto earlier = f.outbox();
    ASSERT_TRUE(earlier->Put(models::BuildIdentity("s-1"), report("completed", "")));
    ASSERT_TRUE(earlier->Put(models::BuildIdentity(down.URL(), "k", "d-1"), report("failed", "")));
    ASSERT_TRUE(earlier->Put(models::BuildIdentity(down.URL(), "k", "d-2"), report("failed", "")));
  }
  // What a run that ended while writing, and a damaged file, leave.
  f.dir.Write("storage/outbox/s-9.json.123.0.tmp", "{\"build_id\": \"s-9\", \"rep");
  f.dir.Write("storage/outbox/broken.json", "not json");
  fs::permissions(f.folder, fs::perms(0755));

  auto outbox = f.outbox({1h, 1h});
  EXPECT_EQ(modeOf(f.folder), 0700u) << "made private again";
  EXPECT_EQ(outbox->Size(), 3u);
  EXPECT_TRUE(outbox->Holds("s-1"));
  EXPECT_TRUE(outbox->Holds("k_d-1"));
  EXPECT_EQ(f.captured.sink->WithMessage("Status reports waiting in outbox")[0].Find("count")->Text(), "3");
  EXPECT_EQ(f.captured.sink->Count("Unreadable status report in outbox, set aside"), 1u);

  EXPECT_EQ(outbox->SendDue(), 1u);
  EXPECT_EQ(f.site.Count(std::string("/api/v1/builds/s-1/status/") + kKey), 1u);
  EXPECT_EQ(down.Requests().size(), 1u) << "one refusal is enough for this pass";
  EXPECT_FALSE(outbox->Holds("s-1"));
  EXPECT_TRUE(outbox->Holds("k_d-1"));
  EXPECT_TRUE(outbox->Holds("k_d-2"));
  EXPECT_EQ(outbox->SendDue(), 0u) << "each report is tried once by the pass";
  EXPECT_EQ(down.Requests().size(), 1u);
  const auto names = namesIn(f.folder);
  EXPECT_EQ(names.size(), 3u);
  EXPECT_NE(std::find(names.begin(), names.end(), "broken.json.bad"), names.end());
  for (const auto& name : names) EXPECT_FALSE(name.ends_with(".tmp")) << name;
}

}  // namespace
}  // namespace zarvel::queue

/*
 * Exercises AssetDownloader from fetch to installed resource, with fake sites for the network and
 * a temporary directory for the cache and the Android project. The fixture hands its downloader a
 * captured log and a recording sleeper, so tests judge a run by the files left, the requests
 * counted, the entries logged and the pauses asked for, without waiting through them. Icon tests
 * go through three steps in order: build an archive, extract it below the cache, then install from
 * there into the project. Image tests check format and size limits on download and the naming by
 * real format on copying.
 */
#include "android/appdata/asset_downloader.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>

#include "android/appdata/image_info.h"
#include "android/appdata/zip_fixture.h"
#include "site/destination.h"
#include "support/fake_site.h"
#include "support/images.h"
#include "support/memory_sink.h"
#include "support/temp_dir.h"
#include "util/files.h"

namespace zarvel::android::appdata {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeSite;
using testing::SiteAnswer;
using testing::ZipEntry;

// Records the pauses between attempts instead of sleeping.
class Pauses {
 public:
  // The function returned holds a pointer to this object, which must therefore outlive every
  // downloader given it.
  std::function<void(std::chrono::milliseconds)> Sleeper() {
    return [this](std::chrono::milliseconds pause) {
      std::lock_guard lock(mutex_);
      pauses_.push_back(pause);
    };
  }
  std::vector<std::chrono::milliseconds> Get() const {
    std::lock_guard lock(mutex_);
    return pauses_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::chrono::milliseconds> pauses_;
};

// A file that cannot be read yields a text with the reason instead of a failure, so a comparison
// with the wanted content fails and prints why.
std::string content(const fs::path& path) {
  auto text = util::ReadFile(path);
  return text ? *text : "<missing: " + text.error().Message() + ">";
}

class AssetDownloaderTest : public ::testing::Test {
 protected:
  AssetDownloaderTest() : downloader_(log_.logger, temp_ / "cache", options()) {}

  // Builds a fresh set on each call, so a test can change one setting for a downloader of its own
  // while still recording into the shared `pauses_`.
  AssetDownloaderOptions options() {
    AssetDownloaderOptions options;
    options.timeout = 20s;
    options.sleep = pauses_.Sleeper();
    return options;
  }

  // Flattens each matching entry to "key=value " pairs in field order. The blank after the last
  // pair stays, which is why the wanted texts end in one.
  std::vector<std::string> warnings(std::string_view message) const {
    std::vector<std::string> out;
    for (const auto& entry : log_.sink->WithMessage(message)) {
      std::string text;
      for (const auto& field : entry.fields) text += field.key + "=" + field.value.Text() + " ";
      out.push_back(text);
    }
    return out;
  }

  testing::TempDir temp_;
  testing::CapturedLogger log_;
  Pauses pauses_;
  FakeSite site_;
  // Must stay the last member: its initialiser reads `log_` and `temp_` and, through options(),
  // `pauses_`, and members are built in the order they are declared. It is also destroyed first,
  // before what it uses.
  AssetDownloader downloader_;
};

TEST_F(AssetDownloaderTest, RetriesUntilTheThirdAttempt) {
  // The answers are given out in order, one for each request, so the third attempt is the first
  // that can succeed. Two failures mean two warnings and two pauses, 1s and then 2s.
  site_.On("GET", "/a.png", {{500, "boom"}, {500, "boom"}, {200, "PNG-BYTES", "image/png"}});
  // Neither "deep" nor "dir" exists yet; the download has to create them, and the mode of the
  // created parent is checked below.
  const fs::path destination = temp_ / "deep" / "dir" / "a.png";
  ASSERT_TRUE(downloader_.DownloadFile(site_.URL() + "/a.png", destination));
  EXPECT_EQ(content(destination), "PNG-BYTES");
  EXPECT_EQ(site_.Count("/a.png"), 3u);
  const std::string url = site_.URL() + "/a.png";
  EXPECT_EQ(warnings("Download attempt failed, retrying..."),
            (std::vector<std::string>{"url=" + url + " attempt=1 error=bad status: 500 Internal Server Error ",
                                      "url=" + url + " attempt=2 error=bad status: 500 Internal Server Error "}));
  EXPECT_EQ(pauses_.Get(), (std::vector<std::chrono::milliseconds>{1s, 2s}));
  struct stat info {};
  ASSERT_EQ(::stat(destination.c_str(), &info), 0);
  // The mask can be read only by setting it, so it is set to 0 and put back at once. The wanted
  // modes take it into account: under a mask of 022, 0600 and 0700 stay as they are.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0600 & ~mask) << "the cache is private to the server's user";
  ASSERT_EQ(::stat(destination.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700 & ~mask);
}

// A download over asset_max_bytes (counted as it arrives, also when compressed on the wire) or
// to a refused peer fails at once and leaves no file.
TEST_F(AssetDownloaderTest, RefusedOrOversizedDownloadsAreNotTriedAgain) {
  // A body without an end: the download can finish only if the limit is applied while the bytes
  // arrive. The gzip one below does the same for content that is small on the wire and grows when
  // unpacked.
  SiteAnswer endless{200, "", "application/octet-stream"};
  endless.Pieces = testing::EndlessPieces();
  SiteAnswer bomb{200, "", "application/octet-stream", {{"Content-Encoding", "gzip"}}};
  bomb.Pieces = testing::EndlessGzipPieces();
  site_.On("GET", "/endless.zip", {endless});
  site_.On("GET", "/bomb.zip", {bomb});
  site_.On("GET", "/small.png", {SiteAnswer{200, std::string(1 << 20, 'p'), "image/png"}});
  AssetDownloaderOptions limited = options();
  // 1 << 20 is 1048576 bytes, exactly the size of /small.png, so that file passing shows the limit
  // itself is still allowed.
  limited.maxBytes = 1 << 20;
  const AssetDownloader downloader(log_.logger, temp_ / "cache", limited);

  ASSERT_TRUE(downloader.DownloadFile(site_.URL() + "/small.png", temp_ / "small.png")) << "exactly the limit";
  for (const char* path : {"/endless.zip", "/bomb.zip"}) {
    const fs::path destination = temp_ / "cache" / "icons" / "archive.zip";
    const Status status = downloader.DownloadFile(site_.URL() + path, destination);
    ASSERT_FALSE(status) << path;
    EXPECT_EQ(status.error().Message(), "failed to download after 1 attempts: answer larger than asset_max_bytes: "
                                        "answer body larger than 1048576 bytes") << path;
    // A single request for each path: trying again could not make the answer smaller, so the usual
    // three attempts do not apply.
    EXPECT_EQ(site_.Count(path), 1u) << path;
    EXPECT_FALSE(fs::exists(destination)) << path;
  }
  EXPECT_EQ(log_.sink->Count("Download too large"), 2u);

  AssetDownloaderOptions checked = options();
  // With this check and no trusted origin, even the fake site's own address is refused, though
  // /small.png was fetched from it a moment ago.
  checked.checkPeer = site::RefuseSpecialPurpose;
  const AssetDownloader refusing(log_.logger, temp_ / "cache", checked);
  for (const std::string& url : {site_.URL() + "/small.png", std::string("http://169.254.169.254/latest/meta-data/")}) {
    const Status status = refusing.DownloadFile(url, temp_ / "refused.png");
    ASSERT_FALSE(status) << url;
    EXPECT_TRUE(status.error().Message().starts_with("failed to download after 1 attempts: destination refused: "))
        << status.error().Message();
  }
  EXPECT_EQ(site_.Count("/small.png"), 1u) << "only the unchecked download reached the site";
  EXPECT_EQ(log_.sink->Count("Download refused"), 2u);
  // Covers both halves of the test, since both downloaders record here: neither an oversized
  // answer nor a refused peer led to a pause.
  EXPECT_TRUE(pauses_.Get().empty());
}

// The configured site's own origin may be on a private address; no other origin may, so a build's
// asset URL cannot make the server reach the host's loopback or the cloud's metadata address.
TEST_F(AssetDownloaderTest, OnlyTheTrustedOriginMayUseSpecialPurposeAddresses) {
  FakeSite other;
  site_.On("GET", "/logo.png", {SiteAnswer{200, "PNG", "image/png"}});
  other.On("GET", "/logo.png", {SiteAnswer{200, "PNG", "image/png"}});
  AssetDownloaderOptions checked = options();
  checked.checkPeer = site::RefuseSpecialPurpose;
  // The origin covers more than the host's address. The refused URLs below include a second fake
  // site and the trusted site's own port under the name localhost, so matching just one part of
  // the origin is not enough.
  checked.trustedOrigin = site::OriginOf(site_.URL()).value();
  const AssetDownloader downloader(log_.logger, temp_ / "cache", checked);

  ASSERT_TRUE(downloader.DownloadFile(site_.URL() + "/logo.png", temp_ / "site.png"));
  for (const std::string& url : {other.URL() + "/logo.png", std::string("http://169.254.169.254/latest/meta-data/"),
                                 "http://localhost:" + std::to_string(site::OriginOf(site_.URL())->Port) + "/logo.png"}) {
    const Status status = downloader.DownloadFile(url, temp_ / "other.png");
    ASSERT_FALSE(status) << url;
    EXPECT_TRUE(status.error().Message().starts_with("failed to download after 1 attempts: destination refused: "))
        << status.error().Message();
  }
  // The one request is the allowed download. The refused URLs reached neither site, so the check
  // comes before a request is sent.
  EXPECT_EQ(site_.Count("/logo.png"), 1u);
  EXPECT_EQ(other.Count("/logo.png"), 0u);
}

TEST_F(AssetDownloaderTest, FailsAfterThreeAttempts) {
  struct Case {
    const char* name;
    std::vector<SiteAnswer> answers;
    std::string want;
  };
  // 204 and 201 are treated like 404: 200 is the status that counts as a download, and another 2xx
  // is tried again and then reported with its status.
  const Case cases[] = {
      {"not found", {{404, "nope"}}, "failed to download after 3 attempts: bad status: 404 Not Found"},
      {"no content is no success", {{204, ""}}, "failed to download after 3 attempts: bad status: 204 No Content"},
      {"other 2xx", {{201, "made"}}, "failed to download after 3 attempts: bad status: 201 Created"},
  };
  for (const Case& c : cases) {
    // Each case gets its own log and pauses; with the fixture's, the counts of three warnings and
    // two pauses would add up over the cases.
    testing::CapturedLogger log;
    Pauses pauses;
    AssetDownloaderOptions options;
    options.sleep = pauses.Sleeper();
    const AssetDownloader downloader(log.logger, temp_ / "cache", options);
    // The path is made from the status, as in /404.png, so the site's request count for one case
    // is not mixed with another's.
    const std::string path = fmt::format("/{}.png", c.answers[0].Status);
    // One answer is listed but three requests follow; the site repeats the last answer it has.
    site_.On("GET", path, c.answers);
    const fs::path destination = temp_ / "out.png";
    const Status status = downloader.DownloadFile(site_.URL() + path, destination);
    ASSERT_FALSE(status) << c.name;
    EXPECT_EQ(status.error().Message(), c.want) << c.name;
    EXPECT_EQ(site_.Count(path), 3u) << c.name;
    const auto attempts = log.sink->WithMessage("Download attempt failed, retrying...");
    // The last failure is logged with the same message although no retry follows it: three
    // attempts give three warnings but only two pauses, as there is nothing to wait for after the
    // third.
    ASSERT_EQ(attempts.size(), 3u) << c.name;
    EXPECT_EQ(attempts[2].Find("attempt")->Text(), "3");
    EXPECT_EQ(pauses.Get(), (std::vector<std::chrono::milliseconds>{1s, 2s})) << c.name;
    EXPECT_FALSE(fs::exists(destination)) << c.name;
  }
}

TEST_F(AssetDownloaderTest, ABodyThatBreaksOffIsFetchedAgainWhole) {
  SiteAnswer cut(200, "PART", "image/png");
  cut.CutShortBy = 100;
  site_.On("GET", "/big.png", {cut, {200, "WHOLE-BODY", "image/png"}});
  const fs::path destination = temp_ / "big.png";
  ASSERT_TRUE(downloader_.DownloadFile(site_.URL() + "/big.png", destination));
  // Shows that the second attempt starts the file afresh: bytes kept from the first would give
  // "PARTWHOLE-BODY".
  EXPECT_EQ(content(destination), "WHOLE-BODY");
  EXPECT_EQ(log_.sink->Count("Download attempt failed, retrying..."), 1u);
}

TEST_F(AssetDownloaderTest, FetchesOnlyHTTPAndHTTPS) {
  // The file exists and can be read, so if file URLs were followed the copy would succeed and the
  // test would notice. The ftp URL points at the fake site's port for a similar reason.
  const fs::path secret = temp_.Write("secret.txt", "do not copy");
  for (const std::string& url : std::vector<std::string>{"file://" + secret.string(), "ftp://127.0.0.1:" + std::to_string(site_.Port()) + "/x",
                                std::string("#123456"), std::string("not a url")}) {
    const fs::path destination = temp_ / "copy.txt";
    const Status status = downloader_.DownloadFile(url, destination);
    ASSERT_FALSE(status) << url;
    // A URL of the wrong kind still uses up all three attempts, unlike a refused peer or an
    // oversized answer, which end after one.
    EXPECT_TRUE(status.error().Message().starts_with("failed to download after 3 attempts: ")) << url;
    EXPECT_FALSE(fs::exists(destination)) << url;
  }
  EXPECT_TRUE(site_.Requests().empty());
}

TEST_F(AssetDownloaderTest, ImagesAreCachedByPrefixNameAndExtension) {
  struct Case {
    std::string path;  // on the fake site, with its query
    std::string want;  // the file name in the images directory
  };
  // The extension is taken from the last path segment: the dot in "/img.d/logo" does not count,
  // and a name without one gets ".png". A query after the extension stays in the file name.
  const Case cases[] = {
      {"/img/logo.jpg", "b1_splash_logo.jpg"},
      {"/img/logo", "b1_splash_logo.png"},
      {"/img/logo.png?v=2", "b1_splash_logo.png?v=2"},
      {"/img.d/logo", "b1_splash_logo.png"},
  };
  for (const Case& c : cases) {
    // The image carries the request's path, so the cached bytes tell which request produced them.
    // That matters because "/img/logo" and "/img.d/logo" share one file name, and the later
    // download has to replace the earlier file.
    site_.SetDefault([](const testing::SiteRequest& request) {
      return SiteAnswer(200, testing::PngImage(8, 8, request.Path), "image/png");
    });
    auto path = downloader_.DownloadImage(site_.URL() + c.path, "b1", "splash_logo");
    ASSERT_TRUE(path) << c.path << ": " << path.error().Message();
    EXPECT_EQ(*path, (temp_ / "cache" / "images" / c.want).string()) << c.path;
    // The query is cut off the wanted text because the request's Path comes without it; with no
    // "?" the whole path is kept.
    EXPECT_EQ(content(*path), testing::PngImage(8, 8, c.path.substr(0, c.path.find('?')))) << c.path;
  }
  const auto debug = log_.sink->WithMessage("Downloaded image");
  ASSERT_EQ(debug.size(), 4u);
  EXPECT_EQ(debug[0].Find("output")->Text(), (temp_ / "cache" / "images" / "b1_splash_logo.jpg").string());

  // No URL, no request.
  const size_t before = site_.Requests().size();
  auto none = downloader_.DownloadImage("", "b1", "splash_logo");
  // An empty URL is a success with an empty path, not an error: the image is simply not set.
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, "");

  // A name that would not be one plain file name fetches nothing.
  for (const std::string& prefix : {std::string("../b1"), std::string("b\0" "1", 3)}) {
    // The second prefix is the three bytes b, NUL and 1. Its literal is split so that the 1 is not
    // read as part of the octal escape, and the length is given because the text would otherwise
    // end at the NUL.
    auto refused = downloader_.DownloadImage(site_.URL() + "/img/logo.jpg", prefix, "splash_logo");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().Message().starts_with("failed to download image " + site_.URL() +
                                                      "/img/logo.jpg: unsafe file name "))
        << refused.error().Message();
  }
  // The same count as before the empty URL and the two bad prefixes, so names are checked before
  // anything is fetched.
  EXPECT_EQ(site_.Requests().size(), before);

  site_.On("GET", "/gone.png", {{404, ""}});
  auto failed = downloader_.DownloadImage(site_.URL() + "/gone.png", "b1", "drawer_bg");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "failed to download image " + site_.URL() +
                                          "/gone.png: failed to download after 3 attempts: bad status: 404 Not Found");
}

class IconArchiveTest : public AssetDownloaderTest {
 protected:
  // The archive has one fixed path, so a second call in a test takes the place of the first
  // archive; extract one before building the next.
  fs::path zip(const std::vector<ZipEntry>& entries) {
    const fs::path path = temp_ / "icons.zip";
    testing::MakeZip(path, entries);
    return path;
  }
  fs::path extracted() const { return temp_ / "cache" / "icons" / "b1"; }
  fs::path project() const { return temp_ / "project"; }
  fs::path mipmap(std::string_view density) const {
    return project() / "app" / "src" / "main" / "res" / ("mipmap-" + std::string(density));
  }
};

TEST_F(IconArchiveTest, ExtractsOnlyTheIconEntries) {
  // Icons are taken from a mipmap folder at the root, below "android/" or below "android/res/".
  // The rest is skipped without an error: another root ("res/"), the ldpi density, a file not
  // named ic_launcher*, and a file one folder too deep. "a/./b/../c.png" stays inside the
  // destination, so it is skipped too, not refused.
  const fs::path archive = zip({{"android/", "", ZipEntry::Kind::Directory},
                                {"android/res/mipmap-hdpi/ic_launcher.png", "HDPI"},
                                {"mipmap-xxxhdpi/ic_launcher_round.webp", "ROUND"},
                                {"android/mipmap-mdpi/ic_launcher_foreground.png", "FG"},
                                {"empty.txt", ""},
                                {"a/./b/../c.png", "C"},
                                {"mipmap-hdpi/readme.txt", "R"},
                                {"mipmap-hdpi/ic_launcher/deeper.png", "D"},
                                {"mipmap-ldpi/ic_launcher.png", "L"},
                                {"res/mipmap-hdpi/ic_launcher.png", "X"}});
  ASSERT_TRUE(downloader_.ExtractIconZip(archive, extracted()));
  EXPECT_EQ(content(extracted() / "android/res/mipmap-hdpi/ic_launcher.png"), "HDPI");
  EXPECT_EQ(content(extracted() / "mipmap-xxxhdpi/ic_launcher_round.webp"), "ROUND");
  EXPECT_EQ(content(extracted() / "android/mipmap-mdpi/ic_launcher_foreground.png"), "FG");
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(extracted())) {
    if (entry.is_regular_file()) files.push_back(entry.path().lexically_relative(extracted()).string());
  }
  EXPECT_EQ(files.size(), 3u) << "nothing but the icons";
  struct stat info {};
  ASSERT_EQ(::stat((extracted() / "mipmap-xxxhdpi/ic_launcher_round.webp").c_str(), &info), 0);
  // 077 covers all rights of group and others; the owner's bits are left out of the check.
  EXPECT_EQ(info.st_mode & 077, 0u) << "private to the server's user";
  EXPECT_EQ(log_.sink->Count("Extracted icon ZIP"), 1u);
}

TEST_F(IconArchiveTest, RefusesArchivesWithTooManyEntriesOrTooManyBytes) {
  std::vector<ZipEntry> many;
  // 1001 entries is one over the limit. Taking one away below leaves 1000, which passes, so the
  // boundary is tested from both sides.
  for (int i = 0; i < 1001; ++i) many.push_back({"mipmap-hdpi/ic_launcher_" + std::to_string(i) + ".png", "I"});
  Status status = downloader_.ExtractIconZip(zip(many), extracted());
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Message(), "too many entries: 1001 (at most 1000)");
  EXPECT_FALSE(fs::exists(extracted())) << "nothing written";

  many.pop_back();
  ASSERT_TRUE(downloader_.ExtractIconZip(zip(many), extracted())) << "1000 entries pass";
  // Without this the icons just extracted would make the "nothing written" check of the next case
  // fail.
  fs::remove_all(extracted());

  // Compressed, the archive is small; its entries claim more than 100 MiB in all.
  const std::string zeros(60 << 20, '\0');
  // Each entry is 62914560 bytes, below the limit of 104857600 by itself; together they are
  // 125829120. It is thus the sum over the archive that is refused, and before the first entry is
  // written.
  status = downloader_.ExtractIconZip(
      zip({{"mipmap-hdpi/ic_launcher.png", zeros}, {"mipmap-mdpi/ic_launcher.png", zeros}}), extracted());
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Message(), "too large: more than 104857600 bytes uncompressed");
  EXPECT_FALSE(fs::exists(extracted())) << "nothing written";
}

TEST_F(IconArchiveTest, RefusesEntriesThatLeaveTheDestination) {
  struct Case {
    const char* name;
    ZipEntry bad;
  };
  const Case cases[] = {
      {"climbs out", {"../evil.png", "EVIL"}},
      {"climbs out further down", {"mipmap-hdpi/../../evil.png", "EVIL"}},
      {"absolute", {"/tmp/evil.png", "EVIL"}},
      {"the destination itself", {"./", "", ZipEntry::Kind::Directory}},
      {"symbolic link", {"mipmap-hdpi/ic_launcher.png", "/etc/passwd", ZipEntry::Kind::SymbolicLink}},
  };
  for (const Case& c : cases) {
    // Clears the icons of the case before; otherwise its "FIRST" would satisfy this case even if
    // nothing had been extracted.
    fs::remove_all(temp_ / "cache");
    const fs::path archive =
        zip({{"mipmap-mdpi/ic_launcher.png", "FIRST"}, c.bad, {"mipmap-xhdpi/ic_launcher.png", "LAST"}});
    const Status status = downloader_.ExtractIconZip(archive, extracted());
    ASSERT_FALSE(status) << c.name;
    EXPECT_EQ(status.error().Message(), "illegal file path: " + c.bad.name) << c.name;
    // Entries before it stay; the extraction stops there.
    EXPECT_EQ(content(extracted() / "mipmap-mdpi/ic_launcher.png"), "FIRST") << c.name;
    EXPECT_FALSE(fs::exists(extracted() / "mipmap-xhdpi/ic_launcher.png")) << c.name;
    // Both climbing names lead to this one place: from the b1 folder, "../evil.png" and
    // "mipmap-hdpi/../../evil.png" each end up beside it in "icons".
    EXPECT_FALSE(fs::exists(extracted().parent_path() / "evil.png")) << c.name;
    // fs::exists follows links, so a link created here to an existing file would be found as well.
    EXPECT_FALSE(fs::exists(extracted() / "mipmap-hdpi" / "ic_launcher.png")) << c.name;
  }
}

TEST_F(IconArchiveTest, ANulInAStoredNameStaysInside) {
  // libzip reads a NUL byte in an entry name as a blank, so the name cannot be cut short at it.
  const fs::path archive = zip({{"mipmap-hdpi/ic_launcher.pngXhidden", "X"}});
  std::string bytes = *util::ReadFile(archive);
  // A ZIP archive stores each name twice, before the data and in the central directory, so every
  // hit is patched. "launcher.png" is 12 bytes long, which puts the X at offset 12. One byte
  // replaces one byte, so the offsets stored in the archive still hold, and a patched place no
  // longer matches, which moves the search on.
  for (size_t at = bytes.find("launcher.pngX"); at != std::string::npos; at = bytes.find("launcher.pngX", at)) {
    bytes[at + 12] = '\0';
  }
  ASSERT_TRUE(util::WriteFile(archive, bytes));
  ASSERT_TRUE(downloader_.ExtractIconZip(archive, extracted()));
  // The NUL shows up as a blank in the full name. Had the name ended at the NUL, the file checked
  // for on the next line would exist instead.
  EXPECT_EQ(content(extracted() / "mipmap-hdpi/ic_launcher.png hidden"), "X");
  EXPECT_FALSE(fs::exists(extracted() / "mipmap-hdpi/ic_launcher.png"));
}

TEST_F(IconArchiveTest, ArchivesThatCannotBeOpened) {
  const fs::path notZip = temp_.Write("not.zip", "plain text");
  Status status = downloader_.ExtractIconZip(notZip, extracted());
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Message(), "failed to open ZIP: open " + notZip.string() + ": Not a zip archive");
  status = downloader_.ExtractIconZip(temp_ / "missing.zip", extracted());
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().Message().starts_with("failed to open ZIP: open ")) << status.error().Message();
}

TEST_F(IconArchiveTest, InstallsIconsFromEitherLayout) {
  for (const std::string prefix : {"android/res/", "android/", ""}) {
    // Cache and project are both emptied for each layout, so an icon found below cannot be left
    // over from the layout before.
    fs::remove_all(temp_ / "cache");
    fs::remove_all(project());
    // The prefix is part of the content, which ties the installed file to this round's archive.
    const fs::path archive = zip({{prefix + "mipmap-hdpi/ic_launcher.png", "HDPI " + prefix},
                                  {prefix + "mipmap-hdpi/ic_launcher_round.png", "ROUND"},
                                  {prefix + "mipmap-hdpi/readme.txt", "not an icon"},
                                  {prefix + "mipmap-xxxhdpi/ic_launcher.png", "XXXHDPI"}});
    ASSERT_TRUE(downloader_.ExtractIconZip(archive, extracted())) << prefix;
    ASSERT_TRUE(downloader_.ProcessIconsForAndroid(extracted(), project())) << prefix;
    EXPECT_EQ(content(mipmap("hdpi") / "ic_launcher.png"), "HDPI " + prefix);
    EXPECT_EQ(content(mipmap("hdpi") / "ic_launcher_round.png"), "ROUND");
    EXPECT_FALSE(fs::exists(mipmap("hdpi") / "readme.txt"));
    EXPECT_EQ(content(mipmap("xxxhdpi") / "ic_launcher.png"), "XXXHDPI");
    // A density the archive does not have gets no folder.
    EXPECT_FALSE(fs::exists(mipmap("mdpi")));
  }
}

// The archive replaces every launcher icon of the template, whatever their format and density:
// no icon of the template stays beside one of the archive's under the same resource name.
TEST_F(IconArchiveTest, ReplacesEveryLauncherIconOfTheTemplate) {
  const fs::path res = project() / "app/src/main/res";
  temp_.Write("project/app/src/main/res/mipmap-hdpi/ic_launcher.png", "OLD");
  temp_.Write("project/app/src/main/res/mipmap-hdpi/ic_launcher_round.png", "OLD ROUND");
  temp_.Write("project/app/src/main/res/mipmap-hdpi/ic_launcher_foreground.webp", "OLD FOREGROUND");
  temp_.Write("project/app/src/main/res/mipmap-mdpi/ic_launcher.png", "OLD MDPI");
  // On Android 8 and later this adaptive icon would be preferred to the bitmaps of the archive, so
  // it has to go although the archive has nothing for that folder.
  temp_.Write("project/app/src/main/res/mipmap-anydpi-v26/ic_launcher.xml", "<adaptive-icon/>");
  temp_.Write("project/app/src/main/res/mipmap-hdpi/other.png", "NOT AN ICON");
  const fs::path archive = zip({{"mipmap-hdpi/ic_launcher.webp", "NEW"},
                                {"mipmap-hdpi/ic_launcher_round.webp", "NEW ROUND"},
                                {"mipmap-hdpi/ic_launcher-playstore.png", "STORE"},
                                {"mipmap-xhdpi/ic_launcher.webp", "NEW XHDPI"}});
  ASSERT_TRUE(downloader_.ExtractIconZip(archive, extracted()));
  ASSERT_TRUE(downloader_.ProcessIconsForAndroid(extracted(), project()));

  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(res)) {
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), res).string());
  }
  // Directory iteration has no fixed order; without sorting, the comparison could fail by chance.
  std::ranges::sort(files);
  // All five ic_launcher files of the template are gone, also the foreground, which the archive
  // does not replace; other.png stays because its name is not a launcher icon's. The fifth file is
  // not in the archive: xhdpi had no round icon and got one made from its plain icon.
  EXPECT_EQ(files, (std::vector<std::string>{"mipmap-hdpi/ic_launcher.webp", "mipmap-hdpi/ic_launcher_round.webp",
                                             "mipmap-hdpi/other.png", "mipmap-xhdpi/ic_launcher.webp",
                                             "mipmap-xhdpi/ic_launcher_round.webp"}));
  EXPECT_EQ(content(mipmap("hdpi") / "ic_launcher_round.webp"), "NEW ROUND");
  // A density without a round icon gets its icon as the round one: the manifest names both.
  EXPECT_EQ(content(mipmap("xhdpi") / "ic_launcher_round.webp"), "NEW XHDPI");
  // A name that is no resource name stays out, with a warning.
  const auto skipped = log_.sink->WithMessage("Icon file not usable as an Android resource, skipping");
  ASSERT_EQ(skipped.size(), 1u);
  // Android resource names allow no hyphen, so this file would break the app's build if it were
  // copied.
  EXPECT_EQ(skipped[0].Find("file")->Text(), "ic_launcher-playstore.png");
  EXPECT_EQ(log_.sink->Count("Processed Android icons"), 1u);
}

TEST_F(IconArchiveTest, AnArchiveWithoutLauncherIconsChangesNothing) {
  temp_.Write("project/app/src/main/res/mipmap-hdpi/ic_launcher.png", "OLD");
  const fs::path archive = zip({{"mipmap-hdpi/readme.txt", "no icons here"}});
  // Extraction succeeds even when no entry is taken; the lack of icons is reported by the next
  // step.
  ASSERT_TRUE(downloader_.ExtractIconZip(archive, extracted()));
  const Status status = downloader_.ProcessIconsForAndroid(extracted(), project());
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Message(), "no launcher icons (ic_launcher*.png, .webp or .xml) in the archive");
  // The search for new icons must come before the old ones are removed, or the project would be
  // left with no launcher icon after this error.
  EXPECT_EQ(content(mipmap("hdpi") / "ic_launcher.png"), "OLD");
}

TEST_F(IconArchiveTest, ACopyFailureNamesTheDensityAndFile) {
  // A directory where the icon should go cannot be opened as a file.
  fs::create_directories(mipmap("xhdpi") / "ic_launcher_round.png");
  const fs::path archive = zip({{"mipmap-xhdpi/ic_launcher_round.png", "ROUND"}});
  ASSERT_TRUE(downloader_.ExtractIconZip(archive, extracted()));
  const Status status = downloader_.ProcessIconsForAndroid(extracted(), project());
  ASSERT_FALSE(status);
  // The message is built in layers: the density, then the file, then the system's reason with the
  // full path.
  EXPECT_EQ(status.error().Message(), "failed to copy xhdpi icons: failed to copy ic_launcher_round.png: open " +
                                          (mipmap("xhdpi") / "ic_launcher_round.png").string() + ": Is a directory");
}

// Images go where Android does not scale them by density, named by their real format, whatever
// the name they were fetched under.
TEST_F(AssetDownloaderTest, CopiesSplashAndDrawerImagesIntoDrawable) {
  // Both names lie about the content: the .png holds a JPEG and the .jpg a WebP. The copies below
  // are named .jpg and .webp, after the bytes.
  const fs::path logo = temp_.Write("cache/images/b1_splash_logo.png", testing::JpegImage(64, 48, "LOGO"));
  const fs::path background = temp_.Write("cache/images/b1_splash_bg.jpg", testing::WebpImage(640, 480, "BG"));
  const fs::path project = temp_ / "project";
  const fs::path drawable = project / "app/src/main/res/drawable-nodpi";

  // An empty path means that image is not set: it is left out, and the call still succeeds.
  ASSERT_TRUE(downloader_.ProcessSplashImages(logo, "", project));
  EXPECT_EQ(content(drawable / "splash_logo.jpg"), testing::JpegImage(64, 48, "LOGO"));
  EXPECT_FALSE(fs::exists(drawable / "splash_background.webp"));
  ASSERT_TRUE(downloader_.ProcessSplashImages("", background, project));
  EXPECT_EQ(content(drawable / "splash_background.webp"), testing::WebpImage(640, 480, "BG"));
  EXPECT_EQ(log_.sink->Count("Copied splash logo to drawable"), 1u);
  EXPECT_EQ(log_.sink->Count("Copied splash background to drawable"), 1u);

  // The paths are the light logo, the dark logo and the background, in that order; the empty one
  // here is the dark logo.
  ASSERT_TRUE(downloader_.ProcessDrawerImages(logo, "", background, project));
  EXPECT_EQ(content(drawable / "drawer_logo_light.jpg"), testing::JpegImage(64, 48, "LOGO"));
  EXPECT_FALSE(fs::exists(drawable / "drawer_logo_dark.jpg"));
  EXPECT_EQ(content(drawable / "drawer_background.webp"), testing::WebpImage(640, 480, "BG"));

  struct Case {
    Status status;
    std::string want;
  };
  const fs::path missing = temp_ / "missing.png";
  const std::string gone = "open " + missing.string() + ": No such file or directory";
  // Each row has one missing file, placed so that each kind of image is the failing one once. In
  // the last row both logos are good, so the copying gets as far as the background.
  const Case failures[] = {
      {downloader_.ProcessSplashImages(missing, background, project), "failed to copy splash logo: " + gone},
      {downloader_.ProcessSplashImages("", missing, project), "failed to copy splash background: " + gone},
      {downloader_.ProcessDrawerImages(missing, logo, "", project), "failed to copy drawer light logo: " + gone},
      {downloader_.ProcessDrawerImages("", missing, "", project), "failed to copy drawer dark logo: " + gone},
      {downloader_.ProcessDrawerImages(logo, logo, missing, project), "failed to copy drawer background: " + gone},
  };
  for (const Case& c : failures) {
    ASSERT_FALSE(c.status) << c.want;
    EXPECT_EQ(c.status.error().Message(), c.want);
  }

  // A plain file stands where the "res" directory belongs, so no folder can be created below it.
  const fs::path blocked = temp_.Write("blocked/app/src/main/res", "a file, not a directory");
  const Status status = downloader_.ProcessSplashImages(logo, "", temp_ / "blocked");
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().Message().starts_with("failed to create drawable directory: ")) << status.error().Message();
}

TEST(ImageInfo, ReadsFormatAndSizeFromTheFirstBytes) {
  struct Case {
    std::string name, bytes;
    std::string want;  // "<extension> <width>x<height>" or the error
  };
  // The lossless WebP and the bare JPEG are given with their lengths because they are byte texts
  // that should not depend on a terminator. The short PNG is cut at 20 bytes: signature, chunk
  // length, chunk type and width fit, but the height is missing.
  const Case cases[] = {
      {"png", testing::PngImage(192, 144), "png 192x144"},
      {"jpeg", testing::JpegImage(4000, 3000), "jpg 4000x3000"},
      {"webp", testing::WebpImage(640, 480), "webp 640x480"},
      {"webp lossless", std::string("RIFF\x1a\0\0\0WEBPVP8L\x0d\0\0\0\x2f\x3f\xc0\x1f\0\0\0\0\0\0", 30), "webp 64x128"},
      {"svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "not a PNG, JPEG or WebP image"},
      {"gif", "GIF89a\x01\0\x01\0", "not a PNG, JPEG or WebP image"},
      {"html", "<!DOCTYPE html><title>404</title>", "not a PNG, JPEG or WebP image"},
      {"short png", testing::PngImage(1, 1).substr(0, 20), "unreadable PNG header"},
      {"jpeg without frame", std::string("\xFF\xD8\xFF\xD9", 4), "unreadable JPEG header"},
  };
  for (const Case& c : cases) {
    auto info = ReadImageInfo(std::string_view(c.bytes));
    // Size and error are folded into one text, so a row needs a single wanted value whether it
    // should parse or fail.
    const std::string got = info ? fmt::format("{} {}x{}", info->Extension, info->Width, info->Height)
                                 : info.error().Message();
    EXPECT_EQ(got, c.want) << c.name;
  }
}

// What is no image Android takes, or too large for an app's memory, is refused as a failed
// download: the build goes on with the default.
TEST_F(AssetDownloaderTest, ImagesThatAreNoneOrTooLargeAreRefused) {
  struct Case {
    std::string path, body, want;
  };
  // The sides are 4097 and 5000 against a limit of 4096. The heavy image has small sides but
  // 10000000 bytes of filler, and the 33 bytes around it take it over the byte limit.
  const Case cases[] = {
      {"/logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "not a PNG, JPEG or WebP image"},
      {"/logo.png", "<html>not found</html>", "not a PNG, JPEG or WebP image"},
      {"/wide.png", testing::PngImage(4097, 10), "image of 4097x10 pixels is larger than 4096 pixels on a side"},
      {"/tall.jpg", testing::JpegImage(10, 5000), "image of 10x5000 pixels is larger than 4096 pixels on a side"},
      {"/heavy.png", testing::PngImage(100, 100, std::string(10 * 1000 * 1000, 'x')),
       "image of 10000033 bytes is larger than 10000000 bytes"},
  };
  for (const Case& c : cases) {
    // All answers claim to be image/png with status 200, so a refusal can come only from the bytes
    // of the body.
    site_.On("GET", c.path, {{200, c.body, "image/png"}});
    auto path = downloader_.DownloadImage(site_.URL() + c.path, "b1", "splash_logo");
    ASSERT_FALSE(path) << c.path;
    EXPECT_EQ(path.error().Message(), "failed to download image " + site_.URL() + c.path + ": " + c.want);
  }
  EXPECT_EQ(log_.sink->Count("Image refused, using the default"), std::size(cases));
  // Nothing refused stays in the cache.
  EXPECT_TRUE(!fs::exists(temp_ / "cache/images") || fs::is_empty(temp_ / "cache/images"));
  // An image at the limits passes.
  site_.On("GET", "/square.webp", {{200, testing::WebpImage(4096, 4096), "image/webp"}});
  // 4096 on both sides is accepted: the limit is the largest size allowed, not the first one
  // refused.
  EXPECT_TRUE(downloader_.DownloadImage(site_.URL() + "/square.webp", "b1", "splash_logo"));
}

TEST_F(AssetDownloaderTest, CleanupRemovesTreesAndIgnoresMissingPaths) {
  temp_.Write("cache/icons/b1/mipmap-hdpi/ic_launcher.png", "x");
  const fs::path archive = temp_.Write("cache/icons/b1_icons.zip", "zip");
  // The list mixes a directory tree, a single file and a path that does not exist; the last must
  // not be logged as a failure.
  downloader_.Cleanup({temp_ / "cache/icons/b1", archive, temp_ / "never-there"});
  EXPECT_FALSE(fs::exists(temp_ / "cache/icons/b1"));
  EXPECT_FALSE(fs::exists(archive));
  // The parent folder, empty by now, is kept: what goes is what was named.
  EXPECT_TRUE(fs::exists(temp_ / "cache/icons"));
  EXPECT_EQ(log_.sink->Count("Failed to cleanup path"), 0u);
}

}  // namespace
}  // namespace zarvel::android::appdata

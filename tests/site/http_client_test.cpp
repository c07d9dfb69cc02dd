// The libcurl wrapper against a real HTTP server on 127.0.0.1.
#include "site/http_client.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/fake_site.h"
#include "support/temp_dir.h"
#include "util/files.h"

namespace zarvel::site {
namespace {

using testing::FakeSite;
using testing::SiteAnswer;

// Drives HttpClient over real sockets in its three forms: Do collects the body in memory, Stream
// hands it to callbacks, and DownloadToFile writes it to disk. For Do the dividing line is the
// head: once it has arrived the call succeeds whatever the status code, and trouble with the body
// goes to BodyError, while without a head the call itself fails. The tests register answers on a
// FakeSite before asking for them. Texts that come from libcurl or the system are matched by
// fragment, and those the tests' own callbacks produce are matched in full.
TEST(HttpClient, SendsRequestsAndReadsAnswers) {
  FakeSite site;
  site.On("GET", "/thing", {SiteAnswer{404, "no thing", "text/plain", {{"X-Extra", "1"}}}});
  site.On("POST", "/echo", [](const testing::SiteRequest& request) { return SiteAnswer{201, "got " + request.Body}; });
  HttpClient client(std::chrono::seconds(10));

  auto answer = client.Do({"GET", site.URL() + "/thing", {{"Accept", "application/json"}}, std::nullopt});
  ASSERT_TRUE(answer) << answer.error().Message();
  EXPECT_EQ(answer->Head.StatusCode, 404);
  EXPECT_EQ(answer->Head.StatusText(), "404 Not Found");
  // The site sent X-Extra, so the lookup by x-extra shows that header names are compared without
  // regard to case.
  EXPECT_EQ(answer->Head.Header("x-extra"), "1");
  EXPECT_EQ(answer->Body, "no thing");
  EXPECT_FALSE(answer->BodyError);
  EXPECT_EQ(site.Requests("/thing")[0].Header("Accept"), "application/json");

  // A body larger than curl's 1 KiB threshold for "Expect: 100-continue" goes without it.
  const std::string big(4096, 'x');
  answer = client.Do({"POST", site.URL() + "/echo", {{"Content-Type", "application/json"}}, big});
  ASSERT_TRUE(answer) << answer.error().Message();
  EXPECT_EQ(answer->Head.StatusCode, 201);
  EXPECT_EQ(answer->Body, "got " + big);
  const auto posted = site.Requests("/echo").at(0);
  EXPECT_EQ(posted.Method, "POST");
  EXPECT_EQ(posted.Header("Content-Type"), "application/json");
  EXPECT_FALSE(posted.Header("Expect"));
}

TEST(HttpClient, FollowsRedirects) {
  FakeSite site;
  site.On("GET", "/old", {SiteAnswer{302, "", "text/plain", {{"Location", "/new"}}}});
  site.On("GET", "/new", {SiteAnswer{200, "moved here"}});
  HttpClient client(std::chrono::seconds(10));
  auto answer = client.Do({"GET", site.URL() + "/old", {}, std::nullopt});
  ASSERT_TRUE(answer) << answer.error().Message();
  // The head returned belongs to the last answer; the 302 before it does not reach the caller.
  EXPECT_EQ(answer->Head.StatusCode, 200);
  EXPECT_EQ(answer->Body, "moved here");
}

TEST(HttpClient, TransportFailures) {
  HttpClient client(std::chrono::seconds(10));
  // Nothing listens on this port, so the connection is refused at once and the 10 second timeout
  // plays no part.
  auto refused = client.Do({"GET", "http://127.0.0.1:" + std::to_string(testing::ClosedLoopbackPort()) + "/x", {}, std::nullopt});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().Message().find("Failed to connect to 127.0.0.1"), std::string::npos) << refused.error().Message();

  // Only HTTP and HTTPS: a file URL is never read.
  auto file = client.Do({"GET", "file:///etc/hostname", {}, std::nullopt});
  ASSERT_FALSE(file);
  EXPECT_NE(file.error().Message().find("not supported"), std::string::npos) << file.error().Message();

  // The first URL never closes its bracket and the second has a port above 65535. Raw spaces and
  // non-ASCII bytes pass, as they can still be percent-encoded.
  EXPECT_FALSE(CheckURL("http://[bad/x"));
  EXPECT_FALSE(CheckURL("http://host:99999/x"));
  EXPECT_TRUE(CheckURL("http://host/with space/and\xC3\xA9"));
}

TEST(HttpClient, TimeOutCoversTheWholeRequest) {
  FakeSite site;
  site.On("GET", "/slow", {SiteAnswer{200, "late"}});
  site.Hold("GET", "/slow");
  HttpClient client(std::chrono::milliseconds(300));
  auto answer = client.Do({"GET", site.URL() + "/slow", {}, std::nullopt});
  // The release comes before the assertion because a failing ASSERT_FALSE returns from the test
  // and would leave the answer held.
  site.Release("GET", "/slow");
  ASSERT_FALSE(answer);
  EXPECT_NE(answer.error().Message().find("timed out"), std::string::npos) << answer.error().Message();
}

TEST(HttpClient, BodyThatBreaksOffIsABodyError) {
  FakeSite site;
  SiteAnswer cut{200, "partial", "application/octet-stream"};
  cut.CutShortBy = 100;
  site.On("GET", "/cut", {cut});
  HttpClient client(std::chrono::seconds(10));
  auto answer = client.Do({"GET", site.URL() + "/cut", {}, std::nullopt});
  ASSERT_TRUE(answer) << answer.error().Message();
  EXPECT_EQ(answer->Head.StatusCode, 200);
  // The 7 bytes that did arrive stay in Body beside the error, so a filled Body alone does not
  // prove a complete answer.
  EXPECT_EQ(answer->Body, "partial");
  ASSERT_TRUE(answer->BodyError);
  EXPECT_NE(answer->BodyError->Message().find("transfer closed"), std::string::npos) << answer->BodyError->Message();
}

TEST(HttpClient, StreamsTheBody) {
  FakeSite site;
  // A body of this size normally arrives in several pieces, which is why OnData appends instead of
  // assigning.
  const std::string body(200000, 'z');
  site.On("GET", "/file", {SiteAnswer{200, body, "application/zip"}});
  site.On("GET", "/missing", {SiteAnswer{404, "nope"}});
  site.On("GET", "/empty", {SiteAnswer{200, ""}});
  HttpClient client(std::chrono::seconds(10));

  std::string received;
  int heads = 0;
  BodyHandler handler;
  // A failure returned here stops the transfer before OnData sees a byte and becomes the error of
  // Stream. The counter goes up before the status is tested, so refused heads count too.
  handler.OnHead = [&](const ResponseHead& head) {
    ++heads;
    // The lambda declares no return type, so both returns must have the same one; the wrap into
    // Status provides that.
    if (head.StatusCode != 200) return Status(Fail("bad status: " + head.StatusText()));
    return Ok();
  };
  handler.OnData = [&](std::string_view piece) {
    received.append(piece);
    return Ok();
  };

  auto head = client.Stream({"GET", site.URL() + "/file", {}, std::nullopt}, handler);
  ASSERT_TRUE(head) << head.error().Message();
  EXPECT_EQ(head->Header("Content-Type"), "application/zip");
  EXPECT_EQ(received, body);
  EXPECT_EQ(heads, 1);

  // Without this the body of /file would still be there and the comparison with an empty string
  // below would fail.
  received.clear();
  head = client.Stream({"GET", site.URL() + "/missing", {}, std::nullopt}, handler);
  ASSERT_FALSE(head);
  EXPECT_EQ(head.error().Message(), "bad status: 404 Not Found");
  EXPECT_EQ(received, "") << "no body byte after the head was refused";

  head = client.Stream({"GET", site.URL() + "/empty", {}, std::nullopt}, handler);
  ASSERT_TRUE(head) << head.error().Message();
  // The counter runs on across the three requests: 1 after /file, 2 after the refused /missing, 3
  // after /empty.
  EXPECT_EQ(heads, 3) << "an empty body still has a head";
}

TEST(HttpClient, DownloadsToAFile) {
  FakeSite site;
  const std::string body(100000, 'q');
  site.On("GET", "/icons.zip", {SiteAnswer{200, body, "application/zip"}});
  site.On("GET", "/gone.zip", {SiteAnswer{404, "gone"}});
  testing::TempDir dir;
  HttpClient client(std::chrono::seconds(10));
  const auto only200 = [](const ResponseHead& head) {
    return head.StatusCode == 200 ? Ok() : Status(Fail("bad status: " + head.StatusText()));
  };

  const auto target = dir / "icons.zip";
  auto head = client.DownloadToFile({"GET", site.URL() + "/icons.zip", {}, std::nullopt}, target, only200);
  ASSERT_TRUE(head) << head.error().Message();
  EXPECT_EQ(util::ReadFile(target).value_or(""), body);
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  // With no mode given the file gets 0666 less the umask, for example 0644 under a umask of 022.
  // The umask can be read only by setting it, so the lambda sets 0 and puts the old value back at
  // once.
  EXPECT_EQ(info.st_mode & 0777, 0666u & ~[] { mode_t mask = ::umask(0); ::umask(mask); return mask; }());

  const auto missing = dir / "gone.zip";
  head = client.DownloadToFile({"GET", site.URL() + "/gone.zip", {}, std::nullopt}, missing, only200);
  ASSERT_FALSE(head);
  EXPECT_EQ(head.error().Message(), "bad status: 404 Not Found");
  // The head check runs before the file is created, so a refusal leaves nothing to clean up.
  EXPECT_FALSE(std::filesystem::exists(missing)) << "a refused answer creates no file";

  // The head is accepted this time and the failure comes from opening the file: missing parent
  // directories are not created.
  head = client.DownloadToFile({"GET", site.URL() + "/icons.zip", {}, std::nullopt}, dir / "no/such/dir/x", only200);
  ASSERT_FALSE(head);
  EXPECT_NE(head.error().Message().find("No such file or directory"), std::string::npos) << head.error().Message();
}

TEST(HttpClient, BytesThatCannotStandInAURLAreEncoded) {
  // A space becomes %20 and the two bytes C3 A9 become %C3%A9, in the path and in the query alike.
  // The characters that divide a URL, such as the colon, slash, question mark and equals sign,
  // stay as they are.
  EXPECT_EQ(EncodeUnsafeURLBytes("http://h:1/a b/\xC3\xA9?q=x y"), "http://h:1/a%20b/%C3%A9?q=x%20y");
  EXPECT_EQ(EncodeUnsafeURLBytes("http://h/plain/path"), "http://h/plain/path");
  EXPECT_EQ(EncodeUnsafeURLBytes("http://h"), "http://h");

  FakeSite site;
  // The route is registered in decoded form. Raw spaces would break up the request line, so the
  // client has to send three %20, which the site turns back into spaces.
  site.On("GET", "/keys/   ", {SiteAnswer{200, "spaces"}});
  HttpClient client(std::chrono::seconds(10));
  auto answer = client.Do({"GET", site.URL() + "/keys/   ", {}, std::nullopt});
  ASSERT_TRUE(answer) << answer.error().Message();
  EXPECT_EQ(answer->Body, "spaces");
}

}  // namespace
}  // namespace zarvel::site

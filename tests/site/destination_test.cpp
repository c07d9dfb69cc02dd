// What outside input can make the HTTP client reach and read: special-purpose addresses, the
// peer check on every connection and redirect, the allowed sites, and the size limits.
//
// Refused peers are refused before a socket is opened, so the addresses of private networks
// named here (10.x, 169.254.169.254) never see a packet; every site that answers is on loopback.
#include "site/destination.h"

#include <gtest/gtest.h>

#include <mutex>
#include <utility>
#include <vector>

#include "site/http_client.h"
#include "support/fake_site.h"
#include "support/temp_dir.h"
#include "util/files.h"

namespace zarvel::site {
namespace {

using testing::FakeSite;
using testing::SiteAnswer;

// Covers three layers in turn: the classifiers for addresses and site origins, the peer check as
// HttpClient calls it on real connections, and the byte limits on bodies and heads. The classifier
// tests feed tables of literals to free functions and need no server. The client tests start a
// FakeSite, pass a check or a limit to HttpClient through ClientLimits, and compare the client's
// result with what the site counted. That second view matters for refusals: an error returned
// after the request had already gone out would pass the first comparison and fail the second.
TEST(SpecialPurposeRange, NamesEveryRangeAndPassesPublicAddresses) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"127.0.0.1", "loopback"},
      {"127.255.0.9", "loopback"},
      {"10.1.2.3", "private"},
      {"172.16.0.1", "private"},
      {"172.31.255.255", "private"},
      {"192.168.1.1", "private"},
      {"100.64.0.1", "shared (carrier-grade NAT)"},
      {"100.127.255.255", "shared (carrier-grade NAT)"},
      {"169.254.169.254", "link-local"},
      {"0.0.0.0", "unspecified"},
      {"0.1.2.3", "reserved (\"this network\")"},
      {"224.0.0.1", "multicast"},
      {"239.255.255.250", "multicast"},
      {"255.255.255.255", "reserved"},
      {"192.0.2.7", "documentation"},
      {"198.18.0.1", "benchmarking"},
      {"::1", "loopback"},
      {"::", "unspecified"},
      {"::ffff:127.0.0.1", "loopback (IPv4-mapped)"},
      {"::ffff:a9fe:a9fe", "link-local (IPv4-mapped)"},
      {"64:ff9b::10.0.0.1", "private (NAT64)"},
      {"64:ff9b::7f00:1", "loopback (NAT64)"},
      {"2002:c0a8:101::1", "private (6to4)"},
      {"::127.0.0.1", "reserved (IPv4-compatible)"},
      {"fd12:3456::1", "unique-local"},
      {"fc00::1", "unique-local"},
      {"fe80::1", "link-local"},
      {"ff02::1", "multicast"},
      {"2001:db8::1", "documentation"},
      {"4000::1", "reserved"},
      {"localhost", "not an IP address"},
      {"", "not an IP address"},
  };
  for (const auto& [address, kind] : cases) {
    // The expected text is wrapped in an optional because nullopt is the result for a public
    // address. Text that is no address must therefore get a name too, or it would count as public.
    EXPECT_EQ(SpecialPurposeRange(address), std::optional<std::string>(kind)) << address;
  }
  for (const char* address : {"8.8.8.8", "172.32.0.1", "100.128.0.1", "172.15.255.255", "1.1.1.1",
                              "::ffff:8.8.8.8", "64:ff9b::808:808", "2606:4700:4700::1111", "2002:808:808::1"}) {
    EXPECT_EQ(SpecialPurposeRange(address), std::nullopt) << address;
  }
  EXPECT_EQ(RefuseSpecialPurpose("10.0.0.5", 8080).error().Message(),
            "destination refused: 10.0.0.5 port 8080 (private address)");
  EXPECT_TRUE(RefuseSpecialPurpose("93.184.216.34", 443));
}

TEST(SiteOrigin, ComparesSchemeHostAndPort) {
  // The entries are untidy on purpose: one has capitals in its host and one has a path, which
  // takes no part in the comparison. The entry that does not parse must match nothing, not even
  // the same text, which is among the refused sites below.
  const std::vector<std::string> allowed = {"https://Shop.Example.com", "http://[::1]:8080/base", "not a url"};
  // Port 443 is implied by https, so naming it changes nothing. Letter case, a final dot on the
  // host, user info and the path are ignored as well.
  for (const char* site : {"https://shop.example.com", "https://shop.example.com:443/", "HTTPS://SHOP.example.com./x",
                           "https://user@shop.example.com", "http://[::1]:8080"}) {
    EXPECT_TRUE(SiteAllowed(site, allowed)) << site;
  }
  for (const char* site : {"http://shop.example.com", "https://shop.example.com:8443", "https://evil.example.com",
                           "https://shop.example.com.evil.example", "https://shop.example.com@evil.example/",
                           "http://[::1]:8081", "http://[::2]:8080", "ftp://shop.example.com", "not a url", ""}) {
    EXPECT_FALSE(SiteAllowed(site, allowed)) << site;
  }
  EXPECT_TRUE(SiteAllowed("http://anything.example", {})) << "no list: every site";
  const auto origin = OriginOf("http://Example.COM");
  ASSERT_TRUE(origin) << origin.error().Message();
  // The URL names no port, so the scheme supplies 80, and the host comes back in lower case.
  EXPECT_EQ(*origin, (SiteOrigin{"http", "example.com", 80}));
}

// A check that records every peer it is asked about and lets one loopback port through.
struct RecordingCheck {
  // A server never listens on port 0, so a check left at this default hands every peer to
  // RefuseSpecialPurpose.
  int allowedPort = 0;
  // The mutex and the list are shared pointers because Check() copies the struct into its closure.
  // The copy inside the client and the original in the test then work on one list under one lock.
  std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
  std::shared_ptr<std::vector<std::string>> seen = std::make_shared<std::vector<std::string>>();

  // Capturing *this by value lets the returned function outlive the struct, and lets one
  // RecordingCheck serve several clients.
  PeerCheck Check() const {
    return [*this](std::string_view address, int port) -> Status {
      {
        // The lock covers the append alone and is released before the decision. Recording comes
        // first, so refused peers are listed too.
        std::lock_guard lock(*mutex);
        seen->push_back(std::string(address) + " " + std::to_string(port));
      }
      if (port == allowedPort && address == "127.0.0.1") return Ok();
      return RefuseSpecialPurpose(address, port);
    };
  }
  std::vector<std::string> Seen() const {
    std::lock_guard lock(*mutex);
    return *seen;
  }
};

// A maxBody of 0 does not mean that no byte may arrive: the redirect test below reads the body
// "allowed" through such a client.
HttpClient checkedClient(PeerCheck check, uint64_t maxBody = 0) {
  return HttpClient(std::chrono::seconds(10), ClientLimits{maxBody, std::move(check)});
}

TEST(PeerCheck, RefusesSpecialPurposeAddressesBeforeConnecting) {
  FakeSite site;
  // Any path gets an answer, so a request that slipped past the check would show up as a success
  // and in site.Requests().
  site.SetDefault([](const testing::SiteRequest&) { return SiteAnswer{200, "reached"}; });
  const HttpClient client = checkedClient(RefuseSpecialPurpose);
  const std::string port = std::to_string(site.Port());
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://127.0.0.1:" + port + "/x", "destination refused: 127.0.0.1 port " + port + " (loopback address)"},
      {"http://localhost:" + port + "/x", " (loopback address)"},
      {"http://10.20.30.40:9/x", "destination refused: 10.20.30.40 port 9 (private address)"},
      {"http://169.254.169.254/latest/meta-data/", "destination refused: 169.254.169.254 port 80 (link-local address)"},
      {"http://[::ffff:127.0.0.1]:" + port + "/x", "(loopback (IPv4-mapped) address)"},
      {"http://0.0.0.0:" + port + "/x", "(unspecified address)"},
  };
  for (const auto& [url, error] : cases) {
    // Starting from Transport means that Refused can only be there if Do wrote it.
    FailureKind kind = FailureKind::Transport;
    const auto answer = client.Do({"GET", url, {}, std::nullopt}, &kind);
    ASSERT_FALSE(answer) << url;
    EXPECT_NE(answer.error().Message().find(error), std::string::npos) << url << ": " << answer.error().Message();
    EXPECT_EQ(kind, FailureKind::Refused) << url;
  }
  EXPECT_TRUE(site.Requests().empty()) << "no request reached the site";

  // Without a check the same site answers.
  const auto open = HttpClient(std::chrono::seconds(10)).Do({"GET", "http://localhost:" + port + "/x", {}, std::nullopt});
  ASSERT_TRUE(open) << open.error().Message();
  EXPECT_EQ(open->Body, "reached");
}

TEST(PeerCheck, RefusesIPv6Loopback) {
  std::unique_ptr<FakeSite> site;
  // Constructing the site throws where ::1 cannot be bound, and the test is then skipped instead
  // of failed. The unique_ptr is declared outside so that the site lives on after the try block.
  try {
    site = std::make_unique<FakeSite>("::1");
  } catch (const std::exception& e) {
    GTEST_SKIP() << "no IPv6 loopback here: " << e.what();
  }
  site->On("GET", "/x", {SiteAnswer{200, "six"}});
  const auto refused = checkedClient(RefuseSpecialPurpose).Do({"GET", site->URL() + "/x", {}, std::nullopt});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(),
            "destination refused: ::1 port " + std::to_string(site->Port()) + " (loopback address)");
  EXPECT_EQ(site->Count("/x"), 0u);
  // The same URL answers without a check, which shows that the count of 0 above comes from the
  // refusal and not from a wrong path.
  const auto open = HttpClient(std::chrono::seconds(10)).Do({"GET", site->URL() + "/x", {}, std::nullopt});
  ASSERT_TRUE(open) << open.error().Message();
  EXPECT_EQ(open->Body, "six");
}

// Each connection is checked before it opens and each request before it goes out, also on a
// connection that a redirect to the same peer reuses; a redirect to another peer is checked anew.
TEST(PeerCheck, ChecksEveryConnectionAndEveryRedirect) {
  FakeSite site, other;
  other.On("GET", "/inside", {SiteAnswer{200, "inside"}});
  site.On("GET", "/start", {SiteAnswer{302, "", "text/plain", {{"Location", "/next"}}}});
  site.On("GET", "/next", {SiteAnswer{200, "allowed"}});
  site.On("GET", "/away", {SiteAnswer{302, "", "text/plain", {{"Location", other.URL() + "/inside"}}}});
  site.On("GET", "/by-name",
          {SiteAnswer{307, "", "text/plain", {{"Location", "http://localhost:" + std::to_string(other.Port()) + "/inside"}}}});
  site.On("GET", "/metadata", {SiteAnswer{301, "", "text/plain", {{"Location", "http://169.254.169.254/latest/"}}}});
  const std::string self = "127.0.0.1 " + std::to_string(site.Port());

  // Only allowedPort is given here. The mutex and the list take their default initialisers, which
  // a plain aggregate allows.
  RecordingCheck check{site.Port()};
  auto answer = checkedClient(check.Check()).Do({"GET", site.URL() + "/start", {}, std::nullopt});
  ASSERT_TRUE(answer) << answer.error().Message();
  EXPECT_EQ(answer->Body, "allowed");
  // The site closes each connection after one answer: the redirect opens a second one.
  EXPECT_EQ(check.Seen(), (std::vector<std::string>{self, self, self, self}))
      << "before each socket, then before each request";

  // Each path leaves the allowed peer in its own way: by another port, by a name that resolves to
  // loopback, and by a link-local address. The first hop is allowed, so the refusal has to come
  // from the check on the redirect target.
  for (const char* path : {"/away", "/by-name", "/metadata"}) {
    FailureKind kind = FailureKind::Transport;
    answer = checkedClient(check.Check()).Do({"GET", site.URL() + path, {}, std::nullopt}, &kind);
    ASSERT_FALSE(answer) << path;
    // rfind with start position 0 can match only at the beginning, so comparing with 0 is a prefix
    // test.
    EXPECT_EQ(answer.error().Message().rfind("destination refused: ", 0), 0u) << path << ": " << answer.error().Message();
    EXPECT_EQ(kind, FailureKind::Refused);
  }
  EXPECT_EQ(other.Count("/inside"), 0u) << "no redirect reached the other site";
}

TEST(Limits, BodyLimitCountsDecodedBytesAsTheyArrive) {
  FakeSite site;
  // The two sizes straddle the limit of 1000: a body of exactly 1000 bytes passes and one more
  // byte does not.
  site.On("GET", "/exact", {SiteAnswer{200, std::string(1000, 'a'), "application/octet-stream"}});
  site.On("GET", "/over", {SiteAnswer{200, std::string(1001, 'a'), "application/octet-stream"}});
  // This body has no end, so a client that measured it after the last byte would run on until its
  // 30 second timeout.
  SiteAnswer endless{200, "", "application/octet-stream"};
  endless.Pieces = testing::EndlessPieces();
  site.On("GET", "/endless", {endless});
  SiteAnswer bomb{200, "", "application/octet-stream", {{"Content-Encoding", "gzip"}}};
  bomb.Pieces = testing::EndlessGzipPieces();
  site.On("GET", "/bomb", {bomb});
  const HttpClient client(std::chrono::seconds(30), ClientLimits{1000, nullptr});

  auto answer = client.Do({"GET", site.URL() + "/exact", {}, std::nullopt});
  ASSERT_TRUE(answer) << answer.error().Message();
  EXPECT_FALSE(answer->BodyError);
  EXPECT_EQ(answer->Body.size(), 1000u);

  for (const char* path : {"/over", "/endless"}) {
    FailureKind kind = FailureKind::Transport;
    answer = client.Do({"GET", site.URL() + path, {}, std::nullopt}, &kind);
    // An oversized body does not make Do fail, because the head did arrive. The caller has to look
    // at BodyError as well, or it would take a truncated body for a whole one.
    ASSERT_TRUE(answer) << path << ": " << answer.error().Message();
    ASSERT_TRUE(answer->BodyError) << path;
    EXPECT_EQ(answer->BodyError->Message(), "answer body larger than 1000 bytes") << path;
    EXPECT_EQ(kind, FailureKind::TooLarge);
    EXPECT_LE(answer->Body.size(), 1000u);
  }

  // 16 MiB limit against an endless stream of gzip: each piece is small on the wire, and its
  // decoded zeros pass the limit at once.
  const HttpClient big(std::chrono::seconds(30), ClientLimits{16 << 20, nullptr});
  FailureKind kind = FailureKind::Transport;
  answer = big.Do({"GET", site.URL() + "/bomb", {}, std::nullopt}, &kind);
  ASSERT_TRUE(answer) << answer.error().Message();
  ASSERT_TRUE(answer->BodyError);
  EXPECT_EQ(answer->BodyError->Message(), "answer body larger than 16777216 bytes");
  EXPECT_EQ(kind, FailureKind::TooLarge);
  // Capacity is compared, not size: a string that grows by doubling could hold far more memory
  // than the limit while its size stayed below it.
  EXPECT_LE(answer->Body.capacity(), 16u << 20) << "the body never grew past the limit";

  testing::TempDir dir;
  // Here the size error fails the call itself, where Do would put it in BodyError. The file
  // remains with at most 1000 bytes, since file_size would throw if it were gone, so cleaning up a
  // partial download is left to the caller.
  const auto head = client.DownloadToFile({"GET", site.URL() + "/endless", {}, std::nullopt}, dir / "asset",
                                          nullptr, 0600, &kind);
  ASSERT_FALSE(head);
  EXPECT_EQ(head.error().Message(), "answer body larger than 1000 bytes");
  EXPECT_EQ(kind, FailureKind::TooLarge);
  EXPECT_LE(std::filesystem::file_size(dir / "asset"), 1000u);
}

// What bounds a head is libcurl's own limit.
TEST(Limits, HeadsAreLimitedToo) {
  FakeSite site;
  std::vector<std::pair<std::string, std::string>> headers;
  // The values alone add up to 1,200,000 bytes while a single header stays near 1 KB, so it is the
  // total that goes over the limit.
  for (int i = 0; i < 1200; ++i) headers.emplace_back("X-Filler-" + std::to_string(i), std::string(1000, 'h'));
  site.On("GET", "/heads", {SiteAnswer{200, "body", "text/plain", headers}});
  const auto answer = HttpClient(std::chrono::seconds(10)).Do({"GET", site.URL() + "/heads", {}, std::nullopt});
  // There is no complete head to return in this case, so the call fails outright and BodyError
  // plays no part.
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().Message().rfind("Too large response headers", 0), 0u) << answer.error().Message();
}

}  // namespace
}  // namespace zarvel::site

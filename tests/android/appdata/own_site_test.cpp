// The app's own site from its configured address: the origin rules of the bridge and the page
// features, the App Links host and the plain-HTTP host, over a table of addresses.
#include "android/appdata/own_site.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zarvel::android::appdata {
namespace {

using Strings = std::vector<std::string>;

TEST(OwnSite, FromTheConfiguredAddress) {
  struct Case {
    const char* url;
    Strings rules;
    std::string linkHost, cleartextHost;
  };
  const Case cases[] = {
      {"https://www.example.com/", {"https://example.com", "https://*.example.com"}, "www.example.com", ""},
      {"https://example.com", {"https://example.com", "https://*.example.com"}, "example.com", ""},
      {"HTTPS://Shop.Example.COM/a?b#c", {"https://shop.example.com", "https://*.shop.example.com"}, "shop.example.com", ""},
      // The default port is the origin's own; another port is part of it.
      {"https://example.com:443/", {"https://example.com", "https://*.example.com"}, "example.com", ""},
      {"https://example.com:8443/x", {"https://example.com:8443", "https://*.example.com:8443"}, "example.com", ""},
      // An http site adds http for itself, and keeps https (on its default port).
      {"http://www.example.com/", {"http://example.com", "http://*.example.com", "https://example.com", "https://*.example.com"},
       "", "www.example.com"},
      {"http://example.com:8080", {"http://example.com:8080", "http://*.example.com:8080", "https://example.com",
                                   "https://*.example.com"}, "", "example.com"},
      {"http://user:pw@example.com:80/", {"http://example.com", "http://*.example.com", "https://example.com",
                                          "https://*.example.com"}, "", "example.com"},
      // Addresses are themselves only: no subdomains, no App Links.
      {"http://192.168.1.20:8000/", {"http://192.168.1.20:8000", "https://192.168.1.20"}, "", "192.168.1.20"},
      {"https://10.0.0.1/", {"https://10.0.0.1"}, "", ""},
      {"http://[::1]:8000/", {"http://[::1]:8000", "https://[::1]"}, "", "::1"},
      // "www." goes only where a name of two labels remains.
      {"https://www.com/", {"https://www.com", "https://*.www.com"}, "www.com", ""},
      {"https://www/", {"https://www", "https://*.www"}, "www", ""},
      // The path cannot smuggle a host in; a backslash ends the host as browsers read it.
      {"https://example.com\\@evil.example.net/", {"https://example.com", "https://*.example.com"}, "example.com", ""},
  };
  for (const Case& c : cases) {
    const SiteConfig site = OwnSite(c.url);
    EXPECT_EQ(site.OriginRules, c.rules) << c.url;
    EXPECT_EQ(site.LinkHost, c.linkHost) << c.url;
    EXPECT_EQ(site.CleartextHost, c.cleartextHost) << c.url;
  }
}

TEST(OwnSite, NoneForAddressesThatAreNotAWebSite) {
  for (const char* url : {"", "example.com", "ftp://example.com/", "file:///sdcard/index.html", "https://",
                          "https:///path", "https://exa mple.com/", "https://bücher.example/", "https://example..com/",
                          "https://.example.com/", "https://example.com./", "https://example.com:0/",
                          "https://example.com:65536/", "https://example.com:80a/", "https://[::1/",
                          "https://[::1]x/", "javascript://example.com/%0aalert(1)", "https://ex\"ample.com/"}) {
    const SiteConfig site = OwnSite(url);
    EXPECT_TRUE(site.OriginRules.empty()) << url;
    EXPECT_EQ(site.LinkHost, "") << url;
    EXPECT_EQ(site.CleartextHost, "") << url;
  }
}

}  // namespace
}  // namespace zarvel::android::appdata

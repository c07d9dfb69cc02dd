// The app's own site, derived from its configured website address: the origins whose pages may use
// the JavaScript bridge and the page features (camera, microphone, location), the host that App
// Links open in the app, and the host that may be reached over plain HTTP.
//
// The own site is the host of the address without a leading "www." (an IP address as it is), and
// every subdomain of it. Its origins, written as androidx.webkit origin rules
// ("scheme://host[:port]", "*." for any subdomain), are those over https and, only when the
// configured address itself is http, also over http. The port of the configured address is kept
// for its own scheme; https over an http site uses the default port.
//
//   https://www.example.com/shop -> https://example.com, https://*.example.com; links: www.example.com
//   http://example.com:8080/     -> http://example.com:8080, http://*.example.com:8080,
//                                   https://example.com, https://*.example.com; cleartext: example.com
//   http://192.168.1.20:8000/    -> http://192.168.1.20:8000, https://192.168.1.20; cleartext: 192.168.1.20
//
// An address that is not http or https, has no host, or whose host is not made of ASCII letters,
// digits, "-" and "." (or an IPv6 literal in brackets) gives no origins and no hosts: then no page
// is the app's own.
//
// Thread safety: pure functions.
#pragma once

#include <string_view>

#include "android/appdata/template_data.h"

namespace zarvel::android::appdata {

SiteConfig OwnSite(std::string_view websiteURL);

}  // namespace zarvel::android::appdata

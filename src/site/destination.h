// Where outside input may send the server: the addresses a request may connect to, and which
// sites a hosted trigger may name.
//
// Special-purpose addresses are those no site on the public Internet has: loopback, private
// networks (10/8, 172.16/12, 192.168/16), shared address space (100.64/10), link-local
// (169.254/16, fe80::/10), unique-local (fc00::/7), multicast, unspecified, and the other ranges
// of the IANA special-purpose registries (documentation, benchmarking, reserved). An IPv6 address
// that carries an IPv4 address (IPv4-mapped ::ffff:0:0/96, the NAT64 prefix 64:ff9b::/96, 6to4
// 2002::/16) is judged by the IPv4 address it carries; every IPv6 address outside the global
// unicast range 2000::/3 counts as special-purpose.
//
// Thread safety: pure functions.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace zarvel::site {

// Decides whether a request may talk to the peer at `address` (numeric, "10.0.0.1" or "::1")
// and `port`; an error refuses it and says why.
using PeerCheck = std::function<Status(std::string_view address, int port)>;

// What kind of special-purpose address `address` is ("loopback", "private", "link-local", ...,
// with " (IPv4-mapped)" and the like for an IPv4 address inside an IPv6 one); nothing for an
// ordinary public address. Text that is no numeric address is "not an IP address".
std::optional<std::string> SpecialPurposeRange(std::string_view address);

// The check of hosted mode: refuses every special-purpose address with
// "destination refused: 127.0.0.1 port 8080 (loopback address)".
Status RefuseSpecialPurpose(std::string_view address, int port);

// A site's scheme, host and port, as the HTTP client would reach it: scheme and host in lower
// case, a host name without a trailing dot, an IPv6 host in brackets, the scheme's default port
// when none is given.
struct SiteOrigin {
  std::string Scheme;
  std::string Host;
  int Port = 0;

  friend bool operator==(const SiteOrigin&, const SiteOrigin&) = default;
};

// The origin of an http or https URL. Fails for anything libcurl would not send, or another
// scheme.
Result<SiteOrigin> OriginOf(std::string_view url);

// Whether a site base URL names one of the allowed sites (by origin). An empty list allows
// every site; an allowed entry that is not a URL matches nothing.
bool SiteAllowed(std::string_view siteURL, const std::vector<std::string>& allowedSites);

}  // namespace zarvel::site

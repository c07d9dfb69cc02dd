#include "android/appdata/own_site.h"

#include <optional>
#include <string>

#include "util/strings.h"

namespace zarvel::android::appdata {
namespace {

struct Address {
  std::string scheme;  // "http" or "https"
  std::string host;    // lower case; an IPv6 literal keeps its brackets
  std::string port;    // digits, empty for the scheme's default
  bool isIP = false;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Labels of ASCII letters, digits and "-", joined by single dots.
bool isHostName(std::string_view host) {
  if (host.empty() || host.front() == '.' || host.back() == '.') return false;
  char previous = '.';
  for (const char c : host) {
    const bool allowed = (c >= 'a' && c <= 'z') || isDigit(c) || c == '-' || c == '.';
    if (!allowed || (c == '.' && previous == '.')) return false;
    previous = c;
  }
  return true;
}

// Four dot-separated groups of one to three digits.
bool isIPv4(std::string_view host) {
  int groups = 0;
  size_t digits = 0;
  for (const char c : host) {
    if (isDigit(c)) {
      if (++digits > 3) return false;
    } else if (c == '.' && digits > 0) {
      ++groups;
      digits = 0;
    } else {
      return false;
    }
  }
  return digits > 0 && groups == 3;
}

bool isIPv6Literal(std::string_view host) {
  if (host.size() < 4 || host.front() != '[' || host.back() != ']') return false;
  for (const char c : host.substr(1, host.size() - 2)) {
    if (!isDigit(c) && !(c >= 'a' && c <= 'f') && c != ':' && c != '.') return false;
  }
  return true;
}

// The scheme, host and port of an http or https address; nothing for anything else.
std::optional<Address> parse(std::string_view url) {
  url = util::TrimSpace(url);
  const size_t separator = url.find("://");
  if (separator == std::string_view::npos) return std::nullopt;
  Address address;
  address.scheme = util::ToLowerASCII(url.substr(0, separator));
  if (address.scheme != "http" && address.scheme != "https") return std::nullopt;

  std::string_view authority = url.substr(separator + 3);
  // A backslash ends the authority too, as browsers read it like "/" in http addresses; with no
  // delimiter the search gives npos and the whole rest is kept.
  authority = authority.substr(0, authority.find_first_of("/?#\\"));
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

  std::string_view host = authority;
  std::string_view port;
  // Brackets are handled before the colon search, since an IPv6 host holds colons itself:
  // "[::1]:8080" gives host "[::1]" and port "8080".
  if (authority.starts_with('[')) {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
    }
  } else if (const size_t colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }

  address.host = util::ToLowerASCII(host);
  if (isIPv6Literal(address.host) || isIPv4(address.host)) {
    address.isIP = true;
  } else if (!isHostName(address.host)) {
    return std::nullopt;
  }

  if (!port.empty()) {
    // Five digits bound value at 99999, so the sum below cannot overflow before the range check.
    if (port.size() > 5) return std::nullopt;
    int value = 0;
    for (const char c : port) {
      if (!isDigit(c)) return std::nullopt;
      value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) return std::nullopt;
    const int defaultPort = address.scheme == "https" ? 443 : 80;
    // Going through the number drops leading zeros and the default port: "0443" under https leaves
    // port empty, "08080" gives "8080".
    if (value != defaultPort) address.port = std::to_string(value);
  }
  return address;
}

}  // namespace

SiteConfig OwnSite(std::string_view websiteURL) {
  SiteConfig site;
  const auto address = parse(websiteURL);
  if (!address) return site;

  // A leading "www." goes only when a name of two labels or more remains: "www.com" stays itself.
  std::string domain = address->host;
  if (!address->isIP && domain.starts_with("www.") && domain.find('.', 4) != std::string::npos) domain.erase(0, 4);

  // Called once per allowed scheme; an IP address has no subdomains, so it gets the exact rule
  // alone.
  auto addRules = [&](std::string_view scheme, std::string_view port) {
    const std::string suffix = port.empty() ? "" : ":" + std::string(port);
    site.OriginRules.push_back(std::string(scheme) + "://" + domain + suffix);
    if (!address->isIP) site.OriginRules.push_back(std::string(scheme) + "://*." + domain + suffix);
  };
  if (address->scheme == "https") {
    addRules("https", address->port);
    if (!address->isIP) site.LinkHost = address->host;
  } else {
    addRules("http", address->port);
    addRules("https", "");
    site.CleartextHost = address->host;
    // Brackets belong to URL syntax, not to the address: "[::1]" is stored as "::1".
    if (isIPv6Literal(site.CleartextHost)) site.CleartextHost = site.CleartextHost.substr(1, site.CleartextHost.size() - 2);
  }
  return site;
}

}  // namespace zarvel::android::appdata

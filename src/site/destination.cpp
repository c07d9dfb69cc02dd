/*
 * Sorts IP addresses into special-purpose ranges and reduces site URLs to comparable origins. An
 * address is parsed to binary and matched by prefix, and IPv6 forms that carry an IPv4 address are
 * judged by that inner address; RefuseSpecialPurpose turns a match into an error. Separately,
 * SiteAllowed compares the origins that OriginOf extracts with libcurl's URL parser.
 */
#include "site/destination.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <memory>

#include "site/http_client.h"
#include "util/strings.h"

namespace zarvel::site {
namespace {

// The bits of network beyond the prefix must be zero, or kind4 can never match the entry.
struct Range4 {
  uint32_t network;
  int prefix;
  const char* kind;
};

constexpr uint32_t ip4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return a << 24 | b << 16 | c << 8 | d; }

// The IPv4 special-purpose ranges, the first match naming the kind.
constexpr std::array<Range4, 16> kRanges4 = {{
    {ip4(0, 0, 0, 0), 32, "unspecified"},
    {ip4(0, 0, 0, 0), 8, "reserved (\"this network\")"},
    {ip4(10, 0, 0, 0), 8, "private"},
    {ip4(100, 64, 0, 0), 10, "shared (carrier-grade NAT)"},
    {ip4(127, 0, 0, 0), 8, "loopback"},
    {ip4(169, 254, 0, 0), 16, "link-local"},
    {ip4(172, 16, 0, 0), 12, "private"},
    {ip4(192, 0, 0, 0), 24, "reserved (protocol assignments)"},
    {ip4(192, 0, 2, 0), 24, "documentation"},
    {ip4(192, 88, 99, 0), 24, "reserved (6to4 relay)"},
    {ip4(192, 168, 0, 0), 16, "private"},
    {ip4(198, 18, 0, 0), 15, "benchmarking"},
    {ip4(198, 51, 100, 0), 24, "documentation"},
    {ip4(203, 0, 113, 0), 24, "documentation"},
    {ip4(224, 0, 0, 0), 4, "multicast"},
    {ip4(240, 0, 0, 0), 4, "reserved"},  // 255.255.255.255, the broadcast address, included
}};

std::optional<std::string> kind4(uint32_t address) {
  for (const Range4& range : kRanges4) {
    const uint32_t mask = range.prefix == 0 ? 0 : ~uint32_t{0} << (32 - range.prefix);
    if ((address & mask) == range.network) return std::string(range.kind);
  }
  return std::nullopt;
}

uint32_t ip4At(const std::array<uint8_t, 16>& bytes, size_t offset) {
  return ip4(bytes[offset], bytes[offset + 1], bytes[offset + 2], bytes[offset + 3]);
}

// Whether the first `bits` bits of the address are those of `prefix`.
bool inPrefix(const std::array<uint8_t, 16>& address, std::initializer_list<uint8_t> prefix, int bits) {
  size_t i = 0;
  for (const uint8_t byte : prefix) {
    // The bits still to compare in this byte. For {0xFE, 0x80} and 10 bits, the second byte takes
    // 2, giving the mask 0xC0, so 0x80 to 0xBF match. The list must cover all `bits`, as bytes
    // beyond it are not compared.
    const int take = std::min(8, bits - static_cast<int>(i) * 8);
    if (take <= 0) break;
    const auto mask = static_cast<uint8_t>(0xFF << (8 - take));
    if ((address[i] & mask) != (byte & mask)) return false;
    ++i;
  }
  return true;
}

std::optional<std::string> embedded(const std::optional<std::string>& kind, std::string_view form) {
  if (!kind) return std::nullopt;
  return fmt::format("{} ({})", *kind, form);
}

std::optional<std::string> kind6(const std::array<uint8_t, 16>& a) {
  const bool zeroUpTo96 = inPrefix(a, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 96);
  if (zeroUpTo96) {
    const uint32_t low = ip4At(a, 12);
    if (low == 0) return "unspecified";
    if (low == 1) return "loopback";
    return "reserved (IPv4-compatible)";
  }
  if (inPrefix(a, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}, 96)) {
    // An IPv4-mapped public address still reaches that address; the kind is the IPv4 one.
    return embedded(kind4(ip4At(a, 12)), "IPv4-mapped");
  }
  if (inPrefix(a, {0x00, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0}, 96)) {
    return embedded(kind4(ip4At(a, 12)), "NAT64");
  }
  if (inPrefix(a, {0x00, 0x64, 0xFF, 0x9B, 0x00, 0x01}, 48)) return "reserved (local-use NAT64)";
  if (inPrefix(a, {0x01, 0x00, 0, 0, 0, 0, 0, 0}, 64)) return "reserved (discard-only)";
  if (inPrefix(a, {0xFC}, 7)) return "unique-local";
  if (inPrefix(a, {0xFE, 0x80}, 10)) return "link-local";
  if (inPrefix(a, {0xFE, 0xC0}, 10)) return "reserved (site-local)";
  if (inPrefix(a, {0xFF}, 8)) return "multicast";
  // Everything outside 2000::/3 ends here, so the ranges out there that have their own names must
  // be tested above this line.
  if (!inPrefix(a, {0x20}, 3)) return "reserved";
  if (inPrefix(a, {0x20, 0x01, 0x0D, 0xB8}, 32)) return "documentation";
  if (inPrefix(a, {0x3F, 0xFF, 0x00}, 20)) return "documentation";
  if (inPrefix(a, {0x20, 0x02}, 16)) return embedded(kind4(ip4At(a, 2)), "6to4");
  return std::nullopt;
}

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlText {
  void operator()(char* text) const { curl_free(text); }
};

Result<std::string> urlPart(CURLU* url, CURLUPart part, unsigned int flags) {
  char* raw = nullptr;
  const CURLUcode code = curl_url_get(url, part, &raw, flags);
  if (code != CURLUE_OK) return Fail(curl_url_strerror(code));
  // libcurl allocates the text, so it must be released with curl_free, also if the copy throws.
  std::unique_ptr<char, CurlText> owned(raw);
  return std::string(raw);
}

}  // namespace

// No value means that no special range matched. Text that is not an IP address, such as a host
// name, yields a kind too, so RefuseSpecialPurpose refuses it.
std::optional<std::string> SpecialPurposeRange(std::string_view address) {
  const std::string text(address);
  in_addr v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) return kind4(ntohl(v4.s_addr));
  std::array<uint8_t, 16> v6{};
  if (::inet_pton(AF_INET6, text.c_str(), v6.data()) == 1) return kind6(v6);
  return "not an IP address";
}

Status RefuseSpecialPurpose(std::string_view address, int port) {
  if (const auto kind = SpecialPurposeRange(address)) {
    const bool named = kind->find("address") == std::string::npos;
    return Fail(fmt::format("destination refused: {} port {} ({}{})", address, port, *kind, named ? " address" : ""));
  }
  return Ok();
}

Result<SiteOrigin> OriginOf(std::string_view url) {
  if (auto valid = CheckURL(url); !valid) return Fail(valid.error());
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed) return Fail("cannot create a URL handle");
  const std::string encoded = EncodeUnsafeURLBytes(url);
  if (const CURLUcode code = curl_url_set(parsed.get(), CURLUPART_URL, encoded.c_str(), 0); code != CURLUE_OK) {
    return Fail(curl_url_strerror(code));
  }
  auto scheme = urlPart(parsed.get(), CURLUPART_SCHEME, 0);
  if (!scheme) return Fail(scheme.error());
  auto host = urlPart(parsed.get(), CURLUPART_HOST, 0);
  if (!host) return Fail(host.error());
  // The flag fills in the scheme's default port, so an https URL without a port equals one with
  // :443.
  auto port = urlPart(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!port) return Fail(port.error());

  SiteOrigin origin;
  origin.Scheme = util::ToLowerASCII(*scheme);
  if (origin.Scheme != "http" && origin.Scheme != "https") return Fail("not an http or https URL");
  origin.Host = util::ToLowerASCII(*host);
  // "example.com." and "example.com" name the same host, so one trailing dot is dropped before
  // comparing.
  if (origin.Host.size() > 1 && origin.Host.back() == '.') origin.Host.pop_back();
  origin.Port = std::stoi(*port);
  return origin;
}

// An empty list allows every site. With a non-empty one, a URL that does not parse is refused, and
// a list entry that does not parse matches nothing. Paths play no part, since OriginOf keeps only
// scheme, host and port.
bool SiteAllowed(std::string_view siteURL, const std::vector<std::string>& allowedSites) {
  if (allowedSites.empty()) return true;
  const auto origin = OriginOf(siteURL);
  if (!origin) return false;
  for (const auto& allowed : allowedSites) {
    if (const auto candidate = OriginOf(allowed); candidate && *candidate == *origin) return true;
  }
  return false;
}

}  // namespace zarvel::site

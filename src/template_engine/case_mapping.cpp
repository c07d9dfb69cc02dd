/*
 * Changes the case of UTF-8 text one code point at a time: ASCII by arithmetic, the rest by binary
 * search in a table. Upper and lower case share one loop and differ only in the table and the flag
 * they pass. CapitalizeFirst sends just the first character through that loop and appends the
 * remaining bytes untouched.
 */
#include "template_engine/case_mapping.h"

#include <algorithm>
#include <cstdint>
#include <span>

#include "util/strings.h"

namespace zarvel::template_engine {
namespace {

// A mapping with fewer than three targets is ended by a 0. The tables must be sorted by `from`,
// because the lookup is a binary search.
struct CaseMapping {
  char32_t from;
  char32_t to[3];
};

#include "template_engine/case_tables.inc"

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at the start of `text`; `size` is the bytes it took (1 for a byte that
// does not start a well-formed sequence, which decodes as U+FFFD).
char32_t decode(std::string_view text, size_t& size) {
  char32_t cp = 0;
  size = util::DecodeRune(text, 0, cp);
  if (size == 0) {
    size = 1;
    return kReplacement;
  }
  return cp;
}

void mapCodePoint(char32_t cp, std::span<const CaseMapping> table, std::string& out) {
  const auto found = std::lower_bound(table.begin(), table.end(), cp,
                                       [](const CaseMapping& entry, char32_t key) { return entry.from < key; });
  if (found == table.end() || found->from != cp) {
    util::AppendUTF8(out, cp);
    return;
  }
  for (const char32_t target : found->to) {
    if (target == 0) break;
    util::AppendUTF8(out, target);
  }
}

std::string mapText(std::string_view text, std::span<const CaseMapping> table, bool upper) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Bytes below 0x80 never occur inside a multi-byte sequence, so they can be mapped without
    // decoding.
    if (c < 0x80) {
      char mapped = static_cast<char>(c);
      if (upper && c >= 'a' && c <= 'z') mapped = static_cast<char>(c - 'a' + 'A');
      if (!upper && c >= 'A' && c <= 'Z') mapped = static_cast<char>(c - 'A' + 'a');
      out.push_back(mapped);
      ++i;
      continue;
    }
    size_t size;
    const char32_t cp = decode(text.substr(i), size);
    mapCodePoint(cp, table, out);
    i += size;
  }
  return out;
}

}  // namespace

std::string ToUpperUnicode(std::string_view text) { return mapText(text, kUpperCase, true); }
std::string ToLowerUnicode(std::string_view text) { return mapText(text, kLowerCase, false); }

std::string CapitalizeFirst(std::string_view text) {
  if (text.empty()) return std::string();
  size_t size;
  const char32_t cp = decode(text, size);
  // The size tells a malformed byte from a real U+FFFD, which takes three bytes. Text starting
  // with a malformed byte is returned as it is, not with a replacement character.
  if (cp == kReplacement && size == 1 && static_cast<unsigned char>(text[0]) >= 0x80) return std::string(text);
  std::string out = ToUpperUnicode(text.substr(0, size));
  out.append(text.substr(size));
  return out;
}

}  // namespace zarvel::template_engine

/*
 * Reads and writes UTF-8 by hand and builds the trimming, checking, repairing and quoting of text
 * on top of it, beside a few plain ASCII and joining helpers. DecodeRune alone decides what a
 * well-formed sequence is. The functions that walk a text move on by the length it returns; a 0
 * moves nothing, so each of them has to stop or step over one byte itself. No state is kept
 * between calls.
 */
#include "util/strings.h"

#include <cstdint>

namespace zarvel::util {

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The first byte is read before any length check, so `pos` must be below text.size(). `rune` may
// already be overwritten when 0 is returned; callers must look at the length first. For E2 82 AC
// the lead byte gives 0x02, the next makes it 0x82 and the last 0x20AC, with length 3.
size_t DecodeRune(std::string_view text, size_t pos, char32_t& rune) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const size_t left = text.size() - pos;
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) {
    rune = b0;
    return 1;
  }
  size_t length;
  // The smallest code point that needs this many bytes. C0 80 would decode to 0, which is below
  // 0x80, and is refused as an overlong form.
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, rune = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, rune = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, rune = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // Must stand before the loop: a sequence cut off by the end of the text would otherwise be read
  // past the view.
  if (left < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    rune = (rune << 6) | (byte(i) & 0x3F);
  }
  if (rune < min || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) return 0;
  return length;
}

// Surrogates are not checked for, so a caller has to keep them out if the result is to pass
// DecodeRune. U+20AC takes the three-byte branch and becomes E2 82 AC.
void AppendUTF8(std::string& out, char32_t rune) {
  if (rune < 0x80) {
    out.push_back(static_cast<char>(rune));
  } else if (rune < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (rune >> 6)));
    out.push_back(static_cast<char>(0x80 | (rune & 0x3F)));
  } else if (rune < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (rune >> 12)));
    out.push_back(static_cast<char>(0x80 | ((rune >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (rune & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (rune >> 18)));
    out.push_back(static_cast<char>(0x80 | ((rune >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((rune >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (rune & 0x3F)));
  }
}

namespace {

bool isUnicodeSpace(char32_t r) {
  switch (r) {
    case ' ': case '\t': case '\n': case '\v': case '\f': case '\r':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

// Length of the UTF-8 sequence that ends at text[end - 1], or 0 when none does.
size_t lastRuneStart(std::string_view text, size_t end, char32_t& rune) {
  // Steps back over continuation bytes to the nearest possible lead byte, at most four bytes away.
  // The decoded length must reach exactly to `end`: in "A" followed by a stray 0x80 the lead found
  // is "A", whose length 1 is not 2, so the answer is 0.
  for (size_t length = 1; length <= 4 && length <= end; ++length) {
    const size_t start = end - length;
    if ((static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) continue;
    return DecodeRune(text, start, rune) == length ? length : 0;
  }
  return 0;
}

}  // namespace

// The result points into the caller's text and lives no longer than it. A malformed byte counts as
// content and stops the trimming on its side. For text of nothing but spaces the first loop
// reaches the end and the second does not run.
std::string_view TrimSpace(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    char32_t rune;
    const size_t length = DecodeRune(text, begin, rune);
    if (length == 0 || !isUnicodeSpace(rune)) break;
    begin += length;
  }
  size_t end = text.size();
  while (end > begin) {
    char32_t rune;
    const size_t length = lastRuneStart(text, end, rune);
    if (length == 0 || !isUnicodeSpace(rune)) break;
    end -= length;
  }
  return text.substr(begin, end - begin);
}

std::string ToLowerASCII(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string ToUpperASCII(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string Join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.append(separator);
    out.append(parts[i]);
  }
  return out;
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  // An empty `from` would be found at `pos` again and again without moving it, and the loop would
  // not end.
  if (from.empty()) return std::string(text);
  std::string out;
  size_t pos = 0;
  while (true) {
    const size_t hit = text.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos)).append(to);
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

bool IsValidUTF8(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    char32_t rune;
    const size_t length = DecodeRune(text, pos, rune);
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

std::string ToValidUTF8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    char32_t rune;
    const size_t length = DecodeRune(text, pos, rune);
    // One bad byte is replaced at a time and decoding resumes at the next, so a cut-off E2 82
    // becomes two U+FFFD, while a good character right after a bad byte survives.
    if (length == 0) {
      out.append("\xEF\xBF\xBD");
      ++pos;
    } else {
      out.append(text.substr(pos, length));
      pos += length;
    }
  }
  return out;
}


std::string Quote(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (size_t pos = 0; pos < text.size();) {
    const unsigned char byte = static_cast<unsigned char>(text[pos]);
    if (byte >= 0x80) {
      char32_t rune = 0;
      const size_t length = DecodeRune(text, pos, rune);
      if (length == 0) {
        out.append("\\x").push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0xF]);
        ++pos;
      } else if (rune < 0xA0) {
        out.append("\\u00").push_back(kHex[(rune >> 4) & 0xF]);
        out.push_back(kHex[rune & 0xF]);
        pos += length;
      } else {
        out.append(text.substr(pos, length));
        pos += length;
      }
      // `pos` has already moved past the whole sequence; falling through would also run the ++pos
      // meant for single ASCII bytes.
      continue;
    }
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          out.append("\\x").push_back(kHex[byte >> 4]);
          out.push_back(kHex[byte & 0xF]);
        } else {
          out.push_back(static_cast<char>(byte));
        }
    }
    ++pos;
  }
  out.push_back('"');
  return out;
}

}  // namespace zarvel::util

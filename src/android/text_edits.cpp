/*
 * Rewrites text in memory, either by search and replace or by turning free text into a form that a
 * resource file or a Gradle settings file accepts. Each edit returns a new string and leaves its
 * input alone. None calls another or keeps state between calls.
 */
#include "android/text_edits.h"

#include <re2/re2.h>

namespace zarvel::android {

std::string replaceRegex(std::string_view text, const re2::RE2& pattern, std::string_view replacement) {
  std::string out;
  const re2::StringPiece input(text.data(), text.size());
  // `copied` is the end of the text already dealt with and `position` is where the next search
  // starts. They differ only after an empty match, whose skipped byte is still copied later: `x*`
  // replaced by "-" turns "ab" into "-a-b-". The `<=` below lets an empty match at the very end
  // count.
  size_t copied = 0;
  size_t position = 0;
  re2::StringPiece match;
  while (position <= text.size() && pattern.Match(input, position, text.size(), re2::RE2::UNANCHORED, &match, 1)) {
    const auto start = static_cast<size_t>(match.data() - text.data());
    out.append(text.substr(copied, start - copied)).append(replacement);
    copied = start + match.size();
    // An empty match moves on by one byte, so the scan always ends.
    position = match.empty() ? copied + 1 : copied;
  }
  out.append(text.substr(copied));
  return out;
}

std::string replaceFirst(std::string_view text, std::string_view what, std::string_view with) {
  // An empty `what` is found at 0, so `with` is then put in front of the text.
  const size_t at = text.find(what);
  if (at == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size() - what.size() + with.size());
  out.append(text.substr(0, at)).append(with).append(text.substr(at + what.size()));
  return out;
}

// Apply this once per text: a second pass would escape the backslashes and "&" that the first one
// added.
std::string EscapeStringResource(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\'': out += "\\'"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '@':
      case '?':
        if (i == 0) out += '\\';
        out += c;
        break;
      case ' ': {
        const bool folded = i == 0 || i + 1 == text.size() || text[i - 1] == ' ';
        out += folded ? "\\u0020" : " ";
        break;
      }
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) break;  // no place in a resource
        out += c;
    }
  }
  return out;
}

bool contains(std::string_view text, std::string_view what) { return text.find(what) != std::string_view::npos; }

std::string GradleProjectName(std::string_view appName, std::string_view fallback) {
  constexpr size_t kMaxBytes = 100;
  constexpr std::string_view kRefused = "/\\:<>\"?*|$";
  std::string name;
  for (const char c : appName) {
    const auto byte = static_cast<unsigned char>(c);
    char out = c;
    // Replacement comes before the blank test, so a tab becomes "_" and is not merged with blanks.
    // Each refused character gives its own "_": "a//b" becomes "a__b", while "a  b" becomes "a b".
    if (byte < 0x20 || byte == 0x7f || kRefused.find(c) != std::string_view::npos) out = '_';
    if (out == ' ' && (name.empty() || name.back() == ' ')) continue;
    name.push_back(out);
  }
  if (name.size() > kMaxBytes) {
    // `name[cut]` is the first byte to go. If a three-byte character occupies bytes 98 to 100, the
    // loop moves from 100 back to 98 and the whole character is dropped.
    size_t cut = kMaxBytes;
    // Back up to the first byte of a UTF-8 character (continuation bytes are 10xxxxxx).
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  // Trimming follows the cut because the cut can leave a dot or blank at the end. A name such as
  // "..." has nothing left and gives the fallback.
  const size_t first = name.find_first_not_of(". ");
  if (first == std::string::npos) return std::string(fallback);
  const size_t last = name.find_last_not_of(". ");
  return name.substr(first, last - first + 1);
}

}  // namespace zarvel::android

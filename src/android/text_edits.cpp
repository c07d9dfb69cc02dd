#include "android/text_edits.h"

#include <re2/re2.h>

namespace zarvel::android {

std::string replaceRegex(std::string_view text, const re2::RE2& pattern, std::string_view replacement) {
  std::string out;
  const re2::StringPiece input(text.data(), text.size());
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
  const size_t at = text.find(what);
  if (at == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size() - what.size() + with.size());
  out.append(text.substr(0, at)).append(with).append(text.substr(at + what.size()));
  return out;
}

bool contains(std::string_view text, std::string_view what) { return text.find(what) != std::string_view::npos; }

}  // namespace zarvel::android

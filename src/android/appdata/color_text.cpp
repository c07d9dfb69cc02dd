/*
 * Strips a colour text's leading "#" and checks for hexadecimal digits of an exact count;
 * "##123456" keeps one "#" and fails.
 */
#include "android/appdata/color_text.h"

#include "util/strings.h"

namespace zarvel::android::appdata {

std::string_view StripHashPrefix(std::string_view text) {
  if (text.starts_with('#')) text.remove_prefix(1);
  return text;
}

bool IsHexDigits(std::string_view text, size_t count) {
  if (text.size() != count) return false;
  for (const char c : text) {
    if (util::HexDigitValue(c) < 0) return false;
  }
  return true;
}

}  // namespace zarvel::android::appdata

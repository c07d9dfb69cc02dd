#include "android/appdata/color_text.h"

namespace zarvel::android::appdata {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int readPair(std::string_view pair) {
  const int high = hexValue(pair[0]), low = hexValue(pair[1]);
  return high < 0 || low < 0 ? 0 : high * 16 + low;
}

}  // namespace

std::string_view StripHashPrefix(std::string_view text) {
  if (text.starts_with('#')) text.remove_prefix(1);
  return text;
}

bool IsHexDigits(std::string_view text, size_t count) {
  if (text.size() != count) return false;
  for (const char c : text) {
    if (hexValue(c) < 0) return false;
  }
  return true;
}

bool IsLightColor(std::string_view color) {
  color = StripHashPrefix(color);
  if (color.size() < 6) return false;
  const double red = readPair(color.substr(0, 2)), green = readPair(color.substr(2, 2)),
               blue = readPair(color.substr(4, 2));
  return 0.2126 * red + 0.7152 * green + 0.0722 * blue > 128;
}

}  // namespace zarvel::android::appdata

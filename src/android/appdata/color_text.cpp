#include "android/appdata/color_text.h"

#include "template_engine/colors.h"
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

bool IsLightColor(std::string_view color) {
  const auto rgb = template_engine::ParseHexColor(color);
  if (!rgb) return false;
  return 0.2126 * rgb->Red + 0.7152 * rgb->Green + 0.0722 * rgb->Blue > 128;
}

}  // namespace zarvel::android::appdata

// What an image file is, read from its first bytes rather than its name: the formats Android's
// resource compiler takes for a drawable (PNG, JPEG, WebP) and the image's size in pixels.
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "util/error.h"

namespace zarvel::android::appdata {

struct ImageInfo {
  std::string_view Extension;  // "png", "jpg" or "webp"
  uint32_t Width = 0;
  uint32_t Height = 0;
};

// The format and size of the image in `bytes` (its beginning is enough: PNG's header chunk,
// JPEG's first frame header, WebP's first chunk). Fails with "not a PNG, JPEG or WebP image"
// for anything else (SVG, GIF, an HTML error page), and with "unreadable <format> header" when
// the bytes break off or contradict themselves.
Result<ImageInfo> ReadImageInfo(std::string_view bytes);

// The same for a file: reads only its beginning (a JPEG's frame header may come after large
// metadata: up to 1 MiB is read).
Result<ImageInfo> ReadImageInfo(const std::filesystem::path& file);

}  // namespace zarvel::android::appdata

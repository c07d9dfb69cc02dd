/*
 * Recognises an image by its leading bytes and reads its pixel size from the header. The file
 * overload loads the start of the file into a buffer and passes it to the byte overload, which
 * picks one parser by signature. Each parser checks that the bytes it needs are present before
 * indexing, because the integer helpers do no bounds checks of their own.
 */
#include "android/appdata/image_info.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "util/files.h"

namespace zarvel::android::appdata {
namespace {

constexpr size_t kHeadBytes = 1 << 20;

// The caller must ensure at + length lies within the bytes. The cast to unsigned char keeps bytes
// from 0x80 up from being sign-extended; 01 90 gives 1 * 256 + 144 = 400.
uint32_t bigEndian(std::string_view bytes, size_t at, size_t length) {
  uint32_t value = 0;
  for (size_t i = 0; i < length; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

uint32_t littleEndian(std::string_view bytes, size_t at, size_t length) {
  uint32_t value = 0;
  for (size_t i = length; i > 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i - 1]);
  return value;
}

// The signature takes 8 bytes and the chunk length 4, so the chunk name sits at 12, the width at
// 16 and the height at 20, ending at 24.
Result<ImageInfo> png(std::string_view bytes) {
  // Signature, then the IHDR chunk: length, "IHDR", width, height.
  if (bytes.size() < 24 || bytes.substr(12, 4) != "IHDR") return Fail("unreadable PNG header");
  return ImageInfo{"png", bigEndian(bytes, 16, 4), bigEndian(bytes, 20, 4)};
}

Result<ImageInfo> jpeg(std::string_view bytes) {
  // Segments after the SOI marker, up to the first start-of-frame (SOF0..SOF15 but for DHT,
  // JPG and DAC), whose height and width follow its length and precision.
  size_t at = 2;
  while (at + 4 <= bytes.size()) {
    if (static_cast<unsigned char>(bytes[at]) != 0xFF) return Fail("unreadable JPEG header");
    const auto marker = static_cast<unsigned char>(bytes[at + 1]);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    const uint32_t length = bigEndian(bytes, at + 2, 2);
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (at + 9 > bytes.size()) break;
      return ImageInfo{"jpg", bigEndian(bytes, at + 7, 2), bigEndian(bytes, at + 5, 2)};
    }
    if (marker == 0xD9 || marker == 0xDA || length < 2) break;  // end of image, or scan before a frame
    // The length counts its own two bytes but not the marker's: a segment at 2 with length 16 puts
    // the next marker at 20.
    at += 2 + length;
  }
  return Fail("unreadable JPEG header");
}

Result<ImageInfo> webp(std::string_view bytes) {
  if (bytes.size() < 30) return Fail("unreadable WebP header");
  const std::string_view chunk = bytes.substr(12, 4);
  if (chunk == "VP8 ") {
    // The key frame's start code, then 14-bit width and height.
    if (bytes.substr(23, 3) != "\x9D\x01\x2A") return Fail("unreadable WebP header");
    // The mask drops the top two bits of each field, which hold a scaling hint, not size.
    return ImageInfo{"webp", littleEndian(bytes, 26, 2) & 0x3FFF, littleEndian(bytes, 28, 2) & 0x3FFF};
  }
  if (chunk == "VP8L") {
    if (static_cast<unsigned char>(bytes[20]) != 0x2F) return Fail("unreadable WebP header");
    const uint32_t bits = littleEndian(bytes, 21, 4);
    // Both sizes are stored minus one, packed into 32 bits with the width lowest.
    return ImageInfo{"webp", (bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
  }
  if (chunk == "VP8X") {
    return ImageInfo{"webp", littleEndian(bytes, 24, 3) + 1, littleEndian(bytes, 27, 3) + 1};
  }
  return Fail("unreadable WebP header");
}

}  // namespace

Result<ImageInfo> ReadImageInfo(std::string_view bytes) {
  if (bytes.starts_with("\x89PNG\r\n\x1A\n")) return png(bytes);
  if (bytes.starts_with("\xFF\xD8\xFF")) return jpeg(bytes);
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return webp(bytes);
  return Fail("not a PNG, JPEG or WebP image");
}

Result<ImageInfo> ReadImageInfo(const std::filesystem::path& file) {
  const util::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) return Fail("open " + file.string() + ": " + util::ErrnoText(errno));
  std::string head(kHeadBytes, '\0');
  size_t filled = 0;
  while (filled < head.size()) {
    const ssize_t n = ::read(fd.Get(), head.data() + filled, head.size() - filled);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail("read " + file.string() + ": " + util::ErrnoText(errno));
    }
    filled += static_cast<size_t>(n);
  }
  // Cuts off the unused zero bytes, so that the parsers' size checks see only what was read.
  head.resize(filled);
  return ReadImageInfo(std::string_view(head));
}

}  // namespace zarvel::android::appdata

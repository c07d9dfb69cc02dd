// Image files small enough to write inline: the first bytes of a PNG, JPEG or WebP image with a
// given size in pixels, and a tag after them, so that a test can tell two images apart. Enough
// for everything that reads an image's format and size; no decoder could draw them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zarvel::testing {

inline std::string BigEndian(uint32_t value, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}

inline std::string LittleEndian(uint32_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}

// The signature and the header chunk (IHDR: 8-bit RGBA), then the tag.
inline std::string PngImage(uint32_t width, uint32_t height, std::string_view tag = "") {
  return std::string("\x89PNG\r\n\x1A\n", 8) + BigEndian(13, 4) + "IHDR" + BigEndian(width, 4) +
         BigEndian(height, 4) + std::string("\x08\x06\x00\x00\x00", 5) + std::string(4, '\0') + std::string(tag);
}

// Start of image, an APP0 segment, then a baseline frame header (SOF0), then the tag.
inline std::string JpegImage(uint32_t width, uint32_t height, std::string_view tag = "") {
  return std::string("\xFF\xD8\xFF\xE0", 4) + BigEndian(16, 2) + std::string("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14) +
         std::string("\xFF\xC0", 2) + BigEndian(17, 2) + std::string(1, '\x08') + BigEndian(height, 2) +
         BigEndian(width, 2) + std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10) + std::string(tag);
}

// A RIFF container with a lossy (VP8) key frame header, then the tag.
inline std::string WebpImage(uint32_t width, uint32_t height, std::string_view tag = "") {
  const std::string frame = std::string("\x30\x01\x00\x9D\x01\x2A", 6) + LittleEndian(width, 2) + LittleEndian(height, 2);
  const std::string chunk = "VP8 " + LittleEndian(static_cast<uint32_t>(frame.size()), 4) + frame;
  return "RIFF" + LittleEndian(static_cast<uint32_t>(4 + chunk.size()), 4) + "WEBP" + chunk + std::string(tag);
}

}  // namespace zarvel::testing

#include "png-writer.h"

#include <array>
#include <cstdint>

namespace tessaly::sim {
namespace {

std::uint32_t Crc32(const std::string& data) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : data) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void PutBigEndian(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void PutChunk(std::string& png, const char* type, const std::string& data) {
  PutBigEndian(png, static_cast<std::uint32_t>(data.size()));
  const std::string typed = std::string(type, 4) + data;
  png += typed;
  PutBigEndian(png, Crc32(typed));
}

}  // namespace

std::string MakePng(std::size_t bytes, unsigned seed) {
  // Signature, IHDR, IDAT framing with one stored block, IEND.
  constexpr std::size_t kOverhead = 8 + 25 + 12 + 2 + 5 + 4 + 12;
  constexpr std::size_t kPadChunk = 12;
  const std::size_t width = 32;
  const std::size_t rowBytes = width + 1;
  std::size_t rows =
      bytes > kOverhead + kPadChunk + rowBytes ? (bytes - kOverhead - kPadChunk) / rowBytes : 1;
  rows = std::min<std::size_t>(rows, 65535 / rowBytes);  // one stored block
  std::string raw;
  std::uint32_t state = seed * 2654435761u + 1;
  for (std::size_t r = 0; r < rows; ++r) {
    raw += '\0';  // filter: none
    for (std::size_t x = 0; x < width; ++x) {
      state = state * 1103515245u + 12345u;
      raw += static_cast<char>((state >> 16) & 0xFF);
    }
  }
  // A zlib stream of one stored block, so no compressor is needed.
  std::string zlib = "\x78\x01\x01";
  zlib += static_cast<char>(raw.size() & 0xFF);
  zlib += static_cast<char>(raw.size() >> 8);
  zlib += static_cast<char>(~raw.size() & 0xFF);
  zlib += static_cast<char>((~raw.size() >> 8) & 0xFF);
  zlib += raw;
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  PutBigEndian(zlib, (b << 16) | a);

  std::string png = "\x89PNG\r\n\x1A\n";
  std::string header;
  PutBigEndian(header, static_cast<std::uint32_t>(width));
  PutBigEndian(header, static_cast<std::uint32_t>(rows));
  header += std::string("\x08\x00\x00\x00\x00", 5);  // 8-bit greyscale
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", zlib);
  // An ancillary private chunk brings the file to exactly the size asked for.
  if (png.size() + kPadChunk + 12 <= bytes) {
    PutChunk(png, "paDd", std::string(bytes - png.size() - kPadChunk - 12, '\0'));
  }
  PutChunk(png, "IEND", "");
  return png;
}

}  // namespace tessaly::sim

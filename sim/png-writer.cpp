/*
 * Builds PNG files by hand. EncodePng wraps raw pixel rows in a zlib stream of uncompressed stored
 * blocks with an Adler-32 trailer, then frames it with the PNG signature and the IHDR, IDAT and
 * IEND chunks, each closed by PutChunk with a CRC-32. MakePng draws pseudo-random grey pixels for
 * a picture 32 pixels wide and passes them to EncodePng. When there is room, it inserts a
 * zero-filled private chunk before IEND so the file reaches the requested byte size.
 */
#include "png-writer.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace tessaly::sim {
namespace {

// Table-driven CRC-32, the checksum PNG requires over each chunk's type and data. The table is
// built once, on first use.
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

// Writes a chunk as length, then type plus data, then the CRC of type plus data. The length counts
// the data only, so an empty chunk takes 12 bytes.
void PutChunk(std::string& png, const char* type, const std::string& data) {
  PutBigEndian(png, static_cast<std::uint32_t>(data.size()));
  const std::string typed = std::string(type, 4) + data;
  png += typed;
  PutBigEndian(png, Crc32(typed));
}

}  // namespace

std::string EncodePng(std::size_t width, std::size_t height, int channels,
                      const std::string& pixels) {
  const std::size_t rowBytes = width * static_cast<std::size_t>(channels);
  std::string raw;
  for (std::size_t y = 0; y < height; ++y) {
    raw += '\0';  // filter: none
    raw += pixels.substr(y * rowBytes, rowBytes);
  }
  // A zlib stream of stored blocks, so no compressor is needed.
  std::string zlib = "\x78\x01";
  std::size_t at = 0;
  // A do-while so that empty pixel data (height 0) still yields one final, empty stored block.
  do {
    const std::size_t size = std::min<std::size_t>(65535, raw.size() - at);
    // The first header byte marks only the last block as final.
    zlib += static_cast<char>(at + size >= raw.size() ? 1 : 0);
    zlib += static_cast<char>(size & 0xFF);
    zlib += static_cast<char>(size >> 8);
    zlib += static_cast<char>(~size & 0xFF);
    zlib += static_cast<char>((~size >> 8) & 0xFF);
    zlib += raw.substr(at, size);
    at += size;
  } while (at < raw.size());
  // Adler-32 over the uncompressed bytes, appended big-endian as the zlib trailer.
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  PutBigEndian(zlib, (b << 16) | a);

  std::string header;
  PutBigEndian(header, static_cast<std::uint32_t>(width));
  PutBigEndian(header, static_cast<std::uint32_t>(height));
  header += '\x08';                                    // 8 bits a sample
  header += static_cast<char>(channels == 3 ? 2 : 0);  // RGB or greyscale
  header += std::string(3, '\0');
  std::string png = "\x89PNG\r\n\x1A\n";
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", zlib);
  PutChunk(png, "IEND", "");
  return png;
}

std::string MakePng(std::size_t bytes, unsigned seed) {
  // Signature, IHDR, IDAT framing with one stored block, IEND.
  constexpr std::size_t kOverhead = 8 + 25 + 12 + 2 + 5 + 4 + 12;
  constexpr std::size_t kPadChunk = 12;
  constexpr std::size_t kEndChunk = 12;
  const std::size_t width = 32;
  const std::size_t rowBytes = width + 1;
  // With bytes 1500: kOverhead is 68, so rows = (1500 - 68 - 12) / 33 = 43, and EncodePng gives 68
  // + 43 * 33 = 1487 bytes.
  std::size_t rows =
      bytes > kOverhead + kPadChunk + rowBytes ? (bytes - kOverhead - kPadChunk) / rowBytes : 1;
  // Keeps the filtered rows within one 65535-byte stored block, which is the framing kOverhead
  // counts.
  rows = std::min<std::size_t>(rows, 65535 / rowBytes);  // one stored block
  std::string pixels;
  // A linear congruential generator, so the same seed always gives the same pixels.
  std::uint32_t state = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < rows * width; ++i) {
    state = state * 1103515245u + 12345u;
    pixels += static_cast<char>((state >> 16) & 0xFF);
  }
  std::string png = EncodePng(width, rows, 1, pixels);
  // An ancillary private chunk before IEND brings the file to exactly the size
  // asked for.
  if (png.size() + kPadChunk <= bytes) {
    png.resize(png.size() - kEndChunk);
    // Continuing 1500: IEND is dropped to 1475 bytes, one zero byte of padding makes the chunk 13,
    // and IEND brings the total back to 1500.
    PutChunk(png, "paDd", std::string(bytes - png.size() - kPadChunk - kEndChunk, '\0'));
    PutChunk(png, "IEND", "");
  }
  return png;
}

}  // namespace tessaly::sim

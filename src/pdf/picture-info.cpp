/*
 * Reads just enough of a PNG or JPEG file to fill a PictureInfo, or sets a short reason and
 * returns false. InspectPicture measures the file, checks the leading magic bytes and hands the
 * open file, already positioned, to InspectPng or InspectJpeg. InspectPng walks chunk headers by
 * seeking past each chunk, keeping IDAT spans rather than their bytes, and refuses layouts a PDF
 * image stream cannot hold as they are. InspectJpeg scans markers up to the first frame header.
 * Each reader relies on the file position being just after the bytes the caller has already read.
 */
#include "pdf/picture-info.h"

#include <array>
#include <cstring>
#include <limits>

#include "platform/file-streams.h"

namespace tessaly {
namespace {

// PNG chunk lengths and IHDR fields are stored in this byte order; e.g. 00 00 00 0D gives 13.
std::uint32_t BigEndian32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

// JPEG segment lengths and frame sizes are stored in this byte order.
std::uint32_t BigEndian16(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 8) | std::uint32_t{p[1]};
}

// A short read counts as failure, whether it came from end of file or an error.
bool ReadExactly(std::FILE* file, void* into, std::size_t bytes) {
  return std::fread(into, 1, bytes, file) == bytes;
}

// The largest side a picture may have: a PDF page of it stays within what
// readers take, and the row arithmetic cannot overflow.
constexpr std::uint32_t kMaxSide = 1u << 20;

bool InspectPng(std::FILE* file, PictureInfo& info, std::string& reason) {
  info.format = PictureFormat::Png;
  // Offset of the current chunk's length field; InspectPicture has already read the 8 signature
  // bytes.
  std::int64_t at = 8;
  bool header = false;
  int colourType = 0;
  for (;;) {
    unsigned char head[8];
    if (!ReadExactly(file, head, sizeof head)) {
      reason = "cut-off PNG";
      return false;
    }
    const std::uint32_t length = BigEndian32(head);
    const std::string type(reinterpret_cast<const char*>(head + 4), 4);
    // A chunk takes 4 length bytes, 4 type bytes, its data and a 4-byte CRC, so it needs 12 +
    // length bytes from `at`; e.g. an IHDR at offset 8 needs the file to reach 8 + 12 + 13 = 33
    // bytes.
    if (length > 0x7FFFFFFFu || at + 12 + std::int64_t{length} > info.fileBytes) {
      reason = "cut-off PNG";
      return false;
    }
    const std::int64_t data = at + 8;
    // The seek at the end of the loop jumps to `at`, however much of this chunk was read.
    at = data + length + 4;  // past the CRC
    // IHDR must come first; any other chunk before it fails here.
    if (!header && type != "IHDR") {
      reason = "PNG without its header";
      return false;
    }
    if (type == "IHDR") {
      unsigned char ihdr[13];
      // A second IHDR, or one whose length is not exactly 13, is refused.
      if (header || length != 13 || !ReadExactly(file, ihdr, sizeof ihdr)) {
        reason = "PNG with a broken header";
        return false;
      }
      header = true;
      info.width = BigEndian32(ihdr);
      info.height = BigEndian32(ihdr + 4);
      info.bitsPerComponent = ihdr[8];
      colourType = ihdr[9];
      const int depth = ihdr[8];
      // The colour type and depth pairs PNG allows: grey up to 16 bits, palette up to 8, and RGB,
      // grey-alpha and RGBA only at 8 or 16.
      const bool depthFits =
          (colourType == 0 &&
           (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16)) ||
          (colourType == 3 && (depth == 1 || depth == 2 || depth == 4 || depth == 8)) ||
          ((colourType == 2 || colourType == 4 || colourType == 6) && (depth == 8 || depth == 16));
      // Compression and filter methods must be 0 and interlace 0 or 1, and each side must lie in
      // 1..kMaxSide.
      if (info.width == 0 || info.height == 0 || info.width > kMaxSide || info.height > kMaxSide ||
          !depthFits || ihdr[10] != 0 || ihdr[11] != 0 || ihdr[12] > 1) {
        reason = "PNG with a broken header";
        return false;
      }
      // Alpha samples sit between the colour samples, and Adam7 scatters the
      // rows: a PDF reader takes neither as it stands.
      if (colourType == 4 || colourType == 6) {
        reason = "PNG with an alpha channel";
        return false;
      }
      if (ihdr[12] == 1) {
        reason = "interlaced PNG";
        return false;
      }
      info.indexed = colourType == 3;
      // Grey and palette pictures carry one sample per pixel, RGB three; the alpha types were
      // refused above.
      info.components = colourType == 2 ? 3 : 1;
    } else if (type == "PLTE") {
      // A palette holds 1 to 256 RGB triples, so its length is a non-zero multiple of 3, at most
      // 768.
      if (length == 0 || length % 3 != 0 || length > 256 * 3) {
        reason = "PNG with a broken palette";
        return false;
      }
      info.palette.resize(length);
      if (!ReadExactly(file, info.palette.data(), length)) {
        reason = "cut-off PNG";
        return false;
      }
    } else if (type == "tRNS") {
      reason = "PNG with a transparent colour";
      return false;
    } else if (type == "IDAT") {
      // Only the data's offset and length are kept; empty IDAT chunks add nothing.
      if (length > 0) info.imageData.push_back({data, length});
    } else if (type == "IEND") {
      // The loop ends only here or on an error, so bytes after IEND are never read.
      break;
    }
    if (!sys::SeekTo(file, at)) {
      reason = "cut-off PNG";
      return false;
    }
  }
  if (info.imageData.empty()) {
    reason = "PNG without image data";
    return false;
  }
  if (info.indexed && info.palette.empty()) {
    reason = "PNG without its palette";
    return false;
  }
  // Only an indexed picture uses the palette, so ImageDictionary never sees one on other pictures.
  if (!info.indexed) info.palette.clear();
  return true;
}

bool InspectJpeg(std::FILE* file, PictureInfo& info, std::string& reason) {
  info.format = PictureFormat::Jpeg;
  int c = 0;
  for (;;) {
    // Markers, with any fill bytes before them.
    do {
      // Skips to the next 0xFF, then past any run of 0xFF fill bytes, leaving `c` as the marker
      // code or EOF.
      c = std::fgetc(file);
    } while (c != EOF && c != 0xFF);
    do {
      c = std::fgetc(file);
    } while (c == 0xFF);
    if (c == EOF) break;
    if (c == 0x01 || (c >= 0xD0 && c <= 0xD7)) continue;  // no length
    if (c == 0xD9 || c == 0xDA) break;                    // end, or the scan before any frame
    unsigned char lengthBytes[2];
    if (!ReadExactly(file, lengthBytes, 2)) break;
    const std::uint32_t length = BigEndian16(lengthBytes);
    // The length counts its own two bytes, so a value under 2 is broken and ends the scan with no
    // frame found.
    if (length < 2) break;
    std::string segment(length - 2, '\0');
    if (!ReadExactly(file, segment.data(), segment.size())) break;
    const auto* s = reinterpret_cast<const unsigned char*>(segment.data());
    // An APP14 segment starting with "Adobe" marks stored-inverted CMYK; the flag only matters
    // when the frame has four components.
    if (c == 0xEE && segment.size() >= 12 && segment.compare(0, 5, "Adobe") == 0) {
      info.invertedCmyk = true;
    } else if (c >= 0xC0 && c <= 0xCF && c != 0xC4 && c != 0xC8 && c != 0xCC) {
      // Only the baseline, extended and progressive Huffman frames pass.
      if (c != 0xC0 && c != 0xC1 && c != 0xC2) {
        reason = "JPEG coded as PDF readers do not take it (lossless, hierarchical or arithmetic)";
        return false;
      }
      if (segment.size() < 6) break;
      // Frame header layout: precision, then height, width and the component count.
      info.bitsPerComponent = s[0];
      info.height = BigEndian16(s + 1);
      info.width = BigEndian16(s + 3);
      info.components = s[5];
      if (info.bitsPerComponent != 8) {
        reason = "JPEG of 12-bit samples";
        return false;
      }
      if (info.width == 0 || info.height == 0 ||
          (info.components != 1 && info.components != 3 && info.components != 4)) {
        reason = "JPEG with a frame header PDF readers do not take";
        return false;
      }
      // Stops at the first frame, so an Adobe segment placed after it is never seen.
      return true;
    }
  }
  reason = "JPEG without a frame header";
  return false;
}

}  // namespace

bool InspectPicture(std::FILE* file, PictureInfo& info, std::string& reason) {
  // Resets every field so nothing from an earlier picture survives into this one.
  info = PictureInfo{};
  if (std::fseek(file, 0, SEEK_END) != 0) {
    reason = "cannot be read";
    return false;
  }
  const long size = std::ftell(file);
  if (size < 0 || !sys::SeekTo(file, 0)) {
    reason = "cannot be read";
    return false;
  }
  // InspectPng bounds its chunks by this size, and a JPEG is later embedded from offset 0 to this
  // length.
  info.fileBytes = size;
  if (size == 0) {
    reason = "empty file";
    return false;
  }
  unsigned char magic[8] = {};
  // A read of fewer than 8 bytes can still be a JPEG, which needs only three.
  const std::size_t got = std::fread(magic, 1, sizeof magic, file);
  if (got == 8 && std::memcmp(magic, "\x89PNG\r\n\x1A\n", 8) == 0)
    return InspectPng(file, info, reason);
  if (got >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF) {
    // Back to just after the SOI marker, so the marker scan starts at the next 0xFF.
    sys::SeekTo(file, 2);
    return InspectJpeg(file, info, reason);
  }
  reason = "neither PNG nor JPEG";
  return false;
}

}  // namespace tessaly

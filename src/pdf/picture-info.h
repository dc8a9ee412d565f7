// What a page picture is, read from its header alone: enough to place it in a
// PDF as it stands, or the reason it cannot be.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tessaly {

enum class PictureFormat { Png, Jpeg };

struct ByteSpan {
  std::int64_t offset = 0;
  std::int64_t length = 0;
};

struct PictureInfo {
  PictureFormat format = PictureFormat::Png;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bitsPerComponent = 8;
  int components = 1;  // samples a pixel: 1 (grey or palette index), 3, or 4 (CMYK)
  // PNG: the palette (PLTE's red, green, blue triples) of an indexed picture,
  // and the spans of the IDAT chunks' data, which together are one zlib
  // stream of predicted rows.
  bool indexed = false;
  std::string palette;
  std::vector<ByteSpan> imageData;
  // JPEG: CMYK written by Adobe's convention, stored inverted.
  bool invertedCmyk = false;
  std::int64_t fileBytes = 0;
};

// Reads the header of the picture in `file`. False with `reason` (a few words
// of English) for anything a PDF cannot take without decoding it: neither PNG
// nor JPEG, an empty or cut-off file, a PNG with an alpha channel or a
// transparent colour, an interlaced PNG, a JPEG that is lossless, hierarchical,
// arithmetic-coded or of 12-bit samples.
bool InspectPicture(std::FILE* file, PictureInfo& info, std::string& reason);

}  // namespace tessaly

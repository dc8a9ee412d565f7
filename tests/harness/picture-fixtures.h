// Pictures for the PDF tests, made here so that each shows one property: PNGs
// whose rows use every PNG filter (so the PDF reader's predictor has work),
// split over several IDAT chunks, of any colour type and depth; JPEGs from
// qpdf's own compressor; and a PDF read back, its pages and decoded images.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_DCT.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <string>
#include <vector>

namespace tessaly::testing {

struct PngShape {
  std::uint32_t width = 16;
  std::uint32_t height = 8;
  int depth = 8;
  int colourType = 0;  // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
  bool interlaced = false;
  bool transparentColour = false;  // a tRNS chunk
  unsigned seed = 1;
};

inline int PngChannels(int colourType) {
  return colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
}

// Bytes of one row of samples, packed as PNG and PDF both pack them.
inline std::size_t RowBytes(const PngShape& shape) {
  return (std::size_t{shape.width} * PngChannels(shape.colourType) * shape.depth + 7) / 8;
}

// Rows of samples, deterministic per seed; palette indices stay below 5.
inline std::string PictureSamples(const PngShape& shape) {
  std::string samples(RowBytes(shape) * shape.height, '\0');
  std::uint32_t state = shape.seed * 2654435761u + 7;
  for (std::size_t y = 0; y < shape.height; ++y) {
    for (std::size_t x = 0; x < RowBytes(shape); ++x) {
      state = state * 1103515245u + 12345u;
      unsigned value = (state >> 16) & 0xFF;
      // Runs of equal bytes in places, as scans have.
      if ((x / 7 + y) % 3 == 0) value = static_cast<unsigned>(y * 3);
      if (shape.colourType == 3) {
        value = 0;
        for (int at = 8 - shape.depth; at >= 0; at -= shape.depth)
          value |= ((state >> (8 + at)) % 5u & ((1u << shape.depth) - 1)) << at;
      }
      samples[y * RowBytes(shape) + x] = static_cast<char>(value);
    }
  }
  // Bits past the last pixel of a row are zero in both formats.
  const std::size_t bits = std::size_t{shape.width} * PngChannels(shape.colourType) * shape.depth;
  if (bits % 8 != 0)
    for (std::size_t y = 0; y < shape.height; ++y)
      samples[y * RowBytes(shape) + RowBytes(shape) - 1] &=
          static_cast<char>(0xFF << (8 - bits % 8));
  return samples;
}

inline void PutBigEndian(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

inline void PutChunk(std::string& png, const char* type, const std::string& data) {
  PutBigEndian(png, static_cast<std::uint32_t>(data.size()));
  const std::string typed = std::string(type, 4) + data;
  png += typed;
  PutBigEndian(png,
               static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()),
                                                static_cast<uInt>(typed.size()))));
}

inline unsigned char Paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return static_cast<unsigned char>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// A PNG of those samples; row y uses filter y % 5. The image data is split
// into IDAT chunks of at most 1000 bytes.
inline std::string EncodeFilteredPng(const PngShape& shape, const std::string& samples) {
  const std::size_t row = RowBytes(shape);
  const std::size_t bpp = std::max<std::size_t>(
      1, static_cast<std::size_t>(PngChannels(shape.colourType) * shape.depth / 8));
  std::string raw;
  for (std::size_t y = 0; y < shape.height; ++y) {
    const int filter = static_cast<int>(y % 5);
    raw += static_cast<char>(filter);
    for (std::size_t x = 0; x < row; ++x) {
      const int cur = static_cast<unsigned char>(samples[y * row + x]);
      const int a = x >= bpp ? static_cast<unsigned char>(samples[y * row + x - bpp]) : 0;
      const int b = y > 0 ? static_cast<unsigned char>(samples[(y - 1) * row + x]) : 0;
      const int c =
          x >= bpp && y > 0 ? static_cast<unsigned char>(samples[(y - 1) * row + x - bpp]) : 0;
      int predicted = 0;
      if (filter == 1) predicted = a;
      if (filter == 2) predicted = b;
      if (filter == 3) predicted = (a + b) / 2;
      if (filter == 4) predicted = Paeth(a, b, c);
      raw += static_cast<char>((cur - predicted) & 0xFF);
    }
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string zlib(size, '\0');
  compress2(reinterpret_cast<Bytef*>(zlib.data()), &size,
            reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), 9);
  zlib.resize(size);

  std::string header;
  PutBigEndian(header, shape.width);
  PutBigEndian(header, shape.height);
  header += static_cast<char>(shape.depth);
  header += static_cast<char>(shape.colourType);
  header += std::string(2, '\0');
  header += static_cast<char>(shape.interlaced ? 1 : 0);
  std::string png = "\x89PNG\r\n\x1A\n";
  PutChunk(png, "IHDR", header);
  PutChunk(png, "tEXt", std::string("Comment\0made for a test", 23));
  if (shape.colourType == 3) {
    std::string palette;
    for (int i = 0; i < 5; ++i)
      palette += std::string{char(i * 50), char(255 - i * 40), char(i * 13)};
    PutChunk(png, "PLTE", palette);
  }
  if (shape.transparentColour)
    PutChunk(png, "tRNS", std::string(shape.colourType == 2 ? 6 : 2, '\0'));
  for (std::size_t at = 0; at < zlib.size(); at += 1000)
    PutChunk(png, "IDAT", zlib.substr(at, 1000));
  PutChunk(png, "IEND", "");
  return png;
}

// A baseline JPEG of RGB noise, by qpdf's own compressor.
inline std::string MakeJpeg(std::uint32_t width, std::uint32_t height) {
  std::string pixels(std::size_t{width} * height * 3, '\0');
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<char>(i * 37 % 251);
  Pl_Buffer out("jpeg");
  Pl_DCT dct("dct", &out, width, height, 3, JCS_RGB);
  dct.write(reinterpret_cast<const unsigned char*>(pixels.data()), pixels.size());
  dct.finish();
  auto buffer = out.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

struct PdfPageSeen {
  double width = 0, height = 0;  // points
  QPDFObjectHandle image;
};

// The pages of a PDF held in `bytes`, each with its one image.
inline std::vector<PdfPageSeen> PdfPages(QPDF& pdf) {
  std::vector<PdfPageSeen> pages;
  for (QPDFObjectHandle page : pdf.getAllPages()) {
    PdfPageSeen seen;
    QPDFObjectHandle box = page.getKey("/MediaBox");
    seen.width = box.getArrayItem(2).getNumericValue();
    seen.height = box.getArrayItem(3).getNumericValue();
    QPDFObjectHandle xobjects = page.getKey("/Resources").getKey("/XObject");
    for (const std::string& key : xobjects.getKeys()) seen.image = xobjects.getKey(key);
    pages.push_back(seen);
  }
  return pages;
}

// The image's samples as the PDF's filters give them back.
inline std::string DecodedSamples(QPDFObjectHandle image) {
  auto data = image.getStreamData(qpdf_dl_generalized);
  return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

inline std::string RawStream(QPDFObjectHandle image) {
  auto data = image.getRawStreamData();
  return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

}  // namespace tessaly::testing

// PNG files without a compressor: pictures of a chosen size for the simulated
// pages, and images such as screenshots.
#pragma once

#include <cstddef>
#include <string>

namespace tessaly::sim {

// A valid PNG of exactly `bytes` bytes when that is at least 113 (else the
// smallest one), deterministic per seed.
std::string MakePng(std::size_t bytes, unsigned seed);

// Rows of `width` pixels, top first, `channels` bytes a pixel (1: grey, 3: red,
// green, blue), as a PNG whose image data is stored uncompressed.
std::string EncodePng(std::size_t width, std::size_t height, int channels,
                      const std::string& pixels);

}  // namespace tessaly::sim

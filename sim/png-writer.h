// Pictures for the simulated pages: valid PNG files of a chosen size.
#pragma once

#include <cstddef>
#include <string>

namespace tessaly::sim {

// A valid PNG of exactly `bytes` bytes when that is at least 113 (else the
// smallest one), deterministic per seed.
std::string MakePng(std::size_t bytes, unsigned seed);

}  // namespace tessaly::sim

/*
 * Splits a header line at its first colon only, so a value that holds more colons stays whole.
 */
#include "support/header-field.h"

namespace tessaly {

Text HeaderName(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return {};
  return TrimSpaces(line.substr(0, colon));
}

Text HeaderValue(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return {};
  return TrimSpaces(line.substr(colon + 1));
}

}  // namespace tessaly

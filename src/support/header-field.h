// The two halves of a "Name: value" header line.
#pragma once

#include <string_view>

#include "support/text.h"

namespace tessaly {

// The text before / after the first ":" of a header line, trimmed of spaces;
// empty when there is no ":".
Text HeaderName(std::string_view line);
Text HeaderValue(std::string_view line);

}  // namespace tessaly

// Header lines as the request paths build and read them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/text.h"

namespace tessaly {

// True when some line's name equals `name`, letter case ignored.
bool HasHeaderNamed(const std::vector<std::string>& lines, std::string_view name);
bool IsHeaderToken(std::string_view name);

// The value of the first line named `name` (letter case ignored) among
// "Name: value" lines; "" when there is none.
Text HeaderLineValue(const std::vector<std::string>& lines, std::string_view name);

}  // namespace tessaly

// A page's content data as the service serves it.
#pragma once

#include <string>

#include "sim-document.h"

namespace tessaly::sim {

// The page's content data as the service serves it.
std::string PageContentJson(const SimPage& page, int pageNumber);
// JSON string content for a GBK text: quotes, backslashes and control
// characters escaped, non-ASCII characters as \uXXXX.
std::string EscapeJsonText(const std::string& gbk);

}  // namespace tessaly::sim

// Whether what a user typed can be the address of a document of the service.
#pragma once

#include <string_view>

#include "support/text.h"

namespace tessaly {

// True for an http or https address with a host, or an address without a
// scheme that starts with the service's host ("wenku…/view/x.html"); checked
// after TrimAddress. Anything else ("hello", "ftp://…", an address with a space
// or control character inside) is no document address and is never fetched.
bool IsDocumentAddress(std::string_view trimmed);

}  // namespace tessaly

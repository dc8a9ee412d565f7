// Addresses: what a request path accepts, and the pieces of an address.
#pragma once

#include <string>
#include <string_view>

#include "support/text.h"

namespace tessaly {

// An address no request path will touch: empty, too long, or holding control
// characters.
bool IsRefusedAddress(std::string_view address);
// An absolute http or https URL ready for libcurl (spaces and bytes above 0x7F
// percent-encoded), or "" when it is refused or malformed.
std::string PrepareAbsoluteUrl(std::string_view address);

// True for an address whose scheme is https (letter case ignored).
bool IsSecureAddress(const Text& address);

// The host (with ":port" when keepPort), the port (443 or 80 by the scheme when
// none is written, -1 when it does not fit) and the path with its query.
Text UrlHost(const Text& address, bool keepPort = false);
int UrlPort(const Text& address);
Text UrlPath(const Text& address);

}  // namespace tessaly

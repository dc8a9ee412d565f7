// Why the calling thread's most recent web request failed, for messages.
//
// Every request path (WebPageRequest, HttpObjectRequest, the request object and
// RemoteContentLength) sets it when its transfer ends: "" when the transfer
// was done (whatever the HTTP status), else a few words such as "could not
// connect to the proxy" (CurlTransfer::LastFailureReason). Per thread, so page
// workers never see each other's failures.
#pragma once

#include <string>

namespace tessaly {

std::string LastWebFailure();
void SetLastWebFailure(std::string reason);

}  // namespace tessaly
